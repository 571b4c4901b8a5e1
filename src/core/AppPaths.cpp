#include "core/AppPaths.h"

#include <filesystem>
#include <system_error>

namespace qpt::AppPaths {

namespace {
std::string& overridePath() {
    static std::string path;
    return path;
}
}  // namespace

std::string executablePath() {
    if (!overridePath().empty()) return overridePath();
    std::error_code ec;
    auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : p.string();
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
