/*
 * Normalizes server and proxy URLs through libcurl's URL parser and keeps the network choices in a
 * map keyed by the normalized authority. A setter first reduces an unusable choice to nothing,
 * then fetches or creates the server's entry, assigns one member and erases the entry if nothing
 * is left in it. The map therefore holds no empty entries, which the class's empty() and its
 * equality rely on. Finding the proxy for a request does not touch the map: it works from the
 * choice it is handed and, failing that, from the environment.
 */
#include "service/NetworkChoices.h"

#include <curl/curl.h>

#include <memory>
#include <utility>

#include "core/Error.h"
#include "core/Text.h"

namespace qpt::service {

namespace {

struct UrlDeleter {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

// Owns a string that libcurl allocated, which must go back through curl_free. The destructor
// covers the early returns as well, and curl_free accepts the null left by a failed call.
struct CurlText {
    char* text = nullptr;
    ~CurlText() { curl_free(text); }
};

// An absent component and a failed call both give an empty string, so callers test only for
// emptiness.
std::string part(CURLU* url, CURLUPart which, unsigned flags = 0) {
    CurlText value;
    if (curl_url_get(url, which, &value.text, flags) != CURLUE_OK || !value.text) return {};
    return value.text;
}

// Null means the text is not a URL under these flags. With flags 0 only schemes that libcurl
// supports pass; CURLU_NON_SUPPORT_SCHEME lets others through, and the caller then judges the
// scheme itself.
std::unique_ptr<CURLU, UrlDeleter> parse(std::string_view url, unsigned flags) {
    const std::string text(url);
    // curl reads a C string, so a text with an embedded NUL would be judged by its first part
    // only; it is refused instead.
    if (text.empty() || text.find('\0') != std::string::npos) return nullptr;
    std::unique_ptr<CURLU, UrlDeleter> parsed(curl_url());
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, text.c_str(), flags) != CURLUE_OK)
        return nullptr;
    return parsed;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// "host:port" of a proxy as curl reads it: without a scheme it is an http proxy, and without a
// port curl uses 443 for an https proxy and 1080 for every other.
std::string proxyHostPort(std::string_view proxy) {
    std::string text(trimmed(proxy));
    if (text.empty()) return {};
    if (text.find("://") == std::string::npos) text = "http://" + text;
    const auto parsed = parse(text, CURLU_NON_SUPPORT_SCHEME);
    // A text that curl cannot parse is still shown as written, since an empty result would mean a
    // direct connection.
    if (!parsed) return std::string(trimmed(proxy));
    const std::string host = part(parsed.get(), CURLUPART_HOST);
    std::string port = part(parsed.get(), CURLUPART_PORT);
    if (port.empty())
        port = toLowerAscii(part(parsed.get(), CURLUPART_SCHEME)) == "https" ? "443" : "1080";
    return host + ":" + port;
}

// Joins the authorities with single blanks, the separator listFromSettings splits at. The map's
// order makes the text the same for the same choices, whatever order they were made in.
std::string listOf(const std::map<std::string, ServerNetworkChoice>& servers,
                   bool (*has)(const ServerNetworkChoice&)) {
    std::string list;
    for (const auto& [authority, choice] : servers) {
        if (!has(choice)) continue;
        if (!list.empty()) list += ' ';
        list += authority;
    }
    return list;
}

}  // namespace

std::string serverAuthority(std::string_view url) {
    const auto parsed = parse(url, 0);
    if (!parsed) return {};
    const std::string scheme = toLowerAscii(part(parsed.get(), CURLUPART_SCHEME));
    // Needed because the parser also accepts other schemes libcurl knows, such as ftp.
    if (scheme != "http" && scheme != "https") return {};
    const std::string host = toLowerAscii(part(parsed.get(), CURLUPART_HOST));
    const std::string port = part(parsed.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
    if (host.empty() || port.empty()) return {};
    return scheme + "://" + host + ":" + port;
}

std::optional<CertificateKind> certificateKindFromText(std::string_view text) {
    if (equalsIgnoringCase(text, "PEM")) return CertificateKind::Pem;
    if (equalsIgnoringCase(text, "P12")) return CertificateKind::Pkcs12;
    return std::nullopt;
}

const char* certificateKindText(CertificateKind kind) {
    return kind == CertificateKind::Pkcs12 ? "P12" : "PEM";
}

void checkProxyUrl(std::string_view url) {
    // The checks after each call count on this not returning. User info is removed because the
    // refused URL may hold a password.
    const auto refuse = [url] {
        raise(
            "Invalid proxy '%s' - only 'http://', 'https://' and 'socks5h://' proxies are "
            "supported",
            withoutUserInfo(std::string(url)));
    };
    const auto parsed = parse(url, CURLU_NON_SUPPORT_SCHEME);
    if (!parsed) refuse();
    const std::string scheme = toLowerAscii(part(parsed.get(), CURLUPART_SCHEME));
    if (scheme != "http" && scheme != "https" && scheme != "socks5h") refuse();
    // curl also parses a URL with a single slash, such as "http:/gw", so the separator is looked
    // for in the text itself.
    if (url.find("://") == std::string_view::npos) refuse();
    if (part(parsed.get(), CURLUPART_HOST).empty()) refuse();
    if (!part(parsed.get(), CURLUPART_PASSWORD).empty()) {
        raise(
            "The proxy '%s' holds a password: give the user name alone, the password is asked "
            "for when the proxy wants it",
            withoutUserInfo(std::string(url)));
    }
}

std::string proxyUserName(std::string_view proxyUrl) {
    const auto parsed = parse(proxyUrl, CURLU_NON_SUPPORT_SCHEME);
    if (!parsed) return {};
    CurlText value;
    // Decoded, so that "DOM%5Cann" in the URL gives the user name "DOM\ann".
    if (curl_url_get(parsed.get(), CURLUPART_USER, &value.text, CURLU_URLDECODE) != CURLUE_OK ||
        !value.text)
        return {};
    return value.text;
}

bool bypassCovers(std::string_view bypassList, std::string_view host) {
    std::string name = toLowerAscii(std::string(host));
    // An IPv6 address is compared without its brackets.
    if (name.size() > 1 && name.front() == '[' && name.back() == ']')
        name = name.substr(1, name.size() - 2);
    // Commas and blanks both separate, so ", " yields an empty entry between the two, which is
    // skipped. An empty list yields one empty entry and covers nothing.
    std::size_t at = 0;
    while (at <= bypassList.size()) {
        std::size_t end = bypassList.find_first_of(", ", at);
        if (end == std::string_view::npos) end = bypassList.size();
        std::string entry = toLowerAscii(std::string(trimmed(bypassList.substr(at, end - at))));
        at = end + 1;
        if (entry.empty()) continue;
        if (entry == "*") return true;
        // With the dot gone, ".example.com" covers "example.com" itself as well as its subdomains.
        if (entry.front() == '.') entry.erase(0, 1);
        if (entry.size() > 1 && entry.front() == '[' && entry.back() == ']')
            entry = entry.substr(1, entry.size() - 2);
        if (name == entry) return true;
        // The character before the suffix must be a dot. For the entry "example.com" (11
        // characters), "api.example.com" (15) has a dot at index 3 and is covered;
        // "badexample.com" (14) has a "d" at index 2 and is not.
        if (name.size() > entry.size() && name.ends_with(entry) &&
            name[name.size() - entry.size() - 1] == '.')
            return true;
    }
    return false;
}

std::string proxyInUse(std::string_view url, const std::optional<ProxyChoice>& chosen,
                       const std::function<const char*(const char*)>& getenv) {
    const auto parsed = parse(url, 0);
    if (!parsed) return {};
    const std::string scheme = toLowerAscii(part(parsed.get(), CURLUPART_SCHEME));
    const std::string host = part(parsed.get(), CURLUPART_HOST);
    // A chosen proxy shuts out the environment entirely: a host on its bypass list goes directly,
    // even when http_proxy or all_proxy is set.
    if (chosen && !chosen->url.empty()) {
        if (bypassCovers(chosen->bypass, host)) return {};
        return proxyHostPort(chosen->url);
    }
    const auto env = [&getenv](std::initializer_list<const char*> names) -> std::string {
        for (const char* name : names) {
            const char* value = getenv(name);
            // A variable set to an empty text counts as unset, so the next name is tried.
            if (value && *value) return value;
        }
        return {};
    };
    if (bypassCovers(env({"no_proxy", "NO_PROXY"}), host)) return {};
    // curl reads http_proxy in lower case only: a CGI program gets HTTP_PROXY from a request's
    // "Proxy:" header.
    std::string proxy =
        scheme == "https" ? env({"https_proxy", "HTTPS_PROXY"}) : env({"http_proxy"});
    if (proxy.empty()) proxy = env({"all_proxy", "ALL_PROXY"});
    return proxyHostPort(proxy);
}

// A url that names no server looks up the empty key, which entryFor never creates, and so gets the
// defaults.
ServerNetworkChoice NetworkChoices::forServer(std::string_view url) const {
    const auto found = servers_.find(serverAuthority(url));
    return found == servers_.end() ? ServerNetworkChoice{} : found->second;
}

// Creates the entry when the server has none, so each caller must end with dropIfEmpty. Null means
// the url names no server, or an http one where only https is allowed; nothing has been added
// then.
ServerNetworkChoice* NetworkChoices::entryFor(std::string_view url, bool httpsOnly) {
    const std::string authority = serverAuthority(url);
    if (authority.empty() || (httpsOnly && !authority.starts_with("https://"))) return nullptr;
    return &servers_[authority];
}

// May erase the entry, so a pointer from entryFor must not be used after this call.
void NetworkChoices::dropIfEmpty(const std::string& authority) {
    const auto found = servers_.find(authority);
    if (found != servers_.end() && found->second.empty()) servers_.erase(found);
}

void NetworkChoices::setClientCertificate(std::string_view url,
                                          std::optional<ClientCertificateChoice> choice) {
    // Must come before storing: an optional holding a choice without a file would count as chosen
    // and keep the entry alive.
    if (choice && choice->certificateFile.empty()) choice.reset();
    // A key file has no meaning for PKCS#12; clearing it lets choices that differ only there
    // compare equal.
    if (choice && choice->kind == CertificateKind::Pkcs12) choice->keyFile.clear();
    ServerNetworkChoice* entry = entryFor(url, true);
    if (!entry) return;
    entry->clientCertificate = std::move(choice);
    dropIfEmpty(serverAuthority(url));
}

void NetworkChoices::setTrustedAuthorities(std::string_view url, std::string pemBundle) {
    ServerNetworkChoice* entry = entryFor(url, true);
    if (!entry) return;
    entry->trustedAuthorities = std::move(pemBundle);
    dropIfEmpty(serverAuthority(url));
}

void NetworkChoices::setProxy(std::string_view url, std::optional<ProxyChoice> choice) {
    // A bypass list without a proxy URL is dropped along with the choice.
    if (choice && choice->url.empty()) choice.reset();
    ServerNetworkChoice* entry = entryFor(url, false);
    if (!entry) return;
    entry->proxy = std::move(choice);
    dropIfEmpty(serverAuthority(url));
}

std::vector<std::string> NetworkChoices::listFromSettings(std::string_view stored) {
    std::vector<std::string> authorities;
    std::size_t at = 0;
    while (at < stored.size()) {
        std::size_t end = stored.find(' ', at);
        if (end == std::string_view::npos) end = stored.size();
        const std::string authority = serverAuthority(stored.substr(at, end - at));
        if (!authority.empty()) authorities.push_back(authority);
        at = end + 1;
    }
    return authorities;
}

std::string NetworkChoices::clientCertificateList() const {
    return listOf(servers_,
                  [](const ServerNetworkChoice& c) { return c.clientCertificate.has_value(); });
}

std::string NetworkChoices::trustedAuthoritiesList() const {
    return listOf(servers_,
                  [](const ServerNetworkChoice& c) { return !c.trustedAuthorities.empty(); });
}

std::string NetworkChoices::proxyList() const {
    // Testing for presence is enough, because setProxy stores no choice with an empty URL.
    return listOf(servers_, [](const ServerNetworkChoice& c) { return c.proxy.has_value(); });
}

}  // namespace qpt::service
