#include "handoff/CurlCommand.h"

#include "core/Base64.h"
#include "core/Text.h"
#include "service/HttpTransport.h"
#include "service/QuarnPortalIntf.h"

namespace qpt::handoff {

namespace {

// Header lines the command never carries: whoever runs it gives their own credentials.
bool isCredential(std::string_view line) {
    const std::string_view name = line.substr(0, line.find(':'));
    for (std::string_view secret : {"Authorization", "Proxy-Authorization", "Cookie"})
        if (equalsIgnoringCase(trimmed(name), secret)) return true;
    return false;
}

}  // namespace

std::string shellQuoted(std::string_view word) {
    std::string out = "'";
    for (char c : word) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

std::string curlCommand(const CurlRequest& r) {
    // The here-document's end line cannot appear in base64 text, whose lines are 76 characters
    // long but the last, and that one a multiple of four.
    std::string out = "base64 -d <<'EOF' | curl --http1.1 --data-binary @-";
    for (const std::string& line : r.headers) {
        if (isCredential(line)) continue;
        out += " -H " + shellQuoted(line);
    }
    // Empty values keep curl from sending these lines of its own.
    out += " -H 'Accept:' -H 'Expect:'";
    out += " -A " + shellQuoted(r.agent);
    if (!r.user.empty()) out += " --anyauth -u " + shellQuoted(r.user);
    if (!r.caCertificate.empty()) out += " --cacert " + shellQuoted(r.caCertificate);
    if (!r.clientCertificate.empty()) out += " --cert " + shellQuoted(r.clientCertificate);
    if (!r.proxy.empty()) out += " --proxy " + shellQuoted(withoutUserInfo(r.proxy));
    out += " " + shellQuoted(withoutUserInfo(r.url)) + "\n";
    out += base64Encode(r.body, 76);
    out += "EOF\n";
    return out;
}

std::vector<std::string> recordedRequestHeaders() {
    return service::requestHeaderLines(
        service::quarnPortalInterface().operation("PrepareResponse").soapAction, true);
}

}  // namespace qpt::handoff
