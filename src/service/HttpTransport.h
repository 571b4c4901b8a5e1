#pragma once

#include <curl/curl.h>

#include <chrono>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "service/AnswerHead.h"
#include "service/ClientIdentity.h"
#include "service/NetworkChoices.h"
#include "service/TlsSession.h"

namespace qpt {
class CancelToken;
}

namespace qpt::service {

// How far one exchange has come, as curl reports it. Totals are 0 while unknown.
struct TransferProgress {
    bool connected = false;
    std::size_t sent = 0;
    std::size_t toSend = 0;
    std::size_t received = 0;
    std::size_t toReceive = 0;
};

// What the user typed into the credentials dialog. Held only for the one resend.
struct Credentials {
    std::string user;
    std::string password;

    // Overwrites both texts so that they do not linger in freed memory.
    void wipe();
};

// Why credentials are asked for: the server (401) or a proxy (407) sent a challenge.
struct CredentialRequest {
    bool proxy = false;
    std::string url;
    std::string challenge;
};

// The header lines a request carries besides Host, Content-Length and the agent, in the order they
// go out: the SOAPAction, then the Content-Type that useUTF8InHeader selects. Whatever hands a
// call to another tool takes them from here, so that it sends what the transport sends.
std::vector<std::string> requestHeaderLines(const std::string& soapAction, bool useUTF8InHeader);

// The HTTP transport of the service client: one POST per exchange over libcurl.
class HttpTransport {
public:
    static constexpr const char* Agent = "Quarn SOAP 1.2";
    // Larger bodies are streamed in pieces of at most this size.
    static constexpr std::size_t MaxPieceSize = 32768;

    HttpTransport();
    ~HttpTransport();
    HttpTransport(const HttpTransport&) = delete;
    HttpTransport& operator=(const HttpTransport&) = delete;

    // An empty text clears the endpoint; anything else must be an http or https URL, or the
    // earlier endpoint stays. Either way an open connection is closed. User info written into
    // the URL is neither sent nor shown in any message.
    void setUrl(const std::string& text);
    const std::string& url() const { return url_; }
    bool hasUrl() const { return hasUrl_; }
    const std::string& scheme() const { return scheme_; }
    const std::string& host() const { return host_; }
    int port() const { return port_; }
    const std::string& path() const { return path_; }

    // Fixes the SOAPAction value of the coming exchange; fails when no endpoint is set.
    void prepare(const std::string& soapAction);
    const std::string& soapAction() const { return soapAction_; }

    // Posts body to the endpoint and appends the answer body to answer. On failure answer is
    // left as it was and everything is closed, so the next exchange starts afresh.
    void exchange(const std::string& body, std::string& answer);

    // Content-Type of the last answer (empty when it had none) and the MIME boundary taken
    // from it when the answer is multipart/related.
    const std::string& contentType() const { return contentType_; }
    const std::string& mimeBoundary() const { return mimeBoundary_; }

    // Whether a connection (curl handle) is open.
    bool isOpen() const { return static_cast<bool>(handle_); }
    // The sizes of the pieces in which the body of the last request went out.
    const std::vector<std::size_t>& lastPieceSizes() const { return pieces_; }

    // Lets a request accept a certificate from an untrusted authority, one issued for another
    // name and one outside its dates. Every other certificate failure still fails the request.
    static void relaxCertificateChecks(CURL* request);

    // The client certificate and the private authorities of this server (the proxy of the
    // choice goes into proxy and proxyBypass). Read afresh before each exchange: a file that
    // cannot be used ends the exchange before anything is sent.
    std::optional<ClientCertificateChoice> clientCertificate;
    std::string trustedAuthorities;
    // The passphrases given so far; null keeps none from one exchange to the next.
    std::shared_ptr<PassphraseKeeper> passphrases;
    // Asked for the passphrase of an encrypted client key.
    PassphraseAsk OnPassphraseNeeded;
    // Credentials given beforehand (the runner's options): offered to whatever the server or
    // the proxy asks for, Basic, Digest, NTLM or Negotiate. A challenge they do not satisfy ends
    // the exchange with its HTTP status rather than asking.
    std::optional<Credentials> serverLogin;
    std::optional<Credentials> proxyLogin;

    // The TLS version agreed with the server ("TLS 1.3"), empty for plain http or before one.
    const std::string& tlsVersion() const { return tls_.observation.version; }
    // "host:port" of the proxy the exchange goes through (chosen or from the environment),
    // empty when it goes directly.
    std::string proxyInUse() const;
    // The plain words that explained the last failure ("The server asks for a client
    // certificate."); empty when it needed none.
    const std::string& failureCause() const { return failureCause_; }

    bool useUTF8InHeader = false;
    // A user setting: when on, each request is relaxed as relaxCertificateChecks describes.
    bool soIgnoreInvalidCerts = false;

    // Empty proxy: the system's configuration (the proxy environment variables).
    std::string proxy;
    std::string proxyBypass;

    // A server that hangs must not hang the tool: give up on connecting after connectTimeout,
    // and on a transfer slower than lowSpeedLimit bytes per second for lowSpeedTime.
    std::chrono::milliseconds connectTimeout{30000};
    std::chrono::seconds lowSpeedTime{60};
    long lowSpeedLimit = 1;
    // Nor must a server that never stops sending: an answer is refused once it grows beyond
    // maxAnswerSize bytes (showing one of that size would already take tens of gigabytes), and
    // an exchange that is still running after totalTimeout is abandoned. Zero means no limit.
    std::size_t maxAnswerSize = std::size_t{1} << 30;
    std::chrono::milliseconds totalTimeout = std::chrono::minutes{30};

    // An exchange running while this token is cancelled ends at once with CancelledError,
    // closing its connection. Null: exchanges run to their end.
    CancelToken* cancel = nullptr;
    // Told how the transfer goes, from inside the exchange, several times a second.
    std::function<void(const TransferProgress&)> OnProgress;
    // The HTTP status of the last answer received; 0 when none arrived.
    long lastStatus() const { return transfer_.status; }
    // The reason phrase of that answer's status line, as the server sent it.
    const std::string& lastReason() const { return transfer_.reason; }
    // The message of an exchange refused for its HTTP status: "%s (%d) - '%s'" with the reason
    // phrase, the status and the URL.
    std::string statusMessage(long status, const std::string& reason) const;
    // The head of the last request as it went out (request line and header lines) and the head
    // of the last answer received (status line and header lines), each with its CR LF line ends
    // and credentials masked; empty when none went out or came back.
    const std::string& lastRequestHead() const { return transfer_.requestHead; }
    const std::string& lastAnswerHead() const { return transfer_.block; }
    // The endpoint as it is requested: without the user info, options and fragment of the text.
    const std::string& requestUrl() const { return requestUrl_; }

    // Raised for each request after its headers are set and before its body is sent.
    std::function<void(HttpTransport&, CURL*)> OnBeforePost;
    // Asked when the server or a proxy wants credentials; nullopt means the user cancelled.
    std::function<std::optional<Credentials>(const CredentialRequest&)> OnCredentialsNeeded;

private:
    struct CurlDeleter {
        void operator()(CURL* h) const { curl_easy_cleanup(h); }
    };
    struct MultiDeleter {
        void operator()(CURLM* m) const { curl_multi_cleanup(m); }
    };
    struct SlistDeleter {
        void operator()(curl_slist* l) const { curl_slist_free_all(l); }
    };

    // The state of one transfer, filled by curl's callbacks.
    struct Transfer : AnswerHead {
        HttpTransport* owner = nullptr;
        std::string* answer = nullptr;
        const std::string* body = nullptr;
        std::size_t offset = 0;
        bool rejected = false;
        bool emptyPiece = false;
        std::size_t answerStart = 0;  // what the answer string held before this exchange
        bool tooLarge = false;
        bool cancelled = false;
        // The head of the request as sent, credentials masked.
        std::string requestHead;
        // What a callback raised: it may not unwind through curl, so it stops the transfer and
        // is raised again once curl has returned.
        std::exception_ptr failure;
    };

    static std::size_t onHeader(char* data, std::size_t size, std::size_t count,
                                void* user) noexcept;
    static std::size_t onWrite(char* data, std::size_t size, std::size_t count,
                               void* user) noexcept;
    static std::size_t onRead(char* data, std::size_t size, std::size_t count, void* user) noexcept;
    static int onSeek(void* user, curl_off_t offset, int origin) noexcept;
    static int onDebug(CURL* handle, curl_infotype type, char* data, std::size_t size,
                       void* user) noexcept;
    static int onProgress(void* user, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t ulTotal,
                          curl_off_t ulNow) noexcept;

    // Runs the transfer of the open handle; a cancel wakes it at once.
    CURLcode perform();

    void open();
    void close();
    void setRequestOptions(const std::string& body);
    [[noreturn]] void failNoUrl() const;
    [[noreturn]] void failStatus(long status, const std::string& reason) const;
    [[noreturn]] void failCurl(CURLcode code);
    [[noreturn]] void failTransfer(const std::string& text) const;
    void askCredentials(bool proxyAsks, const std::string& challenge);
    // Reads the client certificate and the authorities, and asks a SOCKS proxy's password.
    void prepareNetwork();

    std::string url_;
    std::string shownUrl_;  // url_ without user info, for messages
    std::string requestUrl_;
    std::string scheme_;
    std::string host_;
    int port_ = 0;
    std::string path_;
    bool hasUrl_ = false;
    bool everHadUrl_ = false;

    std::string soapAction_;
    std::string contentType_;
    std::string mimeBoundary_;
    std::vector<std::size_t> pieces_;

    std::unique_ptr<CURL, CurlDeleter> handle_;
    // Runs the transfers of handle_ and keeps its connection between exchanges.
    std::unique_ptr<CURLM, MultiDeleter> multi_;
    std::unique_ptr<curl_slist, SlistDeleter> headers_;
    Transfer transfer_;
    char errorBuffer_[CURL_ERROR_SIZE] = {};
    // The context callback's data: lives as long as the handle.
    TlsSetup tls_;
    std::optional<ClientIdentity> identity_;
    std::optional<Credentials> socksLogin_;
    std::string proxyAddress_;
    std::string failureCause_;
};

}  // namespace qpt::service
