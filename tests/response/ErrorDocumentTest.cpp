/*
 * Wraps a message in a fixed XML error document, checked once byte for byte and then by parsing it
 * back with messages that hold bytes XML cannot carry.
 */
#include <gtest/gtest.h>

#include "response/ErrorDocument.h"
#include "xml/Xml.h"

using namespace qpt;

// The quotes stay as they are because the message is element text, where they need no escaping.
TEST(ErrorDocument, FixedTextAroundTheEscapedMessage) {
    EXPECT_EQ(response::errorDocument("a & b <c> \"d\" 'e'"),
              "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>"
              "<Response><ResponseError><ErrorCode>2000</ErrorCode><ErrorMessage>"
              "a &amp; b &lt;c&gt; \"d\" 'e'"
              "</ErrorMessage></ResponseError></Response>");
}

// Messages can carry a server's bytes; the document must parse whatever they hold.
TEST(ErrorDocument, ParsesBackToTheMessage) {
    const std::string ffd = "\xEF\xBF\xBD";
    // Bytes that are not valid UTF-8 are replaced one by one, so the two-byte overlong form gives
    // two marks and the surrogate three. A well-formed character that XML forbids gives one mark
    // for the whole character, as with the two noncharacters of three bytes each. The explicit
    // length 20 keeps the text after the embedded nul.
    struct Row {
        std::string message;
        std::string shown;  // the parser folds CR LF into LF, as for any XML text
    } rows[] = {
        {"", ""},
        {"x < y && z > w ]]>", "x < y && z > w ]]>"},
        {"Line one\r\nLine two\tend", "Line one\nLine two\tend"},
        {"\xC4\x8D\xC5\xA1\xF0\x9F\x98\x80", "\xC4\x8D\xC5\xA1\xF0\x9F\x98\x80"},
        {std::string("nul\0, bell\x07, escape\x1B", 20), "nul" + ffd + ", bell" + ffd + ", escape" + ffd},
        {"lone \x80 and \xFF bytes", "lone " + ffd + " and " + ffd + " bytes"},
        {"overlong \xC0\xAF", "overlong " + ffd + ffd},
        {"surrogate \xED\xA0\x80", "surrogate " + ffd + ffd + ffd},
        {"noncharacters \xEF\xBF\xBE\xEF\xBF\xBF", "noncharacters " + ffd + ffd},
        {"past U+10FFFF \xF4\x90\x80\x80", "past U+10FFFF " + ffd + ffd + ffd + ffd},
        {"cut off \xC4", "cut off " + ffd},
        {"gzip \x1F\x8B\x08", "gzip " + ffd + ffd + ffd},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.message);
        xml::DocPtr doc = xml::parseText(response::errorDocument(row.message));
        // The nodes belong to the parsed document and are valid only while it lives.
        xmlNode* error = xml::childElements(xml::rootElement(doc.get()))[0];
        auto parts = xml::childElements(error);
        ASSERT_EQ(parts.size(), 2u);
        EXPECT_EQ(xml::textContent(parts[0]), "2000");
        EXPECT_EQ(xml::textContent(parts[1]), row.shown);
    }
}
