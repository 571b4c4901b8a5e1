/*
 * Compares the text helpers, the wording of file errors and the escaping of terminal output with
 * literal strings. The cases share no state and can run in any order. Where a case walks a table,
 * each expectation prints its input on failure, since the line number alone would not tell the
 * row.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "core/FileError.h"
#include "core/Terminal.h"
#include "core/Text.h"
#include "support/ErrorOf.h"

using namespace qpt;

TEST(Text, CaseFoldsAsciiLettersOnly) {
    EXPECT_TRUE(equalsIgnoringCase("TSCUSTOM", "tsCustom"));
    EXPECT_FALSE(equalsIgnoringCase("tsCustom", "tsCustoms"));
    // The bytes of other letters match exactly: "Č" and "č" are different names.
    EXPECT_FALSE(equalsIgnoringCase("\xC4\x8C", "\xC4\x8D"));
    EXPECT_TRUE(startsWithIgnoringCase("Multipart/Related; type", "multipart/related"));
    // The prefix is longer than the text, so the answer must be no, without reading past the end.
    EXPECT_FALSE(startsWithIgnoringCase("text", "text/xml"));
    EXPECT_EQ(toLowerAscii("HTTPS\xC4\x8C"), "https\xC4\x8C");
    EXPECT_EQ(toUpperAscii("tsCustom_1"), "TSCUSTOM_1");
}

TEST(Text, TrimsByTheGivenRule) {
    EXPECT_EQ(trimmed(" \tkey\t "), "key");
    // Without a second argument only blanks and tabs go; line breaks at either end stay until a
    // wider rule is passed.
    EXPECT_EQ(trimmed("\r\nkey\n"), "\r\nkey\n");
    EXPECT_EQ(trimmed("\r\n key\t\n", isWhiteSpace), "key");
    EXPECT_EQ(trimmed("\x01 key\x1f", isSpaceOrControl), "key");
    EXPECT_EQ(trimmed("   ", isWhiteSpace), "");
}

TEST(Text, PrintedTextIsNeverCutShort) {
    EXPECT_EQ(printed("%04d-%02d-%02d", 7, 3, 9), "0007-03-09");
    EXPECT_EQ(printed("%.2f s", 0.5), "0.50 s");
    // Far past any fixed buffer a caller might once have used.
    const std::string name(5000, 'n');
    // %zu takes exactly a std::size_t through the variable arguments, hence the typed numbers. The
    // closing bar shows that text after the long name survives: 9 + 5000 + 1 = 5010 characters.
    const std::string line = printed("[%zu/%zu] %s|", std::size_t{12}, std::size_t{340}, name.c_str());
    EXPECT_EQ(line, "[12/340] " + name + "|");
}

TEST(Text, MessagesOnOneLine) {
    // A parse error names its line on a line of its own.
    EXPECT_EQ(singleLine("Premature end of data\r\nLine: 3\r\n  <a>"),
              "Premature end of data Line: 3 <a>");
    EXPECT_EQ(singleLine("\n\t two\r\rlines \n"), "two lines");
    EXPECT_EQ(singleLine(" \r\n "), "");
}

TEST(Text, DirectoryOfAPath) {
    const struct {
        const char* path;
        const char* directory;
        // Can be put straight before a file name. The root gets no second slash, and a bare name
        // gets nothing, as a slash would make it absolute.
        const char* prefix;
    } cases[] = {
        {"/a/b/c.xsd", "/a/b", "/a/b/"},
        {"/c.xsd", "/", "/"},
        {"c.xsd", "", ""},
        {"sub/c.xsd", "sub", "sub/"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(directoryOf(c.path), c.directory) << c.path;
        EXPECT_EQ(directoryPrefixOf(c.path), c.prefix) << c.path;
    }
}

TEST(Text, LineBreakRules) {
    const struct {
        const char* in;
        const char* breaks;  // every break becomes CR LF
        const char* lines;   // every line ends in CR LF
    } cases[] = {
        {"", "", ""},
        {"a", "a", "a\r\n"},
        {"a\n", "a\r\n", "a\r\n"},
        {"a\r\nb\rc\nd", "a\r\nb\r\nc\r\nd", "a\r\nb\r\nc\r\nd\r\n"},
        {"\n\r\n\r", "\r\n\r\n\r\n", "\r\n\r\n\r\n"},
    };
    // The two functions differ only where the text does not end in a break: "a" gains CR LF from
    // the second alone, while empty text has no line to end. CR LF counts as one break, so
    // "\n\r\n\r" holds three.
    for (const auto& c : cases) {
        EXPECT_EQ(withCrLfLineBreaks(c.in), c.breaks) << c.in;
        EXPECT_EQ(withCrLfAfterEveryLine(c.in), c.lines) << c.in;
    }
}

TEST(Text, UserInfoIsDroppedAndNothingElse) {
    EXPECT_EQ(withoutUserInfo("http://u:p@h/x"), "http://h/x");
    // Only an @ ahead of the first slash after the host part ends user info; the one in the path
    // stays.
    EXPECT_EQ(withoutUserInfo("http://u@h:1/x@y"), "http://h:1/x@y");
    EXPECT_EQ(withoutUserInfo("http://h/p?mail=a@b"), "http://h/p?mail=a@b");
    EXPECT_EQ(withoutUserInfo("https://h"), "https://h");
}

TEST(FileError, MessagesNameThePathAndTheSystemsReason) {
    EXPECT_EQ(cannotOpenMessage("/a/b", ENOENT),
              "Cannot open file \"/a/b\". No such file or directory");
    EXPECT_EQ(test::errorOf([] { raiseCannotCreate("/a", EACCES); }),
              "Cannot create file \"/a\". Permission denied");
    EXPECT_EQ(test::errorOf([] { raiseCannotWrite("/a", ENOSPC); }),
              "Cannot write file \"/a\". No space left on device");
}

// What a server's bytes look like on a terminal: nothing in them can drive the terminal.
TEST(EscapedControlsTest, ControlCharactersAndStrayBytesBecomeEscapes) {
    // Strings rather than pointers, because one input holds a NUL; its length of 10 is given so
    // that the bytes after the NUL count. The literal after \x9B is split, or the digits of "31m"
    // would join the hex escape.
    struct Row {
        std::string in;
        std::string out;
    } rows[] = {
        {"plain \xC4\x8D and \xE2\x82\xAC", "plain \xC4\x8D and \xE2\x82\xAC"},
        {"tab\tand\nline", "tab\tand\nline"},
        {"two\r\nlines", "two\r\nlines"},
        {"over\rwrite", "over\\x0Dwrite"},
        {std::string("\x1B[2J\x07\x00 end", 10) + "\x7F", "\\x1B[2J\\x07\\x00 end\\x7F"},
        {"csi \xC2\x9B"
         "31m nel \xC2\x85 nbsp \xC2\xA0",
         "csi \\u009B31m nel \\u0085 nbsp \xC2\xA0"},
        {"latin1 \xE9t\xE9 cut \xE2\x82", "latin1 \\xE9t\\xE9 cut \\xE2\\x82"},
        {"overlong \xC0\xAF surrogate \xED\xA0\x80",
         "overlong \\xC0\\xAF surrogate \\xED\\xA0\\x80"},
        {"ends in CR\r", "ends in CR\\x0D"},
    };
    for (const Row& row : rows) EXPECT_EQ(escapedControls(row.in), row.out) << row.in;
}
