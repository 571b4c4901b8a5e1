/*
 * Lays two XML texts out as indented lines and ties each difference to a line index on both sides.
 * A text that cannot be parsed keeps its own lines, and a stated problem takes the place of the
 * differences.
 */
#include <gtest/gtest.h>

#include "response/Comparison.h"

using namespace qpt::response;

namespace {

TEST(Comparison, LaysBothSidesOutAndPutsEachDifferenceOnItsLines) {
    const Comparison c = compareDocuments(
        "<r><a x=\"1\">one</a><b>two</b><c/></r>",
        "<?xml version=\"1.0\"?>\n<r>\n <new/>\n <a x=\"2\">one</a><b>2 &lt; 3</b><c/></r>");
    EXPECT_EQ(c.left, (std::vector<std::string>{"<r>", "  <a x=\"1\">one</a>", "  <b>two</b>",
                                                "  <c/>", "</r>"}));
    EXPECT_EQ(c.right[1], "  <new/>");
    EXPECT_EQ(c.right[3], "  <b>2 &lt; 3</b>");
    ASSERT_EQ(c.count, 3u);
    const std::vector<std::tuple<std::string, std::size_t, std::size_t>> expected = {
        {"/r/a/@x: \"1\" → \"2\"", 1, 2},
        {"/r/b: \"two\" → \"2 < 3\"", 2, 3},
        // What only the right side holds: on its own line there, its parent's line on the left.
        {"/r/new: added", 0, 1}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(c.differences[i].description, std::get<0>(expected[i]));
        EXPECT_EQ(c.differences[i].leftLine, std::get<1>(expected[i])) << i;
        EXPECT_EQ(c.differences[i].rightLine, std::get<2>(expected[i])) << i;
    }
}

TEST(Comparison, ShowsTextThatIsNotXmlAsItIsWithTheReason) {
    const Comparison c = compareDocuments("<r>\n<open>", "<r/>");
    EXPECT_EQ(c.left, (std::vector<std::string>{"<r>", "<open>"}));
    EXPECT_EQ(c.problem.rfind("The left document is not XML: ", 0), 0u) << c.problem;
    // Zero differences does not mean equal here; the problem text has to be looked at first.
    EXPECT_EQ(c.count, 0u);
}

}  // namespace
