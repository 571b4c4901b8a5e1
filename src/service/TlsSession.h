#pragma once

// What the transport sets up in each TLS context curl makes, and what it learns there: the
// private authorities join the system's store, the checks are relaxed when the user chose so,
// and the verify, message and info callbacks note why a handshake failed and which TLS version
// was agreed. curl's own error text names no dates or host names; these notes do.

#include <curl/curl.h>

#include <memory>
#include <string>

namespace qpt::service {

class TrustedAuthorities;

// What one connection's handshake showed.
struct TlsObservation {
    // The first certificate failure OpenSSL found (0: none), at which depth of the chain, and
    // about that certificate: its dates as yyyy-mm-dd and its issuer.
    int verifyError = 0;
    int verifyDepth = -1;
    std::string notBefore;
    std::string notAfter;
    std::string issuer;
    // The names the server's own certificate is for, separated by ", ".
    std::string serverNames;
    // The server asked for a client certificate.
    bool certificateRequested = false;
    // The protocol version of the server's hello (0x0301 for TLS 1.0); 0 when none arrived.
    int serverHelloVersion = 0;
    // The last alert the server sent, as its description number; -1 for none.
    int alertReceived = -1;
    // The version agreed, "TLS 1.3"; empty until a handshake is done.
    std::string version;
};

// What the context callback needs for one transfer. The transport owns it and keeps it alive
// while curl may call back.
struct TlsSetup {
    std::shared_ptr<const TrustedAuthorities> authorities;
    // Accept an untrusted authority and a certificate outside its dates.
    bool relaxed = false;
    TlsObservation observation;
};

// The CURLOPT_SSL_CTX_FUNCTION of the transport; its data is a TlsSetup.
CURLcode setUpTlsContext(CURL* handle, void* sslContext, void* setup);

// The cause of a failed exchange in plain words ("The server's certificate expired on
// 2026-01-31."), or empty when the handshake showed nothing to explain it. clientCertificate:
// whether one was offered.
std::string tlsFailureWords(const TlsObservation& observation, CURLcode code,
                            bool clientCertificate);

// "TLS 1.2" for OpenSSL's "TLSv1.2".
std::string tlsVersionText(const std::string& openSslName);

}  // namespace qpt::service
