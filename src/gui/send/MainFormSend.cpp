// The send cycle of the main window: "Pošlji", composing on the window's thread, and the
// cycle's thread that runs the exchange and the display work.
//
// Composing reads the controls and so runs on the window's thread; the exchange and the display
// work run on a thread of their own (response/SendCycle.h), so that the window stays live. That
// thread touches no widget: each visible step is handed to the window's thread, and the cycle
// waits until it has been done, which keeps the order the user sees.
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QStatusBar>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <exception>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "core/AppPaths.h"
#include "core/Error.h"
#include "gui/send/MainFormSendRun.h"
#include "gui/send/StatusLabel.h"
#include "gui/send/ValidationStatus.h"
#include "gui/toolkit/Controls.h"
#include "gui/toolkit/ErrorDialog.h"
#include "response/SendStatus.h"
#include "response/TransformToFile.h"
#include "service/QuarnPortalClient.h"

using namespace qpt;

void TfrmMain::connectSendCycle() {
    rioRequest = std::make_shared<service::ServiceClient>();

    connectCertificateChoice();
    connectNetworkChoices();

    auto* status = new StatusLabel(StatusBar1);
    connect(status, &StatusLabel::clicked, this, [this] { guarded([this] { showExchange(); }); });
    lblStatus = status;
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

namespace {

// Cycle threads not yet ended, the abandoned ones included.
std::atomic<int> cycleThreads{0};

}  // namespace

bool TfrmMain::cycleThreadLeftRunning() {
    return cycleThreads.load() > 0;
}

void TfrmMain::startSendCycle() {
    // A window closed and shown again is in use once more.
    closingStarted_.reset();
    auto run = std::make_shared<SendRun>(this);
    run->client = rioRequest;
    response::SendJob& job = run->job;
    job.outcome.started = std::chrono::system_clock::now();

    // Composing: any failure becomes the answer itself, shown like any other.
    try {
        const std::string server = eServer->text().toStdString();
        // Certificates are relaxed only for the server the user accepted them for.
        rioRequest->transport().soIgnoreInvalidCerts = FCertificateExceptions.covers(server);
        applyNetworkChoices(rioRequest->transport(), server);
        rioRequest->transport().setUrl(server);
        rioRequest->quarnPortal();
        // The header lines this request goes out with, for "Copy as curl" once it is shown.
        sendingHeaders_ = service::requestHeaderLines(
            service::quarnPortalInterface().operation("PrepareResponse").soapAction,
            rioRequest->transport().useUTF8InHeader);
        job.requestText = ComposeRequest();
    } catch (const std::exception& e) {
        job.composeError = e.what();
    } catch (...) {
        job.composeError = "Unknown error";
    }
    job.stylesheetPath = FXSLFile;
    job.outputDir = AppPaths::workDir();
    // The envelopes of the call the panes show live in nameless files beside the working files.
    job.envelopeDir = job.outputDir;
    if (FRequestSchema) job.requestSchemaPath = FRequestSchema->path();
    // The documents go with the cycle and come back at its end.
    job.response = std::move(xdResponse);
    job.stylesheet = std::move(xdXSL);

    // The client's handlers run on the cycle's thread. They reach the window only through the
    // run's link, which the window cuts when it abandons the cycle: the window may be gone by
    // the time a handler runs.
    service::ServiceClient& client = *rioRequest;
    SendRun* const r = run.get();
    client.OnBeforeExecute = [this, r](const std::string& method, std::string& request) {
        response::onWindowThread(r->window, r->job,
                                 [&] { rioRequestBeforeExecute(method, request); });
    };
    client.OnAfterExecute = [this, r](const std::string& method, std::stringstream& response) {
        response::onWindowThread(r->window, r->job,
                                 [&] { rioRequestAfterExecute(method, response); });
    };
    service::HttpTransport& transport = client.transport();
    // Called on the cycle's thread with its own request handle; the choice it reads is fixed
    // while the cycle runs.
    transport.OnBeforePost = [](service::HttpTransport& node, CURL* request) {
        rioRequestHTTPWebNode1BeforePost(node, request);
    };
    // The passphrase dialog is part of the call: it is asked on the window's thread while the
    // call waits, and is never refused.
    transport.OnPassphraseNeeded = [this, r](const service::PassphraseRequest& request) {
        std::optional<std::string> given;
        response::onWindowThread(r->window, r->job,
                                 [&] { given = rioRequestPassphraseNeeded(request); });
        return given;
    };
    transport.OnCredentialsNeeded = [this, r](const service::CredentialRequest& request) {
        std::optional<service::Credentials> given;
        response::onWindowThread(r->window, r->job,
                                 [&] { given = rioRequestCredentialsNeeded(request); });
        return given;
    };

    sendRun_ = run;
    // The previous verdict belongs to the previous send.
    response::showValidation(*this, {}, {});
    setSendControlsBusy(true);
    showSendProgress();

    // The thread is not joined: it owns its share of the run, and the window waits for `done`
    // only when it closes. It reaches the window only through run->window.
    ++cycleThreads;
    std::thread([this, run]() mutable {
        {
            response::WindowDisplay display(run->window, this, run->job);
            response::runSendCycle(*run->client, run->job, display);
        }
        // Freed here once the end is reported: a large document takes a while to free.
        std::vector<xml::DocPtr> discarded = std::move(run->job.discarded);
        run->done = true;
        // The window's thread is given this thread's share of the run, so that the run ends
        // where its results are read. An abandoned run's link is cut: nothing is posted.
        run->window.post([this, ended = run] { finishSendCycle(ended); });
        run.reset();
        discarded.clear();
        --cycleThreads;
    }).detach();
}

void TfrmMain::finishSendCycle(const std::shared_ptr<SendRun>& run) {
    // The cycle's thread set `done` after its last write to the run and before it asked for
    // this call: reading it first makes everything the cycle wrote visible here.
    if (!run->done.load(std::memory_order_acquire) || sendRun_ != run) return;
    response::SendJob& job = run->job;
    xdResponse = std::move(job.response);
    xdXSL = std::move(job.stylesheet);
    // The panes changed with these envelopes; Save and Copy reach them whole.
    if (job.outcome.requestEnvelope || job.outcome.requestEnvelopeFile) {
        shownRequestEnvelope_ = {job.outcome.requestEnvelope, job.outcome.requestEnvelopeFile};
        shownRequestUrl_ = job.outcome.url;
        shownRequestHeaders_ = sendingHeaders_;
    }
    if (job.outcome.responseEnvelope || job.outcome.responseEnvelopeFile)
        shownResponseEnvelope_ = {job.outcome.responseEnvelope, job.outcome.responseEnvelopeFile};
    exchangeRequestHead_ = job.outcome.requestHead;
    exchangeResponseHead_ = job.outcome.responseHead;
    exchangeRequestEnvelope_ = {job.outcome.requestEnvelope, job.outcome.requestEnvelopeFile};
    exchangeResponseEnvelope_ = {job.outcome.responseEnvelope, job.outcome.responseEnvelopeFile};
    if (job.outcome.answerDocument || job.outcome.answerFile)
        answerShown({job.outcome.answerDocument, job.outcome.answerFile});
    sendRun_.reset();
    setSendControlsBusy(false);
    lblStatus->setText(QString::fromStdString(response::resultText(job.outcome)));
    // Displaying failed: the error dialog, with what was done so far left in place.
    if (job.displayError) guarded([&job] { throw Error(*job.displayError); });
    response::showValidation(*this, job.outcome.validation, job.outcome.validationDetails);
    emit sendCycleFinished(job.outcome);
}

void TfrmMain::TransformToFile(const xmlDoc* source, const xmlDoc* stylesheet,
                               const std::string& path) {
    response::transformToFile(source, stylesheet, path);
}
