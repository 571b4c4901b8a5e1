#pragma once

// What the window's send-cycle glue files share: the running cycle, its one way to the window,
// and the hand-over of a step from the cycle's thread to the window's.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "gui/window/MainForm.h"
#include "response/SendCycle.h"

namespace qpt {

// The cycle's only way to the window. The window cuts it when it abandons the cycle (it closes);
// from then on nothing the cycle's thread asks for reaches the window or its objects, which may
// be gone already. A task posted before the cut runs on the window's thread while the window
// lives, and is dropped with it otherwise.
class WindowLink {
public:
    explicit WindowLink(TfrmMain* form);
    WindowLink(const WindowLink&) = delete;
    WindowLink& operator=(const WindowLink&) = delete;

    // Queues task on the window's thread; false, with nothing queued, once the link is cut.
    bool post(std::function<void()> task);
    // Whether the calling thread is the window's (known without asking the window).
    bool onWindowThread() const { return std::this_thread::get_id() == windowThread_; }
    // Called on the window's thread. Waits for a post in progress, so that once it returns the
    // window may go.
    void cut();

private:
    std::mutex mutex_;
    bool cut_ = false;
    const std::shared_ptr<Lifeline::Link> window_;
    const std::thread::id windowThread_;
};

}  // namespace qpt

struct TfrmMain::SendRun {
    explicit SendRun(TfrmMain* form) : window(form) {}
    qpt::response::SendJob job;
    std::shared_ptr<qpt::service::ServiceClient> client;
    qpt::WindowLink window;
    // Set by the cycle's thread as its last act on the run.
    std::atomic<bool> done{false};
};

namespace qpt::response {

// Runs work on the window's thread and waits until it has run; on that thread, at once. Work
// not yet begun is dropped when the job is abandoned (the window closes), raising CancelledError.
void onWindowThread(WindowLink& window, SendJob& job, const std::function<void()>& work);

// The panes, navigated on the window's thread.
class WindowDisplay : public SendCycleDisplay {
public:
    WindowDisplay(WindowLink& window, TfrmMain* form, SendJob& job)
        : window_(window), form_(form), job_(job) {}
    void showXml(const std::string& path) override;
    void showHtml(const std::string& path) override;

private:
    WindowLink& window_;
    // Used only inside work run on the window's thread.
    TfrmMain* form_;
    SendJob& job_;
};

}  // namespace qpt::response
