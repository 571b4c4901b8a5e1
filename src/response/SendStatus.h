#pragma once

// The texts the send cycle shows: what a running cycle is doing, how the last one ended, and what
// the credentials dialog says.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "response/SendCycle.h"
#include "response/SendOutcome.h"

namespace qpt::service {
struct CredentialRequest;
}

namespace qpt::response {

// The status line of an action refused because a call is running.
inline constexpr const char* CallRunningRefusal =
    "A call is running: cancel it first (Esc in the main window, or Cancel)";

// A size for people: "812 B", "12.3 KB", "4.5 MB" (binary units).
std::string sizeText(std::uint64_t bytes);
// A duration for people: "0.42 s", "3.1 s", "2 min 5 s".
std::string durationText(std::chrono::milliseconds elapsed);

// "Receiving 120 KB of 400 KB · 2.5 s": the phase, its counts where it has any, the time so far.
std::string progressText(SendPhase phase, std::uint64_t sent, std::uint64_t toSend,
                         std::uint64_t received, std::uint64_t toReceive,
                         std::chrono::milliseconds elapsed);

// The same for a running cycle, read from its progress while it runs.
std::string progressText(const SendProgress& progress, std::chrono::milliseconds elapsed);

// "HTTP 200 · 0.42 s · request 1.2 KB · answer 15.3 KB · OK": one line for a finished cycle.
// The HTTP part is left out when no answer arrived.
std::string resultText(const SendOutcome& outcome);

// "SOAP fault Client: CustomerId is required": the fault code without its prefix, then the
// fault string.
std::string faultText(std::string_view faultCode, std::string_view message);

// What the status line adds to the result of a call brought back from the history.
inline constexpr const char* FromHistory = " \xC2\xB7 from history";

// What the credentials dialog says: who asks ("The server at …", "The proxy server for …")
// and, below it, the challenge the server sent when there was one.
std::string credentialsExplanation(const service::CredentialRequest& request);

}  // namespace qpt::response
