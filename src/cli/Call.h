#pragma once

// One PrepareResponse call of the runner through the tool's own service client, with its
// outcome sorted into the runner's exit codes.

#include <chrono>
#include <optional>
#include <string>

#include "core/Error.h"
#include "response/SendValidation.h"
#include "service/QuarnPortalClient.h"

namespace qpt::cli {

// The runner's exit codes.
enum ExitCode : int {
    ExitOk = 0,         // answer received
    ExitFault = 1,      // the service answered with a SOAP fault
    ExitTransport = 2,  // the exchange failed: connection, HTTP status, time-out; or an output
                        // file could not be written
    ExitNotXml = 3,     // the answer (its envelope or the document it carries) is not XML
    ExitInvalid = 4,    // validation failed, or an answer differed from the one expected
    ExitUsage = 64,     // the command line is wrong
};

// A wrong command line: the runner reports the message and exits with ExitUsage.
class UsageError : public Error {
public:
    using Error::Error;
};

struct CallSettings {
    std::string url;
    // Bounds the whole exchange when set; otherwise the transport's own limits hold.
    std::optional<std::chrono::milliseconds> timeout;
    // Accept a certificate from an untrusted authority, for another name or outside its dates.
    bool insecure = false;
    // The client certificate, private authorities and proxy for the server.
    service::ServerNetworkChoice network;
    // The passphrase of an encrypted client key, from the environment; never from the
    // command line.
    std::optional<std::string> passphrase;
    // Credentials for a server or proxy that asks (Basic, Digest, NTLM or Negotiate).
    std::optional<service::Credentials> serverLogin;
    std::optional<service::Credentials> proxyLogin;
};

struct CallResult {
    int exitCode = ExitOk;  // ExitOk, ExitFault, ExitTransport or ExitNotXml
    std::string message;    // why, when exitCode is not ExitOk
    std::string answer;     // the answer document's text as the service returned it
    std::chrono::steady_clock::duration elapsed{};
    // The HTTP status of the answer; 0 when no HTTP answer came at all.
    long httpStatus = 0;
    // A SOAP fault's code and string (exitCode ExitFault).
    std::string faultCode;
    std::string faultString;
    // What went and came, for --verbose: the heads (credentials masked) and the envelopes; empty
    // where the call never got that far.
    std::string requestHead;
    std::string responseHead;
    std::string requestEnvelope;
    std::string responseEnvelope;
};

// A service client for a run of calls on one thread. Like the window's client, its first
// request goes out with the Content-Type "text/xml" and every request after an accepted answer
// names the charset. The connection is kept from call to call.
class Caller {
public:
    // Raises UsageError for a URL the transport does not take, and for a certificate, key,
    // authority file or proxy URL that cannot be used: before anything is sent.
    explicit Caller(const CallSettings& settings);
    Caller(const Caller&) = delete;
    Caller& operator=(const Caller&) = delete;

    // Sends the request text unchanged, as the free-text page does.
    CallResult call(const std::string& request);

private:
    service::ServiceClient client_;
    bool answerArrived_ = false;
};

// The check of one exchange against the schemas (response::validateExchange), bounded by the
// run's --timeout when one is given. Checking a document cannot be interrupted once it runs, so
// past the time the runner stops waiting: the check is left to end on a thread of its own (it
// holds its own copies of the texts) and nullopt says it did not end in time.
std::optional<response::SendValidation> validateWithin(
    const std::string& requestSchemaPath, std::string_view requestText,
    const std::optional<std::string_view>& answerText,
    const std::optional<std::chrono::milliseconds>& timeout);

// What the runner says when a check was given up for the timeout.
std::string validationTimeoutMessage(std::chrono::milliseconds timeout);

}  // namespace qpt::cli
