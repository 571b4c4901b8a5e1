#pragma once

// A suite directory written out as a Locust file: one task per request, posting the very bytes
// and headers the runner posts, with the request's checks turned into Locust failures. The
// file is plain Python a user may edit; it needs locust, and lxml only for XPath checks.

#include <optional>
#include <string>
#include <string_view>

namespace qpt::cli {

struct LocustExportSettings {
    std::string directory;
    // The service endpoint; Locust's --host replaces it.
    std::string url;
};

// The Locust file for the suite. Raises UsageError for a directory without requests, a weight
// file that holds no positive integer, or a URL the transport does not take.
// Needs registerQuarnPortalInterface().
std::string locustFile(const LocustExportSettings& settings);

// A Python string literal that holds exactly text, which must be UTF-8.
std::string pythonString(std::string_view text);

// Why Python's re would not read pattern as PCRE2 does; nullopt when it reads it the same.
// Only constructs both read alike pass, so a pattern may be refused that would have agreed.
std::optional<std::string> regexNotCarried(std::string_view pattern);

}  // namespace qpt::cli
