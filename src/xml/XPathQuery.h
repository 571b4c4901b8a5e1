#pragma once

// The query over an answer that the window's XPath field runs: "ns p=URI" lines, then an XPath
// 1.0 expression, evaluated with the same evaluator as the runner's checks. The answer root's
// in-scope prefixes are declared without being asked for.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "xml/XPath.h"

namespace qpt::xml {

// The query as typed: the namespaces of its "ns" lines and the expression that follows them.
struct XPathQueryText {
    XPathNamespaces namespaces;
    std::string expression;
};

// Reads "ns p=URI" (or "ns p URI") lines before the expression; the expression is the rest, its
// line breaks kept. Raises XPathError for an "ns" line without a prefix and a URI, and for a
// query with no expression.
XPathQueryText parseXPathQuery(std::string_view text);

// The prefixes in scope at an element, nearest declaration first; the default namespace has no
// prefix in XPath 1.0 and is left out.
XPathNamespaces inScopeNamespaces(const xmlNode* element);

struct XPathQueryRow {
    std::string path;   // /OrderResponse/Order[2]/Id
    std::string value;  // the node's string value
};

struct XPathQueryResult {
    XPathType type = XPathType::NodeSet;
    // Nodes found for a node set; 1 for any other result.
    std::size_t count = 0;
    // One row per node, at most the rows asked for; a scalar result is one row whose path is the
    // expression itself.
    std::vector<XPathQueryRow> rows;
    // The query's own namespaces together with the ones taken from the answer's root.
    XPathNamespaces namespaces;
    std::string expression;
};

// Runs the query on doc. The prefixes of its "ns" lines win over those of the root. Raises
// XPathError (the engine's reason) and XPathStopped (opLimit used up).
XPathQueryResult runXPathQuery(const xmlDoc* doc, std::string_view query, unsigned long opLimit,
                               std::size_t maxRows);

// A line for a checks file that holds what the row shows: "xpath PATH = VALUE", preceded by an
// "ns PREFIX URI" line for each namespace the path uses. A value is kept to its first line.
std::string checkLine(const XPathQueryRow& row, const XPathNamespaces& namespaces);

}  // namespace qpt::xml
