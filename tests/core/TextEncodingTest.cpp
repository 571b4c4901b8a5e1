/*
 * Checks how XML bytes become UTF-8 text and how that text becomes bytes again. decodeXmlText
 * returns the text together with the encoding it found, and handing that encoding to encodeXmlText
 * lets an unchanged file come back exactly. The declaration in the text can overrule the
 * remembered encoding when saving. Bytes or characters that do not fit raise an error, whose full
 * message the tests compare.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/Error.h"
#include "core/TextEncoding.h"
#include "support/ErrorOf.h"

using namespace qpt;
using namespace std::string_literals;

namespace {

// Runs the call and hands back its error message, so that a refusal can be compared like any other
// value.
std::string errorOf(const std::function<void()>& call) {
    return qpt::test::errorOf(call, "");
}

// Every character of an ASCII text as two bytes, low byte first or last.
std::string wide(const std::string& ascii, bool littleEndian) {
    // Only ASCII fits this shortcut, because the other byte of each character is then zero: "<"
    // becomes 3C 00 with the low byte first and 00 3C with it last.
    std::string out;
    for (char c : ascii) out += littleEndian ? std::string{c, '\0'} : std::string{'\0', c};
    return out;
}

}  // namespace

// A file that only passes through (opened, then saved) comes back byte for byte, and its text
// holds the characters the bytes stand for.
TEST(TextEncoding, FilesPassThroughByteForByte) {
    // The byte E8 is č in windows-1250, which is C4 8D in UTF-8, and 9A is š, C5 A1. The literals
    // below break off before the letter "a" because it is a hex digit and would otherwise be taken
    // into the escape.
    const std::string cp1250Decl = "<?xml version=\"1.0\" encoding=\"windows-1250\"?>\r\n";
    // A byte-order mark stays in the decoded text as EF BB BF, also when the file was UTF-16. That
    // is how the rows with and without a mark differ in their text and can each be written back as
    // they were.
    const struct {
        const char* name;
        std::string bytes;
        std::string text;  // empty: the same as bytes
    } rows[] = {
        {"windows-1250",
         cp1250Decl + "<R>\xE8"
                      "a\x9A</R>",
         cp1250Decl + "<R>\xC4\x8D"
                      "a\xC5\xA1</R>"},
        {"ISO-8859-2 in single quotes", "<?xml version='1.0' encoding='iso-8859-2'?><R>\xE8</R>",
         "<?xml version='1.0' encoding='iso-8859-2'?><R>\xC4\x8D</R>"},
        {"UTF-16LE with byte-order mark",
         "\xFF\xFE"s + wide("<?xml version=\"1.0\" encoding=\"UTF-16\"?><R/>", true),
         "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-16\"?><R/>"},
        {"UTF-16BE with byte-order mark",
         "\xFE\xFF"s + wide("<?xml version=\"1.0\" encoding=\"UTF-16\"?><R/>", false),
         "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-16\"?><R/>"},
        {"UTF-16LE without mark", wide("<?xml version=\"1.0\" encoding=\"UTF-16\"?><R/>", true),
         "<?xml version=\"1.0\" encoding=\"UTF-16\"?><R/>"},
        {"UTF-8 with byte-order mark", "\xEF\xBB\xBF<R>\xC4\x8D</R>", ""},
        {"byte-order mark outranks the declaration",
         "\xEF\xBB\xBF" + cp1250Decl + "<R>\xC4\x8D</R>", ""},
        {"no declaration", "<R>Po\xC5\xA1lji</R>\r\n", ""},
        {"declared UTF-8", "<?xml version=\"1.0\" encoding=\"utf-8\"?><R>\xC4\x8D</R>", ""},
        {"not XML at all", "just words\n", ""},
        {"empty", "", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const DecodedText decoded = decodeXmlText(row.bytes);
        EXPECT_EQ(decoded.text, row.text.empty() ? row.bytes : row.text);
        // The encoding from decoding is passed back in because the text alone does not tell the
        // byte order: both UTF-16 rows with a mark decode to the same text.
        EXPECT_EQ(encodeXmlText(decoded.text, decoded.encoding), row.bytes);
    }
}

// Bytes that cannot be read are refused with the first one and its offset; nothing is replaced.
TEST(TextEncoding, UnreadableBytesAreRefusedAtTheirOffset) {
    // Offsets count from the first byte of the file, the declaration and any mark included. "<R>"
    // fills 0 to 2, so the next byte is 3. The UTF-8 declaration is 38 bytes long, which with
    // "<R>" gives 41. In the UTF-16 row the mark and two characters fill 0 to 5, leaving the lone
    // byte at 6.
    const struct {
        const char* name;
        std::string bytes;
        const char* reason;
    } rows[] = {
        {"windows-1250 without declaration", "<R>\xE8</R>",
         "The byte 0xE8 at offset 3 cannot be read as UTF-8"},
        {"declared UTF-8, overlong form",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><R>\xC0\xAF</R>",
         "The byte 0xC0 at offset 41 cannot be read as UTF-8"},
        {"UTF-8 cut off at the end", "<R>\xC4",
         "The byte 0xC4 at offset 3 cannot be read as UTF-8"},
        {"surrogate written as UTF-8", "<R>\xED\xA0\x80</R>",
         "The byte 0xED at offset 3 cannot be read as UTF-8"},
        {"declared ASCII", "<?xml version=\"1.0\" encoding=\"US-ASCII\"?>\n<R>\xE8</R>",
         "The byte 0xE8 at offset 45 cannot be read as US-ASCII"},
        {"Shift_JIS lead byte at the end", "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\x82",
         "The byte 0x82 at offset 42 cannot be read as Shift_JIS"},
        {"UTF-16 with an odd byte", "\xFF\xFE<\x00R\x00/"s,
         "The byte 0x2F at offset 6 cannot be read as UTF-16LE"},
        {"unknown encoding", "<?xml version=\"1.0\" encoding=\"x-no-such\"?><R/>",
         "The encoding \"x-no-such\" named in the XML declaration is not known"},
        // The converter would skip what it cannot read when asked so by its name.
        {"converter options in the name",
         "<?xml version=\"1.0\" encoding=\"ISO-8859-2//IGNORE\"?><R>\xE8\x81</R>",
         "The encoding \"ISO-8859-2//IGNORE\" named in the XML declaration is not known"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The decoded result is dropped, since only the message counts. A call that raised no
        // error would not give the expected reason and so fails the row.
        EXPECT_EQ(errorOf([&] { decodeXmlText(row.bytes); }), row.reason);
    }
}

// Saving follows the declaration the text carries now; a character the encoding cannot hold
// stops the save instead of being replaced.
TEST(TextEncoding, SavingFollowsTheDeclarationAndRefusesWhatItCannotHold) {
    // This remembered encoding, UTF-16 with the high byte first, is offered to the saves below to
    // show when it gives way.
    const DecodedText openedBigEndian =
        decodeXmlText("\xFE\xFF"s + wide("<?xml version=\"1.0\" encoding=\"UTF-16\"?><R/>", false));
    // The text now names windows-1250, so that wins over the encoding the file was opened with,
    // and č is written as the single byte E8.
    EXPECT_EQ(encodeXmlText("<?xml version=\"1.0\" encoding=\"windows-1250\"?><R>\xC4\x8D</R>",
                            openedBigEndian.encoding),
              "<?xml version=\"1.0\" encoding=\"windows-1250\"?><R>\xE8</R>");
    // With no remembered encoding, UTF-16 is written low byte first and without a mark.
    EXPECT_EQ(encodeXmlText("<?xml version=\"1.0\" encoding=\"UTF-16\"?><R/>"),
              wide("<?xml version=\"1.0\" encoding=\"UTF-16\"?><R/>", true));
    // A declaration that names no encoding means UTF-8, even though the file was opened as UTF-16.
    EXPECT_EQ(encodeXmlText("<?xml version=\"1.0\"?><R>\xC4\x8D</R>", openedBigEndian.encoding),
              "<?xml version=\"1.0\"?><R>\xC4\x8D</R>");

    EXPECT_EQ(errorOf([] {
                  encodeXmlText(
                      "<?xml version=\"1.0\" encoding=\"windows-1250\"?>\r\n<R>\xE4\xB8\xAD</R>");
              }),
              "The character \"\xE4\xB8\xAD\" on line 2 cannot be written as windows-1250");
    // The text is plain ASCII and could be written in almost any encoding; the unknown name alone
    // is enough to refuse it.
    EXPECT_EQ(errorOf([] { encodeXmlText("<?xml version=\"1.0\" encoding=\"x-no-such\"?><R/>"); }),
              "The encoding \"x-no-such\" named in the XML declaration is not known");
    // The character does not fit Latin-2 either, yet the message is about the name. The name is
    // therefore judged first, and the suffix cannot ask the converter for a lookalike character.
    EXPECT_EQ(errorOf([] {
                  encodeXmlText(
                      "<?xml version=\"1.0\" encoding=\"latin2//TRANSLIT\"?><R>\xE4\xB8\xAD</R>");
              }),
              "The encoding \"latin2//TRANSLIT\" named in the XML declaration is not known");
}
