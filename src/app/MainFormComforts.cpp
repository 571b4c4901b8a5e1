// The window's comforts beside its fixed behaviour: shortcuts, dropped files, recent schemas,
// XML colours, "Format XML" and the check of "Poljubno" as it is sent. None of them changes a
// caption, a key or what a control did before; each only adds a way in.
#include <QAction>
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QTabWidget>
#include <QThreadPool>
#include <QUrl>
#include <memory>

#include "app/MainForm.h"
#include "core/Error.h"
#include "core/Text.h"
#include "core/TextFile.h"
#include "history/HistoryRecorder.h"
#include "request/RequestDocument.h"
#include "response/EnvelopeText.h"
#include "response/SendValidation.h"
#include "schema/Schema.h"
#include "toolkit/Controls.h"
#include "toolkit/ErrorDialog.h"
#include "toolkit/FileDialog.h"
#include "toolkit/XmlHighlighter.h"

using namespace qpt;

namespace {

// A message of several lines (a parse error names its line on a line of its own) on one
// status-bar line.
QString oneLine(const std::string& message) {
    QString s = QString::fromStdString(message);
    s.replace(QLatin1String("\r\n"), QLatin1String(" "));
    s.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return s.simplified();
}

// The one local file a drag carries, or empty.
QString droppedFile(const QMimeData* mime) {
    if (!mime || !mime->hasUrls()) return {};
    const QList<QUrl> urls = mime->urls();
    if (urls.size() != 1 || !urls.front().isLocalFile()) return {};
    return urls.front().toLocalFile();
}

bool hasSuffix(const QString& path, const char* suffix) {
    return QFileInfo(path).suffix().compare(QLatin1String(suffix), Qt::CaseInsensitive) == 0;
}

}  // namespace

void TfrmMain::connectComforts() {
    historyRecorder = new HistoryRecorder(this);
    connect(historyRecorder, &HistoryRecorder::failed, this, [this](const QString& message) {
        showNotice(QStringLiteral("History not written: ") + message);
    });
    // Every cycle, whatever its outcome; the recorder writes on its own thread. The history is
    // best-effort: what keeps it from being written is a notice, never a failed send.
    connect(this, &TfrmMain::sendCycleFinished, this, [this](const response::SendOutcome& outcome) {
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
        connect(s, &QShortcut::activated, this,
                [this, slot] { guarded([this, slot] { slot(); }); });
        return s;
    };
    // Ctrl+Enter sends from anywhere, also from inside mCustom, where Enter breaks the line.
    auto send = [this] {
        if (btnRequest->isEnabled() && btnRequest->isVisible()) btnRequest->click();
    };
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), "scSendReturn", send);
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_Enter), "scSendEnter", send);
    // F5 sends again from the page "Pošlji" last sent from, when it is still there.
    shortcut(QKeySequence(Qt::Key_F5), "scSendAgain", [this, send] {
        if (lastSentPage_.isEmpty()) return;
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
        "Schema ... (or drop a .xsd on the window; right-click for the recent schemas)"));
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

void TfrmMain::setCustomHighlighting(bool on) {
    FComforts.highlightCustom = on;
    if (on && !customHighlighter_) {
        customHighlighter_ = new XmlHighlighter(mCustom->document());
    } else if (!on && customHighlighter_) {
        delete customHighlighter_;
        customHighlighter_ = nullptr;
    }
}

QMenu* TfrmMain::createCustomContextMenu() {
    QMenu* menu = mCustom->createStandardContextMenu();
    menu->addSeparator();
    QAction* format = menu->addAction(QStringLiteral("Format XML"));
    format->setObjectName(QStringLiteral("acFormatXml"));
    connect(format, &QAction::triggered, this, [this] { guarded([this] { formatCustomXml(); }); });
    QAction* colours = menu->addAction(QStringLiteral("XML colours"));
    colours->setObjectName(QStringLiteral("acHighlightCustom"));
    colours->setCheckable(true);
    colours->setChecked(FComforts.highlightCustom);
    connect(colours, &QAction::toggled, this, [this](bool on) { setCustomHighlighting(on); });
    return menu;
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

void TfrmMain::formatCustomXml() {
    const std::string text = memoText(mCustom);
    std::string indented;
    try {
        indented = request::indentedCopy(text);
    } catch (const Error& e) {
        showNotice(QStringLiteral("Format XML: not well-formed, left as it is: ") +
                   oneLine(e.message()));
        return;
    }
    replaceMemoText(mCustom, indented);
}

void TfrmMain::checkCustomRequest() {
    // Numbers the checks, so that a slow check of an earlier send never speaks for a later one.
    static unsigned latestCheck = 0;
    const unsigned check = ++latestCheck;
    response::RequestSchemaRoots schema;
    if (FRequestSchema) {
        schema.path = FRequestSchema->path();
        schema.targetNamespace = FRequestSchema->targetNamespace();
        for (const schema::SchemaElement* element : FRequestSchema->GlobalElements())
            schema.globalElements.push_back(element->Name());
    }
    // Parsing and validating a long text must not hold up the window; the text is sent as it is
    // whatever the check finds.
    QPointer<TfrmMain> window(this);
    QThreadPool::globalInstance()->start(
        [window, check, schema = std::move(schema), text = memoText(mCustom)] {
            std::string warning;
            try {
                warning = response::customRequestWarning(text, schema);
            } catch (const std::exception&) {
                return;  // out of memory: the check is only advice
            }
            if (warning.empty()) return;
            QMetaObject::invokeMethod(
                qApp,
                [window, check, warning] {
                    if (window && check == latestCheck) window->showNotice(oneLine(warning));
                },
                Qt::QueuedConnection);
        });
}

void TfrmMain::openRequestFile(const QString& path) {
    DecodedText file = readXmlTextFile(path.toStdString());
    setMemoText(mCustom, withCrLfLineBreaks(file.text));
    FCustomFileEncoding = std::move(file.encoding);
    odRequest->setInitialDir(QFileInfo(path).absolutePath());
}

void TfrmMain::noteRecentSchema(const QString& path) {
    FComforts.recentSchemas =
        settings::withRecentSchema(FComforts.recentSchemas, path.toStdString());
}

void TfrmMain::openSchemaFile(const QString& path) {
    odSchema->setFileName(path);
    odSchema->setInitialDir(QFileInfo(path).absolutePath());
    noteRecentSchema(path);
    // As "Schema ...": the chosen schema is stored with the values of the pages still shown,
    // then everything is read back, which builds the new schema's pages.
    SaveSettings();
    LoadSettings();
}

void TfrmMain::dragEnterEvent(QDragEnterEvent* event) {
    if (hasSuffix(droppedFile(event->mimeData()), "xsd")) {
        event->acceptProposedAction();
        return;
    }
    QMainWindow::dragEnterEvent(event);
}

void TfrmMain::dropEvent(QDropEvent* event) {
    const QString file = droppedFile(event->mimeData());
    if (!hasSuffix(file, "xsd")) return QMainWindow::dropEvent(event);
    event->acceptProposedAction();
    guarded([this, file] { openSchemaFile(file); });
}

bool TfrmMain::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop)
        return QMainWindow::eventFilter(watched, event);
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || widget == this || widget->window() != this)
        return QMainWindow::eventFilter(watched, event);

    auto* drop = static_cast<QDropEvent*>(event);
    const QString file = droppedFile(drop->mimeData());
    const bool schema = hasSuffix(file, "xsd");
    // A request file counts only on "Poljubno", wherever on the page it lands.
    const bool request = hasSuffix(file, "xml") && pcRequest->currentWidget() == tsCustom &&
                         (widget == tsCustom || tsCustom->isAncestorOf(widget));
    if (!schema && !request) return QMainWindow::eventFilter(watched, event);

    drop->acceptProposedAction();
    if (type == QEvent::Drop) {
        guarded([this, file, schema] {
            if (schema)
                openSchemaFile(file);
            else
                openRequestFile(file);
        });
    }
    return true;
}
