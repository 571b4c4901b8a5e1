/*
 * Turns the counters, phase and outcome of a send into text for people. The two size and duration
 * formatters feed both the line of a running send and the line of a finished one, so the same
 * number reads alike in both. Parts without a value are mostly left out together with their
 * separator. Nothing here keeps state: each text is built anew from its arguments.
 */
#include "response/SendStatus.h"

#include "core/Text.h"
#include "service/HttpTransport.h"

namespace qpt::response {

namespace {

// The limit is tested before rounding: 9.97 prints as "10.0", while 10.4 prints as "10".
std::string oneDecimal(double value) {
    return value < 10 ? printed("%.1f", value) : printed("%.0f", value);
}

}  // namespace

std::string sizeText(std::uint64_t bytes) {
    constexpr double KB = 1024.0;
    if (bytes < 1024) return std::to_string(bytes) + " B";
    // The unit is chosen from the whole byte count, not the rounded figure, so 1048575 bytes still
    // reads "1024 KB" and one byte more gives "1.0 MB".
    if (bytes < std::uint64_t{1024} * 1024)
        return oneDecimal(static_cast<double>(bytes) / KB) + " KB";
    if (bytes < std::uint64_t{1024} * 1024 * 1024)
        return oneDecimal(static_cast<double>(bytes) / (KB * KB)) + " MB";
    return oneDecimal(static_cast<double>(bytes) / (KB * KB * KB)) + " GB";
}

std::string durationText(std::chrono::milliseconds elapsed) {
    // A negative duration counts as zero and reads "0.00 s".
    const long long ms = elapsed.count() < 0 ? 0 : static_cast<long long>(elapsed.count());
    if (ms < 1000) return printed("%.2f s", static_cast<double>(ms) / 1000.0);
    if (ms < 60000) return printed("%.1f s", static_cast<double>(ms) / 1000.0);
    // Integer division drops the rest of the second: 125999 ms gives 2 min and 5 s.
    return printed("%lld min %lld s", ms / 60000, (ms % 60000) / 1000);
}

std::string progressText(SendPhase phase, std::uint64_t sent, std::uint64_t toSend,
                         std::uint64_t received, std::uint64_t toReceive,
                         std::chrono::milliseconds elapsed) {
    std::string what;
    switch (phase) {
        case SendPhase::Connecting:
            what = "Connecting";
            break;
        case SendPhase::Sending:
            what = "Sending ";
            what += sizeText(sent);
            what += " of ";
            what += sizeText(toSend);
            break;
        case SendPhase::Waiting:
            what = "Waiting for the answer";
            break;
        case SendPhase::Receiving:
            what = "Receiving ";
            what += sizeText(received);
            // A total of zero means there is none to show, so only the count so far appears.
            if (toReceive > 0) {
                what += " of ";
                what += sizeText(toReceive);
            }
            break;
        case SendPhase::Reading:
            what = "Reading the answer";
            break;
        case SendPhase::Transforming:
            what = "Transforming";
            break;
        case SendPhase::Validating:
            what = "Checking against the schema";
            break;
    }
    // The escapes are the UTF-8 bytes of a middle dot. The blank after them also ends the hex
    // escape, which would otherwise take in a following hex digit.
    what += " \xC2\xB7 ";
    what += durationText(elapsed);
    return what;
}

std::string resultText(const SendOutcome& o) {
    std::string line;
    if (o.httpStatus > 0) line = "HTTP " + std::to_string(o.httpStatus) + " \xC2\xB7 ";
    line += durationText(o.duration);
    line += " \xC2\xB7 request " + sizeText(o.requestBytes);
    // The answer may be held in memory or in a file; either one is enough to show its size.
    if (o.responseEnvelope || o.responseEnvelopeFile)
        line += " \xC2\xB7 answer " + sizeText(o.responseBytes);
    if (!o.tlsVersion.empty()) line += " \xC2\xB7 " + o.tlsVersion;
    if (!o.proxy.empty()) line += " \xC2\xB7 via " + o.proxy;
    line += " \xC2\xB7 ";
    switch (o.outcome) {
        case Outcome::Ok:
            line += "OK";
            break;
        case Outcome::SoapFault:
            line += faultText(o.faultCode, o.message);
            break;
        case Outcome::Error:
            line += o.cause.empty() ? "error" : "error: " + o.cause;
            break;
        case Outcome::Cancelled:
            line += "cancelled";
            break;
    }
    return line;
}

std::string faultText(std::string_view faultCode, std::string_view message) {
    // Cuts at the last colon, so "soap:Client" gives "Client". A code without a colon is used
    // whole, and one that ends in a colon adds nothing.
    const std::size_t colon = faultCode.rfind(':');
    const std::string_view code =
        colon == std::string_view::npos ? faultCode : faultCode.substr(colon + 1);
    std::string text = "SOAP fault";
    if (!code.empty()) {
        text += ' ';
        text += code;
    }
    if (!message.empty()) {
        text += ": ";
        text += message;
    }
    return text;
}

std::string progressText(const SendProgress& progress, std::chrono::milliseconds elapsed) {
    // The values are loaded one after another, not as one snapshot, so a count and its total may
    // stem from slightly different moments.
    return progressText(progress.phase.load(), progress.sent.load(), progress.toSend.load(),
                        progress.received.load(), progress.toReceive.load(), elapsed);
}

std::string credentialsExplanation(const service::CredentialRequest& request) {
    // The parentheses matter: + binds tighter than ?:, so without them the proxy text would lose
    // the URL and the rest of the sentence.
    std::string text = (request.proxy ? "The proxy server for " : "The server at ") + request.url +
                       " asks for a user name and password.";
    if (!request.challenge.empty()) text += "\n\n" + request.challenge;
    return text;
}

}  // namespace qpt::response
