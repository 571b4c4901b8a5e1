// How the send cycle's thread has the window show its steps: each step runs on the window's
// thread while the cycle waits, so that the user sees them in the cycle's order.
#include <QMetaObject>
#include <QThread>

#include "core/AppPaths.h"
#include "gui/send/MainFormSendRun.h"
#include "gui/toolkit/BrowserPane.h"
#include "response/HandOver.h"

using namespace qpt;

namespace {

QString fileAddress(const std::string& path) {
    return QStringLiteral("file://") + QString::fromStdString(path);
}

}  // namespace

void response::onWindowThread(QObject* context, SendJob& job, const std::function<void()>& work) {
    if (QThread::currentThread() == context->thread()) {
        work();
        return;
    }
    const auto post = [context](std::function<void()> task) {
        QMetaObject::invokeMethod(context, std::move(task), Qt::QueuedConnection);
    };
    handOver(post, job.cancel, job.abandoned, work);
}

void response::WindowDisplay::showXml(const std::string& path) {
    onWindowThread(form_, job_, [this, &path] { form_->wbXML->navigate(fileAddress(path)); });
}

void response::WindowDisplay::showHtml(const std::string& path) {
    onWindowThread(form_, job_, [this, &path] { form_->wbHTML->navigate(fileAddress(path)); });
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
    response::WindowDisplay display(this, job);
    response::displayAnswer(answer, job, display);
}
