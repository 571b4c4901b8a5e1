#pragma once

// XPath 1.0 over a tree that is already parsed: the checks on answers, the comparison's ignored
// nodes and the query field of the window all read a document through this one evaluator.
//
// An expression is compiled once (XPathExpression) with the namespace prefixes it may use, then
// evaluated any number of times against documents (XPathEvaluator, one per document and
// thread). A compiled expression is only read while it is evaluated, so several threads may
// evaluate the same one at once, each with an evaluator of its own.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/Error.h"
#include "xml/Deleters.h"

namespace qpt::xml {

// One prefix an expression may use, bound to its namespace URI.
struct XPathNamespace {
    std::string prefix;
    std::string uri;
};
using XPathNamespaces = std::vector<XPathNamespace>;

// An expression that does not compile, or that fails while it is evaluated (a function given
// the wrong type, say). The message is "<reason> at character <N> of "<expression>"" when the
// engine knows where, else "<reason> in "<expression>""; reason() and position() give the parts.
class XPathError : public Error {
public:
    XPathError(std::string reason, int position, const std::string& expression);
    const std::string& reason() const { return reason_; }
    // 1-based character (byte) of the expression where the engine stopped; 0 when unknown.
    int position() const { return position_; }

private:
    std::string reason_;
    int position_;
};

// The evaluation used up its operations (XPathOptions::opLimit) and was stopped there: an
// expression such as //*[count(//*) > 0] on a large answer would otherwise run for hours.
class XPathStopped : public Error {
public:
    XPathStopped(unsigned long opLimit, const std::string& expression);
};

struct XPathOptions {
    // The most steps of the engine one evaluation may take (0: no limit). About ten per node
    // visited, so the default lets a path walk a 1 GB answer several times over.
    unsigned long opLimit = 500'000'000;
};

class XPathExpression {
public:
    // Raises XPathError for text that is not an XPath 1.0 expression, and for a prefix (of a
    // name or a function) that namespaces does not declare. The prefix "xml" is always bound.
    static XPathExpression compile(std::string_view text, XPathNamespaces namespaces = {});

    const std::string& text() const { return *text_; }
    const XPathNamespaces& namespaces() const { return *namespaces_; }

private:
    friend class XPathEvaluator;
    XPathExpression() = default;

    std::shared_ptr<const std::string> text_;
    std::shared_ptr<const XPathNamespaces> namespaces_;
    std::shared_ptr<xmlXPathCompExpr> compiled_;
};

enum class XPathType { NodeSet, Boolean, Number, String };

// What an evaluation gave. Nodes point into the evaluated document (a namespace node into the
// result itself): they are valid while both live.
class XPathResult {
public:
    XPathType type() const { return type_; }

    // XPath's own conversions: boolean() is true for a non-empty node set, a number other than 0
    // and NaN, a non-empty string; string() of a node set is the string value of its first node
    // in document order ("" when empty); number() converts string() when it is not a number.
    bool boolean() const;
    double number() const;
    std::string string() const;

    // Nodes in document order; none when the result is not a node set.
    std::size_t nodeCount() const;
    const xmlNode* node(std::size_t index) const;
    // The node's string value and its path (see nodePath).
    std::string nodeString(std::size_t index) const;
    std::string nodePath(std::size_t index) const;

private:
    friend class XPathEvaluator;
    explicit XPathResult(XPathObjectPtr object);

    XPathObjectPtr object_;
    XPathType type_ = XPathType::NodeSet;
};

// Evaluates expressions against one document, the document node as the context node. Holds the
// engine's context, so evaluating many expressions on one document costs no set-up each time.
// Not for use by two threads at once.
class XPathEvaluator {
public:
    explicit XPathEvaluator(const xmlDoc* doc, XPathOptions options = {});
    ~XPathEvaluator();
    XPathEvaluator(const XPathEvaluator&) = delete;
    XPathEvaluator& operator=(const XPathEvaluator&) = delete;

    // Raises XPathError when the evaluation fails and XPathStopped when it is stopped.
    XPathResult evaluate(const XPathExpression& expression);
    // Compiles and evaluates in one go.
    XPathResult evaluate(std::string_view text, const XPathNamespaces& namespaces = {});

private:
    void bindNamespaces(const XPathExpression& expression);

    const xmlDoc* doc_;
    XPathOptions options_;
    XPathContextPtr context_;
    // The namespaces currently registered with the context: expressions of one checks file
    // share a list, so they are registered again only when the list changes.
    std::shared_ptr<const XPathNamespaces> bound_;
    struct Errors;
    std::unique_ptr<Errors> errors_;
};

// Where a node stands, as an XPath location path that names each step as written:
// /OrderResponse/Orders/Order[3]/@status. A step gets its position among the siblings of the
// same name ([1], [2], ...) only when there is more than one of them. Text is text(), comments
// comment(), processing instructions processing-instruction('target'), namespace nodes
// namespace::prefix; the document node is "/".
std::string nodePath(const xmlNode* node);

}  // namespace qpt::xml
