#pragma once

namespace qpt {

// Whether the process's standard error goes to a terminal (and not to a file or a pipe).
bool stderrIsTerminal();

}  // namespace qpt
