#pragma once

// The runner's request and expected-answer files, read as "Open" reads a file into "Poljubno".
// Nothing has been sent when one of them fails, so every failure here is the caller's to fix.

#include <string>
#include <string_view>

namespace qpt::cli {

// The request text of a file's bytes: read by its byte-order mark, else in the encoding its
// XML declaration names, else as UTF-8; a byte-order mark stays in the text, as in "Poljubno".
// Raises UsageError naming `source` when the bytes cannot be read so, or when the text holds a
// character no request can carry.
std::string requestText(std::string_view bytes, const std::string& source);

// The request text of a file. A file that cannot be read raises UsageError with "Cannot open
// file "%s". %s".
std::string readRequestFile(const std::string& path);

// The text of an expected answer, read the same way (without the byte-order mark, which is no
// part of the document). Raises UsageError naming the file.
std::string readExpectedFile(const std::string& path);

}  // namespace qpt::cli
