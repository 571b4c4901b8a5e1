#pragma once

// What the transport takes from the head of an HTTP answer. Kept apart from the transfer so
// that the lines a server sends are read by plain code that needs no connection.

#include <cstddef>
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
    // The head of the answer as it came, status line and header lines each ended as sent (CR LF),
    // credentials masked; the blank line that ends it included. Only the last answer of an
    // exchange is kept (not an interim one, nor a challenge answered with credentials).
    std::string block;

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

// A head of header lines longer than this is kept only up to here, so a server that never ends
// its head cannot fill the memory.
inline constexpr std::size_t MaxHeadBlock = std::size_t{64} * 1024;

// The same header block with the value of every Authorization and Proxy-Authorization line
// masked: the scheme stays, the credentials become "********". Lines keep their own ends.
std::string maskedCredentials(std::string_view block);

}  // namespace qpt::service
