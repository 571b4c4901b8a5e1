// The window for a user of the keyboard or of a screen reader: what each fixed control is called,
// the order Tab takes, and the keys that stand in for mnemonics (which would put "&" into the
// captions). The generated fields are named after their labels where they are made.
#include <QCheckBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <vector>

#include "core/AppPaths.h"
#include "gui/toolkit/Accessibility.h"
#include "gui/toolkit/Components.h"
#include "gui/toolkit/Controls.h"
#include "gui/toolkit/ErrorDialog.h"
#include "gui/toolkit/FileDialog.h"
#include "gui/window/MainForm.h"

using namespace qpt;

void TfrmMain::connectAccess() {
    new ContextMenuKeys(this);

    auto* openSchema = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O), this);
    openSchema->setObjectName(QStringLiteral("scOpenSchema"));
    openSchema->setContext(Qt::WindowShortcut);
    connect(openSchema, &QShortcut::activated, this, [this] {
        guarded([this] {
            if (btnOpenSchema->isEnabled()) btnOpenSchema->click();
        });
    });

    // The server field has no caption; its tool tip says what it holds.
    eServer->setToolTip(QStringLiteral("Server URL"));
    nameFromToolTip(eServer);
    // A pane is called what its page's tab says.
    setAccessibleText(mCustom, tsCustom->caption());
    setAccessibleText(wbXML, tsXML->caption());
    setAccessibleText(wbHTML, tsHTML->caption());
    setAccessibleText(MemoResponse, TabSheet1->caption());
    setAccessibleText(MemoRequest, TabSheet2->caption());
    for (QWidget* pages :
         {static_cast<QWidget*>(pcRequest), static_cast<QWidget*>(pcRequest->tabBar())})
        pages->setAccessibleName(QStringLiteral("Request pages"));
    for (QWidget* pages :
         {static_cast<QWidget*>(pcResponse), static_cast<QWidget*>(pcResponse->tabBar())})
        pages->setAccessibleName(QStringLiteral("Answer pages"));
    StatusBar1->setAccessibleName(QStringLiteral("Status"));
    // An installed copy starts with no schema; its samples are one click (or Enter) away.
    lblSampleSchema = new QLabel(StatusBar1);
    lblSampleSchema->setObjectName(QStringLiteral("lblSampleSchema"));
    lblSampleSchema->setText(QStringLiteral("<a href=\"sample\">Open the sample schema</a>"));
    lblSampleSchema->setTextInteractionFlags(Qt::LinksAccessibleByMouse |
                                             Qt::LinksAccessibleByKeyboard);
    lblSampleSchema->setAccessibleName(QStringLiteral("Open the sample schema"));
    lblSampleSchema->hide();
    StatusBar1->insertWidget(0, lblSampleSchema);
    connect(lblSampleSchema, &QLabel::linkActivated, this, [this] {
        guarded([this] {
            const std::string sample = AppPaths::sampleSchemaPath();
            if (!sample.empty()) openSchemaFile(QString::fromStdString(sample));
            updateSampleSchemaOffer();
        });
    });
    // Whatever way a schema is chosen, the offer goes.
    connect(btnOpenSchema, &QPushButton::clicked, this, [this] { updateSampleSchemaOffer(); });

    updateTabOrder();
}

void TfrmMain::updateSampleSchemaOffer() {
    lblSampleSchema->setVisible(odSchema->fileName().isEmpty() &&
                                !AppPaths::sampleSchemaPath().empty());
}

namespace {

// The widgets of a control that Tab stops at, in order: the control itself when it takes the
// focus, otherwise its parts (a date picker's check box and date, a browser pane's view).
void addStops(QWidget* control, std::vector<QWidget*>& order) {
    if (control->focusPolicy() & Qt::TabFocus) {
        order.push_back(control);
        return;
    }
    for (QObject* child : control->children())
        if (auto* part = qobject_cast<QWidget*>(child)) addStops(part, order);
}

}  // namespace

void TfrmMain::updateTabOrder() {
    // The first three stops are fixed; then the tool row's check box, the request pages with
    // their fields in the order they are arranged, and the answer panes.
    std::vector<QWidget*> order = {
        eServer,        btnOpenSchema, btnRequest, cbCopyRequest, pcRequest->tabBar(),
        btnOpenRequest, btnSave,       mCustom};
    // A pane's find bar (made on the first Ctrl+F) follows the pane; the XPath query stands
    // above the XML pane and comes before it.
    const auto addPart = [&order](QWidget* pane, const char* name) {
        if (auto* part = pane->parentWidget()->findChild<QWidget*>(QString::fromLatin1(name),
                                                                   Qt::FindDirectChildrenOnly))
            addStops(part, order);
    };
    addPart(mCustom, "findBar");
    for (int i = 1; i < pcRequest->count(); ++i) {
        // A page waiting for its controls has no stops yet; making it puts them in.
        if (pageControlsPending(pcRequest->widget(i))) continue;
        for (QObject* component : ownedComponents(pcRequest->widget(i))) {
            auto* control = qobject_cast<QWidget*>(component);
            if (control && !qobject_cast<QLabel*>(control)) addStops(control, order);
        }
    }
    order.push_back(pcResponse->tabBar());
    addPart(wbXML, "xpathPanel");
    for (QWidget* pane :
         {static_cast<QWidget*>(wbXML), static_cast<QWidget*>(wbHTML),
          static_cast<QWidget*>(MemoResponse), static_cast<QWidget*>(MemoRequest)}) {
        addStops(pane, order);
        addPart(pane, "findBar");
    }
    if (lblSampleSchema) order.push_back(lblSampleSchema);
    if (btnCancel) order.push_back(btnCancel);
    tabStops_.assign(order.begin(), order.end());
}

bool TfrmMain::focusNextPrevChild(bool next) {
    // Qt's own chain follows the order in which widgets were made, which puts the generated
    // fields after the answer panes; Tab follows the window's list instead. A widget outside the
    // list (in a dialog of its own, say) keeps Qt's chain.
    QWidget* focused = focusWidget();
    const auto n = static_cast<std::ptrdiff_t>(tabStops_.size());
    std::ptrdiff_t at = -1;
    for (std::ptrdiff_t i = 0; focused && i < n && at < 0; ++i) {
        QWidget* stop = tabStops_[static_cast<std::size_t>(i)];
        if (stop && (stop == focused || stop->isAncestorOf(focused))) at = i;
    }
    if (at < 0) return QMainWindow::focusNextPrevChild(next);
    for (std::ptrdiff_t step = 1; step < n; ++step) {
        const std::ptrdiff_t i = ((at + (next ? step : -step)) % n + n) % n;
        QWidget* stop = tabStops_[static_cast<std::size_t>(i)];
        if (!stop || !stop->isVisible() || !stop->isEnabled()) continue;
        QWidget* taker = stop->focusProxy() ? stop->focusProxy() : stop;
        if (!(taker->focusPolicy() & Qt::TabFocus)) continue;
        stop->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        return true;
    }
    return true;
}
