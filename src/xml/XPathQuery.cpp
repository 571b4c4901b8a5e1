/*
 * Runs a query typed as text on a document and shapes the outcome as rows of path and value. The
 * text is split into "ns" lines and an expression, the root element's remaining prefixes are
 * added, and the whole is compiled and evaluated. Node rows get their paths from a PathMaker that
 * lives for one query, while a scalar result becomes a single row. Going the other way, checkLine
 * turns a row into check text that declares just the prefixes its path uses.
 */
#include "xml/XPathQuery.h"

#include <libxml/tree.h>

#include <algorithm>
#include <unordered_map>

#include "core/Text.h"

namespace qpt::xml {

namespace {

bool hasPrefix(const XPathNamespaces& namespaces, const std::string& prefix) {
    return std::any_of(namespaces.begin(), namespaces.end(),
                       [&](const XPathNamespace& ns) { return ns.prefix == prefix; });
}

std::string numberText(double value) {
    // NaN is the one value that differs from itself.
    if (value != value) return "NaN";
    if (value == static_cast<double>(static_cast<long long>(value)) && value < 1e15 &&
        value > -1e15)
        return std::to_string(static_cast<long long>(value));
    // Fifteen significant digits hide binary rounding: 0.1 + 0.2 shows as 0.3.
    return printed("%.15g", value);
}

// Whether a path names the prefix: "p:" where no name character stands before it.
bool usesPrefix(const std::string& path, const std::string& prefix) {
    // With prefix "b", the path /ab:x contains "b:", but the "a" before it shows that it is the
    // tail of a longer prefix, so the search moves on. In /b:x the slash before it makes it a
    // match.
    const std::string written = prefix + ":";
    for (std::size_t at = path.find(written); at != std::string::npos;
         at = path.find(written, at + 1)) {
        if (at == 0) return true;
        const char before = path[at - 1];
        const bool nameChar = (before >= 'A' && before <= 'Z') ||
                              (before >= 'a' && before <= 'z') ||
                              (before >= '0' && before <= '9') || before == '_' || before == '-' ||
                              before == '.' || static_cast<unsigned char>(before) >= 0x80;
        if (!nameChar) return true;
    }
    return false;
}

// The paths of many nodes: each parent's children are walked once and each ancestor's path made
// once, so listing the nodes of a long run of siblings costs about the run, where a path made
// node by node would walk the run again for every one of them.
class PathMaker {
public:
    std::string path(const xmlNode* node) {
        // The chain up to the first node whose path is known (or the document).
        std::vector<const xmlNode*> chain;
        for (const xmlNode* n = node; n && !paths_.count(n); n = n->parent) {
            if (n->type == XML_DOCUMENT_NODE) {
                // Stored as an empty string so that a child's path, made as parent + "/" + step,
                // starts with one slash. The return below turns it into "/" for the document
                // itself.
                paths_[n] = "";
                break;
            }
            // One node without a step here, such as a namespace node or a node with no parent,
            // hands the whole path to nodePath. Nothing from the chain has been cached by then.
            if (!stepKind(n)) return nodePath(node);
            chain.push_back(n);
        }
        // Goes from the outermost node inwards, so each parent's path is in the cache before its
        // child needs it.
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            const xmlNode* n = *it;
            const std::string& above = n->parent ? paths_[n->parent] : std::string();
            paths_[n] = above + "/" + step(n);
        }
        const std::string& found = paths_[node];
        return found.empty() ? "/" : found;
    }

private:
    static bool stepKind(const xmlNode* n) {
        switch (n->type) {
            case XML_ELEMENT_NODE:
            case XML_ATTRIBUTE_NODE:
            case XML_TEXT_NODE:
            case XML_CDATA_SECTION_NODE:
            case XML_COMMENT_NODE:
            case XML_PI_NODE:
                // A parent is required because step() numbers a node by walking its parent's
                // children.
                return n->parent != nullptr;
            default:
                return false;
        }
    }

    static std::string written(const xmlNode* n) {
        std::string name = reinterpret_cast<const char*>(n->name);
        if (n->ns && n->ns->prefix)
            name = std::string(reinterpret_cast<const char*>(n->ns->prefix)) + ":" + name;
        return name;
    }

    // The result is both the text of the step and the key under which walk() counts siblings, so
    // text and CDATA nodes are numbered together.
    static std::string test(const xmlNode* n) {
        switch (n->type) {
            case XML_ELEMENT_NODE:
                return written(n);
            case XML_TEXT_NODE:
            case XML_CDATA_SECTION_NODE:
                return "text()";
            case XML_COMMENT_NODE:
                return "comment()";
            case XML_PI_NODE:
                return "processing-instruction('" +
                       std::string(reinterpret_cast<const char*>(n->name)) + "')";
            default:
                return {};
        }
    }

    std::string step(const xmlNode* n) {
        // Must return before the lookup: attributes are not in their parent's children list, so
        // walk() gives them no position.
        if (n->type == XML_ATTRIBUTE_NODE) return "@" + written(n);
        const std::string name = test(n);
        if (!walked_.count(n->parent)) walk(n->parent);
        const auto& [index, total] = positions_[n];
        return total > 1 ? name + "[" + std::to_string(index) + "]" : name;
    }

    // Two passes, since the first of several equal siblings must already know that others follow.
    // The children Order, Note, Order get (1, 2), (1, 1) and (2, 2), which step() writes as
    // Order[1], Note and Order[2].
    void walk(const xmlNode* parent) {
        walked_[parent] = true;
        std::unordered_map<std::string, int> totals;
        for (const xmlNode* c = parent->children; c; c = c->next)
            if (stepKind(c)) ++totals[test(c)];
        std::unordered_map<std::string, int> seen;
        for (const xmlNode* c = parent->children; c; c = c->next) {
            if (!stepKind(c)) continue;
            const std::string name = test(c);
            positions_[c] = {++seen[name], totals[name]};
        }
    }

    // All three caches are keyed by node address, so the tree must not change while a PathMaker is
    // in use.
    std::unordered_map<const xmlNode*, std::string> paths_;
    std::unordered_map<const xmlNode*, std::pair<int, int>> positions_;
    std::unordered_map<const xmlNode*, bool> walked_;
};

}  // namespace

XPathQueryText parseXPathQuery(std::string_view text) {
    XPathQueryText query;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = trimmed(text.substr(at, end - at), isWhiteSpace);
        if (line.empty()) {
            // This may step one past the end of the text when the last line has no line break. The
            // loop condition and the test after the loop both allow for that.
            at = end + 1;
            continue;
        }
        // Requires a blank after "ns", so an expression that starts with a name such as ns:item
        // ends the header. From that line on everything belongs to the expression, even a later
        // line that starts with "ns ".
        if (!line.starts_with("ns ") && !line.starts_with("ns\t")) break;
        std::string_view rest = trimmed(line.substr(3), isWhiteSpace);
        // Splits at the first separator only: "ns p=urn:a=b" gives the prefix p and the URI
        // urn:a=b.
        std::size_t split = rest.find_first_of("= \t");
        if (split == std::string_view::npos || split == 0)
            throw XPathError("An ns line needs a prefix and a URI: ns p=URI", 0, std::string(line));
        const std::string prefix(rest.substr(0, split));
        const std::string_view uri = trimmed(rest.substr(split + 1), isWhiteSpace);
        if (uri.empty())
            throw XPathError("An ns line needs a prefix and a URI: ns p=URI", 0, std::string(line));
        query.namespaces.push_back({prefix, std::string(uri)});
        at = end + 1;
    }
    if (at < text.size()) query.expression = std::string(trimmed(text.substr(at), isWhiteSpace));
    if (query.expression.empty()) throw XPathError("There is no expression", 0, std::string(text));
    return query;
}

XPathNamespaces inScopeNamespaces(const xmlNode* element) {
    XPathNamespaces found;
    if (!element) return found;
    xmlNs** list = xmlGetNsList(element->doc, element);
    if (!list) return found;
    for (xmlNs** ns = list; *ns; ++ns) {
        if (!(*ns)->prefix || !(*ns)->href) continue;
        const std::string prefix = reinterpret_cast<const char*>((*ns)->prefix);
        // The list starts with the element's own declarations and goes outwards, so keeping the
        // first of a repeated prefix keeps the nearest one.
        if (prefix == "xml" || hasPrefix(found, prefix)) continue;
        found.push_back({prefix, reinterpret_cast<const char*>((*ns)->href)});
    }
    // Only the array belongs to the caller. The xmlNs entries stay with the tree, which is why
    // their strings are copied above.
    xmlFree(list);
    return found;
}

XPathQueryResult runXPathQuery(const xmlDoc* doc, std::string_view text, unsigned long opLimit,
                               std::size_t maxRows) {
    XPathQueryText query = parseXPathQuery(text);
    XPathQueryResult result;
    result.namespaces = query.namespaces;
    // The query's own declarations are already in the list, so a root prefix of the same name is
    // skipped. A document without a root element adds none.
    for (XPathNamespace& ns : inScopeNamespaces(xmlDocGetRootElement(doc)))
        if (!hasPrefix(result.namespaces, ns.prefix)) result.namespaces.push_back(std::move(ns));
    result.expression = query.expression;

    // Error positions count from the start of the expression, not from the start of the typed text
    // with its "ns" lines.
    const XPathExpression expression =
        XPathExpression::compile(query.expression, result.namespaces);
    XPathOptions options;
    options.opLimit = opLimit;
    XPathEvaluator evaluator(doc, options);
    const XPathResult found = evaluator.evaluate(expression);
    result.type = found.type();
    switch (found.type()) {
        case XPathType::NodeSet:
            // The full number of nodes found, even when maxRows cuts the list of rows short.
            result.count = found.nodeCount();
            {
                PathMaker paths;
                for (std::size_t i = 0; i < found.nodeCount() && result.rows.size() < maxRows; ++i)
                    result.rows.push_back({paths.path(found.node(i)), found.nodeString(i)});
            }
            break;
        case XPathType::Boolean:
            result.count = 1;
            result.rows.push_back({query.expression, found.boolean() ? "true" : "false"});
            break;
        case XPathType::Number:
            result.count = 1;
            result.rows.push_back({query.expression, numberText(found.number())});
            break;
        case XPathType::String:
            result.count = 1;
            result.rows.push_back({query.expression, found.string()});
            break;
    }
    return result;
}

std::string checkLine(const XPathQueryRow& row, const XPathNamespaces& namespaces) {
    std::string lines;
    for (const XPathNamespace& ns : namespaces) {
        if (usesPrefix(row.path, ns.prefix)) lines += "ns " + ns.prefix + " " + ns.uri + "\n";
    }
    // A value of "12\r\n34" is kept as "12". Without a line break the search gives npos, and
    // substr then returns the whole value.
    std::string value = row.value.substr(0, row.value.find_first_of("\r\n"));
    lines += "xpath " + row.path + " = " + value;
    return lines;
}

}  // namespace qpt::xml
