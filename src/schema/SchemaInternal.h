#pragma once

// Inner state of a loaded schema and the node helpers the model is built from. Only the
// model's own sources include this.

#include <libxml/tree.h>

#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/Text.h"
#include "schema/Schema.h"
#include "xml/Xml.h"

namespace qpt::schema::detail {

// --- Message formats of the model --------------------------------------------------------------

inline constexpr std::string_view kInvalidSchema = "Invalid or unsupported XML Schema document";
inline constexpr std::string_view kListIndexOutOfBounds = "List index out of bounds (%d)";
inline constexpr std::string_view kUnknownDatatype = "Unknown datatype \"%s\"";
inline constexpr std::string_view kInvalidGroup = "Invalid group declaration in \"%s\"";
inline constexpr std::string_view kInvalidDerivation = "Invalid complex type derivation: %s";
inline constexpr std::string_view kVariantConversion =
    "Could not convert variant of type (%s) into type (%s)";
inline constexpr std::string_view kNotSingleText = "Element does not contain a single text node";
inline constexpr std::string_view kNetworkLocation =
    "Cannot open file \"%s\". Schema locations on the network are not read";

// Far beyond any real schema; a linked location naming a device or a huge file is refused.
inline constexpr std::size_t kMaxSchemaFileBytes = std::size_t{256} << 20;

// --- Node helpers -----------------------------------------------------------------------------

inline const char* chars(const xmlChar* s) {
    return reinterpret_cast<const char*>(s);
}

inline std::string_view view(const xmlChar* s) {
    return s ? std::string_view(chars(s)) : std::string_view();
}

// Two texts of the tree are equal (both absent counts as equal).
inline bool sameText(const xmlChar* a, const xmlChar* b) {
    if (a == nullptr || b == nullptr) return a == b;
    return std::strcmp(chars(a), chars(b)) == 0;
}

// An element node in the schema's own namespace (that of the root) with the given local name.
inline bool isSchemaNode(const xmlNode* node, const xmlChar* schemaNs, const char* localName) {
    return node->type == XML_ELEMENT_NODE && node->ns != nullptr &&
           sameText(node->ns->href, schemaNs) && std::strcmp(chars(node->name), localName) == 0;
}

const xmlNode* firstSchemaChild(const xmlNode* parent, const xmlChar* schemaNs,
                                const char* localName);

// An attribute without namespace, by local name; nullopt when absent.
std::optional<std::string> attribute(const xmlNode* element, const char* name);

// The namespace bound to prefix in scope at node ("" asks for the default namespace); nullptr
// when the prefix is unbound.
const xmlChar* namespaceOfPrefix(const xmlNode* node, std::string_view prefix);

struct QName {
    std::optional<std::string_view> prefix;  // nullopt: the name is unprefixed
    std::string_view local;
};
QName splitQName(std::string_view text);

// The namespace of a name written at node, for the search of the linked schemas: the one its
// prefix is bound to in scope there (nullopt when unbound), or unprefixedNamespace.
std::optional<std::string_view> nameNamespace(const xmlNode* node, const QName& name,
                                              std::string_view unprefixedNamespace);

bool isBuiltinTypeName(std::string_view localName);
bool isSchemaNamespace(std::string_view uri);

// --- Global declarations and linked schemas ------------------------------------------------

enum class DeclKind { Element, ComplexType, SimpleType, Group };

struct StringHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
// Declarations by `name`; the first in document order wins.
using NameIndex = std::unordered_map<std::string, const xmlNode*, StringHash, std::equal_to<>>;

using TypeByName = std::unordered_map<std::string, const SchemaType*, StringHash, std::equal_to<>>;

// Every schema document reached from one LoadSchema call, by canonical file path, so that an
// include cycle comes back to the document already loaded instead of reading the file again.
struct Library {
    std::unordered_map<std::string, const SchemaDocument*> byPath;
    std::vector<std::unique_ptr<SchemaDocument>> owned;
};

// One `include` or `import` child of the root. Loaded the first time a lookup reaches it;
// a failed load keeps its message and raises it again at every later lookup that reaches it.
struct Link {
    std::string location;
    mutable bool attempted = false;
    mutable const SchemaDocument* document = nullptr;
    mutable std::string error;
};

struct Declaration {
    const SchemaDocument* document;
    const xmlNode* node;
};

}  // namespace qpt::schema::detail

namespace qpt::schema {

// The model's handles are the engine's nodes under another name; these are the only two places
// that convert between them.
inline const xmlNode* engineNode(const SchemaNode* node) {
    return reinterpret_cast<const xmlNode*>(node);
}
inline const SchemaNode* handleOf(const xmlNode* node) {
    return reinterpret_cast<const SchemaNode*>(node);
}

struct SchemaDocument::Impl {
    xml::DocPtr doc;
    xmlNode* root = nullptr;
    const xmlChar* schemaNs = nullptr;  // the root's namespace
    std::string path;
    std::string directory;  // with a trailing separator, or empty
    std::string targetNamespace;

    SchemaElementList globalElements;
    detail::NameIndex elements, complexTypes, simpleTypes, groups;
    std::vector<detail::Link> links;  // the includes, then the imports, each in document order

    // Shared by every document of one load; owned by the document LoadSchema returned.
    detail::Library* library = nullptr;
    std::unique_ptr<detail::Library> ownedLibrary;

    // The model objects of this document's nodes. Each node finds its object through its
    // _private pointer, which nothing else sets on a schema tree: no hashing per question.
    mutable std::deque<SchemaElement> elementStore;
    mutable std::deque<SchemaType> typeStore;
    // The type each `type` text resolved to, by namespace and text: most fields name one of a
    // few types, and a name is looked up through the linked schemas only once.
    mutable detail::TypeByName typeByName;
    mutable std::map<std::pair<std::string, std::string>, std::unique_ptr<SchemaType>> builtins;

    const detail::NameIndex& index(detail::DeclKind kind) const;
};

namespace detail {

// Name lookup among the global declarations of one kind: this schema first, then its linked
// schemas (includes, then imports, document order) whose target namespace equals, ignoring
// case, nameNamespace; nullopt for nameNamespace matches no linked schema. Each document is
// searched at most once per lookup, so include cycles end. Raises a linked schema's load error
// when the search reaches it.
std::optional<Declaration> findDeclaration(const SchemaDocument& start, DeclKind kind,
                                           std::string_view qname,
                                           std::optional<std::string_view> nameNamespace);

// The type object of a declared simpleType/complexType node of this document, made once.
const SchemaType& declaredType(const SchemaDocument& document, const xmlNode* node,
                               const std::string& anonymousName);
// The built-in type of one name and namespace, made once per document.
const SchemaType& builtinType(const SchemaDocument& document, std::string_view localName,
                              std::string_view namespaceUri);

}  // namespace detail
}  // namespace qpt::schema
