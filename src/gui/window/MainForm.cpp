// The window itself: its creation and end, the wiring of the buttons, Enter and Escape, and its
// geometry. Its components are made in MainFormComponents.cpp.
#include "gui/window/MainForm.h"

#include <QKeyEvent>
#include <QLayout>
#include <QPushButton>
#include <QShowEvent>
#include <QSplitter>
#include <QTabWidget>
#include <QTimer>

#include "gui/toolkit/ErrorDialog.h"

using namespace qpt;

namespace {

constexpr int InitialRequestHeight = 250;

}  // namespace

TfrmMain::TfrmMain(const BrowserPaneFactory& browserPanes, QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("Quarn Portal Tester"));
    // Arial where installed; fontconfig maps it to its metric twin Liberation Sans otherwise.
    QFont font(QStringLiteral("Arial"));
    font.setPointSize(8);
    setFont(font);

    createComponents(browserPanes);
    connectHandlers();
    connectSendCycle();
    connectComforts();
    connectFind();
    connectCustomKeys();
    connectAccess();
    connectRequestPages();

    setOuterGeometry(QRect(58, 35, 950, 700));
    // Lay the hidden window out now, so the page sets have their real sizes before the
    // settings are read.
    layout()->activate();
    centralWidget()->layout()->activate();
    Panel4->layout()->activate();
    setRequestPaneHeight(InitialRequestHeight);

    // Only the page start-up shows gets its controls now; the others wait (buildPageControls).
    pagesWait_ = pagesWaitAtStart_;
    guarded([this] { FormCreate(); });
    pagesWait_ = false;
    updateSampleSchemaOffer();
}

TfrmMain::~TfrmMain() {
    endSendCycleForClosing();
    hide();
    guarded([this] { FormDestroy(); });
    // Pages going with the window make nothing any more.
    disconnect(pcRequest, nullptr, this, nullptr);
    forgetWaitingPages();
}

void TfrmMain::connectHandlers() {
    auto wire = [this](QPushButton* button, void (TfrmMain::*handler)()) {
        connect(button, &QPushButton::clicked, this,
                [this, handler] { guarded([this, handler] { (this->*handler)(); }); });
    };
    wire(btnOpenSchema, &TfrmMain::btnOpenSchemaClick);
    wire(btnRequest, &TfrmMain::btnRequestClick);
    wire(btnOpenRequest, &TfrmMain::btnOpenRequestClick);
    wire(btnSave, &TfrmMain::btnSaveClick);
}

void TfrmMain::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && sendCycleRunning()) {
        cancelSendCycle();
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // A focused button takes Enter for itself, as the default button does otherwise.
        auto* focused = qobject_cast<QPushButton*>(focusWidget());
        QPushButton* target = focused ? focused : btnRequest;
        if (target->isEnabled() && target->isVisible()) target->click();
        event->accept();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

QRect TfrmMain::outerGeometry() const {
    return frameGeometry();
}

void TfrmMain::setOuterGeometry(const QRect& outer) {
    const QSize frame = frameGeometry().size() - size();
    move(outer.topLeft());
    resize(outer.size() - frame);
    if (!isVisible()) pendingOuterGeometry_ = outer;
}

void TfrmMain::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!pendingPages_.empty()) pageBuilder_->start();
    if (!pendingOuterGeometry_) return;
    const QRect outer = *pendingOuterGeometry_;
    pendingOuterGeometry_.reset();
    if (windowState() == Qt::WindowNoState) setOuterGeometry(outer);
}

int TfrmMain::requestPaneHeight() const {
    return pcRequest->height();
}

void TfrmMain::setRequestPaneHeight(int height) {
    const QList<int> sizes = spMain->sizes();
    const PaneHeights heights = splitPaneHeights(height, sizes.value(0) + sizes.value(1));
    spMain->setSizes({heights.request, heights.response});
}
