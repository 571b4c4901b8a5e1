/*
 * Turns run settings into a configured service client, sorts the outcome of each call into an exit
 * code, and can bound schema validation by a time limit. The constructor tries the settings and
 * raises UsageError for what cannot be used, before a request goes out. It also installs a
 * callback that sets answerArrived_; call() clears that flag before sending and reads it on
 * failure, to tell an exchange that broke off from an answer that could not be read.
 * validateWithin uses neither the client nor the flag.
 */
#include "cli/Call.h"

#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

#include "core/Text.h"
#include "service/ClientIdentity.h"
#include "service/NetworkChoices.h"
#include "service/SoapMessages.h"
#include "xml/Canonical.h"
#include "xml/Xml.h"

namespace qpt::cli {

Caller::Caller(const CallSettings& settings) {
    service::HttpTransport& transport = client_.transport();
    try {
        transport.setUrl(settings.url);
    } catch (const Error& e) {
        throw UsageError(e.message());
    }
    if (settings.url.empty()) throw UsageError("No service URL: give --url or --settings");
    if (settings.timeout) {
        transport.totalTimeout = *settings.timeout;
        // The connect limit is only ever lowered: a timeout of 5 s cuts a connect limit of 30 s to
        // 5 s, but leaves one of 2 s alone.
        if (transport.connectTimeout > *settings.timeout)
            transport.connectTimeout = *settings.timeout;
    }
    const service::ServerNetworkChoice& network = settings.network;
    try {
        if (network.clientCertificate) {
            // The passphrase has to be in the keeper before loadClientIdentity runs, which is
            // handed this keeper. The transport then takes the same keeper over.
            auto keeper = std::make_shared<service::PassphraseKeeper>();
            if (settings.passphrase)
                keeper->set(service::passphraseFileOf(*network.clientCertificate),
                            *settings.passphrase);
            // Read once here so that a file that cannot be used stops the run before a call.
            service::loadClientIdentity(*network.clientCertificate, *keeper, nullptr);
            transport.clientCertificate = network.clientCertificate;
            transport.passphrases = std::move(keeper);
        }
        if (!network.trustedAuthorities.empty()) {
            // The result is dropped: the load is made for the error it raises when an authority
            // file cannot be used. The transport receives the setting itself.
            service::TrustedAuthorities::load(network.trustedAuthorities);
            transport.trustedAuthorities = network.trustedAuthorities;
        }
        if (network.proxy) {
            service::checkProxyUrl(network.proxy->url);
            transport.proxy = network.proxy->url;
            transport.proxyBypass = network.proxy->bypass;
        }
    } catch (const UsageError&) {
        // UsageError is an Error too, so without this earlier handler the next one would catch it
        // and wrap it again.
        throw;
    } catch (const Error& e) {
        throw UsageError(e.message());
    }
    transport.serverLogin = settings.serverLogin;
    transport.proxyLogin = settings.proxyLogin;
    if (settings.insecure) {
        transport.OnBeforePost = [](service::HttpTransport&, CURL* request) {
            service::HttpTransport::relaxCertificateChecks(request);
        };
    }
    // The callback holds this, so the Caller has to stay at one address while client_ can run it.
    // The deleted copy operations see to that.
    client_.OnAfterExecute = [this](const std::string&, std::stringstream&) {
        // From the first accepted answer on, requests name their charset.
        client_.transport().useUTF8InHeader = true;
        answerArrived_ = true;
    };
}

CallResult Caller::call(const std::string& request) {
    CallResult result;
    const auto started = std::chrono::steady_clock::now();
    // Cleared for each call, while the charset setting made in the same callback stays on for the
    // calls that follow.
    answerArrived_ = false;
    try {
        result.answer = client_.quarnPortal().PrepareResponse(request);
        // Checked without building a tree: most callers only pass the text on. The tree is
        // built only to say why a text is not a document.
        if (!xml::isWellFormedText(result.answer)) {
            try {
                // Called for its exception. The fixed message remains only if the parser accepts a
                // text that isWellFormedText refused; the exit code is ExitNotXml both ways.
                xml::parseText(result.answer);
                result.message = "The answer is not a well-formed document";
            } catch (const std::exception& e) {
                result.message = e.what();
            }
            result.exitCode = ExitNotXml;
        }
    } catch (const service::SoapFaultError& e) {
        result.exitCode = ExitFault;
        result.message = e.what();
        result.faultCode = e.faultCode();
        result.faultString = e.what();
    } catch (const std::exception& e) {
        // Once an answer has arrived, what fails is reading it; but a 500 that carries no
        // envelope (an empty body, a server's error page) is the server failing, not an answer.
        const service::HttpTransport& transport = client_.transport();
        const std::shared_ptr<const std::string> received = client_.lastResponseEnvelope();
        // For example, an accepted answer with status 200 that cannot be read gives ExitNotXml,
        // status 500 without an envelope gives ExitTransport, and a failure before an answer was
        // accepted gives ExitTransport with the exception's own text.
        if (answerArrived_ && transport.lastStatus() == 500 &&
            !(received && service::holdsSoapEnvelope(
                              service::envelopeFromAnswer(*received, transport.mimeBoundary())))) {
            result.exitCode = ExitTransport;
            result.message = transport.statusMessage(500, transport.lastReason());
        } else {
            result.exitCode = answerArrived_ ? ExitNotXml : ExitTransport;
            result.message = e.what();
        }
    }
    // Taken after the try block, so failed calls are timed too, and the well-formedness check is
    // included.
    result.elapsed = std::chrono::steady_clock::now() - started;
    result.httpStatus = client_.transport().lastStatus();
    const service::HttpTransport& transport = client_.transport();
    result.requestHead = transport.lastRequestHead();
    result.responseHead = transport.lastAnswerHead();
    if (const auto sent = client_.lastRequestEnvelope()) result.requestEnvelope = *sent;
    if (const auto came = client_.lastResponseEnvelope()) result.responseEnvelope = *came;
    return result;
}

std::optional<response::SendValidation> validateWithin(
    const std::string& requestSchemaPath, std::string_view requestText,
    const std::optional<std::string_view>& answerText,
    const std::optional<std::chrono::milliseconds>& timeout) {
    if (!timeout) return response::validateExchange(requestSchemaPath, requestText, answerText);

    // Shared with the checking thread, which may outlive this call.
    struct Check {
        std::string schema;
        std::string request;
        std::optional<std::string> answer;
        std::mutex mutex;
        std::condition_variable ended;
        std::optional<response::SendValidation> result;
        std::exception_ptr failure;
    };
    // The parameters refer to the caller's data, which may be gone once this function has given up
    // waiting, so the texts are copied. Each side holds a shared_ptr, and the last to finish frees
    // the Check.
    auto check = std::make_shared<Check>();
    check->schema = requestSchemaPath;
    check->request = std::string(requestText);
    if (answerText) check->answer = std::string(*answerText);
    std::thread([check] {
        // The check works on locals without the mutex. If it held the mutex while validating,
        // wait_for could not take it back at the time limit and the caller would wait to the end
        // after all.
        std::optional<response::SendValidation> result;
        std::exception_ptr failure;
        try {
            result = response::validateExchange(
                check->schema, check->request,
                check->answer ? std::optional<std::string_view>(*check->answer) : std::nullopt);
        } catch (...) {
            // An exception leaving a thread's function would end the whole program, so it is
            // carried to the waiting side and rethrown there.
            failure = std::current_exception();
        }
        std::lock_guard lock(check->mutex);
        check->result = std::move(result);
        check->failure = failure;
        check->ended.notify_all();
    }).detach();

    std::unique_lock lock(check->mutex);
    // The predicate covers a check that ended before the wait began, as well as wake-ups without a
    // cause. False means that neither a result nor a failure was there when the time ran out.
    if (!check->ended.wait_for(lock, *timeout,
                               [&] { return check->result.has_value() || check->failure; }))
        return std::nullopt;
    if (check->failure) std::rethrow_exception(check->failure);
    return std::move(check->result);
}

std::string validationTimeoutMessage(std::chrono::milliseconds timeout) {
    // Milliseconds are shown as seconds without trailing zeros: 1500 gives "1.5 s" and 2000 gives
    // "2 s".
    return printed("validation did not end within the timeout (%g s) and was given up",
                   static_cast<double>(timeout.count()) / 1000.0);
}

}  // namespace qpt::cli
