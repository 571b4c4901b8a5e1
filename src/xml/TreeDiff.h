#pragma once

// The XML-aware comparison of two documents (an expected answer and the one that came, or two
// answers of the history): each difference by the path where it stands.
//
// Layout between elements, comments, the order of attributes, the prefixes chosen for a
// namespace and CDATA against plain text do not count, as in the canonical form. Siblings are
// matched under each parent by Myers' difference over hashes of whole subtrees, so one inserted
// element is one difference and not a change of every later sibling; runs that were replaced
// are paired by name and compared inside. Time and memory stay near-linear in the size of the
// documents when few things changed.

#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

#include "xml/Handles.h"
#include "xml/XPath.h"

namespace qpt::xml {

struct TreeDifference {
    enum class Kind { Changed, Added, Removed };
    Kind kind = Kind::Changed;
    // The path in the document where the node stands (the second document for an added one),
    // as nodePath writes it: /OrderResponse/Orders/Order[3]/@status.
    std::string path;
    // Changed: the value before and after (the text of an element that holds only text, an
    // attribute's value, a text node's text).
    std::string before;
    std::string after;
    // The nodes on each side (an attribute as its xmlAttr); null on the side that lacks it.
    // Valid while both documents live.
    const xmlNode* beforeNode = nullptr;
    const xmlNode* afterNode = nullptr;
    // The same line the runner prints: "/a/b: "x" → "y"", "/a/c[3]: removed", "/a/d: added".
    std::string describe() const;
};

struct TreeComparison {
    // The first differences in document order, at most TreeDiffOptions::maxListed of them.
    std::vector<TreeDifference> differences;
    // How many there are in all.
    std::size_t count = 0;

    bool equal() const { return count == 0; }
    // One line per listed difference, then "… and N more differences" when some were left out.
    std::string describe() const;
};

struct TreeDiffOptions {
    // Nodes left out on either side: an element with its whole subtree, an attribute, a text.
    std::vector<XPathExpression> ignore;
    std::size_t maxListed = 20;
};

// A document laid out one node per line, two blanks per level, as the comparison window shows
// it, with the line of every element, attribute and text (0-based; an attribute is on its
// element's line, a text in a text-only element on its element's line).
struct IndentedView {
    std::vector<std::string> lines;
    std::size_t lineOf(const xmlNode* node) const;

    std::unordered_map<const xmlNode*, std::size_t> lineByNode;
};
IndentedView indentedView(const xmlDoc* doc);

// Compares two documents without changing either, so other threads may read them meanwhile.
// Raises XPathError or XPathStopped for an ignore expression that
// fails on a document.
TreeComparison compareTrees(xmlDoc* before, xmlDoc* after, const TreeDiffOptions& options = {});

}  // namespace qpt::xml
