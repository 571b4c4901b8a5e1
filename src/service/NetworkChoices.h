#pragma once

// What the user chose for the network of one server: a client certificate, private certificate
// authorities to trust besides the system's, and a proxy. Each choice holds for one server
// authority (scheme, host and port), as the certificate exceptions do.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qpt::service {

// The authority of an http or https URL: scheme + "://" + host + ":" + port, scheme and host in
// lower case and the port always written out. Empty for anything else.
std::string serverAuthority(std::string_view url);

enum class CertificateKind { Pem, Pkcs12 };

// "PEM" or "P12", as the settings and the runner write the kind; nullopt for another text.
std::optional<CertificateKind> certificateKindFromText(std::string_view text);
const char* certificateKindText(CertificateKind kind);

struct ClientCertificateChoice {
    CertificateKind kind = CertificateKind::Pem;
    // The certificate (PEM) or the PKCS#12 file. The file is read at every use, never copied.
    std::string certificateFile;
    // PEM only: the private key's file; empty when the certificate file holds the key as well.
    std::string keyFile;
    friend bool operator==(const ClientCertificateChoice&,
                           const ClientCertificateChoice&) = default;
};

struct ProxyChoice {
    // An http://, https:// or socks5h:// URL; a user name may be part of it, a password never.
    std::string url;
    // Hosts reached directly, separated by commas (or blanks): "*" for every host, a name for
    // itself and its subdomains, an address for itself.
    std::string bypass;
    friend bool operator==(const ProxyChoice&, const ProxyChoice&) = default;
};

// Everything chosen for one server; empty members mean the default.
struct ServerNetworkChoice {
    std::optional<ClientCertificateChoice> clientCertificate;
    // A PEM bundle of authorities trusted for this server in addition to the system's.
    std::string trustedAuthorities;
    std::optional<ProxyChoice> proxy;

    bool empty() const { return !clientCertificate && trustedAuthorities.empty() && !proxy; }
    friend bool operator==(const ServerNetworkChoice&, const ServerNetworkChoice&) = default;
};

// Raises, with the URL quoted, unless url is an http://, https:// or socks5h:// URL with a host
// and without a password: a password written into it would end up in the settings in clear.
void checkProxyUrl(std::string_view url);

// The user name written into a proxy URL; empty when it names none.
std::string proxyUserName(std::string_view proxyUrl);

// "host:port" of the proxy that a request to url goes through: the chosen proxy unless its bypass
// list names the host, else the one the environment names (http_proxy for http, https_proxy or
// HTTPS_PROXY for https, then all_proxy or ALL_PROXY) unless no_proxy or NO_PROXY names the host.
// Empty when the request goes directly. getenv is asked for the environment's values.
std::string proxyInUse(std::string_view url, const std::optional<ProxyChoice>& chosen,
                       const std::function<const char*(const char*)>& getenv);

// Whether a bypass list in curl's form (names, addresses, "*") covers host.
bool bypassCovers(std::string_view bypassList, std::string_view host);

// The choices of every server, by authority.
class NetworkChoices {
public:
    // What applies to the server of url; empty when nothing was chosen or url names no server.
    ServerNetworkChoice forServer(std::string_view url) const;
    // Each replaces the choice of the server of url (nullopt or an empty text removes it). A url
    // that names no server changes nothing. The client certificate and the trusted authorities
    // are for https servers only.
    void setClientCertificate(std::string_view url, std::optional<ClientCertificateChoice> choice);
    void setTrustedAuthorities(std::string_view url, std::string pemBundle);
    void setProxy(std::string_view url, std::optional<ProxyChoice> choice);

    const std::map<std::string, ServerNetworkChoice>& servers() const { return servers_; }
    bool empty() const { return servers_.empty(); }
    friend bool operator==(const NetworkChoices&, const NetworkChoices&) = default;

    // How the choices are kept in the settings. Each list key of "SETUP" names, separated by
    // blanks, the servers with that choice, as IgnoreInvalidCertsFor does; the values live in a
    // section named by the server's authority.
    static constexpr char ClientCertificateListKey[] = "ClientCertificateFor";
    static constexpr char TrustedAuthoritiesListKey[] = "TrustedAuthoritiesFor";
    static constexpr char ProxyListKey[] = "ProxyFor";
    static constexpr char CertificateTypeKey[] = "ClientCertificateType";
    static constexpr char CertificateKey[] = "ClientCertificate";
    static constexpr char KeyKey[] = "ClientKey";
    static constexpr char TrustedAuthoritiesKey[] = "TrustedAuthorities";
    static constexpr char ProxyKey[] = "Proxy";
    static constexpr char ProxyBypassKey[] = "ProxyBypass";

    // The authorities of a stored list; entries that name no server are dropped.
    static std::vector<std::string> listFromSettings(std::string_view stored);
    // The stored lists of the three kinds of choice.
    std::string clientCertificateList() const;
    std::string trustedAuthoritiesList() const;
    std::string proxyList() const;

private:
    ServerNetworkChoice* entryFor(std::string_view url, bool httpsOnly);
    void dropIfEmpty(const std::string& authority);
    std::map<std::string, ServerNetworkChoice> servers_;
};

}  // namespace qpt::service
