// The window's components: what each is, where it sits, its caption and its owner.
#include <QCheckBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QVBoxLayout>
#include <utility>

#include "gui/toolkit/Components.h"
#include "gui/toolkit/Controls.h"
#include "gui/toolkit/FileDialog.h"
#include "gui/window/MainForm.h"

using namespace qpt;

namespace {

// Pairs of label and pattern divided by "|", here two pairs; the open and the save dialog for
// requests share them.
constexpr QLatin1String RequestFileFilter("XML file (*.xml)|*.xml|Any file (*.*)|*.*");
constexpr QLatin1String SchemaFileFilter(
    "XSD Request (*Request.xsd)|*Request.xsd|XSD file (*.xsd)|*.xsd|Any file (*.*)|*.*");

constexpr int SplitterThickness = 5;

// Creates a component, gives it to its owner and names it.
template <typename T, typename... Args>
T* make(QObject* owner, const char* name, Args&&... args) {
    // The arguments go straight to the constructor of T, and in every call here the last one is
    // the Qt parent. Parent and owner are separate: eServer sits in Panel1 but is owned by the
    // window.
    T* c = new T(std::forward<Args>(args)...);
    setOwner(c, owner);
    setComponentName(c, QString::fromLatin1(name));
    return c;
}

QWidget* makePanel(QObject* owner, const char* name, QWidget* parent) {
    return make<QWidget>(owner, name, parent);
}

TTabSheet* makePage(QObject* owner, const char* name, QTabWidget* pages, const QString& caption) {
    auto* page = make<TTabSheet>(owner, name, pages);
    page->setCaption(caption);
    attachPage(pages, page);
    return page;
}

// Lets a pane fill its page.
void fill(QWidget* page, QWidget* content) {
    // Built with the page as its argument, the layout becomes the page's own, so the page must not
    // have one yet.
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
}

}  // namespace

// Fills the fields that the connect methods and updateTabOrder dereference, so it has to run
// before them. Containers are made before what they hold, since each constructor needs its parent.
void TfrmMain::createComponents(const BrowserPaneFactory& browserPanes) {
    auto* client = new QWidget(this);
    setCentralWidget(client);
    auto* rows = new QVBoxLayout(client);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);

    // Tool row with its controls at fixed places.
    Panel1 = makePanel(this, "Panel1", client);
    // Leaves 10 pixels below the buttons, which start at 10 and are 25 high.
    Panel1->setFixedHeight(45);
    rows->addWidget(Panel1);
    eServer = make<TEdit>(this, "eServer", Panel1);
    eServer->setText(QString::fromLatin1(DefaultServiceURL));
    // The field ends at 109 + 224 = 333, which leaves 20 pixels before btnRequest at 353; a wider
    // field has to move the controls to its right.
    eServer->setGeometry(109, 11, 224, 22);
    btnOpenSchema = make<QPushButton>(this, "btnOpenSchema", QStringLiteral("Schema ..."), Panel1);
    btnOpenSchema->setGeometry(10, 10, 75, 25);
    btnRequest = make<QPushButton>(this, "btnRequest", QStringLiteral("Pošlji"), Panel1);
    btnRequest->setGeometry(353, 10, 75, 25);
    btnRequest->setDefault(true);
    cbCopyRequest =
        make<QCheckBox>(this, "cbCopyRequest", QStringLiteral("Shrani v Poljubno"), Panel1);
    cbCopyRequest->setGeometry(450, 14, 113, 17);
    cbCopyRequest->setChecked(false);
    // Qt's own chain, used when the focus is outside tabStops_. The first four stops of
    // updateTabOrder have the same order, so change both together.
    setTabOrder(eServer, btnOpenSchema);
    setTabOrder(btnOpenSchema, btnRequest);
    setTabOrder(btnRequest, cbCopyRequest);

    StatusBar1 = make<QStatusBar>(this, "StatusBar1", this);
    StatusBar1->setFixedHeight(19);
    setStatusBar(StatusBar1);

    // Margins left and right of the page sets.
    auto* middle = new QHBoxLayout;
    middle->setContentsMargins(0, 0, 0, 0);
    middle->setSpacing(0);
    // The stretch of 1 gives this row all the height that the fixed tool row leaves.
    rows->addLayout(middle, 1);
    Panel2 = makePanel(this, "Panel2", client);
    Panel2->setFixedWidth(10);
    Panel3 = makePanel(this, "Panel3", client);
    Panel3->setFixedWidth(10);
    Panel4 = makePanel(this, "Panel4", client);
    middle->addWidget(Panel2);
    // Places follow the order of adding, not of making: Panel2 left, Panel4 in the middle with all
    // the spare width, Panel3 right.
    middle->addWidget(Panel4, 1);
    middle->addWidget(Panel3);

    // Request pages above, response pages below, the splitter between.
    auto* stack = new QVBoxLayout(Panel4);
    stack->setContentsMargins(0, 0, 0, 0);
    pcRequest = make<QTabWidget>(this, "pcRequest", Panel4);
    spMain = make<QSplitter>(this, "spMain", Qt::Vertical, Panel4);
    pcResponse = make<QTabWidget>(this, "pcResponse", Panel4);
    stack->addWidget(spMain);
    spMain->setHandleWidth(SplitterThickness);
    // Together with the minimum heights below, this keeps either page set from being dragged out
    // of sight.
    spMain->setChildrenCollapsible(false);
    spMain->setOpaqueResize(true);
    // Adding moves the page sets from Panel4 into the splitter and numbers them: 0 is pcRequest, 1
    // is pcResponse. The stretch factors use these numbers, so extra window height goes to the
    // answers.
    spMain->addWidget(pcRequest);
    spMain->addWidget(pcResponse);
    spMain->setStretchFactor(0, 0);
    spMain->setStretchFactor(1, 1);
    pcRequest->setMinimumHeight(MinPaneHeight);
    pcResponse->setMinimumHeight(MinPaneHeight);
    // Tabs that do not fit scroll; the page set does not wrap them onto further rows.
    pcRequest->setUsesScrollButtons(true);
    pcRequest->setElideMode(Qt::ElideNone);

    // The fixed page belongs to the window, not to the page set, whose components are the pages
    // generated from a schema: an operation named Custom gets a page of that name beside it.
    tsCustom = make<TTabSheet>(this, "tsCustom", pcRequest);
    tsCustom->setCaption(QStringLiteral("Poljubno"));
    // Attached first, so it is page 0. updateTabOrder relies on that: it lists this page's
    // controls by hand and starts its loop over the other pages at 1.
    attachPage(pcRequest, tsCustom);
    btnOpenRequest =
        make<QPushButton>(tsCustom, "btnOpenRequest", QStringLiteral("Open"), tsCustom);
    btnOpenRequest->setGeometry(20, 7, 75, 25);
    btnSave = make<QPushButton>(tsCustom, "btnSave", QStringLiteral("Save"), tsCustom);
    btnSave->setGeometry(119, 7, 75, 25);
    mCustom = make<TMemo>(tsCustom, "mCustom", tsCustom);
    mCustom->setGeometry(20, 40, 298, 142);
    mCustom->setLineWrapMode(QPlainTextEdit::NoWrap);
    mCustom->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    mCustom->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    tsXML = makePage(this, "tsXML", pcResponse, QStringLiteral("XML"));
    // The factory makes the pane, so make() cannot be used and owner and name are set by hand.
    // After fill the page is the pane's parent, where updateTabOrder looks for "xpathPanel" and
    // "findBar".
    wbXML = browserPanes(tsXML);
    setOwner(wbXML, this);
    setComponentName(wbXML, QStringLiteral("wbXML"));
    fill(tsXML, wbXML);
    tsHTML = makePage(this, "tsHTML", pcResponse, QStringLiteral("HTML"));
    wbHTML = browserPanes(tsHTML);
    setOwner(wbHTML, this);
    setComponentName(wbHTML, QStringLiteral("wbHTML"));
    fill(tsHTML, wbHTML);
    TabSheet1 = makePage(this, "TabSheet1", pcResponse, QStringLiteral("Response"));
    MemoResponse = make<TMemo>(this, "MemoResponse", TabSheet1);
    fill(TabSheet1, MemoResponse);
    TabSheet2 = makePage(this, "TabSheet2", pcResponse, QStringLiteral("Request"));
    MemoRequest = make<TMemo>(this, "MemoRequest", TabSheet2);
    fill(TabSheet2, MemoRequest);
    for (TMemo* memo : {MemoResponse, MemoRequest}) {
        // Lines wrap at the pane's width, unlike in mCustom, so a horizontal bar has nothing to
        // reach.
        memo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    }

    odRequest = make<TFileDialog>(this, "odRequest", TFileDialog::Mode::Open, this);
    odRequest->setFilter(RequestFileFilter);
    sdRequest = make<TFileDialog>(this, "sdRequest", TFileDialog::Mode::Save, this);
    sdRequest->setFilter(RequestFileFilter);
    // Its file name doubles as the window's current schema: openSchemaFile sets it, and the sample
    // is offered only while it is empty.
    odSchema = make<TFileDialog>(this, "odSchema", TFileDialog::Mode::Open, this);
    odSchema->setFilter(SchemaFileFilter);

    pcRequest->setCurrentIndex(0);
    pcResponse->setCurrentIndex(0);
    eServer->setFocus();
}
