#pragma once

// What the transport takes from the head of an HTTP answer. Kept apart from the transfer so
// that the lines a server sends are read by plain code that needs no connection.

#include <string>
#include <string_view>

namespace qpt::service {

struct AnswerHead {
    long status = 0;
    std::string reason;
    std::string contentType;
    // Every WWW-Authenticate and Proxy-Authenticate value, joined by ", ".
    std::string serverChallenge;
    std::string proxyChallenge;

    // Takes one header line as it came from the server, line break included. A status line
    // starts a new answer (an interim one, or the next after an authentication round) and
    // forgets what the previous one said.
    void readLine(std::string_view line);
};

// The MIME boundary of a multipart/related Content-Type; empty for any other type.
std::string mimeBoundaryOf(std::string_view contentType);

// Raises "Received content of invalid Content-Type setting: %s - SOAP expects "text/xml"" for
// the types that can never hold an envelope.
void checkAnswerContentType(const std::string& contentType);

}  // namespace qpt::service
