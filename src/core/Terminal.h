#pragma once

#include <string>
#include <string_view>

namespace qpt {

// Whether the process's standard output or standard error goes to a terminal (and not to a
// file or a pipe).
bool stdoutIsTerminal();
bool stderrIsTerminal();

// Bytes from outside (a server's reason phrase, a fault string, a line of an answer) as they may
// reach a terminal: every control character but TAB and LF (the rest of C0, DEL, and C1, U+0080
// to U+009F) and every byte that is not part of valid UTF-8 is shown as an escape, "\x1B" for a
// byte and "\u009B" for a C1 character, so that none of them can move the cursor, recolour or
// retitle the terminal. A CR directly before an LF is kept: it only ends the line. Everything
// else, a backslash included, is written as it is.
std::string escapedControls(std::string_view text);

}  // namespace qpt
