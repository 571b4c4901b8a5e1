#include "handoff/Har.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "core/Base64.h"
#include "core/Error.h"
#include "core/Text.h"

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

json entryOf(const history::Entry& e) {
    history::RecordedCall call;
    std::string unread;
    try {
        call = history::HistoryStore::load(e);
    } catch (const Error& error) {
        unread = error.message();
    }
    const bool answered = e.httpStatus > 0;

    json postData = {{"mimeType", SoapContentType}, {"params", json::array()}};
    putBody(postData, call.requestEnvelope);
    json request = {
        {"method", "POST"},           {"url", withoutUserInfo(e.url)},
        {"httpVersion", "HTTP/1.1"},  {"cookies", json::array()},
        {"headers", json::array()},   {"queryString", json::array()},
        {"postData", postData},       {"headersSize", -1},
        {"bodySize", e.requestBytes},
    };

    json content = {{"size", answered ? e.responseBytes : 0},
                    {"mimeType", answered ? SoapContentType : ""}};
    if (answered) putBody(content, call.responseEnvelope);
    json response = {
        {"status", e.httpStatus},
        {"statusText", ""},
        {"httpVersion", answered ? "HTTP/1.1" : ""},
        {"cookies", json::array()},
        {"headers", json::array()},
        {"content", content},
        {"redirectURL", ""},
        {"headersSize", -1},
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
