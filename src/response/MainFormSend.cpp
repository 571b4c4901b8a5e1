// The send cycle of the main window: "Pošlji", the service client's envelope handlers and the
// display of the answer in the four response panes.
//
// Composing reads the controls and so runs on the window's thread; the exchange and the display
// work run on a thread of their own (response/SendCycle.h), so that the window stays live. That
// thread touches no widget: each visible step is handed to the window's thread, and the cycle
// waits until it has been done, which keeps the order the user sees.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QShortcut>
#include <QStatusBar>
#include <QTabWidget>
#include <QThread>
#include <QTimer>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "app/MainForm.h"
#include "core/AppPaths.h"
#include "core/Error.h"
#include "core/Text.h"
#include "core/TextFile.h"
#include "history/HistoryRecorder.h"
#include "response/EnvelopeText.h"
#include "response/ErrorDocument.h"
#include "response/SendCycle.h"
#include "response/SendStatus.h"
#include "response/TransformToFile.h"
#include "response/ValidationStatus.h"
#include "service/QuarnPortalClient.h"
#include "toolkit/Controls.h"
#include "toolkit/CredentialsDialog.h"
#include "toolkit/ErrorDialog.h"
#include "toolkit/XmlHighlighter.h"

using namespace qpt;

struct TfrmMain::SendRun {
    response::SendJob job;
    std::shared_ptr<service::ServiceClient> client;
    // Set by the cycle's thread as its last act.
    std::atomic<bool> done{false};
};

namespace {

QString fileAddress(const std::string& path) {
    return QStringLiteral("file://") + QString::fromStdString(path);
}

// Runs work on the thread of context and waits until it has run. Work not yet begun is dropped
// when the job is abandoned (the window closes), raising CancelledError; a plain cancel lets it
// run, so that the cycle can still show how it ended.
void onWindowThread(QObject* context, response::SendJob& job, const std::function<void()>& work) {
    if (QThread::currentThread() == context->thread()) {
        work();
        return;
    }
    struct Call {
        std::mutex mutex;
        std::condition_variable changed;
        enum { Pending, Running, Done, Dropped } state = Pending;
        std::exception_ptr error;
    };
    if (job.abandoned) throw CancelledError();
    auto call = std::make_shared<Call>();
    {
        // Publishes what work refers to before the window's thread can take it up.
        std::lock_guard<std::mutex> lock(call->mutex);
        call->state = Call::Pending;
    }
    QMetaObject::invokeMethod(
        context,
        [call, &work] {
            {
                std::lock_guard<std::mutex> lock(call->mutex);
                if (call->state != Call::Pending) return;
                call->state = Call::Running;
            }
            try {
                work();
            } catch (...) {
                call->error = std::current_exception();
            }
            // Told under the lock: the waiting thread may end the call as soon as it sees
            // "done", and must not do so while it is still being told.
            std::lock_guard<std::mutex> lock(call->mutex);
            call->state = Call::Done;
            call->changed.notify_all();
        },
        Qt::QueuedConnection);

    bool dropped = false;
    {
        CancelToken::Registration wake = job.cancel.onCancel([call] {
            std::lock_guard<std::mutex> lock(call->mutex);
            call->changed.notify_all();
        });
        std::unique_lock<std::mutex> lock(call->mutex);
        call->changed.wait(lock, [&] {
            return call->state == Call::Done || (call->state == Call::Pending && job.abandoned);
        });
        if (call->state == Call::Pending) {
            call->state = Call::Dropped;
            dropped = true;
        }
        lock.unlock();
    }
    if (dropped) throw CancelledError();
    if (call->error) std::rethrow_exception(call->error);
}

// The panes, navigated on the window's thread.
class WindowDisplay : public response::SendCycleDisplay {
public:
    WindowDisplay(TfrmMain* form, response::SendJob& job) : form_(form), job_(job) {}
    void showXml(const std::string& path) override {
        onWindowThread(form_, job_, [this, &path] { form_->wbXML->navigate(fileAddress(path)); });
    }
    void showHtml(const std::string& path) override {
        onWindowThread(form_, job_, [this, &path] { form_->wbHTML->navigate(fileAddress(path)); });
    }

private:
    TfrmMain* form_;
    response::SendJob& job_;
};

}  // namespace

void TfrmMain::connectSendCycle() {
    rioRequest = std::make_shared<service::ServiceClient>();

    connectCertificateChoice();

    lblStatus = new QLabel(StatusBar1);
    lblStatus->setObjectName(QStringLiteral("lblStatus"));
    StatusBar1->addWidget(lblStatus, 1);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), StatusBar1);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->setFocusPolicy(Qt::NoFocus);
    btnCancel->setVisible(false);
    StatusBar1->addWidget(btnCancel);
    connect(btnCancel, &QPushButton::clicked, this, [this] { cancelSendCycle(); });
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, [this] { cancelSendCycle(); });

    addEnvelopeMenu(MemoRequest, &TfrmMain::shownRequestEnvelope_);
    addEnvelopeMenu(MemoResponse, &TfrmMain::shownResponseEnvelope_);

    sendTicker_ = new QTimer(this);
    sendTicker_->setInterval(100);
    connect(sendTicker_, &QTimer::timeout, this, [this] { showSendProgress(); });
}

void TfrmMain::btnRequestClick() {
    // A press while a cycle runs starts nothing.
    if (sendRun_) return;
    startSendCycle();
}

void TfrmMain::startSendCycle() {
    // A window closed and shown again is in use once more.
    closingStarted_.reset();
    auto run = std::make_shared<SendRun>();
    run->client = rioRequest;
    response::SendJob& job = run->job;
    job.outcome.started = std::chrono::system_clock::now();

    // Composing: any failure becomes the answer itself, shown like any other.
    try {
        const std::string server = eServer->text().toStdString();
        // Certificates are relaxed only for the server the user accepted them for.
        rioRequest->transport().soIgnoreInvalidCerts = FCertificateExceptions.covers(server);
        rioRequest->transport().setUrl(server);
        rioRequest->quarnPortal();
        job.requestText = ComposeRequest();
    } catch (const std::exception& e) {
        job.composeError = e.what();
    } catch (...) {
        job.composeError = "Unknown error";
    }
    job.stylesheetPath = FXSLFile;
    job.outputDir = AppPaths::workDir();
    if (FRequestSchema) job.requestSchemaPath = FRequestSchema->path();
    // The documents go with the cycle and come back at its end.
    job.response = std::move(xdResponse);
    job.stylesheet = std::move(xdXSL);

    service::ServiceClient& client = *rioRequest;
    client.OnBeforeExecute = [this, &job](const std::string& method, std::string& request) {
        onWindowThread(this, job, [&] { rioRequestBeforeExecute(method, request); });
    };
    client.OnAfterExecute = [this, &job](const std::string& method, std::stringstream& response) {
        onWindowThread(this, job, [&] { rioRequestAfterExecute(method, response); });
    };
    service::HttpTransport& transport = client.transport();
    // Called on the cycle's thread with its own request handle; the choice it reads is fixed
    // while the cycle runs.
    transport.OnBeforePost = [this](service::HttpTransport& node, CURL* request) {
        rioRequestHTTPWebNode1BeforePost(node, request);
    };
    transport.OnCredentialsNeeded = [this, &job](const service::CredentialRequest& request) {
        std::optional<service::Credentials> given;
        onWindowThread(this, job, [&] { given = rioRequestCredentialsNeeded(request); });
        return given;
    };

    sendRun_ = run;
    // The previous verdict belongs to the previous send.
    response::showValidation(*this, {}, {});
    setSendControlsBusy(true);
    showSendProgress();

    // The thread is not joined: it owns its share of the run, and the window waits for `done`
    // only when it closes.
    std::thread([this, run] {
        WindowDisplay display(this, run->job);
        response::runSendCycle(*run->client, run->job, display);
        if (!run->job.abandoned) {
            QMetaObject::invokeMethod(
                this, [this, run] { finishSendCycle(run); }, Qt::QueuedConnection);
        }
        run->job.discarded.clear();
        run->done = true;
    }).detach();
}

void TfrmMain::finishSendCycle(const std::shared_ptr<SendRun>& run) {
    if (sendRun_ != run) return;
    response::SendJob& job = run->job;
    xdResponse = std::move(job.response);
    xdXSL = std::move(job.stylesheet);
    // The panes changed with these envelopes; Save and Copy reach them whole.
    if (job.outcome.requestEnvelope) shownRequestEnvelope_ = job.outcome.requestEnvelope;
    if (job.outcome.responseEnvelope) shownResponseEnvelope_ = job.outcome.responseEnvelope;
    sendRun_.reset();
    setSendControlsBusy(false);
    lblStatus->setText(QString::fromStdString(response::resultText(job.outcome)));
    // Displaying failed: the error dialog, with what was done so far left in place.
    if (job.displayError) guarded([&job] { throw Error(*job.displayError); });
    response::showValidation(*this, job.outcome.validation, job.outcome.validationDetails);
    emit sendCycleFinished(job.outcome);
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
        pcRequest->setCursor(Qt::BusyCursor);
        btnCancel->setVisible(true);
        sendTicker_->start();
    } else {
        for (auto& [control, wasEnabled] : disabledBySend_) control->setEnabled(wasEnabled);
        disabledBySend_.clear();
        pcRequest->unsetCursor();
        btnCancel->setVisible(false);
        sendTicker_->stop();
    }
}

void TfrmMain::showSendProgress() {
    if (!sendRun_) return;
    const response::SendProgress& p = sendRun_->job.progress;
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - sendRun_->job.pressed);
    lblStatus->setText(QString::fromStdString(
        response::progressText(p.phase.load(), p.sent.load(), p.toSend.load(), p.received.load(),
                               p.toReceive.load(), elapsed)));
}

void TfrmMain::closeEvent(QCloseEvent* event) {
    closingStarted_ = std::chrono::steady_clock::now();
    endSendCycleForClosing();
    QMainWindow::closeEvent(event);
}

void TfrmMain::endSendCycleForClosing() {
    // The process must end within two seconds of the close: the cycle gets the first part of
    // that, the history's writes what is left of it.
    using namespace std::chrono_literals;
    if (!closingStarted_) closingStarted_ = std::chrono::steady_clock::now();
    if (historyRecorder) historyRecorder->finishBy(*closingStarted_ + 1700ms);
    std::shared_ptr<SendRun> run = std::move(sendRun_);
    if (!run) return;
    // Nobody is left to show the result: the cycle drops what it would still show and ends.
    run->job.abandoned = true;
    run->job.cancel.cancel();
    const auto deadline = *closingStarted_ + 1200ms;
    while (!run->done && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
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
    WindowDisplay display(this, job);
    response::displayAnswer(answer, job, display);
}

void TfrmMain::TransformToFile(const xmlDoc* source, const xmlDoc* stylesheet,
                               const std::string& path) {
    response::transformToFile(source, stylesheet, path);
}

void TfrmMain::rioRequestBeforeExecute(const std::string&, std::string& SOAPRequest) {
    setColouredMemoText(MemoRequest, response::envelopePaneText(SOAPRequest));
}

void TfrmMain::rioRequestAfterExecute(const std::string&, std::stringstream& SOAPResponse) {
    // From the first answer of the run on, requests name their charset.
    rioRequest->transport().useUTF8InHeader = true;
    SOAPResponse.clear();
    SOAPResponse.seekg(0, std::ios::beg);
    setColouredMemoText(MemoResponse, response::envelopePaneText(SOAPResponse.view()));
    SOAPResponse.seekg(0, std::ios::end);
}

void TfrmMain::addEnvelopeMenu(TMemo* memo, std::shared_ptr<const std::string> TfrmMain::*whole) {
    memo->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(memo, &QWidget::customContextMenuRequested, this,
            [this, memo, whole](const QPoint& at) {
                guarded([this, memo, whole, at] {
                    std::unique_ptr<QMenu> menu(memo->createStandardContextMenu());
                    menu->addSeparator();
                    const std::shared_ptr<const std::string> envelope = this->*whole;
                    QAction* save = menu->addAction(QStringLiteral("Save as \u2026"));
                    QAction* copy = menu->addAction(QStringLiteral("Copy the whole envelope"));
                    save->setEnabled(static_cast<bool>(envelope));
                    copy->setEnabled(static_cast<bool>(envelope));
                    QAction* chosen = menu->exec(memo->mapToGlobal(at));
                    if (!chosen || !envelope) return;
                    if (chosen == copy) {
                        QApplication::clipboard()->setText(
                            QString::fromStdString(withCrLfLineBreaks(*envelope)));
                    } else if (chosen == save) {
                        const QString path = QFileDialog::getSaveFileName(this, QString());
                        if (!path.isEmpty())
                            writeFileBytes(path.toStdString(), withCrLfLineBreaks(*envelope));
                    }
                });
            });
}

void TfrmMain::rioRequestHTTPWebNode1BeforePost(service::HttpTransport& HTTPReqResp, CURL* Data) {
    if (HTTPReqResp.soIgnoreInvalidCerts) service::HttpTransport::relaxCertificateChecks(Data);
}

std::optional<service::Credentials> TfrmMain::rioRequestCredentialsNeeded(
    const service::CredentialRequest& Request) {
    const QString who = Request.proxy ? QStringLiteral("The proxy server for %1")
                                      : QStringLiteral("The server at %1");
    QString explanation = who.arg(QString::fromStdString(Request.url)) +
                          QStringLiteral(" asks for a user name and password.");
    if (!Request.challenge.empty())
        explanation += QStringLiteral("\n\n") + QString::fromStdString(Request.challenge);
    std::optional<LoginAnswer> typed = CredentialsDialog::ask(this, explanation);
    if (!typed) return std::nullopt;
    // Swapped rather than copied, so that no second copy of the password is left behind.
    service::Credentials given;
    given.user.swap(typed->user);
    given.password.swap(typed->password);
    return given;
}
