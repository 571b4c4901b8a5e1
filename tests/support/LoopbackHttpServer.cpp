/*
 * Plays a scripted HTTP or HTTPS server inside the test process. An acceptor thread hands each
 * accepted socket to a worker thread, which reads a request, records it, takes the next scripted
 * response or the fallback, and goes on with the same connection until something ends it. One
 * mutex guards the script, the recorded requests and the connection count, which the test's thread
 * and the workers share. Threads notice a stop or the end of the lifetime by waiting in short
 * slices. Shutdown joins the acceptor first, then the workers, and only then are the listener and
 * the TLS context released.
 */
#include "support/LoopbackHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>

#include "core/Text.h"

namespace qpt::test {

namespace {

// The longest wait for input before a thread checks stopping() again. It must stay under one
// second, because serve() puts it wholly into the microseconds field of a timeval.
constexpr auto kPollSlice = std::chrono::milliseconds(100);

struct TemporaryCertificate {
    TestCertificate files;
    std::filesystem::path directory;

    // Runs the openssl tool through the shell with its output dropped, so the exit status alone
    // tells of a failure. The key is left unencrypted so that the server can load it without a
    // passphrase. The extension is put in single quotes and must not contain one.
    explicit TemporaryCertificate(const std::string& extension) {
        std::string pattern = (std::filesystem::temp_directory_path() / "qpt-tls-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary directory");
        directory = pattern;
        files.keyPath = (directory / "key.pem").string();
        files.certificatePath = (directory / "cert.pem").string();
        std::string command =
            "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=localhost -keyout '" +
            files.keyPath + "' -out '" + files.certificatePath + "'";
        if (!extension.empty()) command += " -addext '" + extension + "'";
        command += " >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0)
            throw std::runtime_error("openssl could not make a test certificate");
    }
    ~TemporaryCertificate() {
        // The overload with an error code keeps a failed removal from throwing out of the
        // destructor.
        std::error_code ignored;
        std::filesystem::remove_all(directory, ignored);
    }
};

}  // namespace

// One accepted socket, plain or wrapped in TLS. Reads wake up every poll slice so that the
// serving thread can notice a stop.
struct LoopbackHttpServer::Connection {
    int socket = -1;
    SSL* tls = nullptr;

    ~Connection() {
        if (tls) {
            // OpenSSL does not allow a shutdown before the handshake is complete. The socket is
            // closed last, since the shutdown still writes to it, and SSL_free leaves a descriptor
            // given by SSL_set_fd open.
            if (SSL_is_init_finished(tls)) SSL_shutdown(tls);
            SSL_free(tls);
        }
        if (socket >= 0) ::close(socket);
    }

    // Data: bytes were appended. End: the peer closed or the read failed. Idle: nothing came
    // within the slice, so the caller should check stopping() and may read again.
    enum class Read { Data, End, Idle };

    Read readSome(std::string& into) {
        char buffer[65536];
        if (tls) {
            const int n = SSL_read(tls, buffer, sizeof buffer);
            if (n > 0) {
                into.append(buffer, static_cast<std::size_t>(n));
                return Read::Data;
            }
            // SSL_get_error also looks at the thread's error queue, so the queue is emptied
            // afterwards; a leftover entry would make a later call look failed. A receive timeout
            // shows up as SSL_ERROR_WANT_READ.
            const int error = SSL_get_error(tls, n);
            ERR_clear_error();
            return error == SSL_ERROR_WANT_READ ? Read::Idle : Read::End;
        }
        const ssize_t n = ::recv(socket, buffer, sizeof buffer, 0);
        if (n > 0) {
            into.append(buffer, static_cast<std::size_t>(n));
            return Read::Data;
        }
        // The receive timeout is reported as EAGAIN or EWOULDBLOCK. A result of 0 is an orderly
        // close and falls through to End.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return Read::Idle;
        return Read::End;
    }

    // With `more`, further data follows at once, so a plain socket may hold this back to send
    // it together with what comes next.
    bool writeAll(std::string_view data, bool more = false) {
        while (!data.empty()) {
            if (tls) {
                const int n = SSL_write(tls, data.data(), static_cast<int>(data.size()));
                if (n <= 0) {
                    ERR_clear_error();
                    return false;
                }
                data.remove_prefix(static_cast<std::size_t>(n));
            } else {
                const ssize_t n =
                    ::send(socket, data.data(), data.size(), MSG_NOSIGNAL | (more ? MSG_MORE : 0));
                // A plain send may take just part of the data, and the loop then sends the rest.
                // Running into the send timeout with nothing sent counts as a failure.
                if (n <= 0) return false;
                data.remove_prefix(static_cast<std::size_t>(n));
            }
        }
        return true;
    }
};

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
    for (const std::string& line : headerLines) {
        const std::size_t colon = line.find(':');
        if (colon != std::string::npos && equalsIgnoringCase(trimmed(line.substr(0, colon)), name))
            return std::string(trimmed(std::string_view(line).substr(colon + 1)));
    }
    return std::nullopt;
}

ScriptedResponse ScriptedResponse::answer(std::string statusLine, std::vector<std::string> headers,
                                          std::string body) {
    ScriptedResponse r;
    r.statusLine = std::move(statusLine);
    // This replaces the default headers, so an empty list also drops the text/xml content type.
    r.headers = std::move(headers);
    r.body = std::move(body);
    return r;
}

ScriptedResponse ScriptedResponse::closeWithoutAnswer() {
    ScriptedResponse r;
    r.kind = Kind::Close;
    return r;
}

ScriptedResponse ScriptedResponse::hang(std::chrono::milliseconds duration) {
    ScriptedResponse r;
    r.kind = Kind::Hang;
    r.delay = duration;
    return r;
}

const TestCertificate& TestCertificate::get(const std::string& extension) {
    static std::mutex guard;
    static std::map<std::string, std::unique_ptr<TemporaryCertificate>> made;
    std::lock_guard lock(guard);
    // The lock is held while a certificate is made, so a second caller for the same extension
    // waits for it instead of making another. If making it throws, the entry stays null and the
    // next call tries again. The returned reference stays good as the map grows.
    auto& entry = made[extension];
    if (!entry) entry = std::make_unique<TemporaryCertificate>(extension);
    return entry->files;
}

LoopbackHttpServer::LoopbackHttpServer() : LoopbackHttpServer(Options{}) {}

LoopbackHttpServer::LoopbackHttpServer(Options options) : options_(options) {
    // A client that hangs up while TLS writes must not end the test process.
    std::signal(SIGPIPE, SIG_IGN);
    // The lifetime starts here, so the time spent making a certificate counts against it.
    deadline_ = std::chrono::steady_clock::now() + options_.lifetime;

    if (options_.tls) {
        TestCertificate certificate;
        if (options_.certificatePath.empty()) {
            certificate = TestCertificate::get(options_.certificateExtension);
        } else {
            certificate = {options_.certificatePath, options_.keyPath};
        }
        tlsContext_ = SSL_CTX_new(TLS_server_method());
        if (!tlsContext_ ||
            SSL_CTX_use_certificate_chain_file(tlsContext_, certificate.certificatePath.c_str()) !=
                1 ||
            SSL_CTX_use_PrivateKey_file(tlsContext_, certificate.keyPath.c_str(),
                                        SSL_FILETYPE_PEM) != 1) {
            // The destructor does not run when a constructor throws, so the context is freed here.
            // SSL_CTX_free accepts null, which covers a failed SSL_CTX_new.
            SSL_CTX_free(tlsContext_);
            throw std::runtime_error("cannot set up the TLS test server");
        }
        if (!options_.clientAuthorities.empty()) {
            if (SSL_CTX_load_verify_locations(tlsContext_, options_.clientAuthorities.c_str(),
                                              nullptr) != 1) {
                SSL_CTX_free(tlsContext_);
                throw std::runtime_error("cannot read the client authorities");
            }
            // The authorities are loaded twice for different ends: those above verify the client's
            // certificate, while this list of names is sent to the client to help it choose one.
            // The context takes over the list.
            SSL_CTX_set_client_CA_list(tlsContext_,
                                       SSL_load_client_CA_file(options_.clientAuthorities.c_str()));
            // Without the second flag, a client that sends no certificate at all would be let in.
            SSL_CTX_set_verify(tlsContext_, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT,
                               nullptr);
        }
        if (options_.onlyTlsVersion != 0) {
            // An old version needs the old ciphers and signatures that are off by default.
            SSL_CTX_set_security_level(tlsContext_, 0);
            SSL_CTX_set_cipher_list(tlsContext_, "DEFAULT:@SECLEVEL=0");
            SSL_CTX_set_min_proto_version(tlsContext_, options_.onlyTlsVersion);
            SSL_CTX_set_max_proto_version(tlsContext_, options_.onlyTlsVersion);
        }
    }

    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0) throw std::runtime_error("cannot open a socket");
    const int yes = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 16) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(listener_);
        SSL_CTX_free(tlsContext_);
        throw std::runtime_error("cannot listen on the loopback interface");
    }
    port_ = ntohs(address.sin_port);
    // Started last, because the new thread uses the listener, deadline and TLS context at once.
    // The socket is already listening, so a client may connect as soon as the constructor returns.
    acceptor_ = std::thread([this] { acceptLoop(); });
}

LoopbackHttpServer::~LoopbackHttpServer() {
    stop();
    ::close(listener_);
    SSL_CTX_free(tlsContext_);
}

std::string LoopbackHttpServer::url(std::string_view path) const {
    // The host is an address, while the made-up certificate names localhost; a client that checks
    // the name needs an extension that covers 127.0.0.1.
    return std::string(options_.tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) +
           std::string(path);
}

void LoopbackHttpServer::enqueue(ScriptedResponse response) {
    std::lock_guard lock(mutex_);
    script_.push_back(std::move(response));
}

std::vector<RecordedRequest> LoopbackHttpServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::size_t LoopbackHttpServer::connectionCount() const {
    std::lock_guard lock(mutex_);
    return connections_;
}

void LoopbackHttpServer::stop() {
    {
        // Setting the flag under the mutex keeps pause() from missing the wake-up between testing
        // the flag and going to sleep. The lock is released before the joins, as the workers need
        // it to finish.
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    if (acceptor_.joinable()) acceptor_.join();
    // The acceptor has ended, so the list of workers no longer grows.
    for (std::thread& worker : workers_) {
        if (worker.joinable()) worker.join();
    }
}

bool LoopbackHttpServer::stopping() const {
    return stop_ || std::chrono::steady_clock::now() >= deadline_;
}

void LoopbackHttpServer::pause(std::chrono::milliseconds duration) {
    std::unique_lock lock(mutex_);
    // The wait is cut at the deadline: a hang of 90 seconds on a new server with a lifetime of 60
    // ends after about 60.
    wake_.wait_until(lock, std::min(std::chrono::steady_clock::now() + duration, deadline_),
                     [this] { return stop_.load(); });
}

// The connections share one script, so with several open at once the order in which workers finish
// reading their requests decides who gets which response.
std::optional<ScriptedResponse> LoopbackHttpServer::nextScripted() {
    std::lock_guard lock(mutex_);
    if (script_.empty()) return std::nullopt;
    ScriptedResponse next = std::move(script_.front());
    script_.pop_front();
    return next;
}

void LoopbackHttpServer::acceptLoop() {
    while (!stopping()) {
        pollfd waiting{listener_, POLLIN, 0};
        // Waiting in poll rather than in accept lets the loop come back to stopping() even if no
        // client ever connects.
        if (::poll(&waiting, 1, static_cast<int>(kPollSlice.count())) <= 0) continue;
        const int socket = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (socket < 0) continue;
        std::lock_guard lock(mutex_);
        ++connections_;
        workers_.emplace_back([this, socket] { serve(socket); });
    }
}

void LoopbackHttpServer::serve(int socket) {
    // Owns the socket from here on, so every return below also closes it.
    Connection connection;
    connection.socket = socket;
    timeval slice{0, static_cast<suseconds_t>(kPollSlice.count() * 1000)};
    ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &slice, sizeof slice);
    const timeval sendLimit{5, 0};
    ::setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &sendLimit, sizeof sendLimit);

    if (tlsContext_) {
        connection.tls = SSL_new(tlsContext_);
        if (!connection.tls) return;
        SSL_set_fd(connection.tls, socket);
        for (;;) {
            const int done = SSL_accept(connection.tls);
            if (done == 1) break;
            // SSL_ERROR_WANT_READ means that a slice passed without input; calling SSL_accept
            // again resumes the handshake.
            const int error = SSL_get_error(connection.tls, done);
            ERR_clear_error();
            // A client that refuses our certificate ends the handshake here.
            if (error != SSL_ERROR_WANT_READ || stopping()) return;
        }
    }

    // Outlives a single request, since one read may bring the end of one request and the start of
    // the next.
    std::string pending;
    while (!stopping()) {
        std::size_t headEnd;
        while ((headEnd = pending.find("\r\n\r\n")) == std::string::npos) {
            const auto read = connection.readSome(pending);
            if (read == Connection::Read::End || (read == Connection::Read::Idle && stopping()))
                return;
        }
        RecordedRequest request;
        std::size_t bodyLength = 0;
        std::size_t lineStart = 0;
        // For "GET / HTTP/1.1", "Host: a" and the blank line, headEnd is 23: the lines end at 14
        // and 23, lineStart goes 0, 16, 25, and the body starts at 27. The last header line ends
        // at headEnd itself, so the search for a line end always succeeds.
        while (lineStart < headEnd) {
            std::size_t lineEnd = pending.find("\r\n", lineStart);
            std::string line = pending.substr(lineStart, lineEnd - lineStart);
            if (request.requestLine.empty()) {
                request.requestLine = std::move(line);
            } else {
                request.headerLines.push_back(std::move(line));
            }
            lineStart = lineEnd + 2;
        }
        if (const auto length = request.header("Content-Length")) bodyLength = std::stoul(*length);
        const std::size_t bodyStart = headEnd + 4;
        // Room for the whole body at once, so that a large one is not copied at every doubling;
        // an absurd length only gets what a real body of the tests could need.
        constexpr std::size_t kMostReserved = std::size_t{256} << 20;
        pending.reserve(bodyStart + std::min(bodyLength, kMostReserved));
        while (pending.size() < bodyStart + bodyLength) {
            const auto read = connection.readSome(pending);
            if (read == Connection::Read::End || (read == Connection::Read::Idle && stopping()))
                return;
        }
        // Recorded before any answer goes out, so a client that has its answer can already find
        // the request in requests().
        if (options_.recordRequests) {
            request.body = pending.substr(bodyStart, bodyLength);
            std::lock_guard lock(mutex_);
            requests_.push_back(std::move(request));
        }
        // Removes this request alone: with a 27-byte head, a 10-byte body and 40 bytes pending, 3
        // stay for the next round.
        pending.erase(0, bodyStart + bodyLength);

        // The fallback is answered in place rather than copied for every request.
        const std::optional<ScriptedResponse> scripted = nextScripted();
        const ScriptedResponse& response = scripted ? *scripted : options_.fallback;
        if (response.kind == ScriptedResponse::Kind::Close) return;
        pause(response.delay);
        // A hang ends here without a byte sent, after the same pause that merely delays an answer.
        if (response.kind == ScriptedResponse::Kind::Hang || stopping()) return;

        std::string head = response.statusLine + "\r\n";
        bool closeAfter = false;
        for (const std::string& line : response.headers) {
            head += line + "\r\n";
            // The whole line is compared, ignoring case, so "Connection:close" without the space
            // is sent but keeps the connection open.
            if (equalsIgnoringCase(line, "Connection: close")) closeAfter = true;
        }
        if (response.addContentLength)
            head += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
        head += "\r\n";
        // TLS gets head and body in one piece, as before; a plain socket sends the body from
        // where it lies instead of copying a large one behind the head.
        bool written;
        if (connection.tls) {
            written = connection.writeAll(head + response.body);
        } else {
            // With an empty body nothing follows, so the head must not be marked as having more to
            // come, or the kernel could hold it back for a while.
            written = connection.writeAll(head, !response.body.empty()) &&
                      connection.writeAll(response.body);
        }
        if (!written || closeAfter) return;
    }
}

}  // namespace qpt::test
