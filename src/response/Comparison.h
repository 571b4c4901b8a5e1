#pragma once

// Two answers (or two requests) side by side, as the comparison window shows them: each laid
// out one node per line, and their differences by path with the line of each on both sides.
// Plain work without a window, so that it runs off the window's thread.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qpt::response {

struct ComparedLine {
    std::string path;          // the difference's path
    std::string description;   // as the runner prints it
    std::size_t leftLine = 0;  // 0-based line on each side where it stands (or its parent)
    std::size_t rightLine = 0;
};

struct Comparison {
    std::vector<std::string> left;
    std::vector<std::string> right;
    std::vector<ComparedLine> differences;  // the first maxListed
    std::size_t count = 0;                  // how many in all
    // A side that is not a well-formed document is shown as its text, with the parser's reason.
    std::string problem;
};

// Compares two documents given as text. Never raises for what the texts hold.
Comparison compareDocuments(std::string_view left, std::string_view right,
                            std::size_t maxListed = 5000);

}  // namespace qpt::response
