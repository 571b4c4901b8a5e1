/*
 * Checks how setup, window placement, page choices and form control values are read from and
 * written to an ini settings file. The fixture writes raw text into a temporary directory and
 * opens a store over it; a test then reads through the settings functions, or writes through them
 * and compares the bytes left after release(). The tests without the fixture call functions that
 * need no file: pane heights, reachable geometry, class names and the stored form of control
 * values. File contents are expected as literal text, so a changed key order or number format
 * fails here.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "settings/IniFile.h"
#include "settings/SettingsTestSupport.h"
#include "settings/WindowSettings.h"
#include "support/ErrorOf.h"

namespace {

using namespace qpt;
using qpt::test::errorOf;
using namespace std::string_literals;

// The day the tests take for today.
const DateTimeParts Today{2026, 12, 16, 0, 0, 0, 0};

// Seconds and the field after them stay zero, so expected values are exact to the minute.
DateTimeParts at(int y, int m, int d, int h = 0, int min = 0) {
    return {y, m, d, h, min, 0, 0};
}

// Gives a test its own settings file under dir_. The helpers are const and keep no store
// themselves, so a test can open several stores over the same path one after another.
class WindowSettingsTest : public qpt::test::TempDirTest {
protected:
    std::string settingsPath() const { return file("QuarnPortalTester.boot"); }
    // The trailing slash matters: MissingKeysGiveTheDefaults expects customFileDir to come back as
    // exactly this string.
    std::string exeDir() const { return dir_.string() + "/"; }
    // Handed to readSetup as the fallback and compared as text. The tests create no file at this
    // path.
    std::string defaultXsl() const { return "/usr/share/quarnportaltester/quarnportal.xslt"; }
    // Passes the same two fallbacks on each read, so a test can tell a stored value from a default
    // by comparing with exeDir() or defaultXsl().
    SetupSettings setupOf(const IniFile& ini) const { return readSetup(ini, exeDir(), defaultXsl()); }
    // A store over a settings file holding text.
    IniFile store(const std::string& text) const {
        // The loops below call store() once per case and rely on this write replacing what the
        // previous case left.
        writeBytes(settingsPath(), text);
        return IniFile(settingsPath());
    }
    std::string saved(IniFile& ini) const {
        // The store is released before the file is read, so the comparison is with what reached
        // the disk and not with what the store may still hold.
        ini.release();
        return readBytes(settingsPath());
    }
};

// An empty file has neither sections nor keys. The window state then comes back as nullopt, so a
// caller can tell "not stored" from "normal", while geometry and request height fall back to the
// values passed in.
TEST_F(WindowSettingsTest, MissingKeysGiveTheDefaults) {
    const IniFile ini = store("");
    const SetupSettings setup = setupOf(ini);
    EXPECT_EQ(setup.serverCall, "http://localhost:1024/soap/IQuarnPortal");
    EXPECT_EQ(setup.requestPageIndex, 0);
    EXPECT_EQ(setup.responsePageIndex, 0);
    EXPECT_EQ(setup.schemaFile, "");
    EXPECT_EQ(setup.customFileDir, exeDir());
    EXPECT_EQ(setup.xslFile, defaultXsl());
    EXPECT_TRUE(setup.certificateExceptions.empty());
    EXPECT_EQ(readWindowState(ini), std::nullopt);
    // The order is left, top, width, height, as the next test shows by writing {-20, 150, 640,
    // 500} as Left=-20, Top=150, Width=640, Height=500.
    const WindowGeometry current{58, 35, 950, 700};
    EXPECT_EQ(readWindowGeometry(ini, current), current);
    EXPECT_EQ(readRequestHeight(ini, 250), 250);
}

// Compares the whole file, so it pins the order of the sections and keys as well as their values.
TEST_F(WindowSettingsTest, SetupAndWindowAreWrittenInTheFilesOrder) {
    IniFile ini = store("");
    SetupSettings setup;
    setup.serverCall = "https://portal/soap";
    // -1 stands for no selected page and must be stored as it is; StoredPageIndexes reads it back
    // as no page to select.
    setup.requestPageIndex = -1;
    setup.responsePageIndex = 3;
    setup.schemaFile = "/s/OrderRequest.xsd";
    setup.customFileDir = "/requests";
    setup.xslFile = "/x.xslt";
    setup.certificateExceptions.set("https://b.example/soap", true);
    setup.certificateExceptions.set("https://a.example:8443/", true);
    writeSetup(ini, setup);
    writeWindow(ini, StoredWindowState::Normal, {-20, 150, 640, 500}, 300);
    // The older IgnoreInvalidCerts key is still written, as 0, beside the list that names the
    // servers. Height comes before Width in the file although the struct has them the other way
    // round.
    EXPECT_EQ(saved(ini),
              "[SETUP]\nServerCall=https://portal/soap\nRequestPageIndex=-1\nResponsePageIndex=3\n"
              "SchemaFile=/s/OrderRequest.xsd\nCustomFileDir=/requests\nXSLFile=/x.xslt\n"
              "IgnoreInvalidCerts=0\n"
              "IgnoreInvalidCertsFor=https://a.example:8443 https://b.example:443\n"
              "[FRMMAIN]\nLeft=-20\nTop=150\nHeight=500\nWidth=640\nWindowState=0\n"
              "RequestHeight=300\n");
}

TEST_F(WindowSettingsTest, NetworkChoicesAreKeptPerServerAndComeBackWhole) {
    IniFile ini = store("");
    SetupSettings setup;
    setup.network.setClientCertificate(
        "https://portal.corp/soap",
        service::ClientCertificateChoice{service::CertificateKind::Pem, "/c/me.pem", "/c/me.key"});
    // The space in this path is deliberate. The server lists are separated by spaces, but a path
    // has a key of its own in the server's section and must come back in one piece.
    setup.network.setTrustedAuthorities("https://portal.corp/soap", "/c/corp ca.pem");
    setup.network.setProxy("https://portal.corp/soap",
                           service::ProxyChoice{"socks5h://me@socks:1080", "localhost, .corp"});
    // A second server with another port and certificate kind shows that the choices do not mix.
    // Its key path is empty and has to survive the round trip too.
    setup.network.setClientCertificate(
        "https://other:8443/",
        service::ClientCertificateChoice{service::CertificateKind::Pkcs12, "/c/o.p12", ""});
    writeSetup(ini, setup);
    const std::string text = saved(ini);
    // Each list names just the servers that have that kind of choice, sorted by address:
    // other:8443 is set last but stands first, and it is missing from the other two lists.
    EXPECT_NE(text.find("ClientCertificateFor=https://other:8443 https://portal.corp:443\n"
                        "TrustedAuthoritiesFor=https://portal.corp:443\n"
                        "ProxyFor=https://portal.corp:443\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("[https://portal.corp:443]\nClientCertificateType=PEM\n"
                        "ClientCertificate=/c/me.pem\nClientKey=/c/me.key\n"
                        "TrustedAuthorities=/c/corp ca.pem\nProxy=socks5h://me@socks:1080\n"
                        "ProxyBypass=localhost, .corp\n"),
              std::string::npos)
        << text;
    // Reads through a new store over the saved file, so nothing remembered by the first store can
    // make the comparison pass.
    EXPECT_EQ(setupOf(IniFile(settingsPath())).network, setup.network);

    // A removed choice leaves the lists; the server's section stays, unread.
    IniFile again(settingsPath());
    setup.network = {};
    writeSetup(again, setup);
    const std::string emptied = saved(again);
    EXPECT_NE(emptied.find("ClientCertificateFor=\nTrustedAuthoritiesFor=\nProxyFor=\n"),
              std::string::npos)
        << emptied;
    EXPECT_TRUE(setupOf(IniFile(settingsPath())).network.empty());
}

// The size of a maximized or minimized window is not the one to restore to. The geometry passed
// in, {10, 20, 700, 400}, must therefore leave the four stored numbers untouched, while the state
// and the request height are still updated.
TEST_F(WindowSettingsTest, OnlyANormalWindowWritesItsGeometry) {
    const std::pair<StoredWindowState, const char*> cases[] = {{StoredWindowState::Maximized, "2"},
                                                               {StoredWindowState::Minimized, "1"}};
    for (const auto& [state, stored] : cases) {
        SCOPED_TRACE(stored);
        IniFile ini = store("[FRMMAIN]\nLeft=200\nTop=150\nHeight=500\nWidth=640\nWindowState=0\n");
        writeWindow(ini, state, {10, 20, 700, 400}, 250);
        // RequestHeight was not in the file before, so it is added at the end of the section;
        // WindowState is changed in its place.
        EXPECT_EQ(saved(ini), "[FRMMAIN]\nLeft=200\nTop=150\nHeight=500\nWidth=640\nWindowState="s +
                                  stored + "\nRequestHeight=250\n");
    }
}

TEST_F(WindowSettingsTest, StoredWindowStates) {
    // A leading $ marks a hexadecimal number, so "$2" reads as 2. Numbers outside 0 to 2 and text
    // that is no number count as nothing stored; they are not moved to the nearest state.
    const std::pair<const char*, std::optional<StoredWindowState>> cases[] = {
        {"0", StoredWindowState::Normal},
        {"1", StoredWindowState::Minimized},
        {"2", StoredWindowState::Maximized},
        {"$2", StoredWindowState::Maximized},
        {"3", std::nullopt},
        {"-1", std::nullopt},
        {"max", std::nullopt},
    };
    for (const auto& [stored, state] : cases) {
        SCOPED_TRACE(stored);
        EXPECT_EQ(readWindowState(store("[FRMMAIN]\nWindowState="s + stored + "\n")), state);
    }
    // With both flags set the first one wins: (true, true) gives Minimized, and Maximized needs
    // the first flag to be false.
    EXPECT_EQ(windowStateOf(false, false), StoredWindowState::Normal);
    EXPECT_EQ(windowStateOf(true, true), StoredWindowState::Minimized);
    EXPECT_EQ(windowStateOf(false, true), StoredWindowState::Maximized);
}

// Numbers at the ends of the int range must be cut before any arithmetic such as left + width,
// which would overflow with them.
TEST_F(WindowSettingsTest, AbsurdGeometryIsBroughtIntoRange) {
    const IniFile ini = store(
        "[FRMMAIN]\nLeft=2147483647\nTop=-2147483648\nHeight=100000\nWidth=2147483647\n"
        "RequestHeight=2147483647\n");
    // Positions are held to -32767 to 32767 and sizes to at most 16384. The geometry passed as the
    // second argument plays no part, because the four keys are present and readable.
    EXPECT_EQ(readWindowGeometry(ini, {58, 35, 950, 700}),
              (WindowGeometry{32767, -32767, 16384, 16384}));
    EXPECT_EQ(readRequestHeight(ini, 250), 16384);
    // The request height has a lower bound of 110 as well: 50 and -5 are both raised to it, and
    // 320 lies within the range and stays.
    const std::pair<const char*, int> heights[] = {{"50", 110}, {"-5", 110}, {"320", 320}};
    for (const auto& [stored, height] : heights) {
        SCOPED_TRACE(stored);
        EXPECT_EQ(readRequestHeight(store("[FRMMAIN]\nRequestHeight="s + stored + "\n"), 250),
                  height);
    }
}

// The request part is the requested height, but at least 110; the response part is what remains of
// the total, but also at least 110. So 250 of 600 leaves 350, and 50 of 600 becomes 110 and 490.
// The two may add up to more than the total: 550 of 600 gives 550 and 110, which is 660.
TEST(PaneHeights, NeitherPageSetIsLowerThanItsMinimum) {
    const struct {
        int requested, total;
        PaneHeights heights;
    } cases[] = {
        {250, 600, {250, 350}},
        {50, 600, {110, 490}},      // the request pages keep their minimum
        {550, 600, {550, 110}},     // so do the response pages, the splitter grows past the total
        {16384, 600, {16384, 110}},
        {-5, 0, {110, 110}},        // a window not laid out yet
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.requested);
        const PaneHeights h = splitPaneHeights(c.requested, c.total);
        EXPECT_EQ(h.request, c.heights.request);
        EXPECT_EQ(h.response, c.heights.response);
    }
}

// A stored index is kept if it is below the page count and becomes 0 if it is not: "3" of 4 pages
// stays 3, "4" of 4 gives 0. A missing or unreadable key also gives 0, but -1 gives no page at
// all.
TEST_F(WindowSettingsTest, StoredPageIndexes) {
    struct Case {
        const char* stored;  // nullptr: no key
        int pageCount;
        std::optional<int> page;
    };
    const Case cases[] = {
        {"1", 2, 1},   {"3", 4, 3},   {"2", 2, 0},    {"4", 4, 0},    {nullptr, 2, 0},
        {"-1", 2, {}}, {"-1", 4, {}}, {"junk", 2, 0}, {"0x10", 4, 0}, {"0", 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored ? c.stored : "(missing)");
        // A null pointer gives an empty file, which is a missing key and not a key with an empty
        // value.
        const std::string text = c.stored ? "[SETUP]\nRequestPageIndex="s + c.stored + "\n" : "";
        const SetupSettings setup = setupOf(store(text));
        // readSetup is not told how many pages there are, so the index is fitted to the count in
        // this second step.
        EXPECT_EQ(pageToSelect(setup.requestPageIndex, c.pageCount), c.page);
    }
}

// The older on/off key held for every server; read as 1 it holds for the server stored with it.
TEST_F(WindowSettingsTest, CertificateChoicesAreReadForTheirServers) {
    struct Case {
        const char* text;
        bool storedServerCovered;
        bool otherServerCovered;
    };
    // Of the values tried, the older key counts as on for 1 and not for 2 or "yes". In the last
    // case it stands before ServerCall, and the portal is also named in the list; both servers are
    // then covered.
    const Case cases[] = {
        {"ServerCall=https://portal.example/soap\nIgnoreInvalidCerts=1\n", true, false},
        {"ServerCall=https://portal.example/soap\nIgnoreInvalidCerts=2\n", false, false},
        {"ServerCall=https://portal.example/soap\nIgnoreInvalidCerts=yes\n", false, false},
        {"ServerCall=https://portal.example/soap\nIgnoreInvalidCertsFor=https://other.example:443\n",
         false, true},
        {"IgnoreInvalidCerts=1\nServerCall=https://portal.example/soap\n"
         "IgnoreInvalidCertsFor=https://other.example:443 https://portal.example:443\n",
         true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const SetupSettings setup = setupOf(store("[SETUP]\n"s + c.text));
        // The path asked about differs from the stored one on purpose: an exception holds for the
        // server, whatever the path.
        EXPECT_EQ(setup.certificateExceptions.covers("https://portal.example/x"),
                  c.storedServerCovered);
        EXPECT_EQ(setup.certificateExceptions.covers("https://other.example/x"),
                  c.otherServerCovered);
    }
}

TEST_F(WindowSettingsTest, CorruptFilesGiveDefaultsOrTheirOwnValues) {
    std::string garbage;
    // 7919 is odd, so 256 steps in a row give each byte value once, and 4096 steps go through them
    // 16 times. Zero bytes, line ends, brackets and '=' therefore all occur, and the result is the
    // same on each run.
    for (int i = 0; i < 4096; ++i) garbage += static_cast<char>((i * 7919 + 13) % 256);
    const std::string huge(10 * 1024 * 1024, 'x');
    struct Case {
        const char* name;
        std::string text;
        std::string server;
        std::string xsl;  // empty: the default
        int requestHeight;
    };
    const std::string url = DefaultServiceURL;
    // A key under an unclosed section header is not taken as part of that section. With duplicate
    // sections the first one counts, and the later one does not even supply the XSLFile the first
    // lacks. The text with zero bytes needs the s suffix, since a plain literal would end at the
    // first zero.
    const Case cases[] = {
        {"binary garbage", garbage, url, "", 250},
        {"lines without '='", "[SETUP]\nServerCall\nXSLFile\n[FRMMAIN]\nRequestHeight\n", url, "",
         250},
        {"unclosed section", "[SETUP\nServerCall=http://a/\n", url, "", 250},
        {"10 MB value", "[SETUP]\nXSLFile=" + huge + "\n", url, huge, 250},
        {"duplicate sections",
         "[SETUP]\nServerCall=http://first/\n[FRMMAIN]\nRequestHeight=300\n"
         "[setup]\nServerCall=http://second/\nXSLFile=/second.xslt\n",
         "http://first/", "", 300},
        {"zero bytes inside", "[SETUP]\nServerCall=http://a\0b/\n"s, "http://a\0b/"s, "", 250},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const IniFile ini = store(c.text);
        const SetupSettings setup = setupOf(ini);
        EXPECT_EQ(setup.serverCall, c.server);
        EXPECT_EQ(setup.xslFile, c.xsl.empty() ? defaultXsl() : c.xsl);
        EXPECT_EQ(readRequestHeight(ini, 250), c.requestHeight);
    }
}

// The saved name and the one used for loading differ in case, so the two meet only when sections
// are looked up without regard to case.
TEST(PageSections, SavedInUpperCaseAndLookedUpAsNamed) {
    EXPECT_EQ(pageSectionForSaving("tsCustom"), "TSCUSTOM");
    EXPECT_EQ(pageSectionForSaving("tsOrder_2"), "TSORDER_2");
    EXPECT_EQ(pageSectionForLoading("tsCustom"), "tsCustom");
}

// The match is on the whole name and on case: "tedit" and "TSpecialEdit" give None, and
// encodeValue turns None into an empty string.
TEST(ControlKinds, OnlyTheExactClassNamesOfTheFourKindsAreStored) {
    const std::pair<const char*, ControlKind> cases[] = {
        {"TEdit", ControlKind::Edit},
        {"TComboBox", ControlKind::ComboBox},
        {"TDateTimePicker", ControlKind::DatePicker},
        {"TMemo", ControlKind::Memo},
        {"TLabel", ControlKind::None},
        {"TSpecialEdit", ControlKind::None},
        {"tedit", ControlKind::None},
        {"QLineEdit", ControlKind::None},
        {"TTabSheet", ControlKind::None},
        {"", ControlKind::None},
    };
    for (const auto& [className, kind] : cases)
        EXPECT_EQ(controlKindOf(className), kind) << className;
}

TEST(ControlValues, StoredValuesAreReadByKind) {
    // The list has three items, so "3" and "-2" select nothing (-1), while text that is no number
    // falls back to the first item. "4294967298" is 2 to the 32nd plus 2; it must count as
    // unreadable and not wrap round to 2.
    const std::pair<const char*, int> combos[] = {
        {"2", 2},  {"-1", -1}, {"3", -1}, {"", 0},    {"junk", 0},
        {"$1", 1}, {"0x2", 2}, {"2x", 0}, {"-2", -1}, {"4294967298", 0}};
    for (const auto& [stored, index] : combos) {
        SCOPED_TRACE(stored);
        EXPECT_EQ(decodeValue(ControlKind::ComboBox, "edtOp_F", stored, 3, Today).itemIndex, index);
    }
    EXPECT_EQ(decodeValue(ControlKind::ComboBox, "edtOp_F", "0", 0, Today).itemIndex, -1)
        << "a list without items selects nothing";

    // Dates are stored as days since 30 December 1899 with the time of day as a fraction, so
    // 40077.75 is 21 September 2009 at 18:00. Either a point or a comma is read. Below zero the
    // fraction still counts forward within the day: -1.25 is 29 December at 06:00. A plain "0"
    // gives today, but "0.5" is a real value.
    const std::pair<const char*, DateTimeParts> dates[] = {
        {"", Today},
        {"0", Today},
        {"0.5", at(1899, 12, 30, 12)},
        {"abc", Today},
        {"40077", at(2009, 9, 21)},
        {"40077.75", at(2009, 9, 21, 18, 0)},
        {"40077,25", at(2009, 9, 21, 6)},
        {"1", at(1899, 12, 31)},
        {"-1.25", at(1899, 12, 29, 6, 0)},
        {"2958465", at(9999, 12, 31)},
    };
    for (const auto& [stored, value] : dates) {
        SCOPED_TRACE(stored);
        EXPECT_EQ(decodeValue(ControlKind::DatePicker, "edtOp_F", stored, 0, Today).dateTime, value);
    }
    EXPECT_EQ(decodeValue(ControlKind::DatePicker, "edtOp_F", "", 0, at(2020, 2, 29, 13, 45)).dateTime,
              at(2020, 2, 29))
        << "today has no time of day";

    // An edit's text is kept as it stands; "%41+b" must not be decoded as a memo's text would be.
    const std::pair<const char*, const char*> edits[] = {
        {"", ""}, {"a = b", "a = b"}, {"%41+b", "%41+b"}};
    for (const auto& [stored, text] : edits)
        EXPECT_EQ(decodeValue(ControlKind::Edit, "edtOp_F", stored, 0, Today).text, text) << stored;

    // In a memo + is a space, %XX a byte and %% a percent sign. The bytes are read as UTF-8 where
    // they are valid UTF-8, even if the declaration names another code page; a lone E8 is read by
    // the declared windows-1250. Without a declaration the same byte is an error, as
    // BadStoredValuesRaiseTheirOwnMessages shows.
    const std::pair<const char*, const char*> memos[] = {
        {"", ""}, {"a+b%2Bc%0D%0Ad", "a b+c\r\nd"}, {"100%%", "100%"}, {"%c4%8d", "\xC4\x8D"},
        // An earlier build kept the code page the declaration names; this one keeps UTF-8.
        {"%3C%3Fxml+encoding%3D%22windows-1250%22%3F%3E%E8", "<?xml encoding=\"windows-1250\"?>\xC4\x8D"},
        {"%3C%3Fxml+encoding%3D%22windows-1250%22%3F%3E%C4%8D", "<?xml encoding=\"windows-1250\"?>\xC4\x8D"}};
    for (const auto& [stored, text] : memos)
        EXPECT_EQ(decodeValue(ControlKind::Memo, "edtOp_F", stored, 0, Today).text, text) << stored;
}

TEST(ControlValues, ValuesAreStoredByKind) {
    // One value is reused for all the kinds and keeps its earlier fields, so each check also shows
    // that just the field belonging to the kind is stored.
    ControlValue v;
    v.text = "Ljubljana = center";
    EXPECT_EQ(encodeValue(ControlKind::Edit, v), "Ljubljana = center");
    v.text = "one\r\ntwo x+y 50%";
    // Line ends are escaped so that a memo of several lines fits on one line of the ini file; +
    // and % are escaped because decoding gives them a meaning.
    EXPECT_EQ(encodeValue(ControlKind::Memo, v), "one%0D%0Atwo+x%2By+50%25");
    for (int index : {2, 0, -1}) {
        v.itemIndex = index;
        EXPECT_EQ(encodeValue(ControlKind::ComboBox, v), std::to_string(index));
    }
    // The fourth value is -1.25 as a day count; cutting toward zero gives -1, where rounding down
    // would give -2.
    const std::pair<DateTimeParts, const char*> dates[] = {
        {at(2009, 9, 21, 15, 30), "40077"},  // whole days only
        {at(2001, 2, 3), "36925"},          {at(1899, 12, 30, 12), "0"},
        {at(1899, 12, 29, 6), "-1"},  // cut toward zero
        {at(1, 1, 1), "-693593"},
    };
    for (const auto& [value, stored] : dates) {
        v.dateTime = value;
        EXPECT_EQ(encodeValue(ControlKind::DatePicker, v), stored) << stored;
    }
    EXPECT_EQ(encodeValue(ControlKind::None, v), "");
}

TEST(ReachableGeometry, OnlyAWindowWhoseTitleBarIsOutOfReachIsMovedAndShrunk) {
    // A window out of reach is moved just far enough to fit: from below to 800 - 700 = 100, from
    // the right to 1280 - 950 = 330. It is shrunk only if it is larger than the screen, as 1900 x
    // 1400 is, which ends as 1280 x 800 at the corner.
    const WindowGeometry screen{0, 0, 1280, 800};
    struct Row {
        const char* name;
        WindowGeometry stored;
        WindowGeometry shown;
    };
    const Row rows[] = {
        {"inside", {58, 35, 950, 700}, {58, 35, 950, 700}},
        // Reachable by its title bar: kept, though its bottom is off the screen.
        {"larger, title bar on screen", {58, 35, 1900, 1400}, {58, 35, 1900, 1400}},
        {"partly left of the screen", {-20, 150, 640, 500}, {-20, 150, 640, 500}},
        {"above the screen", {58, -40, 950, 700}, {58, 0, 950, 700}},
        {"below the screen", {58, 790, 950, 700}, {58, 100, 950, 700}},
        {"right of the screen", {1250, 35, 950, 700}, {330, 35, 950, 700}},
        {"saved at 2x on a larger screen", {2600, 1800, 1900, 1400}, {0, 0, 1280, 800}},
    };
    for (const Row& row : rows)
        EXPECT_EQ(reachableGeometry(row.stored, screen, 24), row.shown) << row.name;
    // No screen known: nothing to fit onto.
    EXPECT_EQ(reachableGeometry({5000, 5000, 10, 10}, {0, 0, 0, 0}, 24),
              (WindowGeometry{5000, 5000, 10, 10}));
}

TEST(ControlValues, BadStoredValuesRaiseTheirOwnMessages) {
    // Positions in the URL messages count from 1, so the % at index 3 of "abc%4" is position 4,
    // while the UTF-8 message counts its offset from 0. With two faults in one text the first is
    // reported. The two day counts lie just beyond 1 January of year 1 (-693593) and 31 December
    // 9999 (2958465).
    const std::tuple<ControlKind, const char*, const char*> cases[] = {
        {ControlKind::Memo, "abc%4", "Error decoding URL style (%XX) encoded string at position 4"},
        {ControlKind::Memo, "%", "Error decoding URL style (%XX) encoded string at position 1"},
        {ControlKind::Memo, "x%zzy%4", "Invalid URL encoded character (%zz) at position 2"},
        {ControlKind::Memo, "x%E8",
         "The stored text of edtOp_F cannot be read. The byte 0xE8 at offset 1 cannot be read as "
         "UTF-8"},
        // Dates outside any calendar; the narrower range a picker shows is the picker's own.
        {ControlKind::DatePicker, "-700000", "Failed to set calendar date or time"},
        {ControlKind::DatePicker, "3000000", "Failed to set calendar date or time"},
    };
    for (const auto& [kind, stored, message] : cases)
        EXPECT_EQ(errorOf([&] { decodeValue(kind, "edtOp_F", stored, 0, Today); }), message) << stored;
}

}  // namespace
