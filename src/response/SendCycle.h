#pragma once

// The send cycle without a window: the exchange with the service (envelope, transport, answer
// envelope) and the display work (parse, "tmp.xml", transform into "tmp.html"). It runs on one
// thread of its caller's choosing; whatever shows its results does so through SendCycleDisplay,
// and whatever watches it reads SendProgress from any thread.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/Cancel.h"
#include "response/AnswerFile.h"
#include "response/SendOutcome.h"
#include "xml/Xml.h"

namespace qpt::service {
class ServiceClient;
}

namespace qpt::response {

enum class SendPhase : int {
    Connecting,
    Sending,
    Waiting,
    Receiving,
    Reading,       // the answer envelope and the answer document
    Transforming,  // the stylesheet into "tmp.html"
    Validating,    // the request and the answer against their schemas
};

// How far the running cycle has come: written by the thread running it, read by any other.
struct SendProgress {
    std::atomic<SendPhase> phase{SendPhase::Connecting};
    std::atomic<std::uint64_t> sent{0};
    std::atomic<std::uint64_t> toSend{0};
    std::atomic<std::uint64_t> received{0};
    std::atomic<std::uint64_t> toReceive{0};  // 0 while the length is unknown
};

// What the cycle shows. Each call returns once its effect is in place, so that what the user
// sees keeps the cycle's order ("tmp.xml" shown before "tmp.html" is written).
class SendCycleDisplay {
public:
    virtual ~SendCycleDisplay() = default;
    virtual void showXml(const std::string& path) = 0;
    virtual void showHtml(const std::string& path) = 0;
};

// One cycle: what composing handed over, and what the cycle gives back.
struct SendJob {
    // --- Handed over by composing -----------------------------------------------------------
    // When "Pošlji" was pressed: the cycle's time counts from here.
    std::chrono::steady_clock::time_point pressed = std::chrono::steady_clock::now();
    // The request text; unused when composing failed.
    std::string requestText;
    // The message of a failure while composing (setting the endpoint, composing the request):
    // the cycle then shows the error document without calling the service.
    std::optional<std::string> composeError;
    std::string stylesheetPath;
    // The loaded request schema: the request and the answer are checked against it and its
    // response schema once the answer is shown. Empty: nothing is checked.
    std::string requestSchemaPath;
    // The directory of "tmp.xml" and "tmp.html", with its trailing separator.
    std::string outputDir;
    // Where the envelopes go as nameless files once the exchange is over, so that the memory
    // they took is free before the answer is parsed; empty: they stay in memory.
    std::string envelopeDir;
    // The documents: handed in so that the cycle discards them where it replaces them, and
    // handed back holding the answer and the stylesheet as far as the cycle got.
    xml::DocPtr response;
    xml::DocPtr stylesheet;
    // The answer's text as a file: "tmp.xml" as this cycle wrote it when that holds exactly the
    // text, else a nameless file in envelopeDir. The text itself is then let go before the
    // transform, and the outcome gives the file instead.
    std::shared_ptr<const WrittenFile> answerFile;

    // --- Given back -------------------------------------------------------------------------
    SendOutcome outcome;
    // Whether the service gave an answer document (not a fault, failure or cancel).
    bool answered = false;
    // Whether the call ended by itself (an answer, a fault, a failure) rather than being cut short
    // by a cancel. Such a call is told of even when nobody is left to show it.
    bool ended = false;
    // A failure of the display work: it ends the cycle and is the user's to read.
    std::optional<std::string> displayError;
    // Documents the cycle no longer needs (the answer a cancel displaced). Freeing a large one
    // takes a while, so the caller frees them once it has reported how the cycle ended.
    std::vector<xml::DocPtr> discarded;

    // --- Shared while it runs ---------------------------------------------------------------
    SendProgress progress;
    CancelToken cancel;
    // Set with cancel() when nobody is left to show the result: the cycle then ends without
    // displaying anything more. A call that had ended by itself keeps its outcome, so that it can
    // still be recorded; one cut short is not told of at all.
    std::atomic<bool> abandoned{false};
};

// Closing the window during a cycle ends the process within two seconds: the cycle has until
// the first mark after the close to stop, the history's writes until the second; the rest is
// the window's own leaving.
inline constexpr std::chrono::milliseconds CycleStopsAfterClose{1200};
inline constexpr std::chrono::milliseconds HistoryWrittenAfterClose{1700};

// Runs the exchange, the display work and the schema check of one cycle on the calling thread. The
// client's events and the display are called on this thread; its transport is this thread's alone
// until the call returns. Never throws: every failure lands in the job.
void runSendCycle(service::ServiceClient& client, SendJob& job, SendCycleDisplay& display);

// The display work alone, on the calling thread: parse the answer (its text nodes unbounded
// unless it carries a DTD), save "tmp.xml", read the stylesheet anew, transform into "tmp.html",
// showing each file once written. Uses the job's documents, directory and stylesheet path; a
// failure raises and leaves the documents as far as they got.
void displayAnswer(const std::string& answer, SendJob& job, SendCycleDisplay& shown);

// The operation of a request text: the name of the root element's first child element; empty
// when it cannot be told. Reads only as far as that element.
std::string requestOperation(std::string_view requestText);

}  // namespace qpt::response
