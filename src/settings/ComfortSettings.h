#pragma once

// Settings of the window's comforts, beside the keys the window always had: the bounds of the
// history of calls, the recently chosen schemas and the highlighting of "Poljubno".
//
//   [HISTORY]  MaxCalls=500      how many calls the history keeps (0: none, and what was kept goes)
//              MaxMegabytes=500  how many megabytes it may take (0: none, likewise)
//   [RECENT]   Schema1 .. Schema10  the latest chosen request schemas, newest first
//   [SETUP]    HighlightCustom=1    XML colours in "Poljubno" (0: plain text)

#include <cstdint>
#include <string>
#include <vector>

#include "history/HistoryStore.h"

namespace qpt {
class IniFile;
}

namespace qpt::settings {

inline constexpr std::size_t MaxRecentSchemas = 10;

struct ComfortSettings {
    history::Limits historyLimits;
    std::vector<std::string> recentSchemas;  // newest first
    bool highlightCustom = true;
};

// Missing, unreadable or negative values read as the defaults above.
ComfortSettings readComfortSettings(const IniFile& ini);
// Writes every key, so that the file shows what can be set, and one key per recent schema.
void writeComfortSettings(IniFile& ini, const ComfortSettings& settings);

// The list with path put first: an earlier entry naming the same file leaves its place, and
// the list keeps at most MaxRecentSchemas entries. Empty paths and paths with a line break
// (which no settings line can hold) leave the list as it was.
std::vector<std::string> withRecentSchema(std::vector<std::string> list, const std::string& path);

}  // namespace qpt::settings
