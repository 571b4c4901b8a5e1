#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

struct ssl_ctx_st;

namespace qpt::test {

// One request as it arrived on the wire.
struct RecordedRequest {
    std::string requestLine;
    std::vector<std::string> headerLines;  // "Name: value", in the order received
    std::string body;

    // The value of the first header of that name (ignoring case), if any.
    std::optional<std::string> header(std::string_view name) const;
};

// What the server does with one request.
struct ScriptedResponse {
    enum class Kind { Answer, Close, Hang };

    Kind kind = Kind::Answer;
    std::string statusLine = "HTTP/1.1 200 OK";
    std::vector<std::string> headers = {"Content-Type: text/xml"};
    std::string body;
    bool addContentLength = true;
    // Answer: wait this long before answering. Hang: hold the connection this long, then close.
    std::chrono::milliseconds delay{0};

    static ScriptedResponse answer(std::string statusLine, std::vector<std::string> headers,
                                   std::string body);
    static ScriptedResponse closeWithoutAnswer();
    static ScriptedResponse hang(std::chrono::milliseconds duration);
};

// A key and self-signed certificate for CN=localhost, made with the openssl tool in a temporary
// directory that is removed at exit; once per process for each extension (an -addext value,
// empty for none).
struct TestCertificate {
    std::string certificatePath;
    std::string keyPath;

    static const TestCertificate& get(const std::string& extension = {});
};

// An HTTP(S) server on 127.0.0.1 and an ephemeral port, serving each connection on its own
// thread. Requests are answered in arrival order from the scripted responses; with none left
// it answers with the fallback response, by default 200 with an empty text/xml body. Every wait
// is bounded: the server stops by itself after its lifetime, and at the latest when it is
// destroyed.
class LoopbackHttpServer {
public:
    struct Options {
        bool tls = false;
        std::string certificateExtension;  // for TLS: an extension of the server's certificate
        // For TLS: the server's own certificate and key instead of the made-up one.
        std::string certificatePath = {};
        std::string keyPath = {};
        // For TLS: a client certificate signed by one of these authorities is required.
        std::string clientAuthorities = {};
        // For TLS: the only protocol version spoken (TLS1_VERSION ...); 0 for the default range.
        int onlyTlsVersion = 0;
        std::chrono::seconds lifetime{60};
        // The answer to every request once the script is used up.
        ScriptedResponse fallback{};
        // Off: requests are answered but not kept, so that a long run of large requests (a
        // benchmark) does not pile them up in memory; requests() then stays empty.
        bool recordRequests = true;
    };

    LoopbackHttpServer();
    explicit LoopbackHttpServer(Options options);
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    std::uint16_t port() const { return port_; }
    std::string url(std::string_view path = "/soap/IQuarnPortal") const;

    void enqueue(ScriptedResponse response);
    std::vector<RecordedRequest> requests() const;
    std::size_t connectionCount() const;

    void stop();

private:
    struct Connection;

    void acceptLoop();
    void serve(int socket);
    bool stopping() const;
    // The next scripted response, or nothing when the script is used up.
    std::optional<ScriptedResponse> nextScripted();
    // Sleeps for the duration unless the server stops first.
    void pause(std::chrono::milliseconds duration);

    Options options_;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    ssl_ctx_st* tlsContext_ = nullptr;
    std::chrono::steady_clock::time_point deadline_;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::atomic<bool> stop_{false};
    std::deque<ScriptedResponse> script_;
    std::vector<RecordedRequest> requests_;
    std::size_t connections_ = 0;
    std::vector<std::thread> workers_;
    std::thread acceptor_;
};

}  // namespace qpt::test
