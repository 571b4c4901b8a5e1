#pragma once

// What the window's send-cycle glue files share: the running cycle, and the hand-over of a step
// from the cycle's thread to the window's.

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "gui/window/MainForm.h"
#include "response/SendCycle.h"

class QObject;

struct TfrmMain::SendRun {
    qpt::response::SendJob job;
    std::shared_ptr<qpt::service::ServiceClient> client;
    // Set by the cycle's thread as its last act.
    std::atomic<bool> done{false};
};

namespace qpt::response {

// Runs work on the thread of context and waits until it has run; on that thread, at once. Work
// not yet begun is dropped when the job is abandoned (the window closes), raising CancelledError.
void onWindowThread(QObject* context, SendJob& job, const std::function<void()>& work);

// The panes, navigated on the window's thread.
class WindowDisplay : public SendCycleDisplay {
public:
    WindowDisplay(TfrmMain* form, SendJob& job) : form_(form), job_(job) {}
    void showXml(const std::string& path) override;
    void showHtml(const std::string& path) override;

private:
    TfrmMain* form_;
    SendJob& job_;
};

}  // namespace qpt::response
