/*
 * Serves the recordings of a Catalog over HTTP with libmicrohttpd. The constructor binds and
 * listens on its own socket, then hands it to the daemon, whose threads call onRequest several
 * times per request: once for the headers, then for pieces of the body, and last with no data
 * left. The body gathers in a Pending that hangs on the request until onCompleted frees it. The
 * last call passes it to answerRequest, which picks a recording or makes up a fault, and queue
 * sends the result. The threads read the catalog and settings without a lock, so neither may
 * change while the daemon runs.
 */
#include "mock/MockService.h"

#include <microhttpd.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "core/Error.h"
#include "service/SoapMessages.h"

namespace qpt::mock {

namespace {

// What one request collects while its body comes in.
struct Pending {
    std::string body;
    // Once set it stays set, so later pieces of the same body are dropped as well.
    bool tooLarge = false;
};

std::string faultLine(const std::string& why) {
    return "fault: " + why;
}

// With copy false the library reads the caller's bytes while sending, so they must outlive the
// response. Pass true for text that ends with the calling function.
MHD_Result queue(MHD_Connection* connection, unsigned status, const std::string& contentType,
                 std::string_view body, bool copy, const char* allow = nullptr) {
    MHD_Response* response = MHD_create_response_from_buffer(
        body.size(), const_cast<char*>(body.data()),  // NOLINT: read only, as PERSISTENT says
        copy ? MHD_RESPMEM_MUST_COPY : MHD_RESPMEM_PERSISTENT);
    if (!response) return MHD_NO;
    if (!contentType.empty())
        MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, contentType.c_str());
    if (allow) MHD_add_response_header(response, MHD_HTTP_HEADER_ALLOW, allow);
    const MHD_Result queued = MHD_queue_response(connection, status, response);
    // Gives up only this function's hold on the response; once queued, the library keeps its own
    // until the answer is sent.
    MHD_destroy_response(response);
    return queued;
}

MHD_Result refuse(MockService* self, MHD_Connection* connection, const char* method,
                  const char* url, unsigned status, const std::string& why,
                  const char* allow = nullptr) {
    if (self->settings().log)
        self->settings().log(std::string(method) + " " + url + ": " + std::to_string(status) + " " +
                             why);
    // The text is a temporary, so it has to be copied.
    return queue(connection, status, "text/plain; charset=utf-8", why + "\n", true, allow);
}

MHD_Result onRequest(void* cls, MHD_Connection* connection, const char* url, const char* method,
                     const char* /*version*/, const char* uploadData, std::size_t* uploadSize,
                     void** state) noexcept {
    auto* self = static_cast<MockService*>(cls);
    // No exception may pass through the library's C code, and since this function is noexcept, one
    // that escaped would end the process.
    try {
        auto* pending = static_cast<Pending*>(*state);
        // A null state marks the first call, when only the headers have come in. Refusing here
        // answers before any of the body is gathered, and leaves the state null.
        if (!pending) {
            if (std::strcmp(method, MHD_HTTP_METHOD_POST) != 0)
                return refuse(self, connection, method, url, MHD_HTTP_METHOD_NOT_ALLOWED,
                              "Only POST is served here", MHD_HTTP_METHOD_POST);
            if (std::strcmp(url, ServicePath) != 0)
                return refuse(
                    self, connection, method, url, MHD_HTTP_NOT_FOUND,
                    std::string("No service at ") + url + "; the service is at " + ServicePath);
            const char* length =
                MHD_lookup_connection_value(connection, MHD_HEADER_KIND, "Content-Length");
            // A body of exactly maxRequestBytes is accepted, one byte more is refused. Without the
            // header the pieces are counted as they arrive.
            if (length && std::strtoull(length, nullptr, 10) > self->settings().maxRequestBytes)
                return refuse(self, connection, method, url, MHD_HTTP_CONTENT_TOO_LARGE,
                              "The request is larger than the mock accepts");
            *state = new Pending;
            // Returning without a queued answer asks the library to go on with the body.
            return MHD_YES;
        }
        if (*uploadSize > 0) {
            // A body sent without its length, or longer than it said, is cut off here.
            if (!pending->tooLarge &&
                pending->body.size() + *uploadSize <= self->settings().maxRequestBytes) {
                pending->body.append(uploadData, *uploadSize);
            } else {
                pending->tooLarge = true;
                // Swapping with an empty string gives the memory back at once; clear() could keep
                // it reserved while the rest of the body comes in.
                std::string().swap(pending->body);
            }
            *uploadSize = 0;
            // The size set to 0 tells the library that the whole piece was taken; otherwise it
            // would offer the remainder again.
            return MHD_YES;
        }
        // The refusal waits for this last call, because the library takes no answer while body
        // data is still being delivered.
        if (pending->tooLarge)
            return refuse(self, connection, method, url, MHD_HTTP_CONTENT_TOO_LARGE,
                          "The request is larger than the mock accepts");

        const MockAnswer answer = answerRequest(self->catalog(), pending->body);
        // With replayTiming on, delay is ignored: a recording that took 1200 ms waits 1200 ms even
        // if delay is 500, and a made-up fault goes out at once.
        std::chrono::milliseconds wait = self->settings().delay;
        if (self->settings().replayTiming)
            wait = std::chrono::milliseconds(answer.recording ? answer.recording->durationMs : 0);
        // Each connection has its own thread, so a wait holds up this caller only.
        if (wait.count() > 0) std::this_thread::sleep_for(wait);
        if (self->settings().log)
            self->settings().log(std::string(method) + " " + url + " " + answer.logLine);
        // A recorded answer lives as long as the service; only made-up ones are copied.
        return queue(connection, static_cast<unsigned>(answer.status), answer.contentType,
                     answer.bytes(), answer.recording == nullptr);
    } catch (...) {
        return MHD_NO;  // memory ran out: the connection is closed
    }
}

void onCompleted(void* /*cls*/, MHD_Connection* /*connection*/, void** state,
                 MHD_RequestTerminationCode /*reason*/) noexcept {
    // The state is null when the request was refused on its headers, and deleting null does
    // nothing. This also runs when a connection breaks off, so a partly received body is freed
    // too.
    delete static_cast<Pending*>(*state);
    *state = nullptr;
}

std::string describe(const std::string& address, int port) {
    return (address.find(':') != std::string::npos ? "[" + address + "]" : address) + ":" +
           std::to_string(port);
}

}  // namespace

void MockService::DaemonDeleter::operator()(MHD_Daemon* d) const {
    // Returns only after the daemon's threads have ended, so no handler is running afterwards.
    MHD_stop_daemon(d);
}

MockService::MockService(Catalog catalog, MockSettings settings)
    : catalog_(std::move(catalog)), settings_(std::move(settings)) {
    if (settings_.port < 0 || settings_.port > 65535) raise("%d is no port number", settings_.port);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST | AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(settings_.port);
    if (getaddrinfo(settings_.bindAddress.c_str(), service.c_str(), &hints, &found) != 0 || !found)
        raise("Cannot listen on %s: it is not an IP address", settings_.bindAddress);
    // Frees the address list on every way out, the raises below included.
    std::unique_ptr<addrinfo, void (*)(addrinfo*)> address(found, freeaddrinfo);

    // The socket is bound here, so that a port in use is told as such.
    // Closes the socket unless the daemon took it over.
    struct Socket {
        int fd;
        ~Socket() {
            if (fd >= 0) ::close(fd);
        }
        int get() const { return fd; }
    } socket{::socket(address->ai_family, address->ai_socktype | SOCK_CLOEXEC, 0)};
    if (socket.fd < 0)
        raise("Cannot listen on %s: %s", settings_.bindAddress, std::strerror(errno));
    const int on = 1;
    // Lets a restarted mock bind its port again while old connections on it are still in
    // TIME_WAIT.
    setsockopt(socket.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(socket.get(), address->ai_addr, address->ai_addrlen) != 0) {
        // Saved at once, since later calls may overwrite errno before the message is built.
        const int error = errno;
        if (error == EADDRINUSE)
            raise("Port %d on %s is in use", settings_.port, settings_.bindAddress);
        raise("Cannot listen on %s: %s", describe(settings_.bindAddress, settings_.port),
              std::strerror(error));
    }
    if (::listen(socket.get(), 128) != 0)
        raise("Cannot listen on %s: %s", describe(settings_.bindAddress, settings_.port),
              std::strerror(errno));
    sockaddr_storage bound{};
    socklen_t size = sizeof bound;
    // Asks for the port really bound: with settings_.port 0 the system has picked one, and port_
    // must hold that number for url() to work.
    getsockname(socket.get(), reinterpret_cast<sockaddr*>(&bound), &size);
    port_ = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                              : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);

    // The daemon starts last because its threads may call onRequest before this constructor
    // returns; by now the catalog, the settings and the port are in place. They are handed this
    // pointer, so the object must stay where it is.
    unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_THREAD_PER_CONNECTION;
    if (address->ai_family == AF_INET6) flags |= MHD_USE_IPv6;
    // A caller that stops sending is dropped after half a minute; at most 512 callers at once.
    daemon_.reset(MHD_start_daemon(
        flags, 0, nullptr, nullptr, &onRequest, this, MHD_OPTION_LISTEN_SOCKET, socket.get(),
        MHD_OPTION_NOTIFY_COMPLETED, &onCompleted, this, MHD_OPTION_CONNECTION_TIMEOUT, 30u,
        MHD_OPTION_CONNECTION_LIMIT, 512u, MHD_OPTION_END));
    if (!daemon_)
        raise("Cannot serve on %s: the HTTP server did not start",
              describe(settings_.bindAddress, port_));
    // The daemon owns the listening socket now and closes it when it stops.
    socket.fd = -1;
}

// Members are destroyed in reverse order. daemon_ is declared last, so it stops first, while the
// catalog and settings its threads use still exist. Keep it last.
MockService::~MockService() = default;

std::string MockService::url() const {
    return "http://" + describe(settings_.bindAddress, port_) + ServicePath;
}

// Works from its arguments alone and needs no running service. A recorded answer points into
// catalog, which must therefore outlive the result.
MockAnswer answerRequest(const Catalog& catalog, std::string_view requestBody) {
    MockAnswer a;
    // Leaves recording null, which makes bytes() return the body built here and onRequest have it
    // copied.
    const auto fault = [&](const char* code, const std::string& why) {
        a.status = 500;
        a.contentType = "text/xml; charset=\"utf-8\"";
        a.body = service::buildFaultEnvelope(code, why);
        a.logLine = faultLine(why);
        return a;
    };
    std::string request;
    try {
        // The request's Body holds one operation element with one parameter: read as an
        // answer's result is read, DOCTYPE refused included.
        request = service::readResponseEnvelope(requestBody);
    } catch (const Error& e) {
        return fault("SOAP-ENV:Client", "The request envelope cannot be read: " + e.message());
    }
    RequestKey key;
    try {
        // The envelope was readable, but the document carried inside it is parsed only here and
        // can still fail.
        key = requestKey(request);
    } catch (const Error& e) {
        return fault("SOAP-ENV:Client", "The request is not an XML document: " + e.message());
    }
    const Recording* recording = catalog.match(key.canonical, key.operation);
    if (!recording)
        return fault("SOAP-ENV:Server", "No recorded answer for operation " + key.operation);
    // The recorded status is sent along, so a recorded fault goes out with its 500 again.
    a.status = recording->httpStatus;
    a.contentType = recording->contentType;
    a.recording = recording;
    // The log tells an exact match from a fallback, as in "Foo: 200 from /h/call1/ (same
    // operation)".
    a.logLine = key.operation + ": " + std::to_string(a.status) + " from " + recording->source +
                (recording->canonical == key.canonical ? "" : " (same operation)");
    return a;
}

}  // namespace qpt::mock
