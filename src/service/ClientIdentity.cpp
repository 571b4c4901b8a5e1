/*
 * Loads a client certificate with its private key from PEM or PKCS#12 files, and a bundle of
 * authority certificates, through OpenSSL. loadClientIdentity drives the work: it takes a kept
 * passphrase, lets the loader for the file kind try it, and asks for another one while the result
 * says that a passphrase is needed or wrong. Both loaders end in finish, which checks that key and
 * certificate match and turns them into PEM text. The passphrase keeper is shared between calls
 * under a mutex, so a passphrase that worked is not asked for again.
 */
#include "service/ClientIdentity.h"

#include <fcntl.h>
#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "core/Error.h"
#include "core/FileError.h"
#include "core/UniqueFd.h"

namespace qpt::service {

namespace {

// OPENSSL_cleanse is used because a compiler may drop a plain overwrite of memory that is not read
// again. It has to run before clear, which sets the size to zero.
void wipe(std::string& text) {
    if (!text.empty()) OPENSSL_cleanse(text.data(), text.size());
    text.clear();
}

struct BioDeleter {
    void operator()(BIO* b) const { BIO_free(b); }
};
struct X509Deleter {
    void operator()(X509* x) const { X509_free(x); }
};
struct KeyDeleter {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct P12Deleter {
    void operator()(PKCS12* p) const { PKCS12_free(p); }
};
using BioPtr = std::unique_ptr<BIO, BioDeleter>;
using X509Ptr = std::unique_ptr<X509, X509Deleter>;
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyDeleter>;

// The bytes of a file the user named: a regular file of bounded size, read whole.
std::string readCertificateFile(const std::string& path) {
    // O_NONBLOCK keeps the open from hanging on a FIFO with no writer. The checks below use the
    // open descriptor, not the path, so they apply to the very file that is read.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd) raiseCannotOpen(path, errno);
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0) raiseCannotOpen(path, errno);
    if (!S_ISREG(status.st_mode)) throw Error(cannotOpenMessage(path, "Not a regular file"));
    if (static_cast<std::size_t>(status.st_size) > MaxCertificateFileSize)
        throw Error(cannotOpenMessage(path, "Larger than a certificate file can be"));
    std::string bytes(static_cast<std::size_t>(status.st_size), '\0');
    std::size_t have = 0;
    // A read may return fewer bytes than asked or be interrupted by a signal, so it goes on until
    // the size seen by fstat is reached. If the file has shrunk meanwhile, the read returns 0 and
    // the text is cut to what arrived.
    while (have < bytes.size()) {
        const ssize_t n = ::read(fd.get(), bytes.data() + have, bytes.size() - have);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) raiseCannotOpen(path, errno);
        if (n == 0) break;
        have += static_cast<std::size_t>(n);
    }
    bytes.resize(have);
    return bytes;
}

// The BIO reads straight from the string without copying it, so the string must outlive the BIO
// and stay unchanged. The cast to int counts on the size limit in readCertificateFile.
BioPtr memoryBio(const std::string& bytes) {
    BioPtr bio(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
    if (!bio) throw std::bad_alloc();
    return bio;
}

// The subject is for display, so a failure here gives an empty text instead of an error. The data
// pointer belongs to the BIO and has to be copied before the BIO is freed.
std::string subjectOf(X509* certificate) {
    BioPtr out(BIO_new(BIO_s_mem()));
    if (!out) return {};
    X509_NAME_print_ex(out.get(), X509_get_subject_name(certificate), 0, XN_FLAG_RFC2253);
    char* data = nullptr;
    const long length = BIO_get_mem_data(out.get(), &data);
    return length > 0 ? std::string(data, static_cast<std::size_t>(length)) : std::string();
}

std::string pemOf(X509* certificate) {
    BioPtr out(BIO_new(BIO_s_mem()));
    if (!out || PEM_write_bio_X509(out.get(), certificate) != 1) throw std::bad_alloc();
    char* data = nullptr;
    const long length = BIO_get_mem_data(out.get(), &data);
    return std::string(data, static_cast<std::size_t>(length));
}

// The key is written unencrypted, since no cipher is passed. OpenSSL's secure memory is tried
// first, with an ordinary memory BIO as the fallback; the returned string is the caller's to wipe.
std::string keyPemOf(EVP_PKEY* key) {
    BioPtr out(BIO_new(BIO_s_secmem()));
    if (!out) out.reset(BIO_new(BIO_s_mem()));
    if (!out ||
        PEM_write_bio_PrivateKey(out.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1)
        throw std::bad_alloc();
    char* data = nullptr;
    const long length = BIO_get_mem_data(out.get(), &data);
    std::string text(data, static_cast<std::size_t>(length));
    // The memory BIO frees its buffer without wiping it.
    OPENSSL_cleanse(data, static_cast<std::size_t>(length));
    return text;
}

// The outcomes that decide whether to ask for a passphrase. Failures that no passphrase can cure
// are raised as errors instead.
enum class Attempt { Loaded, NeedsPassphrase, WrongPassphrase };

// The passphrase callback of OpenSSL's PEM reader: it notes that the key is encrypted, and
// hands over the passphrase when there is one.
struct PemPassphrase {
    // Null when there is none to try, which differs from an empty passphrase.
    const std::string* passphrase = nullptr;
    bool asked = false;
};

// OpenSSL calls this only for an encrypted key, so asked stays false when the file holds a plain
// key or no key at all.
int pemPassphrase(char* buffer, int size, int, void* user) {
    auto* state = static_cast<PemPassphrase*>(user);
    state->asked = true;
    // A passphrase longer than the buffer is refused, not cut; -1 makes the read of the key fail.
    if (!state->passphrase || state->passphrase->size() > static_cast<std::size_t>(size)) return -1;
    // OpenSSL takes the length returned, not a terminator.
    std::copy_n(state->passphrase->data(), state->passphrase->size(), buffer);
    return static_cast<int>(state->passphrase->size());
}

// Expects identity.certificatePem to hold the chain already, and puts the certificate in front of
// it: the server's side expects the client's own certificate first, then its issuers.
void finish(ClientIdentity& identity, X509* certificate, EVP_PKEY* key, const std::string& keyFile,
            const std::string& certificateFile) {
    if (X509_check_private_key(certificate, key) != 1) {
        // OpenSSL queues errors per thread. What is left there could be taken for the failure of a
        // later, unrelated call on the same thread.
        ERR_clear_error();
        raise("The private key in %s does not belong to the certificate in %s", keyFile,
              certificateFile);
    }
    identity.subject = subjectOf(certificate);
    identity.certificatePem = pemOf(certificate) + identity.certificatePem;
    identity.keyPem = keyPemOf(key);
}

// The first certificate in the file is taken as the client's own, so the order in the file
// matters.
Attempt loadPem(const ClientCertificateChoice& choice, const std::string* passphrase,
                ClientIdentity& identity) {
    const std::string certificateBytes = readCertificateFile(choice.certificateFile);
    BioPtr certificates = memoryBio(certificateBytes);
    X509Ptr leaf(PEM_read_bio_X509(certificates.get(), nullptr, nullptr, nullptr));
    if (!leaf) {
        ERR_clear_error();
        raise("The file %s holds no certificate", choice.certificateFile);
    }
    // Further certificates in the file are the chain that goes with it.
    std::string chain;
    // The loop ends with a read that finds no further certificate; this queues an error, which is
    // cleared right after.
    while (X509Ptr next{PEM_read_bio_X509(certificates.get(), nullptr, nullptr, nullptr)})
        chain += pemOf(next.get());
    ERR_clear_error();

    const std::string& keyFile = choice.keyFile.empty() ? choice.certificateFile : choice.keyFile;
    std::string keyBytes = choice.keyFile.empty() ? certificateBytes : readCertificateFile(keyFile);
    BioPtr keyBio = memoryBio(keyBytes);
    PemPassphrase state{passphrase, false};
    KeyPtr key(PEM_read_bio_PrivateKey(keyBio.get(), nullptr, &pemPassphrase, &state));
    // The BIO still points into keyBytes, so it goes before the bytes are wiped.
    keyBio.reset();
    wipe(keyBytes);
    ERR_clear_error();
    if (!key) {
        // Tells an encrypted key from a missing one: if the callback never ran, there was nothing
        // to decrypt and the file simply holds no usable key.
        if (state.asked) return passphrase ? Attempt::WrongPassphrase : Attempt::NeedsPassphrase;
        raise("The file %s holds no private key", keyFile);
    }
    identity.certificatePem = chain;
    finish(identity, leaf.get(), key.get(), keyFile, choice.certificateFile);
    return Attempt::Loaded;
}

// Settles the passphrase with the file's integrity code (MAC) before parsing, so that a wrong
// passphrase can be told from a damaged file.
Attempt loadPkcs12(const ClientCertificateChoice& choice, const std::string* passphrase,
                   ClientIdentity& identity) {
    const std::string bytes = readCertificateFile(choice.certificateFile);
    BioPtr bio = memoryBio(bytes);
    std::unique_ptr<PKCS12, P12Deleter> p12(d2i_PKCS12_bio(bio.get(), nullptr));
    if (!p12) {
        ERR_clear_error();
        raise("The file %s is not a PKCS#12 file", choice.certificateFile);
    }
    // A file without a passphrase is protected by the empty one (or by none at all).
    const char* pass = nullptr;
    if (PKCS12_mac_present(p12.get())) {
        // PKCS#12 derives different keys from an empty passphrase and from none, so both are
        // tried. This comes before the user's passphrase, and a file that needs none does not
        // cause a question.
        if (PKCS12_verify_mac(p12.get(), "", 0) == 1) {
            pass = "";
        } else if (PKCS12_verify_mac(p12.get(), nullptr, 0) == 1) {
            pass = nullptr;
        } else if (!passphrase) {
            ERR_clear_error();
            return Attempt::NeedsPassphrase;
        } else if (PKCS12_verify_mac(p12.get(), passphrase->c_str(),
                                     static_cast<int>(passphrase->size())) != 1) {
            ERR_clear_error();
            return Attempt::WrongPassphrase;
        } else {
            pass = passphrase->c_str();
        }
    } else if (passphrase) {
        // Without a MAC there is nothing to test the passphrase against, so parsing is the test.
        pass = passphrase->c_str();
    }
    EVP_PKEY* rawKey = nullptr;
    X509* rawCertificate = nullptr;
    STACK_OF(X509)* rawChain = nullptr;
    const int parsed = PKCS12_parse(p12.get(), pass, &rawKey, &rawCertificate, &rawChain);
    // Ownership is taken before the result is checked, so the early returns and errors below free
    // whatever was handed out.
    KeyPtr key(rawKey);
    X509Ptr certificate(rawCertificate);
    std::string chain;
    if (rawChain) {
        for (int i = 0; i < sk_X509_num(rawChain); ++i) chain += pemOf(sk_X509_value(rawChain, i));
        // Frees the certificates as well as the stack that holds them.
        sk_X509_pop_free(rawChain, X509_free);
    }
    ERR_clear_error();
    if (parsed != 1) {
        // With no MAC a failed parse is put down to the passphrase. With one, the passphrase has
        // already been confirmed, so asking again would not help and the file itself is reported.
        if (!PKCS12_mac_present(p12.get()))
            return passphrase ? Attempt::WrongPassphrase : Attempt::NeedsPassphrase;
        raise("The file %s cannot be read as a PKCS#12 file", choice.certificateFile);
    }
    // Parsing can succeed on a file that lacks a certificate or a key, so both are checked.
    if (!certificate) raise("The file %s holds no certificate", choice.certificateFile);
    if (!key) raise("The file %s holds no private key", choice.certificateFile);
    identity.certificatePem = chain;
    finish(identity, certificate.get(), key.get(), choice.certificateFile, choice.certificateFile);
    return Attempt::Loaded;
}

}  // namespace

PassphraseKeeper::~PassphraseKeeper() {
    for (auto& [file, passphrase] : passphrases_) wipe(passphrase);
}

// Returns a copy made under the lock, which the caller has to wipe after use.
std::optional<std::string> PassphraseKeeper::get(const std::string& file) const {
    const std::lock_guard lock(mutex_);
    const auto found = passphrases_.find(file);
    if (found == passphrases_.end()) return std::nullopt;
    return found->second;
}

void PassphraseKeeper::set(const std::string& file, std::string passphrase) {
    const std::lock_guard lock(mutex_);
    std::string& kept = passphrases_[file];
    // The old text is wiped before it is replaced, because its buffer may be released or reused
    // without being cleared.
    wipe(kept);
    kept.swap(passphrase);
}

void PassphraseKeeper::forget(const std::string& file) {
    const std::lock_guard lock(mutex_);
    const auto found = passphrases_.find(file);
    if (found == passphrases_.end()) return;
    wipe(found->second);
    passphrases_.erase(found);
}

ClientIdentity::~ClientIdentity() {
    wipe(keyPem);
}

// Written out because the declared destructor keeps the compiler from supplying moves.
ClientIdentity::ClientIdentity(ClientIdentity&& other) noexcept
    : certificatePem(std::move(other.certificatePem)),
      keyPem(std::move(other.keyPem)),
      subject(std::move(other.subject)) {}

ClientIdentity& ClientIdentity::operator=(ClientIdentity&& other) noexcept {
    // Without this test a move onto itself would wipe the key it is meant to keep.
    if (this != &other) {
        wipe(keyPem);
        certificatePem = std::move(other.certificatePem);
        keyPem = std::move(other.keyPem);
        subject = std::move(other.subject);
    }
    return *this;
}

// A PKCS#12 file holds the key itself, so a key file named beside it is ignored. The result refers
// into choice and is valid only as long as that is.
const std::string& passphraseFileOf(const ClientCertificateChoice& choice) {
    return choice.kind == CertificateKind::Pem && !choice.keyFile.empty() ? choice.keyFile
                                                                          : choice.certificateFile;
}

// Each round makes one attempt with whatever the keeper holds, and a new answer reaches the next
// round through the keeper. Errors raised by the loaders end the loop at once.
ClientIdentity loadClientIdentity(const ClientCertificateChoice& choice, PassphraseKeeper& keeper,
                                  const PassphraseAsk& ask) {
    // The passphrase belongs to the file that holds the key.
    const std::string& lockedFile = passphraseFileOf(choice);
    // Counts questions, not attempts. With nothing kept, the first attempt runs without a
    // passphrase and three answers allow three more; if the last one is wrong too, the fifth
    // attempt never comes and the error is raised.
    constexpr int MaxAsks = 3;
    int asks = 0;
    bool wrongBefore = false;
    for (;;) {
        std::optional<std::string> passphrase = keeper.get(lockedFile);
        ClientIdentity identity;
        const Attempt attempt =
            choice.kind == CertificateKind::Pkcs12
                ? loadPkcs12(choice, passphrase ? &*passphrase : nullptr, identity)
                : loadPem(choice, passphrase ? &*passphrase : nullptr, identity);
        if (passphrase) wipe(*passphrase);
        if (attempt == Attempt::Loaded) return identity;
        if (attempt == Attempt::WrongPassphrase) {
            // A rejected passphrase must not stay behind, or a later call would try it again
            // before asking.
            keeper.forget(lockedFile);
            wrongBefore = true;
        }
        // An empty ask function means that nobody can be asked, so the first unmet need for a
        // passphrase is final.
        if (!ask || asks == MaxAsks) {
            if (wrongBefore) raise(WrongPassphraseMessage);
            raise("The client certificate in %s is protected by a passphrase, and none was given",
                  lockedFile);
        }
        ++asks;
        // wrongBefore lets the question say that the previous answer failed. No value means the
        // user gave up, while an empty text is an answer and is tried.
        std::optional<std::string> given = ask({lockedFile, wrongBefore});
        if (!given) raise("Operation aborted");
        keeper.set(lockedFile, *given);
        wipe(*given);
    }
}

// The list owns its certificates as plain pointers, so each is freed here once.
TrustedAuthorities::~TrustedAuthorities() {
    for (X509* certificate : certificates_) X509_free(certificate);
}

// Reads certificates in file order until a read yields none, and raises when there was not even
// one. The result is shared as const, so holders can use it but not change it.
std::shared_ptr<const TrustedAuthorities> TrustedAuthorities::load(const std::string& pemBundle) {
    const std::string bytes = readCertificateFile(pemBundle);
    std::shared_ptr<TrustedAuthorities> loaded(new TrustedAuthorities());
    loaded->file_ = pemBundle;
    BioPtr bio = memoryBio(bytes);
    while (X509* certificate = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr))
        loaded->certificates_.push_back(certificate);
    ERR_clear_error();
    if (loaded->certificates_.empty()) raise("The file %s holds no certificate", pemBundle);
    return loaded;
}

}  // namespace qpt::service
