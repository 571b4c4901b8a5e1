/*
 * Collects what the transport needs from the header lines of an HTTP answer and judges its content
 * type. Lines go through readLine one by one in the order received; each status line resets the
 * fields, so after the last line they describe the last answer. Each line is masked before it
 * joins the kept block. The boundary and content type helpers work on a Content-Type value passed
 * to them and hold no state.
 */
#include "service/AnswerHead.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/Error.h"
#include "core/Text.h"

namespace qpt::service {

// The trimmed text is parsed, while the raw line goes into the block with its own line end. A line
// without a colon, such as the blank one that ends the head, adds to the block only.
void AnswerHead::readLine(std::string_view raw) {
    const std::string_view line = trimmed(raw, isWhiteSpace);
    // Has to come before the append below, so that the new block begins with this status line.
    if (line.starts_with("HTTP/")) block.clear();
    if (block.size() + raw.size() <= MaxHeadBlock) block += maskedCredentials(raw);
    if (line.starts_with("HTTP/")) {
        // For "HTTP/1.1 404 Not Found" the rest is "404 Not Found", giving status 404 and reason
        // "Not Found". Without a reason the text stays empty, and without any blank the status
        // becomes 0.
        const std::string_view afterVersion = line.substr(std::min(line.find(' '), line.size()));
        const std::string_view rest = trimmed(afterVersion, isWhiteSpace);
        const std::size_t blank = rest.find(' ');
        status = std::strtol(std::string(rest.substr(0, blank)).c_str(), nullptr, 10);
        reason = blank == std::string_view::npos
                     ? std::string()
                     : std::string(trimmed(rest.substr(blank), isWhiteSpace));
        contentType.clear();
        serverChallenge.clear();
        proxyChallenge.clear();
        return;
    }
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return;
    const std::string_view name = trimmed(line.substr(0, colon), isWhiteSpace);
    const std::string_view value = trimmed(line.substr(colon + 1), isWhiteSpace);
    // A server may offer several schemes in separate lines: "Negotiate" followed by "NTLM" becomes
    // "Negotiate, NTLM".
    const auto add = [value](std::string& to) {
        if (!to.empty()) to += ", ";
        to += value;
    };
    if (equalsIgnoringCase(name, "Content-Type")) {
        contentType = std::string(value);
    } else if (equalsIgnoringCase(name, "WWW-Authenticate")) {
        add(serverChallenge);
    } else if (equalsIgnoringCase(name, "Proxy-Authenticate")) {
        add(proxyChallenge);
    }
}

std::string mimeBoundaryOf(std::string_view contentType) {
    if (!startsWithIgnoringCase(contentType, "multipart/related")) return {};
    const std::size_t at = contentType.find("boundary=");
    if (at == std::string_view::npos) return {};
    const std::size_t from = at + std::strlen("boundary=");
    // Without a semicolon find returns npos, and the huge length that results makes substr run to
    // the end of the text.
    return std::string(contentType.substr(from, contentType.find(';', from) - from));
}

void checkAnswerContentType(const std::string& contentType) {
    if (equalsIgnoringCase(contentType, "text/plain") ||
        equalsIgnoringCase(contentType, "text/html"))
        raise("Received content of invalid Content-Type setting: %s - SOAP expects \"text/xml\"",
              contentType);
}

// Works on a single line as well as on a whole block, since readLine passes one line at a time.
std::string maskedCredentials(std::string_view block) {
    std::string out;
    out.reserve(block.size());
    std::size_t at = 0;
    while (at < block.size()) {
        std::size_t end = block.find('\n', at);
        end = end == std::string_view::npos ? block.size() : end + 1;
        const std::string_view line = block.substr(at, end - at);
        at = end;
        const std::size_t colon = line.find(':');
        const std::string_view name =
            colon == std::string_view::npos ? std::string_view() : line.substr(0, colon);
        const std::string_view bareName = trimmed(name, isWhiteSpace);
        if (!equalsIgnoringCase(bareName, "Authorization") &&
            !equalsIgnoringCase(bareName, "Proxy-Authorization")) {
            out += line;
            continue;
        }
        const std::string_view value = trimmed(line.substr(colon + 1), isWhiteSpace);
        // "Authorization: Basic abc" has the value "Basic abc" and the scheme "Basic", so it
        // becomes "Authorization: Basic ********". With no blank the scheme is the whole value,
        // which the length test below detects.
        const std::string_view scheme = value.substr(0, std::min(value.find(' '), value.size()));
        const std::size_t ending = line.find_last_not_of("\r\n") + 1;
        out += bareName;
        out += ": ";
        // A value of one word is the credential itself: only the mask is shown.
        if (scheme.size() < value.size()) {
            out += scheme;
            out += ' ';
        }
        out += "********";
        out += line.substr(ending);
    }
    return out;
}

}  // namespace qpt::service
