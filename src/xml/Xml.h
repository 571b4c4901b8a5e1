#pragma once

// Adapter to the XML engine (libxml2 + libxslt). Every C handle is owned by a unique_ptr with
// a deleter; every failure raises qpt::Error with the program's own message.
//
// Strings are UTF-8 throughout ("wide" and 8-bit text are both UTF-8 here).

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "xml/Deleters.h"

namespace qpt {
class CancelToken;
}

namespace qpt::xml {

// Makes the parses and transformations run on this thread, while the scope lasts, stop when the
// token is cancelled: they then raise CancelledError. Scopes nest; the innermost one counts, and
// a scope without a token makes the work inside it run to its end.
class CancelScope {
public:
    explicit CancelScope(CancelToken* token);
    ~CancelScope();
    CancelScope(const CancelScope&) = delete;
    CancelScope& operator=(const CancelScope&) = delete;

private:
    CancelToken* previous_;
};

struct ParseOptions {
    // Schema files drop text nodes that hold only white space.
    bool dropBlankText = false;
    // Files only. When not 0: read nothing but a regular file, and none over this many bytes, so
    // that a path naming a device, a pipe or an endless file cannot fill the memory.
    std::size_t maxFileBytes = 0;
    // The tree is only read once built (shown, saved, transformed): short texts are then kept
    // inside their nodes rather than in an allocation of their own each, which on an answer of
    // many small fields is a good part of its tree.
    bool readOnlyTree = false;
};

// Parse failures raise "%s%s%s: %d%s%s": the engine's reason, CR LF, "Line", the line number,
// CR LF and the first 40 characters of the faulty source line. A missing or unreadable file
// gives the same form with the system's reason and line 0; so does a file refused by
// maxFileBytes.
// Parsing is namespace-aware and never validates, loads a DTD, substitutes external entities
// or touches the network.
DocPtr parseFile(const std::string& path, const ParseOptions& options = {});
// Bytes: the encoding is taken from the bytes and the declaration.
DocPtr parseBytes(std::string_view bytes, const ParseOptions& options = {});
// Text that is already UTF-8 whatever its declaration says ("wide" text): a declared encoding
// other than UTF-8 is ignored rather than applied twice.
DocPtr parseText(std::string_view utf8, const ParseOptions& options = {});

// --- Documents larger than the engine's limits ---------------------------------------------
//
// The engine refuses a text node over 10,000,000 bytes (a base64 attachment in an answer, say)
// unless its limits are lifted, and lifting them lifts its guards against entity expansion as
// well. So they are lifted only for a document without a document type declaration, where no
// entity can be declared, and the parse itself decides that: a DOCTYPE stops it where the
// declaration begins, before anything inside it is read. A prolog the parse cannot get through
// fails it, so whatever cannot be looked at is never taken for "no DOCTYPE".

struct UnlimitedParse {
    DocPtr doc;            // null when a document type declaration stopped the parse
    bool doctype = false;  // the parse stopped at a document type declaration
};
// Bytes (the encoding from the bytes and the declaration), as parseBytes; parse failures before a
// DOCTYPE raise as there.
UnlimitedParse parseBytesWithoutLimits(std::string_view bytes);
// Text that is UTF-8 already, as parseText.
UnlimitedParse parseTextWithoutLimits(std::string_view utf8, const ParseOptions& options = {});
// Text to show: without the limits when it carries no DOCTYPE, and with every limit in force
// when it does, so entities expand only as far as the engine's guards allow. The tree is
// read-only (ParseOptions::readOnlyTree).
DocPtr parseTextForDisplay(std::string_view utf8);

// The guard in its own right: false only when a parse without limits reached the document
// element without meeting a document type declaration. Anything that keeps it from getting
// there (a malformed or truncated prolog, an unknown encoding) counts as a declaration.
bool hasDocumentTypeDeclaration(std::string_view bytes);

// The formatted message of a parse failure; exposed for callers that report their own.
std::string parseErrorMessage(const std::string& reason, int line, std::string_view lineText);

// --- Building and reading trees -------------------------------------------------------------

// A new empty document: declaration version "1.0", no encoding, no standalone, no root.
DocPtr newDocument();
// Declaration values; the serialiser always writes version, encoding, standalone in that
// order. An empty encoding removes it; standalone "" removes it, "yes"/"no" set it.
void setEncoding(xmlDoc* doc, std::string_view encoding);
void setStandalone(xmlDoc* doc, std::string_view standalone);
// An empty version leaves the declaration's version as it is.
void setVersion(xmlDoc* doc, std::string_view version);
std::string encoding(const xmlDoc* doc);
std::string version(const xmlDoc* doc);
std::string standalone(const xmlDoc* doc);  // "yes", "no" or ""

xmlNode* rootElement(const xmlDoc* doc);
// Makes a new element named localName (no namespace, no prefix) the document element.
xmlNode* setRootElement(xmlDoc* doc, std::string_view localName);
// Appends an element by local name, without namespace or prefix, with optional text.
xmlNode* appendElement(xmlNode* parent, std::string_view localName);
xmlNode* appendElement(xmlNode* parent, std::string_view localName, std::string_view text);
// Appends an element in a namespace with a prefix; declares the prefix on it when no ancestor
// binds it already.
xmlNode* appendElementNS(xmlNode* parent, std::string_view prefix, std::string_view nsUri,
                         std::string_view localName);
// Declares prefix -> uri on an element (an empty prefix declares the default namespace).
xmlNs* declareNamespace(xmlNode* element, std::string_view prefix, std::string_view uri);
void appendText(xmlNode* parent, std::string_view text);

// Attributes by name as written (a prefixed name such as "xsi:type" is matched as written).
void setAttribute(xmlNode* element, std::string_view name, std::string_view value);
std::optional<std::string> attribute(const xmlNode* element, std::string_view name);
void removeAttribute(xmlNode* element, std::string_view name);
// An attribute in no namespace, by local name: a prefixed attribute of that name does not count.
// nullopt when absent; entity references in the value are resolved.
std::optional<std::string> unqualifiedAttribute(const xmlNode* element, std::string_view localName);
// An attribute in a namespace, with the prefix already declared in scope.
void setAttributeNS(xmlNode* element, xmlNs* ns, std::string_view localName,
                    std::string_view value);

// An attribute as plain values: its local name, its namespace ("" for none) and its value with
// references resolved.
struct Attribute {
    std::string localName;
    std::string namespaceUri;
    std::string value;
};
std::vector<Attribute> attributes(const xmlNode* element);

enum class NodeKind { Document, Element, Text, CData, Comment, ProcessingInstruction, Other };
NodeKind nodeKind(const xmlNode* node);
// The node's parent: an element, the document node, or null above the document node.
xmlNode* parentNode(const xmlNode* node);
// The document as the node that holds its top-level nodes.
xmlNode* documentNode(xmlDoc* doc);

// Child nodes of every kind (elements, text, CDATA, comments, PIs), in document order.
std::vector<xmlNode*> childNodes(const xmlNode* node);
std::size_t childNodeCount(const xmlNode* node);
std::vector<xmlNode*> childElements(const xmlNode* node);
// Unlinks and frees a child node.
void removeChild(xmlNode* child);

std::string localName(const xmlNode* node);
std::string prefix(const xmlNode* node);
std::string namespaceUri(const xmlNode* node);
// Name as written: prefix:local or local.
std::string qualifiedName(const xmlNode* node);
// Text content of a node and its descendants.
std::string textContent(const xmlNode* node);
// The namespace bound to a prefix in scope at node ("" prefix = default namespace); nullopt when
// unbound.
std::optional<std::string> lookupNamespace(const xmlNode* node, std::string_view prefix);

// --- Copying ----------------------------------------------------------------------------

// Copies every node below source's document node, recursively, into target, which has no nodes
// yet: elements by local name with their namespaces and attributes in order, text, CDATA
// sections, comments and processing instructions; no document type declaration. Inside each
// element, every node that is not text is put on a line of its own: the element's first child
// is preceded by a line feed and `depth` indent units (the document element has depth 0), each
// such node by one more unit, and followed by a line feed and `depth` units, so that an element
// holding only text stays on one line.
// An entity reference is copied as the text it stands for. The references of one document may
// stand for at most 10,000,000 bytes (the parser's limit on one text node) in all; more raises,
// as does nesting beyond the parser's depth of entities.
void copyIndented(const xmlDoc* source, xmlDoc* target, std::string_view indentUnit);

// --- Serialising --------------------------------------------------------------------------

// The document as UTF-8 text, declaration included as it stands (no indentation added).
std::string toText(const xmlDoc* doc);
// The document as bytes in its declared encoding (UTF-8 when none is declared).
std::string toBytes(const xmlDoc* doc);
// Writes toBytes() to a file; failure raises the engine's description. Inside a CancelScope
// whose token is cancelled, the writing stops with CancelledError, leaving the file partly
// written.
void saveToFile(const xmlDoc* doc, const std::string& path);
// One node as XML text (outer XML for elements).
std::string nodeXml(const xmlNode* node);
// The same with its characters as UTF-8, never as character references.
std::string nodeXmlUtf8(const xmlNode* node);

// Receives output in pieces; what it raises stops the output and is raised again by the caller.
using ByteSink = std::function<void(const char* data, std::size_t size)>;

// toText() written into sink piece by piece as it is serialised, so that the text is never held
// whole. Inside a CancelScope whose token is cancelled it stops with CancelledError.
void writeText(const xmlDoc* doc, const ByteSink& sink);

// --- Transforming -------------------------------------------------------------------------

// The largest stylesheet read. The files it imports or includes, and the documents its
// document() calls read, are bounded alike when the engine opens them.
inline constexpr std::size_t MaxStylesheetFileBytes = std::size_t{64} << 20;

// Reads a stylesheet as parseFile does, but only a regular file of at most
// MaxStylesheetFileBytes, opened without waiting: a named pipe, a device or an endless file
// fails at once with its reason, in the form a missing file fails in. The files the engine opens
// for it (imports, includes, document()) go through the same check, and one refused makes the
// stylesheet fail as the engine describes it.
DocPtr parseStylesheetFile(const std::string& path);

// Applies the stylesheet document to the source document and writes the result, serialised as
// the stylesheet's xsl:output asks, into sink. The stylesheet document is copied, so the caller
// keeps it. The transformation reads no network resource and writes no file of its own.
// Failures raise the XSLT engine's description.
void transform(const xmlDoc* source, const xmlDoc* stylesheet, const ByteSink& sink);

}  // namespace qpt::xml
