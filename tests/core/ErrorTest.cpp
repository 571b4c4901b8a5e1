#include <gtest/gtest.h>

#include "core/AppPaths.h"
#include "core/Error.h"

using namespace qpt;

TEST(Format, FillsTextNumbersAndPercent) {
    EXPECT_EQ(fmt("Cannot open file \"%s\". %s", "/a/b", "No such file"),
              "Cannot open file \"/a/b\". No such file");
    EXPECT_EQ(fmt("List index out of bounds (%d)", 0), "List index out of bounds (0)");
    EXPECT_EQ(fmt("Error decoding URL style (%%XX) encoded string at position %d", 7),
              "Error decoding URL style (%XX) encoded string at position 7");
    EXPECT_EQ(fmt("%s%s%s: %d%s%s", "reason", "\r\n", "Line", 3, "\r\n", "<a>"),
              "reason\r\nLine: 3\r\n<a>");
}

TEST(Format, FullStopOnlyAfterLettersAndDigits) {
    EXPECT_EQ(withFullStop("Operation aborted"), "Operation aborted.");
    EXPECT_EQ(withFullStop("code 5"), "code 5.");
    EXPECT_EQ(withFullStop("done."), "done.");
    EXPECT_EQ(withFullStop("x (1)"), "x (1)");
    EXPECT_EQ(withFullStop("stop!"), "stop!");
    EXPECT_EQ(withFullStop("trailing "), "trailing ");
    EXPECT_EQ(withFullStop(""), "");
}

TEST(AppPaths, SettingsFileReplacesOrAppendsExtension) {
    AppPaths::setExecutablePathForTesting("/opt/q/QuarnPortalTester");
    EXPECT_EQ(AppPaths::executableDir(), "/opt/q/");
    EXPECT_EQ(AppPaths::settingsFilePath(), "/opt/q/QuarnPortalTester.boot");
    AppPaths::setExecutablePathForTesting("/opt/q.d/tool.exe");
    EXPECT_EQ(AppPaths::settingsFilePath(), "/opt/q.d/tool.boot");
    AppPaths::setExecutablePathForTesting("");
    EXPECT_FALSE(AppPaths::executablePath().empty());
}
