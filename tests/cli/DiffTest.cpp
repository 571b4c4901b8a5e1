#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "cli/Diff.h"
#include "cli/Suite.h"

namespace qpt::cli {
namespace {

std::vector<std::string> numbered(int from, int to) {
    std::vector<std::string> lines;
    for (int i = from; i <= to; ++i) lines.push_back(std::to_string(i));
    return lines;
}

struct DiffCase {
    const char* name;
    std::vector<std::string> before, after;
    std::string diff;  // without the two header lines
};

// Test names show the case, not the bytes of the parameter.
void PrintTo(const DiffCase& c, std::ostream* os) {
    *os << c.name;
}

class UnifiedDiffTest : public testing::TestWithParam<DiffCase> {};

TEST_P(UnifiedDiffTest, HunksAndRanges) {
    const DiffCase& c = GetParam();
    const std::string diff = unifiedDiff(c.before, c.after, "a", "b");
    if (c.diff.empty()) {
        EXPECT_EQ(diff, "");
    } else {
        EXPECT_EQ(diff, "--- a\n+++ b\n" + c.diff);
    }
}

std::vector<std::string> changedAt(std::vector<std::string> lines, std::size_t at,
                                   const char* text) {
    lines[at] = text;
    return lines;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnifiedDiffTest,
    testing::Values(
        DiffCase{"Equal", numbered(1, 5), numbered(1, 5), ""},
        DiffCase{"OneChangeInTheMiddle", numbered(1, 10), changedAt(numbered(1, 10), 4, "x"),
                 "@@ -2,7 +2,7 @@\n 2\n 3\n 4\n-5\n+x\n 6\n 7\n 8\n"},
        DiffCase{
            "ChangesFarApartMakeTwoHunks", numbered(1, 20),
            changedAt(changedAt(numbered(1, 20), 1, "x"), 17, "y"),
            "@@ -1,5 +1,5 @@\n 1\n-2\n+x\n 3\n 4\n 5\n@@ -15,6 +15,6 @@\n 15\n 16\n 17\n-18\n+y\n"
            " 19\n 20\n"},
        DiffCase{"ChangesCloseTogetherShareAHunk", numbered(1, 12),
                 changedAt(changedAt(numbered(1, 12), 2, "x"), 7, "y"),
                 "@@ -1,11 +1,11 @@\n 1\n 2\n-3\n+x\n 4\n 5\n 6\n 7\n-8\n+y\n 9\n 10\n 11\n"},
        DiffCase{"AddedAtTheEnd", numbered(1, 2), numbered(1, 3), "@@ -1,2 +1,3 @@\n 1\n 2\n+3\n"},
        DiffCase{"IntoEmpty", {}, numbered(1, 2), "@@ -0,0 +1,2 @@\n+1\n+2\n"},
        DiffCase{"LineRemovedKeepsTheRestMatched",
                 numbered(1, 4),
                 {"1", "3", "4"},
                 "@@ -1,4 +1,3 @@\n 1\n-2\n 3\n 4\n"}),
    [](const testing::TestParamInfo<DiffCase>& info) { return std::string(info.param.name); });

TEST(UnifiedDiff, HugeDifferencesStayBounded) {
    // Too large to match line by line: shown as one replacement, quickly.
    std::vector<std::string> before, after;
    for (int i = 0; i < 5000; ++i) {
        before.push_back("a" + std::to_string(i));
        after.push_back("b" + std::to_string(i));
    }
    const std::string diff = unifiedDiff(before, after, "a", "b");
    EXPECT_EQ(diff.rfind("--- a\n+++ b\n@@ -1,5000 +1,5000 @@\n-a0\n", 0), 0u);
}

TEST(Percentile, NearestRank) {
    const std::vector<double> values = {5, 1, 4, 2, 3, 10, 9, 8, 7, 6};
    EXPECT_EQ(percentile(values, 50), 5);
    EXPECT_EQ(percentile(values, 90), 9);
    EXPECT_EQ(percentile(values, 99), 10);
    EXPECT_EQ(percentile(values, 100), 10);
    EXPECT_EQ(percentile({}, 50), 0);
    EXPECT_EQ(percentile({7}, 1), 7);
}

}  // namespace
}  // namespace qpt::cli
