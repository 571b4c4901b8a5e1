#include "service/HttpTransport.h"

#include <openssl/crypto.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <system_error>

#include "core/Cancel.h"
#include "core/Error.h"
#include "core/FileError.h"
#include "core/Text.h"
#include "service/NetworkChoices.h"

namespace qpt::service {

namespace {

void wipeText(std::string& s) {
    if (!s.empty()) OPENSSL_cleanse(s.data(), s.size());
    s.clear();
}

struct UrlDeleter {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

struct CurlText {
    char* text = nullptr;
    ~CurlText() { curl_free(text); }
};

std::string urlPart(CURLU* url, CURLUPart part, unsigned flags = 0) {
    CurlText value;
    if (curl_url_get(url, part, &value.text, flags) != CURLUE_OK || !value.text) return {};
    return value.text;
}

void initialiseCurl() {
    static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    if (!ready) raise("Operation aborted");
}

// The TLS setup of a handle that is not one of ours: relaxed, with nothing to observe for.
CURLcode relaxForeignContext(CURL* handle, void* context, void*) {
    static thread_local TlsSetup relaxed;
    relaxed = TlsSetup{};
    relaxed.relaxed = true;
    return setUpTlsContext(handle, context, &relaxed);
}

}  // namespace

void Credentials::wipe() {
    wipeText(user);
    wipeText(password);
}

HttpTransport::HttpTransport() = default;

HttpTransport::~HttpTransport() = default;

void HttpTransport::setUrl(const std::string& text) {
    if (text.empty()) {
        scheme_.clear();
        host_.clear();
        port_ = 0;
        path_.clear();
        requestUrl_.clear();
        hasUrl_ = false;
    } else {
        const auto invalid = [&text] {
            raise("Invalid url '%s' - only supports 'http' and 'https' schemes",
                  withoutUserInfo(text));
        };
        if (text.find('\0') != std::string::npos) invalid();
        std::unique_ptr<CURLU, UrlDeleter> parsed(curl_url());
        if (!parsed) invalid();
        if (curl_url_set(parsed.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) invalid();
        const std::string scheme = urlPart(parsed.get(), CURLUPART_SCHEME);
        if (!equalsIgnoringCase(scheme, "http") && !equalsIgnoringCase(scheme, "https")) invalid();
        const std::string port = urlPart(parsed.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
        // A user name or password written into the URL is not handed to the server.
        curl_url_set(parsed.get(), CURLUPART_USER, nullptr, 0);
        curl_url_set(parsed.get(), CURLUPART_PASSWORD, nullptr, 0);
        curl_url_set(parsed.get(), CURLUPART_OPTIONS, nullptr, 0);
        curl_url_set(parsed.get(), CURLUPART_FRAGMENT, nullptr, 0);
        const std::string request = urlPart(parsed.get(), CURLUPART_URL);
        if (request.empty() || port.empty()) invalid();

        scheme_ = scheme;
        scheme_ = toLowerAscii(scheme_);
        host_ = urlPart(parsed.get(), CURLUPART_HOST);
        port_ = std::stoi(port);
        path_ = urlPart(parsed.get(), CURLUPART_PATH);
        requestUrl_ = request;
        hasUrl_ = true;
        everHadUrl_ = true;
    }
    url_ = text;
    shownUrl_ = withoutUserInfo(text);
    close();
}

void HttpTransport::prepare(const std::string& soapAction) {
    soapAction_ = soapAction;
    if (!hasUrl_) failNoUrl();
}

void HttpTransport::failNoUrl() const {
    if (!everHadUrl_) {
        raise(
            "No WSDL or URL property was set in the service client component. You must set the "
            "WSDL or URL property before invoking the Web Service");
    }
    // Once a URL has been set, an empty one is taken for a WSDL file with an empty name.
    const std::string reason = cannotOpenMessage("", ENOENT);
    raise("Unable to load WSDL File/Location: %s.  Error [%s]", "", reason);
}

std::string HttpTransport::statusMessage(long status, const std::string& reason) const {
    return fmt("%s (%d) - '%s'", reason, status, shownUrl_);
}

void HttpTransport::failStatus(long status, const std::string& reason) const {
    throw Error(statusMessage(status, reason));
}

void HttpTransport::failCurl(CURLcode code) {
    std::string text =
        errorBuffer_[0] != '\0' ? std::string(errorBuffer_) : std::string(curl_easy_strerror(code));
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
    // The plain words go before curl's own text, in the same first part of the message.
    failureCause_ = tlsFailureWords(tls_.observation, code, identity_.has_value());
    if (!failureCause_.empty()) text = failureCause_ + " " + text;
    failTransfer(text);
}

void HttpTransport::failTransfer(const std::string& text) const {
    const std::string action = soapAction_.empty() ? std::string("\"\"") : soapAction_;
    raise("%s - URL:%s - SOAPAction:%s", text, shownUrl_, action);
}

void HttpTransport::close() {
    handle_.reset();
    identity_.reset();
    if (socksLogin_) socksLogin_->wipe();
    socksLogin_.reset();
    tls_ = TlsSetup{};
    // The connection lives in the multi handle's cache: it closes with it.
    multi_.reset();
    headers_.reset();
}

void HttpTransport::open() {
    if (handle_) return;
    initialiseCurl();
    errorBuffer_[0] = '\0';
    handle_.reset(curl_easy_init());
    if (!handle_) failCurl(CURLE_FAILED_INIT);
    CURL* h = handle_.get();
    const auto set = [this](CURLcode code) {
        if (code != CURLE_OK) failCurl(code);
    };
    set(curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorBuffer_));
    set(curl_easy_setopt(h, CURLOPT_URL, requestUrl_.c_str()));
    set(curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https"));
    set(curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https"));
    set(curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L));
    set(curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1)));
    set(curl_easy_setopt(h, CURLOPT_USERAGENT, Agent));
    set(curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L));
    // A cancel or a time-out during a name lookup that stalls ends the exchange at once: the
    // resolver's thread is left to finish on its own rather than waited for. A library too old
    // for the option only makes such an end wait for the lookup.
    static_cast<void>(curl_easy_setopt(h, CURLOPT_QUICK_EXIT, 1L));
    set(curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connectTimeout.count())));
    set(curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, lowSpeedLimit));
    set(curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(lowSpeedTime.count())));
    set(curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(totalTimeout.count())));
    set(curl_easy_setopt(h, CURLOPT_UPLOAD_BUFFERSIZE, static_cast<long>(MaxPieceSize)));
    set(curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &HttpTransport::onHeader));
    set(curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer_));
    set(curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &HttpTransport::onWrite));
    set(curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer_));
    set(curl_easy_setopt(h, CURLOPT_READFUNCTION, &HttpTransport::onRead));
    set(curl_easy_setopt(h, CURLOPT_READDATA, &transfer_));
    set(curl_easy_setopt(h, CURLOPT_SEEKFUNCTION, &HttpTransport::onSeek));
    set(curl_easy_setopt(h, CURLOPT_SEEKDATA, &transfer_));
    // The request's head as curl sends it, for the exchange view; verbose only feeds onDebug.
    set(curl_easy_setopt(h, CURLOPT_DEBUGFUNCTION, &HttpTransport::onDebug));
    set(curl_easy_setopt(h, CURLOPT_DEBUGDATA, &transfer_));
    set(curl_easy_setopt(h, CURLOPT_VERBOSE, 1L));
    set(curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &HttpTransport::onProgress));
    set(curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer_));
    set(curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L));
    set(curl_easy_setopt(h, CURLOPT_PRIVATE, this));
    // Always installed: it gathers why a handshake failed, and adds the private authorities.
    set(curl_easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, &setUpTlsContext));
    set(curl_easy_setopt(h, CURLOPT_SSL_CTX_DATA, &tls_));
    if (identity_) {
        // Handed over in memory: the decrypted key never touches a file. The blobs stay with
        // identity_ until the handle is closed.
        curl_blob certificate{identity_->certificatePem.data(), identity_->certificatePem.size(),
                              CURL_BLOB_NOCOPY};
        curl_blob key{identity_->keyPem.data(), identity_->keyPem.size(), CURL_BLOB_NOCOPY};
        set(curl_easy_setopt(h, CURLOPT_SSLCERT_BLOB, &certificate));
        set(curl_easy_setopt(h, CURLOPT_SSLCERTTYPE, "PEM"));
        set(curl_easy_setopt(h, CURLOPT_SSLKEY_BLOB, &key));
        set(curl_easy_setopt(h, CURLOPT_SSLKEYTYPE, "PEM"));
    }
    // Without a proxy of its own the transport leaves curl to read http_proxy, https_proxy,
    // all_proxy and no_proxy from the environment, the system's proxy configuration here.
    if (!proxy.empty()) {
        // A user name written into the proxy URL would win over the one given with its password.
        proxyAddress_ = withoutUserInfo(proxy);
        set(curl_easy_setopt(h, CURLOPT_PROXY, proxyAddress_.c_str()));
        set(curl_easy_setopt(h, CURLOPT_NOPROXY, proxyBypass.c_str()));
    }
    const std::optional<Credentials>& proxyUser = socksLogin_ ? socksLogin_ : proxyLogin;
    if (proxyUser) {
        set(curl_easy_setopt(h, CURLOPT_PROXYUSERNAME, proxyUser->user.c_str()));
        set(curl_easy_setopt(h, CURLOPT_PROXYPASSWORD, proxyUser->password.c_str()));
        set(curl_easy_setopt(h, CURLOPT_PROXYAUTH, CURLAUTH_ANY));
    }
    if (serverLogin) {
        set(curl_easy_setopt(h, CURLOPT_USERNAME, serverLogin->user.c_str()));
        set(curl_easy_setopt(h, CURLOPT_PASSWORD, serverLogin->password.c_str()));
        set(curl_easy_setopt(h, CURLOPT_HTTPAUTH, CURLAUTH_ANY));
    }
}

void HttpTransport::prepareNetwork() {
    if (clientCertificate && !identity_) {
        if (!passphrases) passphrases = std::make_shared<PassphraseKeeper>();
        identity_ = loadClientIdentity(*clientCertificate, *passphrases, OnPassphraseNeeded);
    }
    if (trustedAuthorities.empty())
        tls_.authorities.reset();
    else if (!tls_.authorities || tls_.authorities->file() != trustedAuthorities)
        tls_.authorities = TrustedAuthorities::load(trustedAuthorities);
    if (!proxy.empty()) {
        checkProxyUrl(proxy);
        // A SOCKS5 proxy that wants a login sends no challenge: its user name comes with its URL
        // and its password is asked for before the call.
        if (!socksLogin_ && !proxyLogin && startsWithIgnoringCase(proxy, "socks5h://") &&
            !proxyInUse().empty()) {
            const std::string user = proxyUserName(proxy);
            if (!user.empty()) {
                if (!OnCredentialsNeeded) raise("Operation aborted");
                std::optional<Credentials> given = OnCredentialsNeeded(
                    {true, shownUrl_, "SOCKS5 proxy " + withoutUserInfo(proxy) + " for " + user});
                if (!given) raise("Operation aborted");
                if (given->user.empty()) given->user = user;
                socksLogin_ = std::move(given);
            }
        }
    }
}

std::string HttpTransport::proxyInUse() const {
    std::optional<ProxyChoice> chosen;
    if (!proxy.empty()) chosen = ProxyChoice{proxy, proxyBypass};
    return service::proxyInUse(requestUrl_, chosen,
                               [](const char* name) { return std::getenv(name); });
}

std::vector<std::string> requestHeaderLines(const std::string& soapAction, bool useUTF8InHeader) {
    return {"SOAPAction: \"" + soapAction + "\"", useUTF8InHeader
                                                      ? "Content-Type: text/xml; charset=\"utf-8\""
                                                      : "Content-Type: text/xml"};
}

void HttpTransport::setRequestOptions(const std::string& body) {
    CURL* h = handle_.get();
    const auto set = [this](CURLcode code) {
        if (code != CURLE_OK) failCurl(code);
    };
    std::vector<std::string> lines = requestHeaderLines(soapAction_, useUTF8InHeader);
    // Empty "Accept:" and "Expect:" keep curl from adding header lines of its own.
    lines.emplace_back("Accept:");
    lines.emplace_back("Expect:");
    std::unique_ptr<curl_slist, SlistDeleter> list;
    for (const std::string& line : lines) {
        curl_slist* grown = curl_slist_append(list.get(), line.c_str());
        if (!grown) failCurl(CURLE_OUT_OF_MEMORY);
        // grown is the head of the same nodes with the line appended: ownership moves over to
        // it, and nothing may be freed on the way.
        list.release();  // NOLINT(bugprone-unused-return-value): grown owns these nodes now
        list.reset(grown);
    }
    set(curl_easy_setopt(h, CURLOPT_HTTPHEADER, list.get()));
    headers_ = std::move(list);

    set(curl_easy_setopt(h, CURLOPT_POST, 1L));
    if (body.size() <= MaxPieceSize) {
        set(curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size())));
        set(curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data()));
    } else {
        // Without post fields curl takes the body from the read callback, piece by piece,
        // with the announced length as Content-Length.
        set(curl_easy_setopt(h, CURLOPT_POSTFIELDS, static_cast<const char*>(nullptr)));
        set(curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size())));
    }
}

void HttpTransport::relaxCertificateChecks(CURL* request) {
    // Whether the options take is not examined: if they do not, the full checks stay on.
    curl_easy_setopt(request, CURLOPT_SSL_VERIFYHOST, 0L);
    char* owner = nullptr;
    curl_easy_getinfo(request, CURLINFO_PRIVATE, &owner);
    if (owner) {
        reinterpret_cast<HttpTransport*>(owner)->tls_.relaxed = true;
    } else {
        curl_easy_setopt(request, CURLOPT_SSL_CTX_FUNCTION, &relaxForeignContext);
    }
}

void HttpTransport::askCredentials(bool proxyAsks, const std::string& challenge) {
    if (!OnCredentialsNeeded) raise("Operation aborted");
    std::optional<Credentials> given = OnCredentialsNeeded({proxyAsks, shownUrl_, challenge});
    if (!given) raise("Operation aborted");
    CURL* h = handle_.get();
    // Offer only the methods the challenge named, so that curl answers it at once.
    long offered = 0;
    curl_easy_getinfo(h, proxyAsks ? CURLINFO_PROXYAUTH_AVAIL : CURLINFO_HTTPAUTH_AVAIL, &offered);
    const unsigned long methods = (static_cast<unsigned long>(offered) & CURLAUTH_ANY) != 0
                                      ? static_cast<unsigned long>(offered) & CURLAUTH_ANY
                                      : CURLAUTH_ANY;
    CURLcode code;
    if (proxyAsks) {
        code = curl_easy_setopt(h, CURLOPT_PROXYUSERNAME, given->user.c_str());
        if (code == CURLE_OK)
            code = curl_easy_setopt(h, CURLOPT_PROXYPASSWORD, given->password.c_str());
        if (code == CURLE_OK) code = curl_easy_setopt(h, CURLOPT_PROXYAUTH, methods);
    } else {
        code = curl_easy_setopt(h, CURLOPT_USERNAME, given->user.c_str());
        if (code == CURLE_OK) code = curl_easy_setopt(h, CURLOPT_PASSWORD, given->password.c_str());
        if (code == CURLE_OK) code = curl_easy_setopt(h, CURLOPT_HTTPAUTH, methods);
    }
    given->wipe();
    if (code != CURLE_OK) failCurl(code);
}

void HttpTransport::exchange(const std::string& body, std::string& answer) {
    // Nothing of an earlier exchange may pass for this one's heads.
    transfer_.requestHead.clear();
    transfer_.block.clear();
    if (!hasUrl_) failNoUrl();
    const std::size_t start = answer.size();
    transfer_.status = 0;
    contentType_.clear();
    mimeBoundary_.clear();
    bool credentialsGiven = false;
    failureCause_.clear();
    try {
        try {
            prepareNetwork();
        } catch (const CancelledError&) {
            throw;
        } catch (const Error& e) {
            if (e.message() == "Operation aborted") throw;
            // A certificate, key, authority or proxy that cannot be used: nothing was sent.
            failureCause_ = e.message();
            failTransfer(e.message());
        }
        open();
        setRequestOptions(body);
        if (soIgnoreInvalidCerts) relaxCertificateChecks(handle_.get());
        if (OnBeforePost) OnBeforePost(*this, handle_.get());

        for (;;) {
            answer.resize(start);
            transfer_ = Transfer{};
            transfer_.owner = this;
            transfer_.answer = &answer;
            transfer_.body = &body;
            transfer_.answerStart = start;
            pieces_.clear();
            if (body.size() <= MaxPieceSize) pieces_.push_back(body.size());
            errorBuffer_[0] = '\0';
            // What the last handshake showed is kept for a connection that is used again; its
            // failure notes start afresh.
            std::string agreed = std::move(tls_.observation.version);
            tls_.observation = TlsObservation{};
            tls_.observation.version = std::move(agreed);

            const CURLcode code = perform();
            if (transfer_.failure) std::rethrow_exception(transfer_.failure);
            if (transfer_.cancelled || (cancel && cancel->cancelled())) throw CancelledError();
            if (code != CURLE_OK) {
                if (transfer_.rejected) failStatus(transfer_.status, transfer_.reason);
                if (transfer_.emptyPiece) raise("Invalid HTTP Request: Length is 0");
                if (transfer_.tooLarge)
                    failTransfer(fmt("The answer is larger than %d bytes", maxAnswerSize));
                long tunnelStatus = 0;
                curl_easy_getinfo(handle_.get(), CURLINFO_HTTP_CONNECTCODE, &tunnelStatus);
                if (tunnelStatus == 407 && !transfer_.proxyChallenge.empty() && !proxyLogin) {
                    askCredentials(true, transfer_.proxyChallenge);
                    credentialsGiven = true;
                    continue;
                }
                failCurl(code);
            }
            long status = 0;
            curl_easy_getinfo(handle_.get(), CURLINFO_RESPONSE_CODE, &status);
            if (status == 401 && !transfer_.serverChallenge.empty() && !serverLogin) {
                askCredentials(false, transfer_.serverChallenge);
                credentialsGiven = true;
                continue;
            }
            if (status == 407 && !transfer_.proxyChallenge.empty() && !proxyLogin) {
                askCredentials(true, transfer_.proxyChallenge);
                credentialsGiven = true;
                continue;
            }
            // A 500 answer carries a SOAP fault and is read like a 200 one.
            if (status >= 300 && status != 500) failStatus(status, transfer_.reason);
            break;
        }

        contentType_ = transfer_.contentType;
        mimeBoundary_ = mimeBoundaryOf(contentType_);
        checkAnswerContentType(contentType_);
        // curl keeps its own copy of credentials; closing the handle frees it with the call.
        if (credentialsGiven) close();
    } catch (...) {
        answer.resize(start);
        close();
        throw;
    }
}

CURLcode HttpTransport::perform() {
    if (cancel) cancel->check();
    // The multi interface lets a cancel wake a transfer that waits on the network; the easy
    // one would notice only at its next progress call, up to a second later.
    if (!multi_) multi_.reset(curl_multi_init());
    if (!multi_) return CURLE_OUT_OF_MEMORY;
    CURLM* const multi = multi_.get();
    if (curl_multi_add_handle(multi, handle_.get()) != CURLM_OK) return CURLE_FAILED_INIT;
    CancelToken::Registration wake;
    if (cancel) {
        wake = cancel->onCancel([multi] { curl_multi_wakeup(multi); });
    }
    CURLcode result = CURLE_OK;
    for (;;) {
        int running = 0;
        CURLMcode mc = curl_multi_perform(multi, &running);
        if (mc != CURLM_OK) {
            result = CURLE_RECV_ERROR;
            break;
        }
        if (running == 0) {
            int left = 0;
            while (CURLMsg* msg = curl_multi_info_read(multi, &left))
                if (msg->msg == CURLMSG_DONE) result = msg->data.result;
            break;
        }
        if (cancel && cancel->cancelled()) {
            transfer_.cancelled = true;
            result = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
        mc = curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
        if (mc != CURLM_OK) {
            result = CURLE_RECV_ERROR;
            break;
        }
    }
    wake.reset();
    curl_multi_remove_handle(multi, handle_.get());
    return result;
}

int HttpTransport::onProgress(void* user, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t ulTotal,
                              curl_off_t ulNow) noexcept {
    auto* t = static_cast<Transfer*>(user);
    HttpTransport* self = t->owner;
    if (self->cancel && self->cancel->cancelled()) {
        t->cancelled = true;
        return 1;
    }
    if (self->OnProgress) {
        TransferProgress p;
        curl_off_t pretransfer = 0;
        curl_easy_getinfo(self->handle_.get(), CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
        p.connected = pretransfer > 0 || ulNow > 0 || dlNow > 0;
        p.sent = static_cast<std::size_t>(ulNow);
        p.toSend = static_cast<std::size_t>(ulTotal);
        p.received = static_cast<std::size_t>(dlNow);
        p.toReceive = static_cast<std::size_t>(dlTotal);
        try {
            self->OnProgress(p);
        } catch (...) {
            // Showing the progress never ends the transfer.
        }
    }
    return 0;
}

// The callbacks run inside curl: whatever they raise is kept in the transfer and stops it (a
// length other than the one given, or an abort), and exchange() raises it once curl returned.

std::size_t HttpTransport::onHeader(char* data, std::size_t size, std::size_t count,
                                    void* user) noexcept {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    try {
        t->readLine(std::string_view(data, length));
    } catch (...) {
        t->failure = std::current_exception();
        return 0;
    }
    return length;
}

int HttpTransport::onDebug(CURL*, curl_infotype type, char* data, std::size_t size,
                           void* user) noexcept {
    if (type != CURLINFO_HEADER_OUT) return 0;
    auto* t = static_cast<Transfer*>(user);
    try {
        const std::string_view head(data, size);
        // Each request of the exchange (a proxy's CONNECT, a round of authentication) sends a
        // head of its own; the last one is the request that was answered.
        if (!head.starts_with(" ") && !head.starts_with("\t") &&
            head.find(" HTTP/") < head.find('\n'))
            t->requestHead.clear();
        if (t->requestHead.size() + size <= MaxHeadBlock) t->requestHead += maskedCredentials(head);
    } catch (...) {
        // The view of the head is an extra: it never fails the transfer.
    }
    return 0;
}

std::size_t HttpTransport::onWrite(char* data, std::size_t size, std::size_t count,
                                   void* user) noexcept {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    if (t->status >= 300 && t->status != 500) {
        // The body of a challenge is dropped; any other refused answer is not read further.
        if (t->status == 401 || t->status == 407) return length;
        t->rejected = true;
        return 0;
    }
    const std::size_t limit = t->owner->maxAnswerSize;
    if (limit != 0 && t->answer->size() - t->answerStart + length > limit) {
        t->tooLarge = true;
        return 0;
    }
    try {
        t->answer->append(data, length);
    } catch (...) {
        t->failure = std::current_exception();
        return 0;
    }
    return length;
}

std::size_t HttpTransport::onRead(char* data, std::size_t size, std::size_t count,
                                  void* user) noexcept {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t left = t->body->size() - t->offset;
    const std::size_t piece = std::min({size * count, left, MaxPieceSize});
    if (piece == 0) {
        t->emptyPiece = true;
        return CURL_READFUNC_ABORT;
    }
    std::memcpy(data, t->body->data() + t->offset, piece);
    t->offset += piece;
    try {
        t->owner->pieces_.push_back(piece);
    } catch (...) {
        t->failure = std::current_exception();
        return CURL_READFUNC_ABORT;
    }
    return piece;
}

int HttpTransport::onSeek(void* user, curl_off_t offset, int origin) noexcept {
    auto* t = static_cast<Transfer*>(user);
    if (origin != SEEK_SET || offset < 0 || static_cast<std::size_t>(offset) > t->body->size())
        return CURL_SEEKFUNC_CANTSEEK;
    // curl rewinds when it sends the body again, for example in an authentication round.
    t->offset = static_cast<std::size_t>(offset);
    if (t->offset == 0) t->owner->pieces_.clear();
    return CURL_SEEKFUNC_OK;
}

}  // namespace qpt::service
