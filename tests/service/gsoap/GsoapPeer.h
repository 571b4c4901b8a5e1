#pragma once

// A SOAP 1.1 server on 127.0.0.1 built with gSOAP, for tests: it serves PrepareResponse at
// /soap/IQuarnPortal on an ephemeral port and records every request it receives.
//
// Answers: the request "FAULT" gets a SOAP fault (faultstring "Refused: <FAULT> & more",
// detail <why>test</why>); any other request is echoed back as the result.

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct soap;

namespace qpt::test {

struct PeerRequest {
    std::string head;        // request line and header lines, as received
    std::string body;        // the body bytes, as received
    std::string path;        // the path gSOAP saw
    std::string argument;    // ARequest as gSOAP decoded it (UTF-8)
    std::string answerHead;  // status line and header lines sent back
    std::string answerBody;  // the answer body as sent
};

class GsoapPeer {
public:
    GsoapPeer();
    ~GsoapPeer();
    GsoapPeer(const GsoapPeer&) = delete;
    GsoapPeer& operator=(const GsoapPeer&) = delete;

    int port() const { return port_; }
    std::string url(const std::string& path = "/soap/IQuarnPortal") const;

    // Waits (at most ten seconds) until request number index (from 0) has been served.
    PeerRequest request(std::size_t index);
    std::size_t requestCount();

    // Called from the service operation; not for tests.
    void recordArgument(const std::string& argument);

private:
    void run();
    static std::size_t capture(struct soap* soap, char* buffer, std::size_t length);
    static int captureSent(struct soap* soap, const char* data, std::size_t length);

    struct soap* soap_ = nullptr;
    std::size_t (*defaultRecv_)(struct soap*, char*, std::size_t) = nullptr;
    int (*defaultSend_)(struct soap*, const char*, std::size_t) = nullptr;
    int port_ = 0;
    bool stop_ = false;
    std::string raw_;
    std::string sent_;
    std::string argument_;
    std::mutex mutex_;
    std::condition_variable served_;
    std::vector<PeerRequest> requests_;
    std::thread thread_;
};

}  // namespace qpt::test
