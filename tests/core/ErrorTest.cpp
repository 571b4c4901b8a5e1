/*
 * Tests message formatting and the choice of where the program keeps its files. The path tests
 * first put a made-up executable path into AppPaths, ask for the derived paths, and then clear it
 * with an empty string. That override and the XDG_CACHE_HOME variable are shared by the whole
 * process, so a test that changes them has to put them back before the next one runs. The table of
 * locations needs neither, because it passes its conditions in as arguments.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "core/AppPaths.h"
#include "core/Error.h"
#include "core/TextFile.h"

using namespace qpt;

TEST(Format, FillsTextNumbersAndPercent) {
    EXPECT_EQ(fmt("Cannot open file \"%s\". %s", "/a/b", "No such file"),
              "Cannot open file \"/a/b\". No such file");
    EXPECT_EQ(fmt("List index out of bounds (%d)", 0), "List index out of bounds (0)");
    // A doubled percent sign takes no argument and comes out single, so the 7 still goes to %d.
    EXPECT_EQ(fmt("Error decoding URL style (%%XX) encoded string at position %d", 7),
              "Error decoding URL style (%XX) encoded string at position 7");
    EXPECT_EQ(fmt("%s%s%s: %d%s%s", "reason", "\r\n", "Line", 3, "\r\n", "<a>"),
              "reason\r\nLine: 3\r\n<a>");
}

// Only the last character decides. A closing bracket, a mark or a space leaves the text alone, and
// so does empty text, which has no last character to look at.
TEST(Format, FullStopOnlyAfterLettersAndDigits) {
    EXPECT_EQ(withFullStop("Operation aborted"), "Operation aborted.");
    EXPECT_EQ(withFullStop("code 5"), "code 5.");
    EXPECT_EQ(withFullStop("done."), "done.");
    EXPECT_EQ(withFullStop("x (1)"), "x (1)");
    EXPECT_EQ(withFullStop("stop!"), "stop!");
    EXPECT_EQ(withFullStop("trailing "), "trailing ");
    EXPECT_EQ(withFullStop(""), "");
}

TEST(AppPaths, SchemaDialogStartsAtTheSchemaInUseElseBesideThePortableCopy) {
    AppPaths::setExecutablePathForTesting("/opt/q/QuarnPortalTester");
    EXPECT_EQ(AppPaths::schemaDialogStartDir("/data/schemas/OrderRequest.xsd"), "/data/schemas");
    // With no schema in use the program's own directory is returned, with its closing slash; the
    // directory of a schema comes without one.
    EXPECT_EQ(AppPaths::schemaDialogStartDir(""), "/opt/q/");
    AppPaths::setExecutablePathForTesting("");
}

TEST(AppPaths, SettingsFileReplacesOrAppendsExtension) {
    AppPaths::setExecutablePathForTesting("/opt/q/QuarnPortalTester");
    EXPECT_EQ(AppPaths::executableDir(), "/opt/q/");
    EXPECT_EQ(AppPaths::settingsFilePath(), "/opt/q/QuarnPortalTester.boot");
    // Only the extension of the file name is replaced. The dot in the directory "q.d" has to
    // survive, and a name without an extension, as above, gets ".boot" appended.
    AppPaths::setExecutablePathForTesting("/opt/q.d/tool.exe");
    EXPECT_EQ(AppPaths::settingsFilePath(), "/opt/q.d/tool.boot");
    AppPaths::setExecutablePathForTesting("");
    // Clearing the override brings back a real path, not an empty one.
    EXPECT_FALSE(AppPaths::executablePath().empty());
}

// The name becomes part of the test's name, where GoogleTest wants letters, digits and underscores
// only. The rest is the input of locationsFor followed by the result it must give.
struct LocationCase {
    const char* name;
    bool writable;
    bool installedLayout;
    AppPaths::Environment env;
    AppPaths::Locations expected;
};

class AppLocations : public ::testing::TestWithParam<LocationCase> {};

TEST_P(AppLocations, PortableBesideTheExecutableInstalledInTheXdgDirectories) {
    const LocationCase& c = GetParam();
    const AppPaths::Locations l =
        AppPaths::locationsFor("/opt/q/bin/QuarnPortalTester", c.writable, c.installedLayout, c.env);
    EXPECT_EQ(l.installed, c.expected.installed);
    EXPECT_EQ(l.settingsFile, c.expected.settingsFile);
    EXPECT_EQ(l.workDir, c.expected.workDir);
    EXPECT_EQ(l.historyDir, c.expected.historyDir);
}

// Portable needs both a writable directory and no installed layout: the second case fails the
// first condition, the third the second. A portable copy ignores the XDG variables, as "/x/config"
// shows. An empty variable falls back to the usual directory below home, and the closing slash of
// "/s/" is not doubled.
INSTANTIATE_TEST_SUITE_P(
    Cases, AppLocations,
    ::testing::Values(
        LocationCase{"Portable", true, false, {"/home/u", "/x/config", "", ""},
                     {false, "/opt/q/bin/QuarnPortalTester.boot", "/opt/q/bin/",
                      "/opt/q/bin/history/"}},
        LocationCase{"ReadOnlyDirectory", false, false, {"/home/u", "", "", ""},
                     {true, "/home/u/.config/QuarnPortalTester/QuarnPortalTester.boot",
                      "/home/u/.cache/QuarnPortalTester/",
                      "/home/u/.local/state/QuarnPortalTester/history/"}},
        // Relative XDG values are ignored, as the XDG rules ask.
        LocationCase{"XdgVariables", true, true, {"/home/u", "/c", "rel/cache", "/s/"},
                     {true, "/c/QuarnPortalTester/QuarnPortalTester.boot",
                      "/home/u/.cache/QuarnPortalTester/",
                      "/s/QuarnPortalTester/history/"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AppPaths, AnInstalledCopyWorksOnItsOwnCopyOfTheStylesheet) {
    namespace fs = std::filesystem;
    // The process id keeps test runs at the same time apart; a directory left under the same name
    // is removed first.
    const fs::path root = fs::temp_directory_path() / ("qpt_installed_" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "usr/bin");
    fs::create_directories(root / "usr/share/quarnportaltester/examples");
    writeFileBytes((root / "usr/share/quarnportaltester/quarnportal.xslt").string(), "<xsl/>");
    // An unset variable and an empty one both end up as empty text here, and both are unset again
    // at the end.
    const std::string oldCache = std::getenv("XDG_CACHE_HOME") ? std::getenv("XDG_CACHE_HOME") : "";
    ::setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
    AppPaths::setExecutablePathForTesting((root / "usr/bin/QuarnPortalTester").string());

    EXPECT_TRUE(AppPaths::isInstalled());
    EXPECT_EQ(AppPaths::workDir(), (root / "cache/QuarnPortalTester/").string());
    EXPECT_EQ(AppPaths::installedExamplesDir(),
              (root / "usr/share/quarnportaltester/examples/").string());
    // "responsetables.xml" is found beside the stylesheet, so the stylesheet sits beside it.
    const std::string copy = AppPaths::defaultStylesheetPath();
    EXPECT_EQ(copy, AppPaths::workDir() + "quarnportal.xslt");
    EXPECT_EQ(readFileBytes(copy), "<xsl/>");
    // A newer package brings its stylesheet.
    writeFileBytes((root / "usr/share/quarnportaltester/quarnportal.xslt").string(), "<new/>");
    // Both files are written within moments of each other, so their times might be equal. Five
    // seconds ahead of the copy makes the packaged stylesheet plainly the newer one.
    fs::last_write_time(root / "usr/share/quarnportaltester/quarnportal.xslt",
                        fs::last_write_time(copy) + std::chrono::seconds(5));
    EXPECT_EQ(readFileBytes(AppPaths::defaultStylesheetPath()), "<new/>");

    // A portable copy has its stylesheet beside it and keeps everything there.
    writeFileBytes((root / "usr/bin/quarnportal.xslt").string(), "<beside/>");
    // The executable path has not been set again; the new file beside it is enough to change the
    // answer. The layout must therefore be looked at afresh, not remembered from the calls above.
    EXPECT_FALSE(AppPaths::isInstalled());
    EXPECT_EQ(AppPaths::defaultStylesheetPath(), (root / "usr/bin/quarnportal.xslt").string());
    EXPECT_EQ(AppPaths::workDir(), (root / "usr/bin/").string());

    // The checks above are EXPECTs, so a failed one still reaches this cleanup.
    AppPaths::setExecutablePathForTesting("");
    if (oldCache.empty())
        ::unsetenv("XDG_CACHE_HOME");
    else
        ::setenv("XDG_CACHE_HOME", oldCache.c_str(), 1);
    fs::remove_all(root);
}
