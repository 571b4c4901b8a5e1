/*
 * Parses both texts, lays each tree out as lines and turns the tree differences into entries with
 * a line on either side. If either text fails to parse, both sides fall back to their raw lines,
 * with the problem set and no differences listed. Nothing is kept between calls.
 */
#include "response/Comparison.h"

#include <exception>

#include "xml/TreeDiff.h"
#include "xml/Xml.h"

namespace qpt::response {

namespace {

std::vector<std::string> plainLines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    // The test is <= so that what follows the last break still counts as a line: "a\n" gives "a"
    // and "", and an empty text gives one empty line.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string line(text.substr(start, end - start));
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

}  // namespace

Comparison compareDocuments(std::string_view left, std::string_view right, std::size_t maxListed) {
    Comparison comparison;
    xml::DocPtr a, b;
    try {
        a = xml::parseTextForDisplay(left);
    } catch (const std::exception& e) {
        comparison.problem = std::string("The left document is not XML: ") + e.what();
    }
    try {
        b = xml::parseTextForDisplay(right);
    } catch (const std::exception& e) {
        // When both sides fail, the left one's reason is kept.
        if (comparison.problem.empty())
            comparison.problem = std::string("The right document is not XML: ") + e.what();
    }
    if (!a || !b) {
        comparison.left = plainLines(left);
        comparison.right = plainLines(right);
        return comparison;
    }
    xml::IndentedView leftView = xml::indentedView(a.get());
    xml::IndentedView rightView = xml::indentedView(b.get());
    xml::TreeDiffOptions options;
    options.maxListed = maxListed;
    const xml::TreeComparison result = xml::compareTrees(a.get(), b.get(), options);
    comparison.count = result.count;
    for (const xml::TreeDifference& d : result.differences) {
        comparison.differences.push_back(
            {d.path, d.describe(), leftView.lineOf(d.beforeNode), rightView.lineOf(d.afterNode)});
    }
    // The views give up their lines only after the loop has made its last lineOf call.
    comparison.left = std::move(leftView.lines);
    comparison.right = std::move(rightView.lines);
    return comparison;
}

}  // namespace qpt::response
