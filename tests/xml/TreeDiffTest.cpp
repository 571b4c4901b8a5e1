/*
 * Compares pairs of XML texts and checks the number of differences, their paths and their wording.
 * Each test goes through compare(), which parses both sides, compiles the ignore expressions and
 * runs compareTrees(). The small documents pin down what counts as a difference; the lists of
 * thousands of rows pin down how siblings are matched and how long reports are cut.
 */
#include <gtest/gtest.h>

#include "xml/TreeDiff.h"
#include "xml/Xml.h"

using namespace qpt::xml;

namespace {

// Both documents go out of scope on return while the callers go on reading the result, so a
// difference has to carry its own path and values rather than point at nodes.
TreeComparison compare(const std::string& before, const std::string& after,
                       std::vector<std::string> ignore = {}, std::size_t maxListed = 20) {
    auto a = parseText(before);
    auto b = parseText(after);
    TreeDiffOptions options;
    for (const auto& x : ignore) options.ignore.push_back(XPathExpression::compile(x));
    options.maxListed = maxListed;
    return compareTrees(a.get(), b.get(), options);
}

// Builds orders numbered from 1. Removed and closed are such numbers, and their default 0 matches
// none. A removed order leaves a gap: orders(6, 3, 5) holds 1, 2, 4, 5 and 6, with 5 closed.
std::string orders(int count, int removed = 0, int closed = 0) {
    std::string text =
        "<OrderResponse><Customer><Name>Ana Novak</Name></Customer>"
        "<Customer><Name>Bo</Name></Customer><Orders>";
    for (int i = 1; i <= count; ++i) {
        if (i == removed) continue;
        text += "<Order status='" + std::string(i == closed ? "closed" : "open") + "'>" +
                std::to_string(i) + "</Order>";
    }
    return text + "</Orders></OrderResponse>";
}

TEST(TreeDiff, ListsEachDifferenceByItsPath) {
    std::string after = orders(6, 3, 5);
    // 9 is the length of "Ana Novak".
    after.replace(after.find("Ana Novak"), 9, "Ana Nowak");
    const auto result = compare(orders(6), after);
    // Indexes count in the text before the change: order 5 is fourth in the new text but is still
    // reported as Order[5]. An index appears only where siblings share a name, so Customer has one
    // and Name and Orders have none.
    EXPECT_EQ(result.describe(),
              "/OrderResponse/Customer[1]/Name: \"Ana Novak\" → \"Ana Nowak\"\n"
              "/OrderResponse/Orders/Order[3]: removed\n"
              "/OrderResponse/Orders/Order[5]/@status: \"open\" → \"closed\"\n");
    EXPECT_EQ(result.count, 3u);
}

TEST(TreeDiff, LayoutCommentsAttributeOrderPrefixesAndCDataDoNotCount) {
    const auto result =
        compare("<r xmlns='urn:x'><a b='1' c='2'>t</a><!-- note --><d>x&amp;y</d></r>",
                "<p:r xmlns:p='urn:x'>\n  <p:a c='2' b='1'><![CDATA[t]]></p:a>\n  "
                "<p:d>x&amp;y</p:d>\n</p:r>");
    EXPECT_TRUE(result.equal()) << result.describe();
    // Text inside a text-only element still counts, blanks included.
    EXPECT_EQ(compare("<r><a> </a></r>", "<r><a/></r>").count, 1u);
}

TEST(TreeDiff, OneInsertedSiblingIsOneDifferenceAmongManyRows) {
    // The new first row shifts all 5000 others by one place. Pairing rows by position would report
    // nearly all of them, so the siblings must be aligned.
    std::string before = "<rows>", after = "<rows><row>new</row>";
    for (int i = 0; i < 5000; ++i) {
        before += "<row>" + std::to_string(i) + "</row>";
        after += "<row>" + std::to_string(i) + "</row>";
    }
    before += "</rows>";
    after += "<tail/></rows>";
    const auto result = compare(before, after);
    EXPECT_EQ(result.describe(), "/rows/row[1]: added\n/rows/tail: added\n");
}

TEST(TreeDiff, ChangesSpreadOverALongListAreEachFoundInPlace) {
    // One row in a hundred changed, one removed and one inserted: every other row matches.
    std::string before = "<rows>", after = "<rows>";
    for (int i = 0; i < 20000; ++i) {
        const std::string row = "<row id='" + std::to_string(i) + "'>" + std::to_string(i);
        before += row + "</row>";
        // Row 7 is missing from the new text, which makes it the eighth row in the expected path.
        if (i == 7) continue;
        // Changes rows 50, 150 and so on up to 19950, which is 200 of the 20000. The removed and
        // the inserted row make up the other 2 in the expected count.
        after += (i % 100 == 50 ? row + "x" : row) + "</row>";
        if (i == 9000) after += "<row id='new'/>";
    }
    const auto result = compare(before + "</rows>", after + "</rows>");
    EXPECT_EQ(result.count, 200u + 2u);
    EXPECT_EQ(result.differences[0].describe(), "/rows/row[8]: removed");
    EXPECT_EQ(result.differences[1].describe(), "/rows/row[51]: \"50\" → \"50x\"");
    // Rows in reverse order: bounded work, every row accounted for.
    std::string reversed = "<rows>";
    for (int i = 19999; i >= 0; --i)
        reversed += "<row id='" + std::to_string(i) + "'>" + std::to_string(i) + "</row>";
    // Only a nonzero count is asked for, since the number depends on how the rows are paired.
    EXPECT_GT(compare(before + "</rows>", reversed + "</rows>").count, 0u);
}

TEST(TreeDiff, IgnoredNodesAreLeftOutOnEitherSide) {
    const std::string before =
        "<r stamp='1'><Timestamp>2026-01-01T10:00</Timestamp><Id>7</Id><Note>a</Note></r>";
    const std::string after =
        "<r stamp='2'><Timestamp>2026-03-14T11:22</Timestamp><Id>7</Id><Note>b</Note></r>";
    // The stamp attribute, the Timestamp text and the Note text.
    EXPECT_EQ(compare(before, after).count, 3u);
    // Attributes, elements and text nodes can each be ignored. With only its text left out, Note
    // itself is still compared and must be there on both sides.
    EXPECT_TRUE(compare(before, after, {"//Timestamp", "/r/@stamp", "//Note/text()"}).equal());
    // An ignored element may be missing on one side.
    EXPECT_TRUE(
        compare(before, "<r stamp='1'><Id>7</Id><Note>a</Note></r>", {"//Timestamp"}).equal());
    EXPECT_EQ(compare(before, after, {"//Timestamp"}).describe(),
              "/r/@stamp: \"1\" → \"2\"\n/r/Note: \"a\" → \"b\"\n");
}

TEST(TreeDiff, ListsTheFirstAndCountsTheRestEvenWhenEverythingChanged) {
    // Every row differs: more edits than the search takes, so rows are paired in order.
    std::string before = "<rows>", after = "<rows>";
    for (int i = 0; i < 3000; ++i) {
        before += "<row>" + std::to_string(i) + "</row>";
        after += "<row>x" + std::to_string(i) + "</row>";
    }
    before += "</rows>";
    after += "</rows>";
    const auto result = compare(before, after);
    EXPECT_EQ(result.count, 3000u);
    // The list stops at the default maxListed of 20 while count goes on to 3000, which leaves the
    // 2980 named in the closing line.
    ASSERT_EQ(result.differences.size(), 20u);
    EXPECT_EQ(result.differences[0].describe(), "/rows/row[1]: \"0\" → \"x0\"");
    EXPECT_NE(result.describe().find("… and 2980 more differences\n"), std::string::npos);
    // Different roots: one removed, one added.
    EXPECT_EQ(compare("<a/>", "<b/>").describe(), "/a: removed\n/b: added\n");
}

}  // namespace
