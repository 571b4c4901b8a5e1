#include "core/AppPaths.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "core/Text.h"

#ifdef __unix__
#include <pwd.h>
#include <unistd.h>
#endif

namespace qpt::AppPaths {

namespace {

constexpr char AppFolder[] = "QuarnPortalTester/";
constexpr char Stylesheet[] = "quarnportal.xslt";
// Installed data, relative to the executable's directory (bin/ → share/quarnportaltester/).
constexpr char InstalledDataDir[] = "../share/quarnportaltester/";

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

std::string fileNameOf(const std::string& path) {
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The executable's file name with ".boot" in place of its extension.
std::string bootName(const std::string& exePath) {
    std::string name = fileNameOf(exePath);
    auto dot = name.find_last_of('.');
    if (dot != std::string::npos) name.erase(dot);
    return name + ".boot";
}

std::string withSlash(std::string dir) {
    if (dir.empty() || dir.back() != '/') dir += '/';
    return dir;
}

// An XDG base directory: the variable when it holds an absolute path, otherwise the fallback
// under the home directory (relative values are to be ignored).
std::string baseDir(const std::string& variable, const std::string& home, const char* fallback) {
    if (!variable.empty() && variable.front() == '/') return withSlash(variable);
    return withSlash(home) + fallback;
}

std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

Environment currentEnvironment() {
    Environment e;
    e.home = env("HOME");
#ifdef __unix__
    if (e.home.empty()) {
        if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) e.home = pw->pw_dir;
    }
#endif
    e.xdgConfigHome = env("XDG_CONFIG_HOME");
    e.xdgCacheHome = env("XDG_CACHE_HOME");
    e.xdgStateHome = env("XDG_STATE_HOME");
    return e;
}

// Only a directory known to refuse new files counts as unwritable; one that cannot be examined
// at all keeps the files beside the executable, as they always were.
bool directoryWritable(const std::string& dir) {
#ifdef __unix__
    if (access(dir.c_str(), W_OK) == 0) return true;
    return errno != EACCES && errno != EROFS && errno != EPERM;
#else
    (void)dir;
    return true;
#endif
}

bool exists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

bool installedLayout(const std::string& exeDir) {
    return !exists(exeDir + Stylesheet) && exists(exeDir + InstalledDataDir + Stylesheet);
}

Locations current() {
    const std::string exe = executablePath();
    const std::string dir = directoryPrefixOf(exe);
    return locationsFor(exe, directoryWritable(dir), installedLayout(dir), currentEnvironment());
}

// XDG directories are made on first use; a failure shows later as the file error of the write.
void ensureDirectory(const std::string& dir, bool installed) {
    if (!installed) return;
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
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
    return directoryPrefixOf(executablePath());
}

Locations locationsFor(const std::string& exePath, bool exeDirWritable, bool installedLayout,
                       const Environment& e) {
    Locations l;
    l.installed = !exeDirWritable || installedLayout;
    if (!l.installed) {
        const std::string dir = directoryPrefixOf(exePath);
        l.settingsFile = dir + bootName(exePath);
        l.workDir = dir;
        l.historyDir = dir + "history/";
        return l;
    }
    const std::string config = baseDir(e.xdgConfigHome, e.home, ".config/") + AppFolder;
    const std::string cache = baseDir(e.xdgCacheHome, e.home, ".cache/") + AppFolder;
    const std::string state = baseDir(e.xdgStateHome, e.home, ".local/state/") + AppFolder;
    l.settingsFile = config + bootName(exePath);
    l.workDir = cache;
    l.historyDir = state + "history/";
    return l;
}

std::string settingsFilePath() {
    const Locations l = current();
    ensureDirectory(directoryPrefixOf(l.settingsFile), l.installed);
    return l.settingsFile;
}

std::string workDir() {
    const Locations l = current();
    ensureDirectory(l.workDir, l.installed);
    return l.workDir;
}

std::string historyDir() {
    return current().historyDir;
}

std::string defaultStylesheetPath() {
    const Locations l = current();
    const std::string dir = executableDir();
    if (!l.installed) return dir + Stylesheet;
    // The stylesheet finds "responsetables.xml" beside itself, so an installed copy works on a
    // copy in the directory that file is written to. The copy carries the installed file's time
    // and is renewed whenever the two times differ, so a new package brings its stylesheet
    // (a stylesheet of one's own belongs in a file of one's own, named by XSLFile). When the
    // copy cannot be made, the installed file still shows every answer, only without tables.
    const std::string installed =
        exists(dir + Stylesheet) ? dir + Stylesheet : dir + InstalledDataDir + Stylesheet;
    if (!exists(installed)) return dir + Stylesheet;
    std::string copy = l.workDir + Stylesheet;
    ensureDirectory(l.workDir, true);
    std::error_code ec;
    const auto installedTime = std::filesystem::last_write_time(installed, ec);
    if (!ec && exists(copy)) {
        std::error_code copyEc;
        if (std::filesystem::last_write_time(copy, copyEc) == installedTime && !copyEc) return copy;
    }
    ec.clear();
    std::filesystem::copy_file(installed, copy, std::filesystem::copy_options::overwrite_existing,
                               ec);
    if (!ec) {
        std::filesystem::last_write_time(copy, installedTime, ec);
        return copy;
    }
    const auto canonical = std::filesystem::weakly_canonical(installed, ec);
    return ec ? installed : canonical.string();
}

std::string installedExamplesDir() {
    const std::string dir = executableDir();
    if (!isInstalled()) return {};
    std::error_code ec;
    const auto examples =
        std::filesystem::weakly_canonical(dir + InstalledDataDir + "examples", ec);
    if (ec || !exists(examples.string())) return {};
    return withSlash(examples.string());
}

std::string sampleSchemaPath() {
    const std::string examples = installedExamplesDir();
    if (examples.empty() || !exists(examples + "OrderRequest.xsd")) return {};
    return examples + "OrderRequest.xsd";
}

std::string schemaDialogStartDir(const std::string& schemaFile) {
    if (!schemaFile.empty()) return directoryOf(schemaFile);
    const std::string examples = installedExamplesDir();
    return examples.empty() ? executableDir() : examples;
}

bool isInstalled() {
    return current().installed;
}

void setExecutablePathForTesting(const std::string& path) {
    overridePath() = path;
}

}  // namespace qpt::AppPaths
