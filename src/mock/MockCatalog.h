#pragma once

// What a mock service serves: recorded answers of this service, read whole into memory when the
// mock starts, so that pruning the history cannot take them away while they are served.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "history/HistoryStore.h"

namespace qpt::mock {

// One answer the mock can give.
struct Recording {
    std::string source;     // the call folder or the suite file it came from, for the log
    std::string time;       // when it was recorded (ISO 8601), empty for a suite
    std::string operation;  // the request document's operation: its root's first child element
    std::string canonical;  // the request document's canonical form
    std::string envelope;   // the answer body exactly as it is sent back
    std::string contentType;
    int httpStatus = 200;
    std::int64_t durationMs = 0;
};

struct Catalog {
    std::vector<Recording> recordings;  // the most recent last
    // One line per call or file that was left out, naming it and the reason.
    std::vector<std::string> warnings;

    // The answer for a request document: the most recent recording of the same canonical
    // request, else the most recent of its operation; null when there is none.
    const Recording* match(std::string_view canonical, std::string_view operation) const;
};

// The operation of a request document (its root's first child element) and its canonical form.
// Raises the parse error for a text that is not XML.
struct RequestKey {
    std::string operation;
    std::string canonical;
};
RequestKey requestKey(std::string_view requestDocument);

// The recorded calls of a history that got an accepted HTTP answer (a 2xx status, or 500 with
// a fault). A call whose files are missing, not regular files, too large or unreadable is left
// out with a warning, never served half.
Catalog catalogFromHistory(const std::vector<history::Entry>& entries);

// What SOURCE names: a history folder, one call's folder of it, or a suite directory (NAME.xml
// beside NAME.expected.xml, the expected document wrapped in the answer envelope). Raises an
// Error when it is none of these. Needs registerQuarnPortalInterface().
Catalog loadCatalog(const std::vector<std::string>& sources);

}  // namespace qpt::mock
