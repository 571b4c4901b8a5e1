/*
 * Watches a curl transfer's TLS handshake through OpenSSL callbacks, so that a failure can be told
 * in plain words. setUpTlsContext ties the transfer's TlsSetup to the SSL context and installs the
 * callbacks; these find the setup again through setupOf and write what they see into its
 * observation. onVerify also decides whether a certificate failure may pass. After the transfer,
 * tlsFailureWords turns the observation and curl's result code into one sentence. The context
 * holds a plain pointer to the setup, which must therefore outlive the connections made from that
 * context.
 */
#include "service/TlsSession.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <ctime>

#include "core/Text.h"
#include "service/ClientIdentity.h"

namespace qpt::service {

namespace {

// Where the context keeps its transfer's TlsSetup, for the callbacks that see only the
// connection.
int setupIndex() {
    // Reserved once per process: storing and looking up must use the same slot, and a fresh index
    // on each call would find nothing.
    static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
}

TlsSetup* setupOf(const SSL* ssl) {
    // Null comes back for a missing connection and for a context without a stored setup, so the
    // callbacks check the result before using it.
    if (!ssl) return nullptr;
    return static_cast<TlsSetup*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), setupIndex()));
}

std::string dateOf(const ASN1_TIME* time) {
    std::tm parts{};
    // ASN1_TIME_to_tm reads a null time as the current time, so null is caught first; otherwise
    // today's date would be reported as the certificate's.
    if (!time || ASN1_TIME_to_tm(time, &parts) != 1) return {};
    // tm_year counts from 1900 and tm_mon from 0: 125, 0 and 9 give "2025-01-09".
    return printed("%04d-%02d-%02d", parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday);
}

std::string nameText(X509_NAME* name) {
    // The common name says it best; a name without one is written out whole.
    char common[256] = {};
    if (X509_NAME_get_text_by_NID(name, NID_commonName, common, sizeof common) > 0) return common;
    // Given no buffer, OpenSSL allocates the line itself, so it is released below with
    // OPENSSL_free, which accepts null.
    char* line = X509_NAME_oneline(name, nullptr, 0);
    std::string text = line ? line : "";
    OPENSSL_free(line);
    return text;
}

std::string namesOf(X509* certificate) {
    std::string names;
    const auto add = [&names](const std::string& name) {
        if (name.empty()) return;
        if (!names.empty()) names += ", ";
        names += name;
    };
    // The extension is decoded into a new structure that this function owns and must free.
    auto* alternatives = static_cast<GENERAL_NAMES*>(
        X509_get_ext_d2i(certificate, NID_subject_alt_name, nullptr, nullptr));
    if (alternatives) {
        for (int i = 0; i < sk_GENERAL_NAME_num(alternatives); ++i) {
            const GENERAL_NAME* name = sk_GENERAL_NAME_value(alternatives, i);
            if (name->type == GEN_DNS) {
                const ASN1_STRING* dns = name->d.dNSName;
                // ASN.1 strings carry their own length and need not end in a zero byte, so the
                // length is passed along.
                add(std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(dns)),
                                static_cast<std::size_t>(ASN1_STRING_length(dns))));
            } else if (name->type == GEN_IPADD) {
                const ASN1_OCTET_STRING* ip = name->d.iPAddress;
                const unsigned char* b = ASN1_STRING_get0_data(ip);
                if (ASN1_STRING_length(ip) == 4)
                    add(printed("%d.%d.%d.%d", b[0], b[1], b[2], b[3]));
            }
        }
        GENERAL_NAMES_free(alternatives);
    }
    // The common name counts only when the alternatives gave no name to show.
    if (names.empty()) {
        char common[256] = {};
        if (X509_NAME_get_text_by_NID(X509_get_subject_name(certificate), NID_commonName, common,
                                      sizeof common) > 0)
            add(common);
    }
    return names;
}

bool untrustedAuthority(int error) {
    switch (error) {
        case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
        case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
        case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
            return true;
        default:
            return false;
    }
}

// OpenSSL calls this while it checks the chain, with its own verdict in preverified. Returning 1
// lets the check go on, 0 ends the handshake when the peer is being verified. Without a setup
// OpenSSL's verdict stands.
int onVerify(int preverified, X509_STORE_CTX* store) {
    auto* ssl =
        static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
    TlsSetup* setup = setupOf(ssl);
    if (!setup) return preverified;
    TlsObservation& seen = setup->observation;
    const int depth = X509_STORE_CTX_get_error_depth(store);
    X509* certificate = X509_STORE_CTX_get_current_cert(store);
    // Depth 0 is the server's own certificate. Its names are noted before the verdict is looked
    // at, because a host name mismatch is reported even when the chain itself passes.
    if (depth == 0 && certificate) seen.serverNames = namesOf(certificate);
    if (preverified) return 1;
    const int error = X509_STORE_CTX_get_error(store);
    // Certificate failures that the user may choose to accept: an authority we do not trust, and
    // a certificate outside its dates. The name check is switched off separately.
    if (setup->relaxed && (untrustedAuthority(error) || error == X509_V_ERR_CERT_HAS_EXPIRED ||
                           error == X509_V_ERR_CERT_NOT_YET_VALID)) {
        // Returning 1 alone would leave the error in the store, and SSL_get_verify_result would
        // still report it after the handshake.
        X509_STORE_CTX_set_error(store, X509_V_OK);
        return 1;
    }
    // Only the first refusal is kept, so the error, depth, dates and issuer all describe the same
    // certificate.
    if (seen.verifyError == 0 && certificate) {
        seen.verifyError = error;
        seen.verifyDepth = depth;
        seen.notBefore = dateOf(X509_get0_notBefore(certificate));
        seen.notAfter = dateOf(X509_get0_notAfter(certificate));
        seen.issuer = nameText(X509_get_issuer_name(certificate));
    }
    return 0;
}

void onMessage(int writing, int, int contentType, const void* data, std::size_t length, SSL* ssl,
               void*) {
    TlsSetup* setup = setupOf(ssl);
    // Only messages from the server matter; a nonzero writing marks our own.
    if (!setup || writing) return;
    const auto* bytes = static_cast<const unsigned char*>(data);
    TlsObservation& seen = setup->observation;
    // A handshake message starts with one type byte and three length bytes, so the hello's version
    // is in bytes 4 and 5: 03 01 gives 0x0301, TLS 1.0. A TLS 1.3 server writes 0x0303 here, which
    // is enough to tell older servers apart.
    if (contentType == SSL3_RT_HANDSHAKE && length >= 6 && bytes[0] == SSL3_MT_SERVER_HELLO) {
        seen.serverHelloVersion = (bytes[4] << 8) | bytes[5];
    } else if (contentType == SSL3_RT_HANDSHAKE && length >= 1 &&
               bytes[0] == SSL3_MT_CERTIFICATE_REQUEST) {
        seen.certificateRequested = true;
    } else if (contentType == SSL3_RT_ALERT && length >= 2) {
        // Byte 0 is the alert's level, byte 1 its description; a later alert replaces an earlier
        // one.
        seen.alertReceived = bytes[1];
    }
}

void onInfo(const SSL* ssl, int where, int) {
    // The version is read only once the handshake is done, when it has been settled.
    if ((where & SSL_CB_HANDSHAKE_DONE) == 0) return;
    if (TlsSetup* setup = setupOf(ssl))
        setup->observation.version = tlsVersionText(SSL_get_version(ssl));
}

// These alerts complain about a certificate or about access, so they point to the client
// certificate only if one was in use; the caller checks that.
bool clientCertificateAlert(int alert) {
    switch (alert) {
        case SSL3_AD_BAD_CERTIFICATE:
        case SSL3_AD_UNSUPPORTED_CERTIFICATE:
        case SSL3_AD_CERTIFICATE_REVOKED:
        case SSL3_AD_CERTIFICATE_EXPIRED:
        case SSL3_AD_CERTIFICATE_UNKNOWN:
        case TLS1_AD_UNKNOWN_CA:
        case TLS1_AD_ACCESS_DENIED:
        case TLS13_AD_CERTIFICATE_REQUIRED:
            return true;
        default:
            return false;
    }
}

std::string oldVersionName(int version) {
    switch (version) {
        case 0x0300:
            return "SSL 3.0";
        case 0x0301:
            return "TLS 1.0";
        case 0x0302:
            return "TLS 1.1";
        default:
            return printed("a TLS version older than 1.2 (%04x)", version);
    }
}

}  // namespace

// Matches curl's SSL context callback, with the TlsSetup as its user pointer; a result other than
// CURLE_OK stops the connection.
CURLcode setUpTlsContext(CURL*, void* sslContext, void* data) {
    auto* context = static_cast<SSL_CTX*>(sslContext);
    auto* setup = static_cast<TlsSetup*>(data);
    if (!setup) return CURLE_OK;
    if (SSL_CTX_set_ex_data(context, setupIndex(), setup) != 1) return CURLE_OUT_OF_MEMORY;
    // The private authorities join the store curl filled from the system's; neither replaces
    // the other.
    if (setup->authorities) {
        X509_STORE* store = SSL_CTX_get_cert_store(context);
        for (X509* authority : setup->authorities->certificates()) {
            // The store takes its own reference, so the certificates stay with authorities. An
            // error left in OpenSSL's queue could make a later SSL call look failed, hence the
            // clearing.
            if (X509_STORE_add_cert(store, authority) != 1) {
                // Already there (the same authority in the system's store) is no failure.
                ERR_clear_error();
            }
        }
    }
    // The mode curl chose is read back and passed in again, so that only the callback changes.
    SSL_CTX_set_verify(context, SSL_CTX_get_verify_mode(context), &onVerify);
    SSL_CTX_set_msg_callback(context, &onMessage);
    SSL_CTX_set_info_callback(context, &onInfo);
    return CURLE_OK;
}

// "TLSv1.3" becomes "TLS 1.3" and "SSLv3" becomes "SSL 3"; other names pass unchanged.
std::string tlsVersionText(const std::string& name) {
    if (name.starts_with("TLSv")) return "TLS " + name.substr(4);
    if (name.starts_with("SSLv")) return "SSL " + name.substr(4);
    return name;
}

// The tests run in order and the first match gives the sentence, so a refused certificate is named
// ahead of an alert that came with it. An empty result means the observation explains nothing.
std::string tlsFailureWords(const TlsObservation& seen, CURLcode code, bool clientCertificate) {
    // Zero means no server hello was seen. A hello with 0x0302 gives "The server only speaks TLS
    // 1.1."
    if (seen.serverHelloVersion != 0 && seen.serverHelloVersion < 0x0303)
        return "The server only speaks " + oldVersionName(seen.serverHelloVersion) + ".";
    if (seen.verifyError != 0) {
        // Above depth 0 the fault lies with an issuing certificate, so the date messages name its
        // issuer as well.
        const bool own = seen.verifyDepth == 0;
        switch (seen.verifyError) {
            case X509_V_ERR_CERT_HAS_EXPIRED:
                return own ? "The server's certificate expired on " + seen.notAfter + "."
                           : "A certificate in the server's chain expired on " + seen.notAfter +
                                 " (issuer: " + seen.issuer + ").";
            case X509_V_ERR_CERT_NOT_YET_VALID:
                return own ? "The server's certificate is valid only from " + seen.notBefore + "."
                           : "A certificate in the server's chain is valid only from " +
                                 seen.notBefore + " (issuer: " + seen.issuer + ").";
            default:
                if (untrustedAuthority(seen.verifyError))
                    return "The certificate is signed by an authority this computer does not "
                           "trust (issuer: " +
                           seen.issuer + ").";
                return std::string("The server's certificate was refused: ") +
                       X509_verify_cert_error_string(seen.verifyError) + ".";
        }
    }
    // No chain error was recorded at this point, so curl's verification failure is put down to the
    // host name.
    if (code == CURLE_PEER_FAILED_VERIFICATION && !seen.serverNames.empty())
        return "The certificate is for " + seen.serverNames + ", not for this host.";
    if (seen.certificateRequested && !clientCertificate)
        return "The server asks for a client certificate.";
    if (clientCertificate && clientCertificateAlert(seen.alertReceived))
        return std::string("The server did not accept the client certificate (") +
               SSL_alert_desc_string_long(seen.alertReceived) + ").";
    // With a client certificate this alert was answered just above, so only a call without one
    // gets here.
    if (seen.alertReceived == TLS13_AD_CERTIFICATE_REQUIRED)
        return "The server asks for a client certificate.";
    // With TLS 1.3 the server judges the certificate after the handshake; when it hangs up then,
    // its alert may never be read.
    if (clientCertificate && seen.certificateRequested && seen.alertReceived < 0)
        return "The connection ended after the client certificate was sent: the server may not "
               "accept it.";
    return {};
}

}  // namespace qpt::service
