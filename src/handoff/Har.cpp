#include "handoff/Har.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "core/Base64.h"
#include "core/Error.h"
#include "core/Text.h"
#include "service/AnswerHead.h"

namespace qpt::handoff {

using nlohmann::json;

namespace {

constexpr char SoapContentType[] = "text/xml; charset=\"utf-8\"";

// A body as HAR content: text when it is UTF-8, else base64 with its encoding named.
void putBody(json& content, const std::string& bytes) {
    if (isUtf8(bytes)) {
        content["text"] = bytes;
    } else {
        content["text"] = base64Encode(bytes);
        content["encoding"] = "base64";
    }
}

// A head as the history keeps it: the request line or status line, then header lines, each
// ended by CR LF, then a blank line.
struct Head {
    std::string startLine;
    json headers = json::array();
    // Bytes from the start line to the blank line included; -1 when the kept text is not what
    // went over the wire (a credential masked, a head cut at its limit) or there is none.
    std::int64_t size = -1;
};

Head headOf(const std::string& kept) {
    Head head;
    if (kept.empty()) return head;
    // Masked again: the folder's files may have been written by hand.
    const std::string block = service::maskedCredentials(kept);
    std::size_t at = 0;
    bool ended = false;
    while (at < block.size()) {
        std::size_t end = block.find('\n', at);
        if (end == std::string::npos) end = block.size();
        std::string_view line(block.data() + at, end - at);
        at = end + 1;
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (line.empty()) {
            ended = true;
            break;
        }
        if (head.startLine.empty() && head.headers.empty()) {
            head.startLine = line;
            continue;
        }
        // A folded line continues the value before it.
        if ((line.front() == ' ' || line.front() == '\t') && !head.headers.empty()) {
            std::string value = head.headers.back()["value"];
            head.headers.back()["value"] = value + " " + std::string(trimmed(line));
            continue;
        }
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        head.headers.push_back({{"name", std::string(trimmed(line.substr(0, colon)))},
                                {"value", std::string(trimmed(line.substr(colon + 1)))}});
    }
    bool masked = false;
    for (const json& header : head.headers) {
        const std::string name = header["name"];
        masked = masked || equalsIgnoringCase(name, "Authorization") ||
                 equalsIgnoringCase(name, "Proxy-Authorization");
    }
    if (ended && !masked) head.size = static_cast<std::int64_t>(at);
    return head;
}

// The value of a header of the head, or fallback.
std::string headerValue(const Head& head, std::string_view name, std::string fallback) {
    for (const json& header : head.headers) {
        if (equalsIgnoringCase(header["name"].get<std::string>(), name))
            return header["value"].get<std::string>();
    }
    return fallback;
}

// The HTTP version of a request line ("POST /path HTTP/1.1") or a status line ("HTTP/1.1 200
// OK"); empty when the line names none.
std::string versionOf(std::string_view line, bool request) {
    if (request) {
        const std::size_t space = line.rfind(' ');
        line = space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
    } else {
        line = line.substr(0, std::min(line.find(' '), line.size()));
    }
    return line.starts_with("HTTP/") ? std::string(line) : std::string();
}

// The reason phrase of a status line: what follows the version and the code.
std::string reasonOf(std::string_view statusLine) {
    std::size_t at = statusLine.find(' ');
    if (at == std::string_view::npos) return {};
    at = statusLine.find(' ', at + 1);
    return at == std::string_view::npos ? std::string() : std::string(statusLine.substr(at + 1));
}

json entryOf(const history::Entry& e) {
    history::RecordedCall call;
    std::string unread;
    try {
        call = history::HistoryStore::load(e);
    } catch (const Error& error) {
        unread = error.message();
    }
    const bool answered = e.httpStatus > 0;

    // Calls recorded before the heads were kept have none: their lists stay empty, and the
    // versions and types are the ones the tool speaks.
    const Head sent = headOf(call.requestHead);
    const Head came = headOf(call.responseHead);
    json postData = {{"mimeType", headerValue(sent, "Content-Type", SoapContentType)},
                     {"params", json::array()}};
    putBody(postData, call.requestEnvelope);
    std::string requestVersion = versionOf(sent.startLine, true);
    if (requestVersion.empty()) requestVersion = "HTTP/1.1";
    std::string responseVersion = versionOf(came.startLine, false);
    if (responseVersion.empty() && answered) responseVersion = "HTTP/1.1";

    json request = {
        {"method", "POST"},
        {"url", withoutUserInfo(e.url)},
        {"httpVersion", requestVersion},
        {"cookies", json::array()},
        {"headers", sent.headers},
        {"queryString", json::array()},
        {"postData", postData},
        {"headersSize", sent.size},
        {"bodySize", e.requestBytes},
    };

    json content = {{"size", answered ? e.responseBytes : 0},
                    {"mimeType", answered ? headerValue(came, "Content-Type", SoapContentType)
                                          : std::string()}};
    if (answered) putBody(content, call.responseEnvelope);
    json response = {
        {"status", e.httpStatus},
        {"statusText", reasonOf(came.startLine)},
        {"httpVersion", responseVersion},
        {"cookies", json::array()},
        {"headers", came.headers},
        {"content", content},
        {"redirectURL", ""},
        {"headersSize", came.size},
        {"bodySize", answered ? static_cast<std::int64_t>(e.responseBytes) : -1},
    };

    json entry = {
        {"startedDateTime", e.time},
        {"time", std::max<std::int64_t>(e.durationMs, 0)},
        {"request", request},
        {"response", response},
        {"cache", json::object()},
        {"timings",
         {{"blocked", -1},
          {"dns", -1},
          {"connect", -1},
          {"ssl", -1},
          {"send", 0},
          {"wait", std::max<std::int64_t>(e.durationMs, 0)},
          {"receive", 0},
          {"comment", "The history keeps only the whole time of a call, given here as wait."}}},
    };
    std::string comment = "operation " + e.operation + ", " + e.outcome;
    if (!e.message.empty()) comment += ": " + e.message;
    if (!unread.empty()) comment += "; bodies not read: " + unread;
    entry["comment"] = comment;
    return entry;
}

}  // namespace

std::string harDocument(const std::vector<history::Entry>& entries, const std::string& version) {
    json list = json::array();
    for (const history::Entry& e : entries) list.push_back(entryOf(e));
    const json har = {{"log",
                       {{"version", "1.2"},
                        {"creator", {{"name", "QuarnPortalTester"}, {"version", version}}},
                        {"pages", json::array()},
                        {"entries", list}}}};
    // Texts from the history that are not UTF-8 (a message, say) get replacement characters.
    return har.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

std::vector<history::Entry> entriesSince(std::vector<history::Entry> entries,
                                         const std::string& since) {
    if (since.empty()) return entries;
    // The shape of the history's own times, cut anywhere; a final "Z" says UTC, as they are.
    constexpr std::string_view Shape = "0000-00-00T00:00:00.000";
    std::string from = since;
    if (from.back() == 'Z') from.pop_back();
    if (from.size() > Shape.size())
        raise("--since %s is not a time such as 2026-12-16T08:00", since);
    for (std::size_t i = 0; i < from.size(); ++i) {
        const bool fits = Shape[i] == '0' ? isAsciiDigit(from[i]) : from[i] == Shape[i];
        if (!fits) raise("--since %s is not a time such as 2026-12-16T08:00", since);
    }
    // ISO 8601 texts of one form sort as their times do; a prefix stands for its first moment.
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [&](const history::Entry& e) { return e.time < from; }),
                  entries.end());
    return entries;
}

}  // namespace qpt::handoff
