#pragma once

#include <set>
#include <string>
#include <string_view>

namespace qpt::service {

// The server authority of an https URL: "https://" + host + ":" + port, host in lower case and
// the port always written out (443 when the URL names none). Empty for anything else: plain
// http has no certificate to relax, and text that is no URL names no server.
std::string certificateAuthority(std::string_view url);

// The servers whose certificates the user has chosen to accept although they fail the usual
// checks (an untrusted authority, another name, outside their dates). A choice holds for exactly
// the authority of the URL it was made for: another host, another port or plain http is checked
// as always.
class CertificateExceptions {
public:
    // Whether certificate failures of the server at url are accepted.
    bool covers(std::string_view url) const;
    // Accepts (or checks again) the certificates of the server at url; a url without an https
    // authority changes nothing.
    void set(std::string_view url, bool accepted);
    bool empty() const { return authorities_.empty(); }
    // What the window shows while the server at url is the current one: a warning naming the
    // server when its certificates are not checked, else nothing.
    std::string warningFor(std::string_view url) const;
    const std::set<std::string>& authorities() const { return authorities_; }

    // How the choice is kept in the settings. The list key holds the accepted authorities
    // separated by blanks. The older on/off key applied to every server; read as 1 it is taken
    // to mean the server the settings name, and it is written as 0 from then on, so that it is
    // not widened to whatever server is stored later (and an older build reading the file checks
    // every certificate).
    static constexpr char ListKey[] = "IgnoreInvalidCertsFor";
    static constexpr char LegacyKey[] = "IgnoreInvalidCerts";
    static constexpr int LegacyValueWritten = 0;
    // Entries that are not https authorities are dropped.
    static CertificateExceptions fromSettings(std::string_view storedList, int legacyValue,
                                              std::string_view storedServer);
    std::string toSettings() const;

private:
    std::set<std::string> authorities_;
};

}  // namespace qpt::service
