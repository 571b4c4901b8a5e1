#pragma once

// Client certificates and private certificate authorities, read with OpenSSL before a connection
// is made: curl has no way to ask for a passphrase, so an encrypted key is decrypted here, checked
// against its certificate, and handed to curl in memory.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "service/NetworkChoices.h"

struct x509_st;

namespace qpt::service {

// Why a passphrase is asked for: the file whose key it opens, and whether the last one given for
// it was wrong.
struct PassphraseRequest {
    std::string file;
    bool wrongBefore = false;
};

// Asked for a passphrase; nullopt means the user cancelled. The text is wiped after use.
using PassphraseAsk = std::function<std::optional<std::string>(const PassphraseRequest&)>;

// The passphrases given since the program started, by the file they open. Memory only: never
// written anywhere, wiped when forgotten and when the keeper goes. Shared between threads.
class PassphraseKeeper {
public:
    PassphraseKeeper() = default;
    ~PassphraseKeeper();
    PassphraseKeeper(const PassphraseKeeper&) = delete;
    PassphraseKeeper& operator=(const PassphraseKeeper&) = delete;

    std::optional<std::string> get(const std::string& file) const;
    void set(const std::string& file, std::string passphrase);
    void forget(const std::string& file);

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::string> passphrases_;
};

// A certificate with its decrypted key, as PEM text for curl. The key text is wiped when the
// identity goes.
class ClientIdentity {
public:
    ClientIdentity() = default;
    ~ClientIdentity();
    ClientIdentity(ClientIdentity&& other) noexcept;
    ClientIdentity& operator=(ClientIdentity&& other) noexcept;
    ClientIdentity(const ClientIdentity&) = delete;
    ClientIdentity& operator=(const ClientIdentity&) = delete;

    // The certificate followed by the chain that came with it.
    std::string certificatePem;
    std::string keyPem;
    // The certificate's subject, for messages.
    std::string subject;
};

// A file a user names for a certificate, a key or a bundle is read only when it is a regular
// file of at most this size.
inline constexpr std::size_t MaxCertificateFileSize = std::size_t{1024} * 1024;

// The file whose key a passphrase opens: the key file of a PEM pair, else the certificate file.
const std::string& passphraseFileOf(const ClientCertificateChoice& choice);

// Reads the certificate and key of choice. An encrypted key is opened with the passphrase the
// keeper holds for its file, else with one that ask gives (then kept); a wrong one is forgotten
// and asked for again, at most three times in all. Raises, before anything is sent, for a file
// that cannot be read, holds no certificate or no key, a key that does not belong to the
// certificate, "The client certificate's passphrase is wrong." and "Operation aborted" when the
// user cancels. Without ask, a missing passphrase fails at once.
ClientIdentity loadClientIdentity(const ClientCertificateChoice& choice, PassphraseKeeper& keeper,
                                  const PassphraseAsk& ask);

// The authorities of a PEM bundle, to be trusted besides the system's.
class TrustedAuthorities {
public:
    // Raises for a file that cannot be read or holds no certificate.
    static std::shared_ptr<const TrustedAuthorities> load(const std::string& pemBundle);
    ~TrustedAuthorities();
    TrustedAuthorities(const TrustedAuthorities&) = delete;
    TrustedAuthorities& operator=(const TrustedAuthorities&) = delete;

    const std::vector<x509_st*>& certificates() const { return certificates_; }
    const std::string& file() const { return file_; }

private:
    TrustedAuthorities() = default;
    std::vector<x509_st*> certificates_;
    std::string file_;
};

// The messages of this area, for tests and for the window's wording.
inline constexpr char WrongPassphraseMessage[] = "The client certificate's passphrase is wrong.";

}  // namespace qpt::service
