#pragma once

// The texts of the status line: what a running cycle is doing, and how the last one ended.

#include <chrono>
#include <cstdint>
#include <string>

#include "response/SendCycle.h"
#include "response/SendOutcome.h"

namespace qpt::response {

// A size for people: "812 B", "12.3 KB", "4.5 MB" (binary units).
std::string sizeText(std::uint64_t bytes);
// A duration for people: "0.42 s", "3.1 s", "2 min 5 s".
std::string durationText(std::chrono::milliseconds elapsed);

// "Receiving 120 KB of 400 KB · 2.5 s": the phase, its counts where it has any, the time so far.
std::string progressText(SendPhase phase, std::uint64_t sent, std::uint64_t toSend,
                         std::uint64_t received, std::uint64_t toReceive,
                         std::chrono::milliseconds elapsed);

// "HTTP 200 · 0.42 s · request 1.2 KB · answer 15.3 KB · OK": one line for a finished cycle.
// The HTTP part is left out when no answer arrived.
std::string resultText(const SendOutcome& outcome);

}  // namespace qpt::response
