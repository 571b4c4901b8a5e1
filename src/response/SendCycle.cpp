#include "response/SendCycle.h"

#include <exception>
#include <filesystem>
#include <utility>

#include "core/FileError.h"
#include "response/AnswerFile.h"
#include "response/ErrorDocument.h"
#include "response/SendValidation.h"
#include "response/TransformToFile.h"
#include "service/QuarnPortalClient.h"
#include "service/SoapMessages.h"

namespace qpt::response {

namespace {

using Clock = std::chrono::steady_clock;

std::size_t sizeOf(const std::shared_ptr<const std::string>& text) {
    return text ? text->size() : 0;
}

// The exchange: the answer text, or the error document of whatever failed.
std::string exchange(service::ServiceClient& client, SendJob& job) {
    SendOutcome& out = job.outcome;
    service::HttpTransport& transport = client.transport();
    out.url = transport.requestUrl();
    if (job.composeError) {
        out.outcome = Outcome::Error;
        out.message = *job.composeError;
        return errorDocument(out.message);
    }
    out.requestText = job.requestText;
    out.operation = requestOperation(job.requestText);

    transport.cancel = &job.cancel;
    transport.OnProgress = [&progress = job.progress](const service::TransferProgress& p) {
        progress.sent = p.sent;
        progress.toSend = p.toSend;
        progress.received = p.received;
        progress.toReceive = p.toReceive;
        SendPhase phase = SendPhase::Connecting;
        if (p.received > 0)
            phase = SendPhase::Receiving;
        else if (p.toSend > 0 && p.sent >= p.toSend)
            phase = SendPhase::Waiting;
        else if (p.connected)
            phase = SendPhase::Sending;
        progress.phase = phase;
    };
    struct Detach {
        service::HttpTransport& t;
        ~Detach() {
            t.cancel = nullptr;
            t.OnProgress = nullptr;
        }
    } detach{transport};

    std::string answer;
    try {
        job.progress.phase = SendPhase::Connecting;
        xml::CancelScope scope(&job.cancel);
        answer = client.PrepareResponse(job.requestText);
        job.cancel.check();
        out.outcome = Outcome::Ok;
        job.answered = true;
    } catch (const CancelledError& e) {
        out.outcome = Outcome::Cancelled;
        out.message = e.what();
    } catch (const service::SoapFaultError& e) {
        out.outcome = Outcome::SoapFault;
        out.message = e.what();
        out.faultCode = e.faultCode();
    } catch (const std::exception& e) {
        out.outcome = Outcome::Error;
        out.message = e.what();
    } catch (...) {
        out.outcome = Outcome::Error;
        out.message = "Unknown error";
    }
    out.httpStatus = static_cast<int>(transport.lastStatus());
    out.tlsVersion = transport.tlsVersion();
    out.proxy = transport.proxyInUse();
    if (out.outcome == Outcome::Error) out.cause = transport.failureCause();
    out.requestHead = transport.lastRequestHead();
    out.responseHead = transport.lastAnswerHead();
    out.requestEnvelope = client.lastRequestEnvelope();
    out.responseEnvelope = client.lastResponseEnvelope();
    out.requestBytes = sizeOf(out.requestEnvelope);
    out.responseBytes = sizeOf(out.responseEnvelope);
    if (out.outcome != Outcome::Ok) return errorDocument(out.message);
    return answer;
}

// The envelopes leave memory for files once the exchange is over: the answer's tree and the
// stylesheet's result are what the display needs the memory for. An envelope whose file cannot
// be written stays in memory; nothing else changes.
void keepEnvelopesAsFiles(service::ServiceClient& client, SendJob& job) {
    if (job.envelopeDir.empty()) return;
    SendOutcome& out = job.outcome;
    const auto keep = [&job](std::shared_ptr<const std::string>& text,
                             std::shared_ptr<const WrittenFile>& file) {
        if (!text) return;
        try {
            file = writeUnnamedFile(job.envelopeDir, *text);
            text.reset();
        } catch (const std::exception&) {
            file.reset();
        }
    };
    keep(out.requestEnvelope, out.requestEnvelopeFile);
    keep(out.responseEnvelope, out.responseEnvelopeFile);
    client.releaseEnvelopes();
}

// The verdict of the schemas on the request and, when the service answered, on its answer. It
// only reports: a cancel or a failure here leaves the call as it ended. An answer that failed to
// display is still checked; the error document of a failed call is no answer. The answer's tree
// parsed for the display is checked as it is, once "tmp.html" is written (the transform writes
// into the tree's nodes while it runs); only an answer that could not be parsed is checked from
// its text, which then says why.
void validate(const std::string& answer, SendJob& job) {
    SendOutcome& out = job.outcome;
    if (job.requestSchemaPath.empty() || out.outcome == Outcome::Cancelled) return;
    job.progress.phase = SendPhase::Validating;
    try {
        xml::CancelScope scope(&job.cancel);
        AnswerToCheck checked;
        if (job.answered && job.response)
            checked.document = job.response.get();
        else if (job.answered)
            checked.text = answer;
        const SendValidation v = validateExchange(job.requestSchemaPath, out.requestText, checked);
        out.validation = v.verdict();
        out.validationDetails = v.details();
    } catch (const CancelledError&) {
        out.validation = "validation cancelled";
    } catch (const std::exception& e) {
        out.validation = "validation unavailable";
        out.validationDetails = std::string("validation unavailable: ") + e.what();
    }
}

std::chrono::milliseconds sincePressed(const SendJob& job) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - job.pressed);
}

// The answer for the outcome: its file when the display put it in one, its text otherwise.
void keepAnswer(std::string answer, SendJob& job) {
    if (job.answerFile)
        job.outcome.answerFile = std::move(job.answerFile);
    else
        job.outcome.answerDocument = std::make_shared<const std::string>(std::move(answer));
}

// The outcome of a call whose display was given up: the time until then and the document it
// would have shown.
void finishOutcome(std::string answer, SendJob& job) {
    job.outcome.duration = sincePressed(job);
    keepAnswer(std::move(answer), job);
}

// The display work; see displayAnswer. With release given, the text it points to is let go
// before the transform once it is kept in a file: "tmp.xml" when that holds exactly its bytes,
// otherwise a nameless file beside the envelopes, when the job has a place for those. The file
// stands for the text from then on (job.answerFile).
void display(const std::string& answer, SendJob& job, SendCycleDisplay& shown,
             std::string* release) {
    job.progress.phase = SendPhase::Reading;
    job.answerFile.reset();
    // The earlier document is gone before the answer is parsed.
    job.response.reset();
    job.response = xml::parseTextForDisplay(answer);

    // "tmp.xml" and, for a large answer, its light page in one pass, each put in place whole.
    SavedAnswer saved = saveAnswerFiles(job.response.get(), answer, job.outputDir);
    if (release && saved.sameAsText) {
        job.answerFile = std::move(saved.sameAsText);
    } else if (release && !job.envelopeDir.empty()) {
        try {
            job.answerFile = writeUnnamedFile(job.envelopeDir, answer);
        } catch (const std::exception&) {
            // Kept in memory then, as it was.
        }
    }
    if (release && job.answerFile) std::string().swap(*release);
    shown.showXml(saved.shownPath);

    // Read anew every time, so that an edited stylesheet takes effect at once.
    job.stylesheet.reset();
    if (job.stylesheetPath.empty()) raise("FileName cannot be blank");
    job.stylesheet = xml::parseStylesheetFile(job.stylesheetPath);

    job.progress.phase = SendPhase::Transforming;
    const std::string htmlPath = job.outputDir + "tmp.html";
    transformToFile(job.response.get(), job.stylesheet.get(), htmlPath);
    shown.showHtml(htmlPath);
}

}  // namespace

void displayAnswer(const std::string& answer, SendJob& job, SendCycleDisplay& shown) {
    display(answer, job, shown, nullptr);
}

void runSendCycle(service::ServiceClient& client, SendJob& job, SendCycleDisplay& shown) {
    SendOutcome& out = job.outcome;
    std::string answer = exchange(client, job);
    keepEnvelopesAsFiles(client, job);
    job.ended = out.outcome != Outcome::Cancelled;
    if (job.abandoned) {
        if (job.ended) finishOutcome(std::move(answer), job);
        return;
    }

    try {
        try {
            xml::CancelScope scope(&job.cancel);
            job.cancel.check();
            display(answer, job, shown, &answer);
        } catch (const CancelledError& e) {
            // The window went while the answer was being shown: the call itself stands as it
            // ended, and the rest of the display has nobody to show it to.
            if (job.abandoned) {
                finishOutcome(std::move(answer), job);
                return;
            }
            // A cancel during the display work is shown like a failed call: the error document
            // takes the answer's place in both files and both panes, so that nothing half done
            // stays in view. Showing it is not cancelled again.
            out.outcome = Outcome::Cancelled;
            out.message = e.what();
            answer = errorDocument(out.message);
            job.discarded.push_back(std::move(job.response));
            xml::CancelScope uncancelled(nullptr);
            display(answer, job, shown, nullptr);
        }
    } catch (const std::exception& e) {
        job.displayError = e.what();
        if (out.outcome == Outcome::Ok) {
            out.outcome = Outcome::Error;
            out.message = e.what();
        }
    } catch (...) {
        job.displayError = "Unknown error";
        if (out.outcome == Outcome::Ok) {
            out.outcome = Outcome::Error;
            out.message = "Unknown error";
        }
    }
    out.duration = sincePressed(job);
    validate(answer, job);
    keepAnswer(std::move(answer), job);
}

std::string requestOperation(std::string_view text) {
    // Skips the declaration, comments, processing instructions and a document type, then
    // takes the first element start tag inside the root.
    int depth = 0;
    std::size_t at = 0;
    while ((at = text.find('<', at)) != std::string_view::npos) {
        std::string_view rest = text.substr(at + 1);
        if (rest.starts_with("?") || rest.starts_with("!")) {
            const std::size_t end = text.find('>', at);
            if (end == std::string_view::npos) return {};
            at = end + 1;
            continue;
        }
        if (rest.starts_with("/")) return {};
        std::size_t n = 0;
        while (n < rest.size() && rest[n] != '>' && rest[n] != '/' && rest[n] != ' ' &&
               rest[n] != '\t' && rest[n] != '\r' && rest[n] != '\n')
            ++n;
        std::string_view name = rest.substr(0, n);
        if (depth == 1) {
            const std::size_t colon = name.find(':');
            return std::string(colon == std::string_view::npos ? name : name.substr(colon + 1));
        }
        const std::size_t end = text.find('>', at);
        if (end == std::string_view::npos || text[end - 1] == '/') return {};
        ++depth;
        at = end + 1;
    }
    return {};
}

}  // namespace qpt::response
