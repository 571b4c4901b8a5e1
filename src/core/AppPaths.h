#pragma once

#include <string>

namespace qpt {

// Where the running program lives. Files the tool keeps ("tmp.xml", "tmp.html",
// "responsetables.xml", the settings file, the default stylesheet) lie beside it.
namespace AppPaths {

// Full path of the running executable.
std::string executablePath();
// Its directory, with the trailing "/".
std::string executableDir();
// The executable's path with ".boot" in place of its extension (appended when it has none).
std::string settingsFilePath();
// Lets tests pretend the program lives elsewhere; an empty path restores the real one.
void setExecutablePathForTesting(const std::string& path);

}  // namespace AppPaths
}  // namespace qpt
