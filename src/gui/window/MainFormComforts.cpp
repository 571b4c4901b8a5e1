// The window's comforts beside its fixed behaviour: shortcuts, the notices of a send, recent
// schemas, XML colours of the envelope panes, and the hooks of the other comforts (the page
// "Poljubno" and dropped files have files of their own). None of them changes a caption, a key
// or what a control did before; each only adds a way in.
#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QShortcut>
#include <QTabWidget>
#include <memory>

#include "gui/history/HistoryActions.h"
#include "gui/history/HistoryRecorder.h"
#include "gui/toolkit/Controls.h"
#include "gui/toolkit/ErrorDialog.h"
#include "gui/toolkit/FileDialog.h"
#include "gui/toolkit/XmlHighlighter.h"
#include "gui/window/MainForm.h"
#include "response/EnvelopeText.h"

using namespace qpt;

void TfrmMain::connectComforts() {
    historyRecorder = new HistoryRecorder(this);
    connect(historyRecorder, &HistoryRecorder::failed, this, [this](const QString& message) {
        showNotice(QStringLiteral("History not written: ") + message);
    });
    // Every cycle, whatever its outcome; the recorder writes on its own thread. The history is
    // best-effort: what keeps it from being written is a notice, never a failed send.
    connect(this, &TfrmMain::sendCycleFinished, this, [this](const response::SendOutcome& outcome) {
        // The panes show this call now, which becomes the newest of the history.
        noteShownCall(*this, nullptr);
        try {
            recordCall(outcome);
        } catch (const std::exception& e) {
            showNotice(QStringLiteral("History not written: ") + QString::fromStdString(e.what()));
        }
    });

    auto shortcut = [this](const QKeySequence& keys, const char* name, auto slot) {
        auto* s = new QShortcut(keys, this);
        s->setObjectName(QLatin1String(name));
        s->setContext(Qt::WindowShortcut);
        connect(s, &QShortcut::activated, this, [slot] { guarded([slot] { slot(); }); });
        return s;
    };
    // Ctrl+Enter sends from anywhere, also from inside mCustom, where Enter breaks the line.
    auto send = [this] {
        if (refuseWhileCalling()) return;
        if (btnRequest->isEnabled() && btnRequest->isVisible()) btnRequest->click();
    };
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), "scSendReturn", send);
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_Enter), "scSendEnter", send);
    // F5 sends again from the page "Pošlji" last sent from, when it is still there.
    shortcut(QKeySequence(Qt::Key_F5), "scSendAgain", [this, send] {
        if (lastSentPage_.isEmpty() || refuseWhileCalling()) return;
        for (int i = 0; i < pcRequest->count(); ++i) {
            if (pcRequest->widget(i)->objectName() != lastSentPage_) continue;
            pcRequest->setCurrentIndex(i);
            send();
            return;
        }
    });
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_H), "scHistory", [this] { showHistory(); });

    // Runs after the send handler, which was connected first.
    connect(btnRequest, &QPushButton::clicked, this, [this] {
        guarded([this] {
            if (lblNotice) lblNotice->clear();
            QWidget* page = pcRequest->currentWidget();
            lastSentPage_ = page ? page->objectName() : QString();
            if (page == tsCustom) checkCustomRequest();
        });
    });

    btnRequest->setToolTip(
        QStringLiteral("Pošlji (Enter, Ctrl+Enter) · F5: send again · Ctrl+H: history"));
    btnOpenSchema->setToolTip(QStringLiteral(
        "Schema ... (Ctrl+Shift+O; or drop a .xsd on the window; right-click or Shift+F10 for the "
        "recent schemas)"));
    btnOpenRequest->setToolTip(QStringLiteral("Open (or drop a .xml on \"Poljubno\")"));

    btnOpenSchema->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(btnOpenSchema, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        guarded([this, at] {
            std::unique_ptr<QMenu> menu(createRecentSchemaMenu());
            menu->exec(btnOpenSchema->mapToGlobal(at));
        });
    });
    mCustom->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(mCustom, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        guarded([this, at] {
            std::unique_ptr<QMenu> menu(createCustomContextMenu());
            menu->exec(mCustom->mapToGlobal(at));
        });
    });

    // The envelope panes are filled while a call runs: colouring a long envelope would hold up
    // the window far longer than laying it out, so they colour only short ones.
    new XmlHighlighter(MemoRequest->document(), response::EnvelopeColouredUpTo);
    new XmlHighlighter(MemoResponse->document(), response::EnvelopeColouredUpTo);
    setCustomHighlighting(FComforts.highlightCustom);

    // Drops reach whichever control lies under the mouse (edits take text drops of their own),
    // so the window looks at every drag on its way to any of its widgets.
    setAcceptDrops(true);
    qApp->installEventFilter(this);
}

QMenu* TfrmMain::createRecentSchemaMenu() {
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("mnuRecentSchemas"));
    if (FComforts.recentSchemas.empty()) {
        menu->addAction(QStringLiteral("No recent schemas"))->setEnabled(false);
        return menu;
    }
    for (const std::string& path : FComforts.recentSchemas) {
        const QString file = QString::fromStdString(path);
        QAction* item = menu->addAction(file);
        connect(item, &QAction::triggered, this,
                [this, file] { guarded([this, file] { openSchemaFile(file); }); });
    }
    return menu;
}

void TfrmMain::noteRecentSchema(const QString& path) {
    FComforts.recentSchemas =
        settings::withRecentSchema(FComforts.recentSchemas, path.toStdString());
}

void TfrmMain::openSchemaFile(const QString& path) {
    // Loading a schema rebuilds the pages a running call has disabled and will enable again.
    if (refuseWhileCalling()) return;
    odSchema->setFileName(path);
    odSchema->setInitialDir(QFileInfo(path).absolutePath());
    // As "Schema ...": the chosen schema is stored with the values of the pages still shown,
    // then everything is read back, which builds the new schema's pages.
    SaveSettings();
    LoadSettings();
    // Reached only when the pages and "responsetables.xml" both built: a schema that fails to
    // load is no schema to offer again.
    noteRecentSchema(path);
    updateSampleSchemaOffer();
}
