#pragma once

// What the runner writes: server-controlled bytes never reach a terminal as control characters.

#include <string>
#include <string_view>

namespace qpt::cli {

// The message with the source line quoted by each parse error in it (the text after "Line: N"
// and its line break, to the end of that line) shown with its control characters escaped
// (escapedControls): that line is the answer's or the file's own bytes, whatever their encoding.
std::string withQuotedLinesEscaped(std::string_view message);

// A message for standard error: every control character escaped when it is a terminal,
// otherwise only the quoted lines of parse errors.
std::string forStderr(std::string_view text);
// Data for standard output (an answer document): every control character escaped when it is a
// terminal, otherwise the bytes as they are, for the file or program that takes them.
std::string forStdout(std::string_view text);

}  // namespace qpt::cli
