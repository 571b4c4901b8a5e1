#pragma once

// The history's calls as an HTTP Archive (HAR 1.2), for tools that read HAR.

#include <string>
#include <vector>

#include "history/HistoryStore.h"

namespace qpt::handoff {

// The HAR document (UTF-8 JSON) for these calls, in their order. Bodies that are UTF-8 go in as
// text, others as base64 with "encoding": "base64". The history keeps only a call's whole
// time, so each entry's timings give it all as "wait", with "send" and "receive" 0. Header lines
// come from the heads the history keeps (none for calls recorded before it kept them), with the
// values of Authorization and Proxy-Authorization masked; user info in URLs is left out.
// version: the tool's version, for the "creator". A call whose files cannot be read is written
// without its bodies.
std::string harDocument(const std::vector<history::Entry>& entries, const std::string& version);

// The entries recorded at or after since (ISO 8601 UTC as the history writes it, or a prefix of
// it such as "2026-12-16"); all when since is empty.
std::vector<history::Entry> entriesSince(std::vector<history::Entry> entries,
                                         const std::string& since);

}  // namespace qpt::handoff
