// The demo Quarn Portal service: answers PrepareResponse on
// http://127.0.0.1:<port>/soap/IQuarnPortal (port 1024 unless --port says otherwise) and logs one
// line per call to stderr.
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "DemoAnswers.h"
#include "QuarnPortal.nsmap"
#include "soapH.h"

namespace {

constexpr const char* kPath = "/soap/IQuarnPortal";
// Larger requests get a fault instead of an answer; they are read whole first so the client
// sees a proper SOAP fault rather than a dropped connection.
constexpr std::size_t kLargestRequest = 1024 * 1024;

// Written by the signal handler and read by the accept loop in main, hence atomic.
std::atomic<bool> stopRequested{false};

void onSignal(int) {
    stopRequested = true;
}

void logLine(const std::string& operation, const std::string& outcome) {
    std::time_t now = std::time(nullptr);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", std::localtime(&now));
    std::fprintf(stderr, "%s PrepareResponse %s: %s\n", stamp, operation.c_str(), outcome.c_str());
}

}  // namespace

// Called from soap_serve for each PrepareResponse call. Every way out logs one line and returns
// either SOAP_OK with Result filled or the code of a sender fault, which gSOAP then sends to the
// client.
int ns1__PrepareResponse(struct soap* soap, std::string ARequest, std::string& Result) {
    // The whole path must match, so even a trailing slash is refused.
    if (std::strcmp(soap->path, kPath) != 0) {
        std::string reason = std::string("No service at ") + soap->path;
        logLine("?", "fault: " + reason);
        return soap_sender_fault(soap, reason.c_str(), nullptr);
    }
    if (ARequest.size() > kLargestRequest) {
        std::string reason = "The request is too large (" + std::to_string(ARequest.size()) +
                             " bytes; the demo service accepts up to " +
                             std::to_string(kLargestRequest) + ")";
        logLine("?", "fault: " + reason);
        return soap_sender_fault(soap, reason.c_str(), nullptr);
    }
    // Taken before answering, so that the log line of a failed request can name its operation too.
    std::string operation = qpt::demo::operationOf(ARequest);
    try {
        Result = qpt::demo::answerRequest(ARequest);
        logLine(operation, "answered " + std::to_string(Result.size()) + " bytes");
        return SOAP_OK;
    } catch (const std::exception& e) {
        logLine(operation, std::string("fault: ") + e.what());
        return soap_sender_fault(soap, e.what(), nullptr);
    }
}

// Returns 0 after a requested stop, --help or --version, 1 when the port cannot be bound and 2 for
// arguments it does not know.
int main(int argc, char** argv) {
    int port = 1024;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // A --port without a value after it falls through to the usage message.
        if (arg == "--port" && i + 1 < argc) {
            port = std::atoi(argv[++i]);
        } else if (arg == "--help") {
            std::printf(
                "The demo Quarn Portal service: answers PrepareResponse for the sample order "
                "schemas.\n\n"
                "Usage: quarn_demo_service [--port N]\n\n"
                "Options:\n"
                "  --port N   listen on 127.0.0.1 port N (default 1024)\n"
                "  --help     print this help and exit\n"
                "  --version  print the version and exit\n\n"
                "Serves http://127.0.0.1:N/soap/IQuarnPortal and logs one line per call to "
                "stderr.\nStops on SIGINT or SIGTERM.\n");
            return 0;
        } else if (arg == "--version") {
            std::printf("quarn_demo_service %s\n", QPT_VERSION);
            return 0;
        } else {
            std::fprintf(stderr, "usage: %s [--port N]\n", argv[0]);
            return 2;
        }
    }
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    // A client that hangs up early would otherwise end the process while the answer is being
    // written; now the send just fails.
    std::signal(SIGPIPE, SIG_IGN);

    // Makes gSOAP keep UTF-8 in std::string, the encoding the answers are written in.
    struct soap* soap = soap_new1(SOAP_C_UTFSTRING);
    // Lets a restarted service bind the port while old connections still linger in the system.
    soap->bind_flags = SO_REUSEADDR;
    soap->accept_timeout = 1;  // wake up every second to notice a stop request
    // Calls are served one at a time, so a stalled client would hold up all the others without
    // these limits.
    soap->recv_timeout = 30;
    soap->send_timeout = 30;
    // Far above kLargestRequest, so a request of 2 MiB still reaches ns1__PrepareResponse and gets
    // its fault there.
    soap->recv_maxlength = 64 * 1024 * 1024;
    // Loopback only: the demo is not meant to be reached from other machines.
    if (!soap_valid_socket(soap_bind(soap, "127.0.0.1", port, 16))) {
        soap_print_fault(soap, stderr);
        soap_free(soap);
        return 1;
    }
    std::fprintf(stderr, "Demo Quarn Portal service on http://127.0.0.1:%d%s\n", port, kPath);
    while (!stopRequested) {
        if (!soap_valid_socket(soap_accept(soap))) {
            if (soap->errnum == 0) continue;  // accept time-out
            // The stop signal itself can interrupt the wait and look like an error, so the flag is
            // checked before anything is printed.
            if (stopRequested) break;
            soap_print_fault(soap, stderr);
            continue;
        }
        soap_serve(soap);
        // The context is reused for the next call, so its memory is released after each one: first
        // the C++ objects, then the remaining data.
        soap_destroy(soap);
        soap_end(soap);
    }
    soap_destroy(soap);
    soap_end(soap);
    // Comes last, since the two calls before it still need the context.
    soap_free(soap);
    std::fprintf(stderr, "Demo Quarn Portal service stopped\n");
    return 0;
}
