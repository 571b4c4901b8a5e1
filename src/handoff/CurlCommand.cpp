#include "handoff/CurlCommand.h"

#include <algorithm>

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

// curl splits --cert's word at a colon into file and passphrase, with a backslash escaping a
// colon and itself, and takes a word that begins with "pkcs11:" for a token.
std::string certificateWord(const std::string& file) {
    std::string word = startsWithIgnoringCase(file, "pkcs11:") ? "./" : "";
    for (char c : file) {
        if (c == ':' || c == '\\') word += '\\';
        word += c;
    }
    return word;
}

// The options for what the user chose for the server, and whether a PKCS#12 file's passphrase
// must be read before curl runs.
std::string networkOptions(const service::ServerNetworkChoice& network, bool& asksPassphrase) {
    std::string out;
    if (!network.trustedAuthorities.empty())
        out += " --cacert " + shellQuoted(network.trustedAuthorities);
    if (const auto& identity = network.clientCertificate) {
        if (identity->kind == service::CertificateKind::Pkcs12) {
            out += " --cert-type P12 --cert " +
                   shellQuoted(certificateWord(identity->certificateFile));
            out += " --pass \"$QPT_PASSPHRASE\"";
            asksPassphrase = true;
        } else {
            out += " --cert " + shellQuoted(certificateWord(identity->certificateFile));
            if (!identity->keyFile.empty()) out += " --key " + shellQuoted(identity->keyFile);
        }
    }
    if (const auto& proxy = network.proxy) {
        // The tool hands its bypass list to libcurl as it is, which then ignores no_proxy.
        out += " --proxy " + shellQuoted(withoutUserInfo(proxy->url));
        out += " --noproxy " + shellQuoted(proxy->bypass);
        const std::string user = service::proxyUserName(proxy->url);
        if (!user.empty()) out += " --proxy-anyauth -U " + shellQuoted(user);
    }
    return out;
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
    bool asksPassphrase = false;
    const std::string network = networkOptions(r.network, asksPassphrase);

    std::string out;
    if (!r.network.trustedAuthorities.empty()) {
        // --cacert replaces curl's bundle of authorities; the system's stay trusted only through
        // a CA directory built into curl (Debian's has /etc/ssl/certs), so the command says so.
        out +=
            "# The tool trusted --cacert's authorities besides the system's; curl keeps the "
            "system's only through its CA directory (curl -v shows CApath).\n";
    }
    if (asksPassphrase) {
        // curl reads a PKCS#12 file only with its passphrase and would not ask for it. The
        // subshell keeps it out of the shell's variables, and is read whole before it runs, so
        // a pasted command does not take its own next line for the passphrase.
        // The terminal gets its echo back however the subshell ends, Ctrl+C included.
        out += "# The passphrase of the client certificate is asked for first.\n";
        out +=
            "( trap 'stty echo 2>/dev/null' EXIT; trap 'exit 130' INT TERM; "
            "printf 'Passphrase of %s: ' " +
            shellQuoted(r.network.clientCertificate->certificateFile) +
            " >&2; stty -echo 2>/dev/null; IFS= read -r QPT_PASSPHRASE; stty echo "
            "2>/dev/null; echo >&2\n";
    }
    // The here-document's end line cannot appear in base64 text, whose lines are 76 characters
    // long but the last, and that one a multiple of four.
    out += "base64 -d <<'EOF' | curl --http1.1 --data-binary @-";
    for (const std::string& line : r.headers) {
        if (isCredential(line)) continue;
        out += " -H " + shellQuoted(line);
    }
    // Empty values keep curl from sending these lines of its own.
    out += " -H 'Accept:' -H 'Expect:'";
    out += " -A " + shellQuoted(r.agent);
    if (!r.user.empty()) out += " --anyauth -u " + shellQuoted(r.user);
    out += network;
    out += " " + shellQuoted(withoutUserInfo(r.url)) + "\n";
    out += base64Encode(r.body, 76);
    out += "EOF\n";
    if (asksPassphrase) out += ")\n";
    return out;
}

std::vector<std::string> recordedRequestHeaders(std::string_view requestHead) {
    std::vector<std::string> lines;
    bool requestLine = true;
    while (!requestHead.empty()) {
        const std::size_t end = std::min(requestHead.find('\n'), requestHead.size());
        std::string_view line = requestHead.substr(0, end);
        requestHead.remove_prefix(std::min(end + 1, requestHead.size()));
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (line.empty()) break;
        if (requestLine) {
            requestLine = false;
            continue;
        }
        const std::string_view name = trimmed(line.substr(0, line.find(':')));
        bool curlWrites = false;
        for (std::string_view own :
             {"Host", "Content-Length", "User-Agent", "Accept", "Expect", "Transfer-Encoding"})
            curlWrites = curlWrites || equalsIgnoringCase(name, own);
        if (!curlWrites) lines.emplace_back(line);
    }
    if (!lines.empty() || !requestLine) return lines;
    return service::requestHeaderLines(
        service::quarnPortalInterface().operation("PrepareResponse").soapAction, true);
}

}  // namespace qpt::handoff
