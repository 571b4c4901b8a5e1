#include "core/Terminal.h"

#include <unistd.h>

namespace qpt {

bool stderrIsTerminal() {
    return isatty(STDERR_FILENO) == 1;
}

}  // namespace qpt
