/*
 * Lays out a page's controls in one pass, keeping just the last placed item and the greatest width
 * so far, so a column break can move that one item and no earlier one.
 */
#include "request/PageLayout.h"

#include <algorithm>
#include <cstddef>

namespace qpt::request {

namespace {
constexpr int Margin = 10;
constexpr int LabelGap = 10;
constexpr int ControlGap = 2;
}  // namespace

void arrangePage(std::span<LayoutItem> items, int pageHeight) {
    LayoutItem* previous = nullptr;
    int widest = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
        LayoutItem& c = items[i];
        if (!c.isControl) continue;
        const int gap = c.isLabel ? LabelGap : ControlGap;
        auto placeBelowPrevious = [&] {
            if (!previous) {
                c.left = Margin;
                c.top = Margin;
            } else {
                c.left = previous->left;
                c.top = previous->top + previous->height + gap;
            }
        };
        placeBelowPrevious();
        // A label never starts a column alone: its control takes it along.
        if (!c.isLabel && i > 1 && previous && c.top + c.height + Margin > pageHeight) {
            // With pageHeight 100, a label at top 70 and 15 high puts its control at 87. A control
            // 20 high needs 87 + 20 + 10 = 117, so the label moves to top 10 and the control,
            // placed again from it, to 27.
            previous->top = Margin;
            previous->left = previous->left + widest + Margin;
            placeBelowPrevious();
        }
        widest = std::max(widest, c.width);
        previous = &c;
    }
}

}  // namespace qpt::request
