// The send cycle of the main window: "Pošlji", the service client's envelope handlers and the
// display of the answer in the four response panes.
#include <exception>
#include <memory>
#include <utility>

#include "app/MainForm.h"
#include "core/AppPaths.h"
#include "core/Error.h"
#include "core/TextFile.h"
#include "response/ErrorDocument.h"
#include "response/TransformToFile.h"
#include "response/ValidationStatus.h"
#include "toolkit/Controls.h"
#include "toolkit/CredentialsDialog.h"
#include "toolkit/ErrorDialog.h"

using namespace qpt;

namespace {

QString fileAddress(const std::string& path) {
    return QStringLiteral("file://") + QString::fromStdString(path);
}

}  // namespace

void TfrmMain::connectSendCycle() {
    rioRequest.OnBeforeExecute = [this](const std::string& method, std::string& request) {
        rioRequestBeforeExecute(method, request);
    };
    rioRequest.OnAfterExecute = [this](const std::string& method, std::stringstream& response) {
        rioRequestAfterExecute(method, response);
    };
    service::HttpTransport& transport = rioRequest.transport();
    transport.OnBeforePost = [this](service::HttpTransport& node, CURL* request) {
        rioRequestHTTPWebNode1BeforePost(node, request);
    };
    transport.OnCredentialsNeeded = [this](const service::CredentialRequest& request) {
        return rioRequestCredentialsNeeded(request);
    };

    connectCertificateChoice();
}

void TfrmMain::btnRequestClick() {
    // Composing and calling: any failure becomes the answer itself, shown like any other.
    std::string answer;
    std::string request;
    bool answered = false;
    try {
        const std::string server = eServer->text().toStdString();
        // Certificates are relaxed only for the server the user accepted them for.
        rioRequest.transport().soIgnoreInvalidCerts = FCertificateExceptions.covers(server);
        rioRequest.transport().setUrl(server);
        service::IQuarnPortal& portal = rioRequest.quarnPortal();
        request = ComposeRequest();
        answer = portal.PrepareResponse(request);
        answered = true;
    } catch (const std::exception& e) {
        answer = response::errorDocument(e.what());
    } catch (...) {
        answer = response::errorDocument("Unknown error");
    }

    // Displaying: a failure here ends the cycle and reaches the error dialog, leaving what was
    // done so far.
    showAnswerDocument(answer);

    // The verdict follows on its own; the error document of a failed call is no answer to check.
    response::validateInBackground(*this, std::move(request),
                                   answered ? std::optional<std::string>(std::move(answer))
                                            : std::nullopt);
}

void TfrmMain::showAnswerDocument(const std::string& answer) {
    // The answer into "tmp.xml", the stylesheet over it into "tmp.html", each shown once written.
    // The earlier document is gone before the answer is parsed.
    xdResponse.reset();
    xdResponse = xml::parseTextForDisplay(answer);
    const std::string dir = AppPaths::workDir();
    const std::string xmlPath = dir + "tmp.xml";
    xml::saveToFile(xdResponse.get(), xmlPath);
    wbXML->navigate(fileAddress(xmlPath));

    // Read anew every time, so that an edited stylesheet takes effect at once.
    xdXSL.reset();
    if (FXSLFile.empty()) qpt::raise("FileName cannot be blank");
    xdXSL = xml::parseFile(FXSLFile);
    const std::string htmlPath = dir + "tmp.html";
    TransformToFile(xdResponse.get(), xdXSL.get(), htmlPath);
    wbHTML->navigate(fileAddress(htmlPath));
}

void TfrmMain::TransformToFile(const xmlDoc* source, const xmlDoc* stylesheet,
                               const std::string& path) {
    response::transformToFile(source, stylesheet, path);
}

void TfrmMain::rioRequestBeforeExecute(const std::string&, std::string& SOAPRequest) {
    setMemoText(MemoRequest, SOAPRequest);
}

void TfrmMain::rioRequestAfterExecute(const std::string&, std::stringstream& SOAPResponse) {
    // From the first answer of the run on, requests name their charset.
    rioRequest.transport().useUTF8InHeader = true;
    SOAPResponse.clear();
    SOAPResponse.seekg(0, std::ios::beg);
    const std::string bytes = SOAPResponse.str();
    setMemoText(MemoResponse, withCrLfLineBreaks(bytes));
    SOAPResponse.seekg(0, std::ios::end);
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
