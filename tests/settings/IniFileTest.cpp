/*
 * Checks reading and rewriting of the settings file as text: sections, keys, values, line breaks
 * and the bytes that must stay untouched. An IniFile reads its path when asked for values,
 * collects writes and puts them on disk at release() or, failing that, in its destructor. Tests
 * therefore write raw bytes, work through one object, release it and compare the whole file or
 * read it again through a new object. Failures to save must name the settings path and leave
 * existing content alone.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <functional>
#include <random>

#include "core/Error.h"
#include "settings/IniFile.h"
#include "settings/SettingsTestSupport.h"

namespace {

using qpt::IniFile;
using namespace std::string_literals;

// The files live in the temporary directory of the base class, so entryCount() also reveals a
// temporary file that a save left behind.
class IniFileTest : public qpt::test::TempDirTest {
protected:
    std::string settings() const { return file("QuarnPortalTester.boot"); }

    // Works on a copy, so that a test which saves does not alter the fixture for the next run.
    std::string copyFixture(const std::string& name) {
        const std::string path = settings();
        writeBytes(path, readBytes(std::string(QPT_FIXTURES_DIR) + "/settings/" + name));
        return path;
    }

    // Passes only if the action throws qpt::Error with exactly this message. ADD_FAILURE records
    // the missing error without throwing, so the handler below does not swallow it.
    static void expectUnableToWrite(const std::function<void()>& action, const std::string& path) {
        try {
            action();
            ADD_FAILURE() << "no error";
        } catch (const qpt::Error& e) {
            EXPECT_EQ(e.message(), "Unable to write to " + path);
        }
    }
};

// A release without pending writes must leave the disk alone. Once something is written, sections
// and keys appear in the order of their first write, and a value equal to the default used for
// reading, such as Left=58, is stored all the same.
TEST_F(IniFileTest, MissingFileReadsDefaultsAndIsCreatedByTheFirstSave) {
    {
        IniFile ini(settings());
        EXPECT_EQ(ini.readString("SETUP", "ServerCall", "http://default"), "http://default");
        EXPECT_EQ(ini.readInteger("FRMMAIN", "Left", 58), 58);
        ini.release();
    }
    EXPECT_FALSE(std::filesystem::exists(settings())) << "reading alone must not create the file";

    IniFile ini(settings());
    ini.writeString("SETUP", "ServerCall", "http://127.0.0.1:1024/soap/IQuarnPortal");
    ini.writeInteger("SETUP", "RequestPageIndex", -1);
    ini.writeInteger("FRMMAIN", "Left", 58);
    ini.writeString("TSCUSTOM", "mCustom", "a%0D%0Ab");
    ini.release();
    EXPECT_EQ(readBytes(settings()),
              "[SETUP]\nServerCall=http://127.0.0.1:1024/soap/IQuarnPortal\n"
              "RequestPageIndex=-1\n[FRMMAIN]\nLeft=58\n[TSCUSTOM]\nmCustom=a%0D%0Ab\n");
}

// The spelling of the first write stays in the file: writing MCUSTOM in tscustom replaces the
// value of the existing mCustom line instead of adding a second key.
TEST_F(IniFileTest, NamesMatchWithoutRegardToAsciiCase) {
    {
        IniFile ini(settings());
        ini.writeString("TSCUSTOM", "mCustom", "saved");
        ini.writeString("ts\xC4\x8C", "edt", "upper c-caron");
        ini.release();
    }
    IniFile ini(settings());
    EXPECT_EQ(ini.readString("tsCustom", "mCustom", "-"), "saved");
    EXPECT_EQ(ini.readString("TsCuStOm", "MCUSTOM", "-"), "saved");
    EXPECT_EQ(ini.readString("TS\xC4\x8C", "EDT", "-"), "upper c-caron");
    // Bytes outside ASCII are never folded: the lower-case letter is another section.
    EXPECT_EQ(ini.readString("ts\xC4\x8D", "edt", "-"), "-");
    ini.writeString("tscustom", "MCUSTOM", "replaced");
    ini.release();
    EXPECT_EQ(readBytes(settings()),
              "[TSCUSTOM]\nmCustom=replaced\n[ts\xC4\x8C]\nedt=upper c-caron\n");
}

// Only the lines of the written keys may change; comments, blank lines, duplicates and lines
// without an equals sign keep their place and bytes.
TEST_F(IniFileTest, RewriteKeepsHandEditedContentInPlace) {
    const std::string path = copyFixture("hand_edited.ini");
    IniFile ini(path);
    EXPECT_EQ(ini.readString("SETUP", "XSLFile", "-"), "/opt/q/style.xslt");
    // The fixture holds "Top= $14 ": blanks around the value are dropped and the dollar sign marks
    // hexadecimal, so 14 reads as 1 * 16 + 4 = 20.
    EXPECT_EQ(ini.readInteger("FRMMAIN", "Top", 0), 20);
    EXPECT_EQ(ini.readInteger("FRMMAIN", "Left", 0), 10) << "the first of two keys counts";
    EXPECT_EQ(ini.readString("SETUP", "ServerCall", "-"), "http://old.example/soap")
        << "the first of two sections counts";
    // A comment line that contains an equals sign must not turn into a key named by the text
    // before it.
    EXPECT_EQ(ini.readString("SETUP", "# a comment with key", "none"), "none");
    EXPECT_EQ(ini.readString("SETUP", "a line without an equals sign", "none"), "none");

    ini.writeString("SETUP", "ServerCall", "http://new/");
    ini.writeString("SETUP", "SchemaFile", "/s/aRequest.xsd");
    ini.writeInteger("frmMain", "LEFT", 58);
    ini.writeString("tsCustom", "mCustom", "x");
    // Blanks at the ends of a value would be trimmed on reading, so such a value is written in
    // quotes.
    ini.writeString("tsNew", "edtX_A", " padded ");
    ini.release();

    EXPECT_EQ(readBytes(path),
              "; settings edited by hand\n"
              "[SETUP]\n"
              "ServerCall=http://new/\n"
              "  XSLFile = \"/opt/q/style.xslt\"\n"
              "SchemaFile=/s/aRequest.xsd\n"
              "# a comment with key=value inside\n"
              "a line without an equals sign\n"
              "\n"
              "[FrmMain]\n"
              "Left=58\n"
              "Top= $14 \n"
              "left=99\n"
              "\n"
              "; the section below repeats SETUP\n"
              "[setup]\n"
              "ServerCall=http://duplicate.example/\n"
              "[TSCUSTOM]\n"
              "mCustom=x\n"
              "[tsNew]\n"
              "edtX_A=\" padded \"\n");
}

// Added lines take the line break the file already uses. The last line has none here, so it must
// be given one before Top=3 follows; otherwise the two would run together as "Left=1Top=3".
TEST_F(IniFileTest, KeepsWindowsLineBreaks) {
    writeBytes(settings(), "[SETUP]\r\nServerCall=http://a/\r\n[FRMMAIN]\r\nLeft=1");
    IniFile ini(settings());
    EXPECT_EQ(ini.readString("SETUP", "ServerCall", "-"), "http://a/");
    ini.writeInteger("SETUP", "RequestPageIndex", 2);
    ini.writeInteger("FRMMAIN", "Top", 3);
    ini.release();
    EXPECT_EQ(readBytes(settings()),
              "[SETUP]\r\nServerCall=http://a/\r\nRequestPageIndex=2\r\n"
              "[FRMMAIN]\r\nLeft=1\r\nTop=3\r\n");
}

// The lone carriage return is not part of the value. On saving it is completed to a full break by
// a line feed, while the added lines end in a plain line feed like the first line of the file.
TEST_F(IniFileTest, CarriageReturnEndingTheFileEndsTheLastLine) {
    writeBytes(settings(), "[SETUP]\nServerCall=http://a/\r");
    {
        IniFile ini(settings());
        EXPECT_EQ(ini.readString("SETUP", "ServerCall", "-"), "http://a/");
        ini.writeInteger("FRMMAIN", "Top", 3);
        ini.release();
    }
    EXPECT_EQ(readBytes(settings()), "[SETUP]\nServerCall=http://a/\r\n[FRMMAIN]\nTop=3\n");
    EXPECT_EQ(IniFile(settings()).readString("SETUP", "ServerCall", "-"), "http://a/");
}

// Each value is one that a careless writer could lose: blanks that get trimmed, quotes that get
// stripped, text that looks like a comment or section, and bytes that are not valid text.
TEST_F(IniFileTest, ValuesReadBackExactly) {
    const std::string tenMegabytes(10 * 1024 * 1024, 'v');
    const std::string values[] = {
        "",
        "a=b=c",
        " leading and trailing\t",
        "\"quoted\"",
        "\"",
        "\"\"",
        "; not a comment",
        "[not a section]",
        "nul\0inside"s,
        "\xC4\x8D\xFF\x80",
        "C:\\dir\\file.xslt",
        tenMegabytes,
    };
    {
        IniFile ini(settings());
        for (std::size_t i = 0; i < std::size(values); ++i) {
            ini.writeString("Values", "k" + std::to_string(i), values[i]);
        }
        ini.release();
    }
    IniFile ini(settings());
    for (std::size_t i = 0; i < std::size(values); ++i) {
        // A default that is none of the values tells a key stored with an empty value from a key
        // that is absent.
        EXPECT_EQ(ini.readString("values", "K" + std::to_string(i), "<missing>"), values[i])
            << "value " << i;
    }
}

// Damaged content is neither an error on reading nor thrown away on saving: what cannot be
// understood is skipped, and the new section goes behind the old bytes.
TEST_F(IniFileTest, CorruptFilesGiveDefaultsAndKeepTheirBytes) {
    // A fixed seed gives the same bytes on every run, so a failure can be repeated.
    std::mt19937 random(20090921);
    std::string garbage(64 * 1024, '\0');
    for (char& c : garbage) c = static_cast<char>(random() & 0xFF);

    const struct {
        const char* what;
        std::string content;
        std::string serverCall;  // what "SETUP"/ServerCall reads as
    } cases[] = {
        {"binary garbage", garbage, "default"},
        {"only line breaks", "\r\r\n\n\r", "default"},
        {"unterminated section", "[SETUP\nServerCall=x\n", "default"},
        {"keys before any section", "ServerCall=x\n[SETUP]\n", "default"},
        {"line without equals", "[SETUP]\nServerCall\n", "default"},
        {"nul bytes", "\0\n[SETUP]\nServer\0Call=1\nServerCall=a\0b"s, "a\0b"s},
        {"one 10 MB line", "[SETUP]\nServerCall=" + std::string(10 * 1024 * 1024, '%'),
         std::string(10 * 1024 * 1024, '%')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeBytes(settings(), c.content);
        {
            IniFile ini(settings());
            EXPECT_EQ(ini.readString("SETUP", "ServerCall", "default"), c.serverCall);
            // None of the contents holds a number under this key, so the integer read falls back
            // to its default even where the text read finds a value.
            EXPECT_EQ(ini.readInteger("SETUP", "ServerCall", -5), -5);
            ini.writeInteger("FRMMAIN", "WindowState", 2);
            ini.release();
        }
        const std::string rewritten = readBytes(settings());
        EXPECT_EQ(rewritten.compare(0, c.content.size(), c.content), 0)
            << "the old bytes come first, unchanged";
        EXPECT_EQ(IniFile(settings()).readInteger("FRMMAIN", "WindowState", 0), 2);
    }
}

// The new content has to be complete on disk before it takes the place of the old; a save that
// overwrote the file directly would leave it cut off at the limit.
TEST_F(IniFileTest, FailedSaveLeavesTheFileAsItWas) {
    const std::string before = "[SETUP]\nServerCall=http://kept/\n";
    writeBytes(settings(), before);
    IniFile ini(settings());
    ini.writeString("SETUP", "ServerCall", "http://lost/");
    // One megabyte is well beyond the 64 KB limit set below, so the save is bound to fail part of
    // the way.
    ini.writeString("TSCUSTOM", "mCustom", std::string(1024 * 1024, 'm'));

    // A file size limit stands in for a full disk; it stops root as well.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Writing past the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets
    // the write return an error that the save can report.
    const auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Only the soft limit is lowered; the hard limit stays, so the process may raise the soft one
    // again afterwards.
    small.rlim_cur = 64 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    expectUnableToWrite([&] { ini.release(); }, settings());
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(readBytes(settings()), before);
    EXPECT_EQ(entryCount(), 1u) << "no temporary file may stay behind";
}

// Two paths that cannot hold a file: one below a regular file, the other already a directory.
// Reading from them gives defaults in silence, and the error comes only when release() has
// something to save.
TEST_F(IniFileTest, UnwritablePlacesRaiseWithTheSettingsPath) {
    const std::string regular = file("not-a-directory");
    writeBytes(regular, "plain file");
    const std::string underFile = regular + "/QuarnPortalTester.boot";
    const std::string isDirectory = file("dir.boot");
    std::filesystem::create_directory(isDirectory);

    for (const std::string& path : {underFile, isDirectory}) {
        IniFile ini(path);
        EXPECT_EQ(ini.readString("SETUP", "ServerCall", "default"), "default");
        ini.writeString("SETUP", "ServerCall", "x");
        expectUnableToWrite([&] { ini.release(); }, path);
    }
    EXPECT_EQ(readBytes(regular), "plain file");
    EXPECT_TRUE(std::filesystem::is_directory(isDirectory));
    EXPECT_EQ(entryCount(), 2u);
}

// The refusal comes from writeString itself, not from release(), and must leave the object usable.
// The refused texts would read back differently: "a=b" would split at its equals sign, ";c" would
// be a comment, and a line break would end the value early.
TEST_F(IniFileTest, WritesTheFormatCannotHoldAreRefusedAndEarlierOnesKept) {
    const struct {
        std::string section, key, value;
    } refused[] = {
        {"SETUP", "a=b", "v"},  {"SETUP", "", "v"},   {"SETUP", " pad", "v"},
        {"SETUP", ";c", "v"},   {"SETUP", "[k", "v"}, {"a]b", "k", "v"},
        {"", "k", "v"},         {"s\r", "k", "v"},    {"SETUP", "k", "two\nlines"},
        {"SETUP", "k", "cr\r"},
    };
    for (const auto& r : refused) {
        IniFile ini(settings());
        ini.writeString("SETUP", "Before", "kept");
        expectUnableToWrite([&] { ini.writeString(r.section, r.key, r.value); }, settings());
        ini.release();
        IniFile reread(settings());
        EXPECT_EQ(reread.readString("SETUP", "Before", "-"), "kept");
        EXPECT_EQ(reread.readString(r.section, r.key, "absent"), "absent");
    }
    // The cases share one file, so this also shows that rewriting the same key ten times leaves a
    // single line.
    EXPECT_EQ(readBytes(settings()), "[SETUP]\nBefore=kept\n");
}

// The temporary object dies at the end of its statement, and its destructor does the save. A
// directory at the path makes that save fail; an exception leaving a destructor would end the
// program, so the failure has to stay inside.
TEST_F(IniFileTest, DestructorSavesPendingWritesAndNeverThrows) {
    { IniFile(settings()).writeString("SETUP", "ServerCall", "saved at scope end"); }
    EXPECT_EQ(IniFile(settings()).readString("SETUP", "ServerCall", "-"), "saved at scope end");

    std::filesystem::create_directory(file("dir.boot"));
    EXPECT_NO_THROW({ IniFile(file("dir.boot")).writeString("SETUP", "ServerCall", "x"); });
}

// Replacing the file at the given path would turn the link into a regular file and leave the real
// one old. The save has to reach the target and keep its mode, here read and write for the owner
// and read for the group.
TEST_F(IniFileTest, SaveFollowsALinkAndKeepsPermissions) {
    const std::string real = file("real.boot");
    writeBytes(real, "[SETUP]\nServerCall=old\n");
    std::filesystem::permissions(real, std::filesystem::perms::owner_read |
                                           std::filesystem::perms::owner_write |
                                           std::filesystem::perms::group_read);
    std::filesystem::create_symlink(real, settings());

    IniFile ini(settings());
    ini.writeString("SETUP", "ServerCall", "new");
    ini.release();

    EXPECT_TRUE(std::filesystem::is_symlink(settings()));
    EXPECT_EQ(readBytes(real), "[SETUP]\nServerCall=new\n");
    EXPECT_EQ(std::filesystem::status(real).permissions() & std::filesystem::perms::mask,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                  std::filesystem::perms::group_read);
}

}  // namespace
