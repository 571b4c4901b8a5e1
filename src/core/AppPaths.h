#pragma once

#include <string>

namespace qpt {

// Where the running program lives. Files the tool keeps ("tmp.xml", "tmp.html",
// "responsetables.xml", the settings file, the default stylesheet) lie beside it.
namespace AppPaths {

// Takes the executable's path now; the program does so first thing, so that everything below
// answers with the path it started from even after its file has been replaced.
void readAtStart();
// Full path of the running executable, as it was at start.
std::string executablePath();
// Its directory, with the trailing "/".
std::string executableDir();
// The executable's path with ".boot" in place of its extension (appended when it has none).
std::string settingsFilePath();
// Lets tests pretend the program lives elsewhere; an empty path restores the real one.
void setExecutablePathForTesting(const std::string& path);

}  // namespace AppPaths
}  // namespace qpt
