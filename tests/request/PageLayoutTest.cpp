#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "request/PageLayout.h"

namespace {

using qpt::request::arrangePage;
using qpt::request::LayoutItem;

LayoutItem label(int width = 60) {
    return {true, true, width, 14};
}
LayoutItem edit(int height = 21, int width = 121) {
    return {true, false, width, height};
}
LayoutItem component() {
    return {false, false, 0, 0};
}

// n pairs of a 14-high label and a 21-high, 121-wide edit.
std::vector<LayoutItem> pairs(int n) {
    std::vector<LayoutItem> items;
    for (int i = 0; i < n; ++i) {
        items.push_back(label());
        items.push_back(edit());
    }
    return items;
}

struct Place {
    int left, top;
    bool operator==(const Place&) const = default;
};

void PrintTo(const Place& p, std::ostream* os) {
    *os << "(" << p.left << "," << p.top << ")";
}

std::vector<Place> arranged(std::vector<LayoutItem> items, int pageHeight) {
    arrangePage(items, pageHeight);
    std::vector<Place> out;
    for (const LayoutItem& item : items) out.push_back({item.left, item.top});
    return out;
}

struct LayoutCase {
    const char* name;
    std::vector<LayoutItem> items;
    int pageHeight;
    std::vector<Place> expected;
};

void PrintTo(const LayoutCase& c, std::ostream* os) {
    *os << c.name;
}

class PageLayout : public testing::TestWithParam<LayoutCase> {};

TEST_P(PageLayout, PlacesEveryControl) {
    EXPECT_EQ(arranged(GetParam().items, GetParam().pageHeight), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PageLayout,
    testing::Values(
        // Four pairs fit under each other; the fifth edit would end at 235, so its label leads a
        // new column at 10 + 121 + 10.
        LayoutCase{"ColumnsOf200",
                   pairs(6),
                   200,
                   {{10, 10},
                    {10, 26},
                    {10, 57},
                    {10, 73},
                    {10, 104},
                    {10, 120},
                    {10, 151},
                    {10, 167},
                    {141, 10},
                    {141, 26},
                    {141, 57},
                    {141, 73}}},
        // The first pair never moves, even on a page too low for it.
        LayoutCase{"FirstPairStays", pairs(2), 20, {{10, 10}, {10, 26}, {141, 10}, {141, 26}}},
        // A memo too high for any column stays where it lands in the fresh one.
        LayoutCase{"TooHighStays",
                   {label(), edit(89, 185), label(), edit(89, 185)},
                   100,
                   {{10, 10}, {10, 26}, {205, 10}, {205, 26}}},
        // The next column starts after the widest control so far, labels included.
        LayoutCase{"WideLabelCounts",
                   {label(300), edit(), label(), edit()},
                   60,
                   {{10, 10}, {10, 26}, {320, 10}, {320, 26}}},
        // Components that are no controls are passed over but count as positions: the control
        // at index 2 may already open a column, its label moving right by the label's width.
        LayoutCase{"NonControlsPassedOver",
                   {component(), label(), edit(), component(), label(), edit()},
                   50,
                   {{0, 0}, {80, 10}, {80, 26}, {0, 0}, {211, 10}, {211, 26}}},
        // A control at index 1 never opens a column, whatever the page height.
        LayoutCase{"SecondItemNeverMoves", {label(), edit()}, 0, {{10, 10}, {10, 26}}},
        LayoutCase{"Empty", {}, 200, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PageLayoutResize, TallerPageTakesPairsBack) {
    std::vector<LayoutItem> items = pairs(6);
    arrangePage(items, 120);
    EXPECT_EQ(items.back().left, 10 + 2 * (121 + 10));
    arrangePage(items, 400);
    for (const LayoutItem& item : items) EXPECT_EQ(item.left, 10);
    EXPECT_EQ(items.back().top, 10 + 5 * 47 + 16);
}

}  // namespace
