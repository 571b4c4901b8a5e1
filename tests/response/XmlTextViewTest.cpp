#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/Cancel.h"
#include "core/TextEncoding.h"
#include "core/TextFile.h"
#include "response/XmlTextView.h"
#include "support/TempDir.h"
#include "xml/Xml.h"

using namespace qpt;
using namespace qpt::response;
namespace fs = std::filesystem;

namespace {

// The answer saved as "tmp.xml" and its page written beside it, as the send cycle does.
struct Shown {
    std::string xml;
    std::string page;
};

Shown show(const test::TempDir& dir, const std::string& bytes) {
    const xml::DocPtr doc = xml::parseBytesWithoutLimits(bytes).doc;
    const std::string xmlPath = dir.file("tmp.xml");
    xml::saveToFile(doc.get(), xmlPath);
    writeXmlTextView(doc.get(), xmlPath, dir.file(XmlTextViewName));
    return {readFileBytes(xmlPath), readFileBytes(dir.file(XmlTextViewName))};
}

std::string utf16le(const std::string& utf8) {
    return encodeXmlText(utf8, {"UTF-16", "UTF-16LE"});
}

}  // namespace

// An answer in UTF-16 is laid out from its characters: the page is UTF-8, says so, reads as
// the document, and stays within its bound.
TEST(XmlTextView, ASixteenBitAnswerIsLaidOutFromItsCharacters) {
    test::TempDir dir;
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-16\"?><All>";
    while (text.size() < 700'000) text += "<Row n=\"1 &amp; 2\">čaša &lt; ß</Row>";
    text += "</All>";
    const Shown shown = show(dir, "\xFF\xFE" + utf16le(text));
    ASSERT_GT(shown.xml.size(), XmlTreeViewLimit);
    EXPECT_NE(shown.xml.find('\0'), std::string::npos);  // "tmp.xml" stays UTF-16

    EXPECT_NE(shown.page.find("<meta charset=\"utf-8\">"), std::string::npos);
    EXPECT_EQ(shown.page.find('\0'), std::string::npos);
    EXPECT_NE(shown.page.find("\n&lt;All&gt;\n  &lt;Row n=\"1 &amp;amp; 2\"&gt;čaša &amp;lt; "
                              "ß&lt;/Row&gt;\n"),
              std::string::npos)
        << shown.page.substr(0, 400);
    EXPECT_NE(shown.page.find("\n&lt;/All&gt;\n</pre>"), std::string::npos);
    EXPECT_LE(shown.page.size(), textViewBound(shown.xml.size()));
}

// The browser lays the page out a block of lines at a time: every line is in exactly one block,
// in order, and a block's end stands for the line break.
TEST(XmlTextView, TheLinesAreSplitIntoBlocksWithoutLosingOne) {
    test::TempDir dir;
    std::string text = "<All>";
    for (int i = 0; i < 2500; ++i) text += "<Row>" + std::to_string(i) + "</Row>";
    text += "</All>";
    std::string page = show(dir, text).page;
    const std::string open = "<pre class=\"b\">";
    const std::string between = "</pre>" + open;
    std::size_t blocks = 0;
    for (std::size_t at = page.find(open); at != std::string::npos; at = page.find(open, at + 1))
        ++blocks;
    EXPECT_EQ(blocks, 3u);  // 2503 lines
    for (std::size_t at; (at = page.find(between)) != std::string::npos;)
        page.replace(at, between.size(), "\n");
    std::string expected = open + "&lt;?xml version=\"1.0\"?&gt;\n&lt;All&gt;\n";
    for (int i = 0; i < 2500; ++i)
        expected += "  &lt;Row&gt;" + std::to_string(i) + "&lt;/Row&gt;\n";
    expected += "&lt;/All&gt;\n</pre></body></html>\n";
    // Compared whole but not printed: the page is a few hundred lines.
    EXPECT_TRUE(page.ends_with(expected)) << page.substr(0, 300);
}

TEST(XmlTextView, IndentationStopsGrowingAtItsDepth) {
    test::TempDir dir;
    std::string text;
    for (int i = 0; i < 100; ++i) text += "<e>";
    text += "x";
    for (int i = 0; i < 100; ++i) text += "</e>";
    const Shown shown = show(dir, text);
    const std::string deepest = "\n" + std::string(2 * MaxIndentDepth, ' ') + "&lt;e&gt;";
    EXPECT_NE(shown.page.find(deepest), std::string::npos);
    EXPECT_EQ(shown.page.find("\n" + std::string(2 * MaxIndentDepth + 1, ' ')), std::string::npos);
}

// Many tiny tags deep down would make the page many times the file: it stops at its bound and
// says so, naming "tmp.xml", instead of filling the disk.
TEST(XmlTextView, APageThatWouldPassItsBoundIsAShortNote) {
    test::TempDir dir;
    std::string text;
    for (int i = 0; i < 40; ++i) text += "<e>";
    for (int i = 0; i < 300'000; ++i) text += "<b/>";
    for (int i = 0; i < 40; ++i) text += "</e>";
    const Shown shown = show(dir, text);
    EXPECT_LT(shown.page.size(), 1000u);
    EXPECT_NE(shown.page.find("too large to lay out"), std::string::npos) << shown.page;
    EXPECT_NE(shown.page.find(dir.file("tmp.xml")), std::string::npos) << shown.page;
    // Nothing of the unfinished page is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.dir()), fs::directory_iterator()), 2);
}

// The cycle's cancel stops saving "tmp.xml" and writing the page; the page that was shown before
// stays whole and no part of the new one is left.
TEST(XmlTextView, ACancelStopsTheWritersAndKeepsTheShownPage) {
    test::TempDir dir;
    std::string text = "<All>";
    while (text.size() < 3 * XmlTreeViewLimit) text += "<Row>x</Row>";
    text += "</All>";
    const xml::DocPtr doc = xml::parseText(text);
    const std::string xmlPath = dir.write("tmp.xml", "<earlier/>");
    const std::string viewPath = dir.write(XmlTextViewName, "earlier page");

    CancelToken token;
    token.cancel();
    xml::CancelScope scope(&token);
    EXPECT_THROW(xml::saveToFile(doc.get(), xmlPath), CancelledError);
    EXPECT_THROW(writeXmlTextView(doc.get(), xmlPath, viewPath), CancelledError);
    EXPECT_EQ(readFileBytes(viewPath), "earlier page");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.dir()), fs::directory_iterator()), 2);

    // A cancel while the text is being written stops it within a piece, and the engine's
    // complaint about the writing it stopped is nobody's to read.
    CancelToken midway;
    xml::CancelScope running(&midway);
    std::size_t pieces = 0;
    testing::internal::CaptureStderr();
    EXPECT_THROW(xml::writeText(doc.get(),
                                [&](const char*, std::size_t) {
                                    if (++pieces == 2) midway.cancel();
                                }),
                 CancelledError);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_LE(pieces, 3u);
}
