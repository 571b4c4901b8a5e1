#include "core/AppPaths.h"

#include <filesystem>
#include <string_view>
#include <system_error>

namespace qpt::AppPaths {

namespace {

std::string& overridePath() {
    static std::string path;
    return path;
}

// The system reports the executable of a running program whose file has since been replaced
// (a rebuild, a package upgrade) with this text appended.
constexpr std::string_view DeletedSuffix = " (deleted)";

std::string readExecutablePath() {
    std::error_code ec;
    std::string path = std::filesystem::read_symlink("/proc/self/exe", ec).string();
    if (ec) return {};
    // Only when the file was replaced already before the first look: a file that really carries
    // the suffix in its name still exists under it.
    if (path.ends_with(DeletedSuffix) && !std::filesystem::exists(path, ec))
        path.resize(path.size() - DeletedSuffix.size());
    return path;
}

// Read once: every file the tool keeps beside itself stays where it was at start, whatever
// happens to the executable's file while the tool runs.
const std::string& pathAtStart() {
    static const std::string path = readExecutablePath();
    return path;
}

}  // namespace

void readAtStart() {
    pathAtStart();
}

std::string executablePath() {
    if (!overridePath().empty()) return overridePath();
    return pathAtStart();
}

std::string executableDir() {
    std::string path = executablePath();
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

std::string settingsFilePath() {
    std::string path = executablePath();
    auto slash = path.find_last_of('/');
    auto dot = path.find_last_of('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) path.erase(dot);
    return path + ".boot";
}

void setExecutablePathForTesting(const std::string& path) {
    overridePath() = path;
}

}  // namespace qpt::AppPaths
