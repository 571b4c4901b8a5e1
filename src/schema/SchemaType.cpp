/*
 * Answers questions about one XML Schema type: whether it restricts a known base, which
 * enumeration values it lists and which elements its content holds. The functions in detail make
 * the type objects on demand, one per schema node or built-in name, and the document owns them.
 * Each answer is worked out from the libxml2 tree at the first question and kept in the object, so
 * later calls return the stored result. The content walk crosses into linked schemas through group
 * references, and from there on names and elements are taken from the document that holds the
 * group.
 */
#include <algorithm>
#include <array>
#include <unordered_set>

#include "core/Error.h"
#include "schema/SchemaInternal.h"

namespace qpt::schema {

using namespace detail;

namespace detail {

// Compares the local part alone and case matters, so the caller has to judge the prefix's
// namespace. Adding a name means raising the array size too; a size larger than the list would
// leave empty views in it and make an empty name count as built-in.
bool isBuiltinTypeName(std::string_view localName) {
    // The built-in datatypes of XML Schema, the ur-types, and the names of the earlier drafts.
    static constexpr std::array<std::string_view, 58> kNames = {
        "string",
        "boolean",
        "decimal",
        "float",
        "double",
        "duration",
        "dateTime",
        "time",
        "date",
        "gYearMonth",
        "gYear",
        "gMonthDay",
        "gDay",
        "gMonth",
        "hexBinary",
        "base64Binary",
        "anyURI",
        "QName",
        "NOTATION",
        "normalizedString",
        "token",
        "language",
        "IDREFS",
        "ENTITIES",
        "NMTOKEN",
        "NMTOKENS",
        "Name",
        "NCName",
        "ID",
        "IDREF",
        "ENTITY",
        "integer",
        "nonPositiveInteger",
        "negativeInteger",
        "long",
        "int",
        "short",
        "byte",
        "nonNegativeInteger",
        "unsignedLong",
        "unsignedInt",
        "unsignedShort",
        "unsignedByte",
        "positiveInteger",
        "anySimpleType",
        "anyType",
        "ur-type",
        "timeDuration",
        "binary",
        "uriReference",
        "timeInstant",
        "recurringDate",
        "recurringDay",
        "month",
        "year",
        "timePeriod",
        "recurringDuration",
        "century",
    };
    // Built at the first call; its views point into the static array above, which lives as long as
    // the program.
    static const std::unordered_set<std::string_view> kSet(kNames.begin(), kNames.end());
    return kSet.count(localName) != 0;
}

// The document must be the one that owns the node, because the object goes into that document's
// store and keeps a pointer to it. anonymousName matters only at the first call for a node; later
// calls return the object with the name it got then.
const SchemaType& declaredType(const SchemaDocument& document, const xmlNode* node,
                               const std::string& anonymousName) {
    if (node->_private == nullptr) {
        // Global types are direct children of the root; a type nested in an element or another
        // type has some other parent and takes the caller's name.
        bool anonymous = node->parent != engineNode(document.root());
        auto kind = view(node->name) == "complexType" ? SchemaType::Kind::Complex
                                                      : SchemaType::Kind::Simple;
        std::string name =
            anonymous ? anonymousName : attribute(node, "name").value_or(std::string());
        // The store is a deque because emplace_back leaves existing objects where they are; with a
        // vector, growth would break the pointers kept in _private.
        const_cast<xmlNode*>(node)->_private = &document.impl().typeStore.emplace_back(
            document, kind, handleOf(node), std::move(name), anonymous, std::string());
    }
    return *static_cast<const SchemaType*>(node->_private);
}

const SchemaType& builtinType(const SchemaDocument& document, std::string_view localName,
                              std::string_view namespaceUri) {
    // The map holds pointers, and operator[] leaves an empty one for a new key, which the next
    // lines fill. A built-in type has no node, so methods must test the kind before they touch
    // node_.
    auto& slot = document.impl().builtins[{std::string(namespaceUri), std::string(localName)}];
    if (!slot)
        slot =
            std::make_unique<SchemaType>(document, SchemaType::Kind::BuiltIn, nullptr,
                                         std::string(localName), false, std::string(namespaceUri));
    return *slot;
}

}  // namespace detail

SchemaType::SchemaType(const SchemaDocument& document, Kind kind, const SchemaNode* node,
                       std::string name, bool anonymous, std::string namespaceUri)
    : document_(&document),
      kind_(kind),
      node_(node),
      name_(std::move(name)),
      anonymous_(anonymous),
      namespaceUri_(std::move(namespaceUri)) {}

// True only for a simple type whose restriction names a base that is either declared in reach or
// built in. With base "xs:string", a declared simple type is searched first; if none is found,
// "string" is in the built-in list and the result hangs on what "xs" is bound to.
bool SchemaType::hasBaseType() const {
    if (hasBaseType_) return *hasBaseType_;
    bool result = false;
    if (kind_ == Kind::Simple) {
        const xmlChar* ns = document_->impl().schemaNs;
        const xmlNode* restriction = firstSchemaChild(engineNode(node_), ns, "restriction");
        auto base = restriction ? attribute(restriction, "base") : std::nullopt;
        if (base && !base->empty()) {
            QName name = splitQName(*base);
            // Scope is taken at the restriction, since a prefix may be bound there or on any
            // ancestor. An unbound prefix gives null and rules out the built-in match below.
            const xmlChar* bound =
                name.prefix ? namespaceOfPrefix(restriction, *name.prefix) : nullptr;
            // For a base, an unprefixed name stands in no namespace.
            result = findDeclaration(*document_, DeclKind::SimpleType, *base,
                                     nameNamespace(restriction, name, ""))
                         .has_value() ||
                     (isBuiltinTypeName(name.local) &&
                      (!name.prefix ||
                       (bound && (sameText(bound, ns) || isSchemaNamespace(view(bound))))));
        }
    }
    hasBaseType_ = result;
    return result;
}

// Values keep document order and duplicates, and an empty value attribute counts as a value. Types
// that are not simple, or have no restriction, get an empty list.
const StringList& SchemaType::enumValues() const {
    if (enumValues_) return *enumValues_;
    std::vector<std::string> values;
    if (kind_ == Kind::Simple) {
        const xmlChar* ns = document_->impl().schemaNs;
        if (const xmlNode* restriction = firstSchemaChild(engineNode(node_), ns, "restriction")) {
            for (const xmlNode* c = restriction->children; c != nullptr; c = c->next) {
                if (!isSchemaNode(c, ns, "enumeration")) continue;
                auto value = attribute(c, "value");
                // Raised before anything is stored, so a later call walks the nodes again and
                // raises again.
                if (!value) qpt::raise(kVariantConversion, "Null", "String");
                values.push_back(std::move(*value));
            }
        }
    }
    enumValues_.emplace(std::move(values));
    return *enumValues_;
}

namespace {

// Far beyond any real request schema; only group references that fan out again and again
// (each group naming the next one several times) get here.
constexpr std::size_t kMaxContentNodes = 1'000'000;

// A group counts too, because a complex type may consist of nothing but a group reference.
bool isCompositor(const xmlNode* node, const xmlChar* ns) {
    return isSchemaNode(node, ns, "sequence") || isSchemaNode(node, ns, "choice") ||
           isSchemaNode(node, ns, "all") || isSchemaNode(node, ns, "group");
}

}  // namespace

// Keeps either the list or the message of the failure, so a broken type raises the same text at
// each call without a second walk. Other exceptions, such as a failed allocation, are not kept,
// and the next call tries again.
const SchemaElementList& SchemaType::children() const {
    if (children_) return *children_;
    if (childrenError_) throw Error(*childrenError_);
    try {
        children_.emplace(walkContent());
    } catch (const Error& e) {
        childrenError_ = e.message();
        throw;
    }
    return *children_;
}

std::vector<const SchemaElement*> SchemaType::walkContent() const {
    std::vector<const SchemaElement*> list;
    if (kind_ == Kind::Complex) {
        const xmlChar* ns = document_->impl().schemaNs;
        // An extension is preferred to a restriction; content with neither is an error, not an
        // empty type.
        auto derivation = [&](const xmlNode* content) {
            const xmlNode* node = firstSchemaChild(content, ns, "extension");
            if (node == nullptr) node = firstSchemaChild(content, ns, "restriction");
            if (node == nullptr) qpt::raise(kInvalidDerivation, name_);
            return node;
        };
        const xmlNode* content = engineNode(node_);
        if (const xmlNode* cc = firstSchemaChild(engineNode(node_), ns, "complexContent"))
            content = derivation(cc);
        else if (const xmlNode* sc = firstSchemaChild(engineNode(node_), ns, "simpleContent"))
            content = derivation(sc);

        // Looks at direct children only. A type with just attributes or text content ends here
        // with an empty list.
        bool hasParticles = false;
        for (const xmlNode* c = content->children; c != nullptr && !hasParticles; c = c->next)
            hasParticles = isCompositor(c, ns);

        if (hasParticles) {
            // Depth first in document order, with an explicit stack: nesting depth and chains of
            // group references cannot exhaust the call stack. A group met again while its own
            // content is being walked refers to itself.
            struct Frame {
                const xmlNode* next;
                // The document that owns these nodes; it changes when a reference leads into a
                // linked schema.
                const SchemaDocument* document;
                // Set only on the frame that walks a group's content, null otherwise.
                const xmlNode* group;
            };
            std::vector<Frame> stack{{content->children, document_, nullptr}};
            std::unordered_set<const xmlNode*> openGroups;
            std::size_t visited = 0;
            while (!stack.empty()) {
                Frame& top = stack.back();
                if (top.next == nullptr) {
                    // Closing the group allows it to be used again later: two references to it
                    // side by side are valid, one inside its own content is not.
                    if (top.group) openGroups.erase(top.group);
                    stack.pop_back();
                    continue;
                }
                const xmlNode* node = top.next;
                // Must advance before any push below, because push_back can move the frames and
                // leave top dangling.
                top.next = node->next;
                if (node->type != XML_ELEMENT_NODE) continue;
                // The cycle check does not catch wide fan-out. If each group names the next one
                // twice, the visits double at every level, and twenty doublings already exceed
                // 1,000,000.
                if (++visited > kMaxContentNodes) qpt::raise(kInvalidGroup, name_);
                const SchemaDocument& doc = *top.document;
                const xmlChar* docNs = doc.impl().schemaNs;
                if (isSchemaNode(node, docNs, "element")) {
                    // The walk does not go below an element; what is nested there belongs to that
                    // element's own type.
                    list.push_back(&doc.elementFor(handleOf(node)));
                } else if (isSchemaNode(node, docNs, "group")) {
                    auto ref = attribute(node, "ref");
                    std::optional<Declaration> group;
                    if (ref && !ref->empty()) {
                        group = findDeclaration(doc, DeclKind::Group, *ref,
                                                nameNamespace(node, splitQName(*ref), ""));
                    }
                    // insert fails when the group is already open, which is how a direct or
                    // indirect self-reference is found. A missing ref and an unknown group raise
                    // the same error.
                    if (!group || !openGroups.insert(group->node).second)
                        qpt::raise(kInvalidGroup, name_);
                    stack.push_back({group->node->children, group->document, group->node});
                } else if (node->children != nullptr) {
                    stack.push_back({node->children, &doc, nullptr});
                }
            }
        }
    }
    return list;
}

}  // namespace qpt::schema
