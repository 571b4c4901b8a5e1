/*
 * Compiles XPath 1.0 text with libxml2, evaluates it against one parsed document and raises engine
 * failures as exceptions. Text is scanned for undeclared prefixes, then compiled under a
 * short-lived context. An evaluator keeps its own context: for each run it binds the expression's
 * namespaces, resets the shared error record, lets the engine run, and reads the record before it
 * wraps the returned object. FirstError is the link between the engine's C callback and the C++
 * throws. The path code at the end works from the tree's links alone and needs no context.
 */
#include "xml/XPath.h"

#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <exception>

namespace qpt::xml {

namespace {

// The engine's messages can end in a line break, which would split the one-line error text built
// from them. A null message becomes an empty string, and reasonOf then falls back to the code.
std::string trimmedMessage(const char* message) {
    std::string text = message ? message : "";
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    return text;
}

std::string expressionMessage(const std::string& reason, int position,
                              const std::string& expression) {
    if (position > 0) return fmt("%s at character %d of \"%s\"", reason, position, expression);
    return fmt("%s in \"%s\"", reason, expression);
}

// The engine hands an XPath error to a context's handler by its code alone; these are its
// reasons, in the order of its codes.
constexpr std::array<const char*, 28> EngineReasons = {
    "Ok",
    "Number encoding",
    "Unfinished literal",
    "Start of literal",
    "Expected $ for variable reference",
    "Undefined variable",
    "Invalid predicate",
    "Invalid expression",
    "Missing closing curly brace",
    "Unregistered function",
    "Invalid operand",
    "Invalid type",
    "Invalid number of arguments",
    "Invalid context size",
    "Invalid context position",
    "Memory allocation error",
    "Syntax error",
    "Resource error",
    "Sub resource error",
    "Undefined namespace prefix",
    "Encoding error",
    "Char out of XML range",
    "Invalid or incomplete context",
    "Stack usage error",
    "Forbidden variable",
    "Operation limit exceeded",
    "Recursion limit exceeded",
    "Unknown error",
};

// Prefers the engine's own message and looks in the table only when there is none. XPath codes
// start at XML_XPATH_EXPRESSION_OK, so a code 7 above it picks entry 7, "Invalid expression". The
// domain check matters because another part of libxml2 numbers its errors differently, and the
// bounds check covers codes beyond the table.
std::string reasonOf(const xmlError* error) {
    std::string message = trimmedMessage(error->message);
    if (!message.empty()) return message;
    const int index = error->code - static_cast<int>(XML_XPATH_EXPRESSION_OK);
    if (error->domain == XML_FROM_XPATH && index >= 0 &&
        index < static_cast<int>(EngineReasons.size()))
        return EngineReasons[static_cast<std::size_t>(index)];
    return "Invalid expression";
}

// The first error the engine reports through a context, kept for the caller to raise once the
// engine has returned (an exception may not unwind through its C frames).
struct FirstError {
    bool has = false;
    int code = 0;
    std::string reason;
    int position = 0;
    std::exception_ptr caught;

    // An evaluator uses one record for all its runs. If a failure stayed in it, onError would
    // ignore later errors and every following evaluation would be reported as failed.
    void clear() {
        has = false;
        code = 0;
        reason.clear();
        position = 0;
        caught = nullptr;
    }

    // Called from C code, hence noexcept and the catch-all. Only the first error is kept, since
    // later ones tend to follow from it.
    static void onError(void* self, xmlErrorPtr error) noexcept {
        auto* e = static_cast<FirstError*>(self);
        if (!error || e->has || e->caught) return;
        try {
            // Set before the reason is built, because building it may throw. In that case both has
            // and caught are set, so callers must look at caught first.
            e->has = true;
            e->code = error->code;
            e->reason = reasonOf(error);
            // The engine gives the offset of the character it stopped at.
            e->position = error->domain == XML_FROM_XPATH && error->str1 ? error->int1 + 1 : 0;
        } catch (...) {
            e->caught = std::current_exception();
        }
    }
};

// The context keeps the bare errors pointer, so the record must stay at the same address for as
// long as the context is used for compiling or evaluating.
XPathContextPtr newContext(xmlDoc* doc, FirstError* errors) {
    XPathContextPtr context(xmlXPathNewContext(doc));
    if (!context) throw Error("Out of memory");
    context->error = &FirstError::onError;
    context->userData = errors;
    return context;
}

// Bytes from 0x80 up belong to multi-byte UTF-8 characters and count as name characters, so a
// non-ASCII name is scanned as one piece. The parameter is unsigned because std::isalpha is
// undefined for negative values.
bool isNameStart(unsigned char c) {
    return std::isalpha(c) || c == '_' || c >= 0x80;
}
bool isNameChar(unsigned char c) {
    return isNameStart(c) || std::isdigit(c) || c == '-' || c == '.';
}

// The first prefix of a qualified name (an element or attribute test, a function or a
// variable) that is neither "xml" nor declared, with its 1-based position. The engine would
// only notice it once the step is evaluated on a node, which on an answer without such nodes
// is never; a checks file should say so before anything is sent.
std::pair<std::string, int> undeclaredPrefix(std::string_view text,
                                             const XPathNamespaces& namespaces) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        // Skips a quoted literal whole, so a colon in 'a:b' is not taken for a prefix. An unclosed
        // literal ends the scan without a finding and leaves the error to the compiler.
        if (c == '\'' || c == '"') {
            const auto end = text.find(static_cast<char>(c), i + 1);
            if (end == std::string_view::npos) break;
            i = end + 1;
            continue;
        }
        // In count(x:item), "count" is followed by "(" and passes; "x" is followed by a single
        // colon and, if undeclared, is returned with position 7. After a declared prefix the scan
        // goes on at the colon and reads the local name as a name of its own.
        if (isNameStart(c)) {
            const std::size_t start = i;
            while (i < text.size() && isNameChar(static_cast<unsigned char>(text[i]))) ++i;
            // "axis::" is no prefix; "prefix:name" and "prefix:*" are.
            if (i + 1 < text.size() && text[i] == ':' && text[i + 1] != ':') {
                const std::string prefix(text.substr(start, i - start));
                const bool declared =
                    prefix == "xml" ||
                    std::any_of(namespaces.begin(), namespaces.end(),
                                [&](const XPathNamespace& ns) { return ns.prefix == prefix; });
                if (!declared) return {prefix, static_cast<int>(start) + 1};
            }
            continue;
        }
        if (std::isdigit(c)) {
            // A number such as 1.5e: its letters are no name.
            while (i < text.size() && isNameChar(static_cast<unsigned char>(text[i]))) ++i;
            continue;
        }
        ++i;
    }
    return {};
}

// Takes ownership of the engine's string. The guard frees it even if making the std::string
// throws; null gives an empty string.
std::string xmlText(xmlChar* owned) {
    XmlCharPtr guard(owned);
    return owned ? std::string(reinterpret_cast<const char*>(owned)) : std::string();
}

// Also used for attributes, whose struct has the same leading fields as xmlNode, up to and
// including ns.
std::string nameAsWritten(const xmlNode* node) {
    std::string name;
    if (node->ns && node->ns->prefix) {
        name = reinterpret_cast<const char*>(node->ns->prefix);
        name += ':';
    }
    name += reinterpret_cast<const char*>(node->name);
    return name;
}

bool isText(const xmlNode* node) {
    return node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE;
}

// Whether two siblings are selected by the same step of a path.
bool sameStep(const xmlNode* a, const xmlNode* b) {
    // Text and CDATA nodes are both matched by text(), so they count as one kind although their
    // types differ.
    if (isText(a)) return isText(b);
    if (a->type != b->type) return false;
    if (a->type == XML_COMMENT_NODE) return true;
    // For a processing instruction the name is its target, so two of them share a step only when
    // their targets are equal.
    if (!xmlStrEqual(a->name, b->name)) return false;
    if (a->type != XML_ELEMENT_NODE) return true;
    // Compares the prefixes as written, in line with nameAsWritten, not the namespace URIs. Two
    // elements without a prefix compare as equal here.
    const xmlChar* pa = a->ns ? a->ns->prefix : nullptr;
    const xmlChar* pb = b->ns ? b->ns->prefix : nullptr;
    return xmlStrEqual(pa, pb);
}

std::string stepOf(const xmlNode* node) {
    switch (node->type) {
        case XML_ELEMENT_NODE:
            return nameAsWritten(node);
        case XML_TEXT_NODE:
        case XML_CDATA_SECTION_NODE:
            return "text()";
        case XML_COMMENT_NODE:
            return "comment()";
        case XML_PI_NODE:
            return fmt("processing-instruction('%s')", reinterpret_cast<const char*>(node->name));
        default:
            return "node()";
    }
}

}  // namespace

// The base class is initialised first, so the message is built from reason before the member
// initialiser moves it away.
XPathError::XPathError(std::string reason, int position, const std::string& expression)
    : Error(expressionMessage(reason, position, expression)),
      reason_(std::move(reason)),
      position_(position) {}

XPathStopped::XPathStopped(unsigned long opLimit, const std::string& expression)
    : Error(fmt("The XPath expression \"%s\" was stopped after %d steps", expression,
                static_cast<long long>(opLimit))) {}

// --- Compiling ------------------------------------------------------------------------------

XPathExpression XPathExpression::compile(std::string_view text, XPathNamespaces namespaces) {
    // The engine reads up to a terminating NUL, which a string_view need not have.
    const std::string source(text);
    if (const auto [prefix, position] = undeclaredPrefix(source, namespaces); !prefix.empty())
        throw XPathError(fmt("Undefined namespace prefix \"%s\"", prefix), position, source);

    FirstError errors;
    auto context = newContext(nullptr, &errors);
    xmlXPathCompExpr* compiled =
        xmlXPathCtxtCompile(context.get(), reinterpret_cast<const xmlChar*>(source.c_str()));
    if (errors.caught) std::rethrow_exception(errors.caught);
    if (!compiled || errors.has) {
        // No smart pointer owns the compiled form yet, so it is freed by hand before the throws
        // below. Null is accepted.
        xmlXPathFreeCompExpr(compiled);
        // Blank text gets a clearer message than the engine's own, with position 0 because no
        // single character is at fault.
        if (source.find_first_not_of(" \t\r\n") == std::string::npos)
            throw XPathError("Empty expression", 0, source);
        throw XPathError(errors.has ? errors.reason : std::string("Invalid expression"),
                         errors.position, source);
    }
    XPathExpression expression;
    expression.compiled_ = std::shared_ptr<xmlXPathCompExpr>(compiled, FreeXPathCompExpr{});
    expression.text_ = std::make_shared<const std::string>(source);
    // Copies of the expression share this list, and bindNamespaces recognises a list by this
    // pointer.
    expression.namespaces_ = std::make_shared<const XPathNamespaces>(std::move(namespaces));
    return expression;
}

// --- Results --------------------------------------------------------------------------------

XPathResult::XPathResult(XPathObjectPtr object) : object_(std::move(object)) {
    // The object must not be null here; evaluate checks that before it constructs a result.
    switch (object_->type) {
        case XPATH_BOOLEAN:
            type_ = XPathType::Boolean;
            break;
        case XPATH_NUMBER:
            type_ = XPathType::Number;
            break;
        case XPATH_STRING:
            type_ = XPathType::String;
            break;
        default:
            type_ = XPathType::NodeSet;
            // Paths such as a union come back in the order they were found.
            if (object_->nodesetval && object_->nodesetval->nodeNr > 1)
                xmlXPathNodeSetSort(object_->nodesetval);
            break;
    }
}

bool XPathResult::boolean() const {
    return xmlXPathCastToBoolean(object_.get()) != 0;
}

double XPathResult::number() const {
    return xmlXPathCastToNumber(object_.get());
}

std::string XPathResult::string() const {
    return xmlText(xmlXPathCastToString(object_.get()));
}

std::size_t XPathResult::nodeCount() const {
    // An empty node set may have no nodesetval at all. Since node() checks its index against this
    // count, scalars and empty sets give null there, and "" from nodeString and nodePath.
    if (type_ != XPathType::NodeSet || !object_->nodesetval) return 0;
    return static_cast<std::size_t>(object_->nodesetval->nodeNr);
}

const xmlNode* XPathResult::node(std::size_t index) const {
    if (index >= nodeCount()) return nullptr;
    return object_->nodesetval->nodeTab[index];
}

std::string XPathResult::nodeString(std::size_t index) const {
    const xmlNode* n = node(index);
    return n ? xmlText(xmlXPathCastNodeToString(const_cast<xmlNode*>(n))) : std::string();
}

std::string XPathResult::nodePath(std::size_t index) const {
    const xmlNode* n = node(index);
    // The qualifier is needed: a plain nodePath would find this member, which takes an index.
    return n ? xml::nodePath(n) : std::string();
}

// --- Evaluating -----------------------------------------------------------------------------

struct XPathEvaluator::Errors : FirstError {};

XPathEvaluator::XPathEvaluator(const xmlDoc* doc, XPathOptions options)
    : doc_(doc), options_(options), errors_(std::make_unique<Errors>()) {
    // Assigned in the body because context_ is declared before errors_. In the initialiser list it
    // would be set up first and receive a null errors pointer.
    context_ = newContext(const_cast<xmlDoc*>(doc), errors_.get());
    // Keeps the objects of finished steps for the next ones: many checks on one answer.
    xmlXPathContextSetCache(context_.get(), 1, -1, 0);
}

// Defined here, where Errors is a complete type, as unique_ptr needs in order to delete it.
XPathEvaluator::~XPathEvaluator() = default;

void XPathEvaluator::bindNamespaces(const XPathExpression& expression) {
    // Compares list addresses, not contents: equal lists from separate compile calls are
    // registered again. Holding a share in the list keeps its address from being reused by another
    // one.
    if (bound_ == expression.namespaces_) return;
    xmlXPathRegisteredNsCleanup(context_.get());
    // Cleared before the loop so that a failure halfway leaves nothing marked as bound, and the
    // next evaluation registers its whole list again.
    bound_.reset();
    for (const auto& ns : *expression.namespaces_) {
        if (xmlXPathRegisterNs(context_.get(), reinterpret_cast<const xmlChar*>(ns.prefix.c_str()),
                               reinterpret_cast<const xmlChar*>(ns.uri.c_str())) != 0)
            throw XPathError(fmt("Cannot bind the prefix \"%s\"", ns.prefix), 0, expression.text());
    }
    bound_ = expression.namespaces_;
}

XPathResult XPathEvaluator::evaluate(const XPathExpression& expression) {
    bindNamespaces(expression);
    xmlXPathContext* context = context_.get();
    // Set for every run, so that relative paths start at the document node whatever the previous
    // evaluation left in the context.
    context->node = reinterpret_cast<xmlNode*>(const_cast<xmlDoc*>(doc_));
    context->opLimit = options_.opLimit;
    // The engine keeps adding to this counter, so without the reset the steps of earlier
    // evaluations would use up this one's limit.
    context->opCount = 0;
    errors_->clear();
    XPathObjectPtr object(xmlXPathCompiledEval(expression.compiled_.get(), context));
    // Tested first because the record may then hold an unfinished reason. The limit comes next, so
    // that it is raised as XPathStopped and not as a general XPathError.
    if (errors_->caught) std::rethrow_exception(errors_->caught);
    if (errors_->has && errors_->code == static_cast<int>(XML_XPATH_EXPRESSION_OK) +
                                             static_cast<int>(XPATH_OP_LIMIT_EXCEEDED))
        throw XPathStopped(options_.opLimit, expression.text());
    // An object returned along with a recorded error is dropped too; its smart pointer frees it
    // during the throw.
    if (!object || errors_->has)
        throw XPathError(errors_->has ? errors_->reason : std::string("Invalid expression"),
                         errors_->position, expression.text());
    return XPathResult(std::move(object));
}

XPathResult XPathEvaluator::evaluate(std::string_view text, const XPathNamespaces& namespaces) {
    // Each call compiles anew and so makes a new namespace list, which is registered again. For
    // repeated use, compile once and call the other overload.
    return evaluate(XPathExpression::compile(text, namespaces));
}

// --- Paths ----------------------------------------------------------------------------------

std::string nodePath(const xmlNode* node) {
    if (!node) return {};
    if (node->type == XML_DOCUMENT_NODE || node->type == XML_HTML_DOCUMENT_NODE) return "/";
    // Must come before the loop below: an xmlNs has no parent or sibling links to follow.
    if (node->type == XML_NAMESPACE_DECL) {
        // The engine keeps a namespace node's element in its next field.
        const auto* ns = reinterpret_cast<const xmlNs*>(node);
        const auto* owner = reinterpret_cast<const xmlNode*>(ns->next);
        const std::string prefix = ns->prefix ? reinterpret_cast<const char*>(ns->prefix) : "";
        const std::string base =
            owner && owner->type == XML_ELEMENT_NODE ? nodePath(owner) : std::string();
        return base + "/namespace::" + (prefix.empty() ? std::string("*[name()='']") : prefix);
    }
    std::vector<std::string> steps;
    // Collects steps from the node upwards, to be joined in reverse. In a detached tree the walk
    // ends at the topmost node, whose parent is null.
    for (const xmlNode* n = node;
         n && n->type != XML_DOCUMENT_NODE && n->type != XML_HTML_DOCUMENT_NODE; n = n->parent) {
        // Attribute names are unique within an element, so no position is needed. The next step up
        // is the owning element.
        if (n->type == XML_ATTRIBUTE_NODE) {
            steps.push_back("@" + nameAsWritten(n));
            continue;
        }
        std::size_t position = 1;
        bool others = false;
        // Among the siblings a, b, a, the first a finds no earlier match but a later one and
        // becomes a[1], b stays plain, and the last becomes a[2]. The following siblings are
        // searched only when no earlier one matched.
        for (const xmlNode* s = n->prev; s; s = s->prev) {
            if (sameStep(n, s)) ++position;
        }
        others = position > 1;
        for (const xmlNode* s = n->next; s && !others; s = s->next) {
            if (sameStep(n, s)) others = true;
        }
        std::string step = stepOf(n);
        if (others) step += fmt("[%d]", static_cast<long long>(position));
        steps.push_back(std::move(step));
    }
    std::string path;
    for (auto it = steps.rbegin(); it != steps.rend(); ++it) {
        path += '/';
        path += *it;
    }
    return path.empty() ? std::string("/") : path;
}

}  // namespace qpt::xml
