#pragma once

// A mock of this service: answers PrepareResponse (SOAP 1.1, the service's path) with recorded
// answers, over libmicrohttpd, one thread per connection so that a delayed answer holds up no
// other caller.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "mock/MockCatalog.h"

struct MHD_Daemon;

namespace qpt::mock {

inline constexpr char ServicePath[] = "/soap/IQuarnPortal";

struct MockSettings {
    // An IP address to listen on; the loopback address unless another is asked for.
    std::string bindAddress = "127.0.0.1";
    int port = 0;  // 0: any free port
    std::chrono::milliseconds delay{0};
    // Wait as long as the recorded call took, in place of delay.
    bool replayTiming = false;
    // A request body beyond this is refused with 413 before it is read.
    std::size_t maxRequestBytes = std::size_t{64} * 1024 * 1024;
    // One line per request, from the connection's thread; may be empty.
    std::function<void(const std::string&)> log;
};

// What the mock answers to a POST of this body to its path: status, content type, body.
struct MockAnswer {
    int status = 200;
    std::string contentType;
    std::string body;  // a fault made up here
    std::string logLine;
    const Recording* recording = nullptr;  // the recorded answer, when there is one

    std::string_view bytes() const {
        return recording ? std::string_view(recording->envelope) : std::string_view(body);
    }
};
MockAnswer answerRequest(const Catalog& catalog, std::string_view requestBody);

class MockService {
public:
    // Listens at once. Raises an Error naming the address when it cannot: a port in use, an
    // address that is not this machine's, too few rights.
    MockService(Catalog catalog, MockSettings settings);
    ~MockService();
    MockService(const MockService&) = delete;
    MockService& operator=(const MockService&) = delete;

    int port() const { return port_; }
    // The URL callers send to.
    std::string url() const;
    const Catalog& catalog() const { return catalog_; }

    const MockSettings& settings() const { return settings_; }

private:
    Catalog catalog_;
    MockSettings settings_;
    int port_ = 0;
    struct DaemonDeleter {
        void operator()(MHD_Daemon* d) const;
    };
    std::unique_ptr<MHD_Daemon, DaemonDeleter> daemon_;
};

}  // namespace qpt::mock
