#pragma once

// Placement of the labels and input controls of a request page in columns, as a pure function
// over sizes, so the rules can be checked and measured without widgets.

#include <span>

namespace qpt::request {

// One component of a page, in the order the page received them.
struct LayoutItem {
    bool isControl = true;  // components that are no controls are passed over
    bool isLabel = false;
    int width = 0;
    int height = 0;
    // Set for controls by arrangePage; left alone for the others.
    int left = 0;
    int top = 0;
};

// Places label/control pairs top-down from (10, 10): a label 10 below the control before it, a
// control 2 below its label. A control other than the first pair's that would end less than 10
// above the page's bottom starts a new column together with the control before it (its label);
// the column starts right of the current one by the widest control placed so far plus 10. A
// control that does not fit even in a fresh column stays where it lands.
void arrangePage(std::span<LayoutItem> items, int pageHeight);

}  // namespace qpt::request
