#include <gtest/gtest.h>

#include "settings/ComfortSettings.h"
#include "settings/IniFile.h"
#include "settings/SettingsTestSupport.h"

namespace {

using namespace qpt::settings;
using qpt::IniFile;
using List = std::vector<std::string>;

class ComfortSettingsTest : public qpt::test::TempDirTest {
protected:
    std::string settings() const { return file("QuarnPortalTester.boot"); }
};

TEST_F(ComfortSettingsTest, DefaultsThenWhatWasWrittenComesBack) {
    {
        IniFile ini(settings());
        const ComfortSettings d = readComfortSettings(ini);
        EXPECT_EQ(d.historyLimits.maxCalls, 500u);
        EXPECT_EQ(d.historyLimits.maxBytes, 500ull * 1024 * 1024);
        EXPECT_TRUE(d.recentSchemas.empty());
        EXPECT_TRUE(d.highlightCustom);

        ComfortSettings s;
        s.historyLimits = {20, 3ull * 1024 * 1024};
        s.recentSchemas = {"/a/OneRequest.xsd", "/b/Two Request.xsd"};
        s.highlightCustom = false;
        writeComfortSettings(ini, s);
        ini.release();
    }
    const std::string text = readBytes(settings());
    EXPECT_NE(text.find("[HISTORY]"), std::string::npos);
    EXPECT_NE(text.find("MaxMegabytes=3"), std::string::npos);
    IniFile ini(settings());
    const ComfortSettings back = readComfortSettings(ini);
    EXPECT_EQ(back.historyLimits.maxCalls, 20u);
    EXPECT_EQ(back.historyLimits.maxBytes, 3ull * 1024 * 1024);
    EXPECT_EQ(back.recentSchemas, (List{"/a/OneRequest.xsd", "/b/Two Request.xsd"}));
    EXPECT_FALSE(back.highlightCustom);
}

TEST_F(ComfortSettingsTest, HandEditedValuesThatMakeNoSenseReadAsDefaults) {
    writeBytes(settings(),
               "[history]\r\nMaxCalls=-3\r\nMaxMegabytes=lots\r\n"
               "[recent]\r\nSchema1=/x.xsd\r\nSchema2=\r\nSchema3=/x.xsd\r\nSchema4=/y.xsd\r\n");
    IniFile ini(settings());
    const ComfortSettings s = readComfortSettings(ini);
    EXPECT_EQ(s.historyLimits.maxCalls, 500u);
    EXPECT_EQ(s.historyLimits.maxBytes, 500ull * 1024 * 1024);
    EXPECT_EQ(s.recentSchemas, (List{"/x.xsd", "/y.xsd"}));
}

TEST(RecentSchemas, NewestFirstWithoutDuplicatesAtMostTen) {
    EXPECT_EQ(withRecentSchema({"/a", "/b", "/c"}, "/b"), (List{"/b", "/a", "/c"}));
    EXPECT_EQ(withRecentSchema({"/a"}, ""), (List{"/a"}));
    EXPECT_EQ(withRecentSchema({"/a"}, "/x\ny"), (List{"/a"}));
    List ten;
    for (int i = 0; i < 10; ++i) ten.push_back("/" + std::to_string(i));
    const List eleven = withRecentSchema(ten, "/new");
    ASSERT_EQ(eleven.size(), 10u);
    EXPECT_EQ(eleven.front(), "/new");
    EXPECT_EQ(eleven.back(), "/8");
}

}  // namespace
