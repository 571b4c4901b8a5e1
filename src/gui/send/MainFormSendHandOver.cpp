// How the send cycle's thread has the window show its steps: each step runs on the window's
// thread while the cycle waits, so that the user sees them in the cycle's order.
#include <QMetaObject>

#include "core/AppPaths.h"
#include "gui/send/MainFormSendRun.h"
#include "gui/toolkit/BrowserPane.h"
#include "gui/toolkit/HandOff.h"
#include "response/HandOver.h"

using namespace qpt;

namespace {

QString fileAddress(const std::string& path) {
    return QStringLiteral("file://") + QString::fromStdString(path);
}

}  // namespace

WindowLink::WindowLink(TfrmMain* form)
    : window_(form->lifeline()), windowThread_(std::this_thread::get_id()) {}

bool WindowLink::post(std::function<void()> task) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (cut_) return false;
    // Through the window's lifeline, so that the window's end drops it if it has not run by then.
    return postTo(window_, std::move(task));
}

void WindowLink::cut() {
    std::lock_guard<std::mutex> lock(mutex_);
    cut_ = true;
}

void response::onWindowThread(WindowLink& window, SendJob& job, const std::function<void()>& work) {
    if (window.onWindowThread()) {
        work();
        return;
    }
    // A task the cut link does not post never runs: the job is abandoned by then, which ends
    // the wait with CancelledError.
    const auto post = [&window](std::function<void()> task) { window.post(std::move(task)); };
    handOver(post, job.cancel, job.abandoned, work);
}

void response::WindowDisplay::showXml(const std::string& path) {
    onWindowThread(window_, job_, [this, &path] { form_->wbXML->navigate(fileAddress(path)); });
}

void response::WindowDisplay::showHtml(const std::string& path) {
    onWindowThread(window_, job_, [this, &path] { form_->wbHTML->navigate(fileAddress(path)); });
}

void TfrmMain::showAnswerDocument(const std::string& answer) {
    // The display work of a send, run here and now: the same files, the same light view of a
    // large "tmp.xml", the same stylesheet read anew.
    response::SendJob job;
    job.stylesheetPath = FXSLFile;
    job.outputDir = AppPaths::workDir();
    job.response = std::move(xdResponse);
    job.stylesheet = std::move(xdXSL);
    struct GiveBack {
        TfrmMain& form;
        response::SendJob& job;
        ~GiveBack() {
            form.xdResponse = std::move(job.response);
            form.xdXSL = std::move(job.stylesheet);
        }
    } giveBack{*this, job};
    WindowLink here(this);
    response::WindowDisplay display(here, this, job);
    response::displayAnswer(answer, job, display);
}
