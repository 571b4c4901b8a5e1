// Find in the window's panes: Ctrl+F opens a find bar under the pane in use (the XML and HTML
// panes, the two envelopes, "Poljubno"); the web panes find with the engine's own find, the text
// panes with the finder that marks every match.
#include <QApplication>
#include <QBoxLayout>
#include <QKeySequence>
#include <QLayout>
#include <QPlainTextEdit>
#include <QShortcut>
#include <QTabWidget>
#include <QTimer>
#include <algorithm>

#include "gui/send/FindBar.h"
#include "gui/send/XPathPanel.h"
#include "gui/toolkit/Controls.h"
#include "gui/toolkit/ErrorDialog.h"
#include "gui/toolkit/TextFinder.h"
#include "gui/window/MainForm.h"
#include "response/EnvelopeText.h"

using namespace qpt;

namespace {

constexpr int RetypeDelayMs = 150;

// The finder of a text pane, made on first use.
TextFinder* finderOf(QPlainTextEdit* memo) {
    if (auto* finder = memo->findChild<TextFinder*>(QString(), Qt::FindDirectChildrenOnly))
        return finder;
    return new TextFinder(memo);
}

}  // namespace

void TfrmMain::connectFind() {
    auto* find = new QShortcut(QKeySequence::Find, this);
    find->setObjectName(QStringLiteral("scFind"));
    connect(find, &QShortcut::activated, this, [this] { guarded([this] { showFindBar(); }); });
    auto* query = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F), this);
    query->setObjectName(QStringLiteral("scXPathQuery"));
    connect(query, &QShortcut::activated, this, [this] { guarded([this] { showXPathQuery(); }); });
}

void TfrmMain::answerShown(response::KeptText answer) {
    shownAnswer_ = std::move(answer);
    if (auto* panel = tsXML->findChild<XPathPanel*>(QString(), Qt::FindDirectChildrenOnly))
        panel->setAnswer(shownAnswer_);
}

void TfrmMain::showXPathQuery() {
    pcResponse->setCurrentWidget(tsXML);
    auto* panel = tsXML->findChild<XPathPanel*>(QString(), Qt::FindDirectChildrenOnly);
    if (!panel) {
        panel = new XPathPanel(tsXML);
        // Over the pane, so the query and what it found stand above the answer they read.
        static_cast<QBoxLayout*>(tsXML->layout())->insertWidget(0, panel);
        connect(panel, &XPathPanel::closed, this, [this] { wbXML->setFocus(); });
        updateTabOrder();
    }
    panel->setAnswer(shownAnswer_);
    panel->show();
    panel->queryBox()->setFocus(Qt::ShortcutFocusReason);
    panel->queryBox()->selectAll();
}

QWidget* TfrmMain::findPane() const {
    QWidget* focus = QApplication::focusWidget();
    if (focus && (focus == mCustom || tsCustom->isAncestorOf(focus))) return mCustom;
    QWidget* page = pcResponse->currentWidget();
    if (page == tsXML) return wbXML;
    if (page == tsHTML) return wbHTML;
    if (page == TabSheet1) return MemoResponse;
    return MemoRequest;
}

FindBar* TfrmMain::findBarOf(QWidget* pane) {
    QWidget* page = pane->parentWidget();
    if (auto* bar = page->findChild<FindBar*>(QString(), Qt::FindDirectChildrenOnly)) return bar;
    auto* bar = new FindBar(page, pane == wbXML);
    if (auto* web = qobject_cast<BrowserPane*>(pane)) {
        connect(bar, &FindBar::findRequested, web, &BrowserPane::findText);
        connect(web, &BrowserPane::findReported, bar, &FindBar::showCount);
    } else {
        auto* memo = static_cast<QPlainTextEdit*>(pane);
        TextFinder* finder = finderOf(memo);
        connect(bar, &FindBar::findRequested, finder, &TextFinder::find);
        connect(finder, &TextFinder::reported, bar, &FindBar::showCount);
        // A changed text is searched again once typing pauses.
        auto* retype = new QTimer(bar);
        retype->setSingleShot(true);
        retype->setInterval(RetypeDelayMs);
        connect(retype, &QTimer::timeout, bar, [bar] { bar->refresh(); });
        connect(memo->document(), &QTextDocument::contentsChanged, retype,
                qOverload<>(&QTimer::start));
    }
    connect(bar, &FindBar::xpathRequested, this, [this] { guarded([this] { showXPathQuery(); }); });
    if (page->layout()) {
        page->layout()->addWidget(bar);
    } else {
        // "Poljubno" places its controls itself: the bar goes under the memo.
        const QRect memo = pane->geometry();
        bar->move(memo.left(), memo.bottom() + 4);
    }
    updateTabOrder();
    return bar;
}

void TfrmMain::showFindBar() {
    QWidget* pane = findPane();
    FindBar* bar = findBarOf(pane);
    if (!page(pane)->layout()) {
        bar->resize(std::max(pane->width(), tsCustom->width() - 2 * pane->x()),
                    bar->sizeHint().height());
        bar->raise();
    }
    QString note;
    // A kept envelope is measured where it is kept, without reading it.
    const auto partly = [](const response::KeptText& envelope) {
        if (envelope.text) return response::envelopeShownInPart(*envelope.text);
        return envelope.file && envelope.file->bytes > response::EnvelopeShownWhole;
    };
    if ((pane == MemoRequest && partly(shownRequestEnvelope_)) ||
        (pane == MemoResponse && partly(shownResponseEnvelope_)))
        note =
            QStringLiteral("searching the first 1 MiB shown; the whole envelope: Save as \u2026");
    bar->setNote(note);
    bar->open();
}

QWidget* TfrmMain::page(QWidget* pane) {
    return pane->parentWidget();
}
