#include "service/AnswerHead.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/Error.h"

namespace qpt::service {

namespace {

char lowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(),
                      [](char a, char b) { return lowerAscii(a) == lowerAscii(b); });
}

bool equalsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && startsWithNoCase(a, b);
}

std::string_view trimmed(std::string_view s) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

}  // namespace

void AnswerHead::readLine(std::string_view raw) {
    const std::string_view line = trimmed(raw);
    if (line.starts_with("HTTP/")) {
        const std::string_view afterVersion = line.substr(std::min(line.find(' '), line.size()));
        const std::string_view rest = trimmed(afterVersion);
        const std::size_t blank = rest.find(' ');
        status = std::strtol(std::string(rest.substr(0, blank)).c_str(), nullptr, 10);
        reason = blank == std::string_view::npos ? std::string()
                                                 : std::string(trimmed(rest.substr(blank)));
        contentType.clear();
        serverChallenge.clear();
        proxyChallenge.clear();
        return;
    }
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return;
    const std::string_view name = trimmed(line.substr(0, colon));
    const std::string_view value = trimmed(line.substr(colon + 1));
    const auto add = [value](std::string& to) {
        if (!to.empty()) to += ", ";
        to += value;
    };
    if (equalsNoCase(name, "Content-Type")) {
        contentType = std::string(value);
    } else if (equalsNoCase(name, "WWW-Authenticate")) {
        add(serverChallenge);
    } else if (equalsNoCase(name, "Proxy-Authenticate")) {
        add(proxyChallenge);
    }
}

std::string mimeBoundaryOf(std::string_view contentType) {
    if (!startsWithNoCase(contentType, "multipart/related")) return {};
    const std::size_t at = contentType.find("boundary=");
    if (at == std::string_view::npos) return {};
    const std::size_t from = at + std::strlen("boundary=");
    return std::string(contentType.substr(from, contentType.find(';', from) - from));
}

void checkAnswerContentType(const std::string& contentType) {
    if (equalsNoCase(contentType, "text/plain") || equalsNoCase(contentType, "text/html"))
        raise("Received content of invalid Content-Type setting: %s - SOAP expects \"text/xml\"",
              contentType);
}

}  // namespace qpt::service
