// The window while a cycle runs: the controls it turns off, the progress in the status line,
// Cancel and Esc, and the close of the window in the middle of a cycle.
#include <QCloseEvent>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <chrono>
#include <exception>
#include <thread>

#include "gui/history/HistoryRecorder.h"
#include "gui/send/MainFormSendRun.h"
#include "gui/toolkit/Controls.h"
#include "response/SendStatus.h"

using namespace qpt;

bool TfrmMain::refuseWhileCalling() {
    if (!sendCycleRunning()) return false;
    showNotice(QString::fromUtf8(response::CallRunningRefusal));
    return true;
}

void TfrmMain::cancelSendCycle() {
    if (sendRun_) sendRun_->job.cancel.cancel();
}

void TfrmMain::setSendControlsBusy(bool busy) {
    if (busy) {
        disabledBySend_.clear();
        std::vector<QWidget*> controls = {btnRequest, btnOpenSchema, btnOpenRequest, btnSave,
                                          mCustom};
        for (int i = 1; i < pcRequest->count(); ++i) controls.push_back(pcRequest->widget(i));
        for (QWidget* c : controls) {
            disabledBySend_.emplace_back(c, c->isEnabled());
            c->setEnabled(false);
        }
        // The server field stays readable and copyable; editing it is refused by the gate.
        eServer->setReadOnly(true);
        pcRequest->setCursor(Qt::BusyCursor);
        btnCancel->setVisible(true);
        sendTicker_->start();
    } else {
        for (auto& [control, wasEnabled] : disabledBySend_)
            if (control) control->setEnabled(wasEnabled);
        disabledBySend_.clear();
        eServer->setReadOnly(false);
        pcRequest->unsetCursor();
        btnCancel->setVisible(false);
        sendTicker_->stop();
    }
}

void TfrmMain::showSendProgress() {
    if (!sendRun_) return;
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - sendRun_->job.pressed);
    lblStatus->setText(
        QString::fromStdString(response::progressText(sendRun_->job.progress, elapsed)));
}

void TfrmMain::closeEvent(QCloseEvent* event) {
    closingStarted_ = std::chrono::steady_clock::now();
    endSendCycleForClosing();
    QMainWindow::closeEvent(event);
}

void TfrmMain::endSendCycleForClosing() {
    // The process must end promptly after the close: the cycle gets the first part of that time,
    // the history's writes what is left of it.
    if (!closingStarted_) closingStarted_ = std::chrono::steady_clock::now();
    if (historyRecorder)
        historyRecorder->finishBy(*closingStarted_ + response::HistoryWrittenAfterClose);
    std::shared_ptr<SendRun> run = std::move(sendRun_);
    if (!run) return;
    // Nobody is left to show the result: the cycle drops what it would still show and ends.
    // The link is cut before the wait, so that whatever the cycle does from here on (its end
    // included) cannot reach the window, even once the window is gone.
    run->job.abandoned = true;
    run->window.cut();
    run->job.cancel.cancel();
    const auto deadline = *closingStarted_ + response::CycleStopsAfterClose;
    while (!run->done && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Something below the cycle that does not stop in time (a name lookup, say) finishes on its
    // own: the thread holds the client and the job, and touches nothing of the window any more.
    if (!run->done) return;
    xdResponse = std::move(run->job.response);
    xdXSL = std::move(run->job.stylesheet);
    setSendControlsBusy(false);
    // A call that ended by itself before its end was shown is still a call made: it goes into
    // the history. One that the close cut short is not.
    if (run->job.ended) {
        try {
            recordCall(run->job.outcome);
        } catch (const std::exception&) {
            // The history is best-effort, and nobody is left to read a notice.
        }
    }
}
