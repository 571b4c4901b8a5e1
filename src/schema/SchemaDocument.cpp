/*
 * Loads schema files into documents and finds named declarations across the files they link.
 * LoadSchema parses the starting file, and the SchemaDocument constructor walks the root's
 * children once, indexing named declarations and recording includes and imports without opening
 * them. findDeclaration later searches the starting document and then its links, and loadLinked
 * reads a linked file only when a search first reaches it. One Library, owned by the starting
 * document, serves every linked document and is keyed by path, so files that link to each other
 * resolve to one document each.
 */
#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>

#include "core/Error.h"
#include "schema/SchemaInternal.h"

namespace qpt::schema {

using namespace detail;

namespace detail {

const xmlNode* firstSchemaChild(const xmlNode* parent, const xmlChar* schemaNs,
                                const char* localName) {
    for (const xmlNode* c = parent->children; c != nullptr; c = c->next)
        if (isSchemaNode(c, schemaNs, localName)) return c;
    return nullptr;
}

std::optional<std::string> attribute(const xmlNode* element, const char* name) {
    return xml::unqualifiedAttribute(element, name);
}

// Walks from the node towards the root, so the innermost binding of a prefix wins. An empty prefix
// asks for the default namespace. Apart from the fixed "xml" binding, the result points into the
// parsed tree and must not outlive it; null means that nothing is bound.
const xmlChar* namespaceOfPrefix(const xmlNode* node, std::string_view prefix) {
    static const xmlChar kXmlNamespace[] = "http://www.w3.org/XML/1998/namespace";
    if (prefix == "xml") return kXmlNamespace;
    for (const xmlNode* n = node; n != nullptr && n->type == XML_ELEMENT_NODE; n = n->parent) {
        for (const xmlNs* ns = n->nsDef; ns != nullptr; ns = ns->next) {
            if (prefix.empty() && ns->prefix == nullptr)
                // xmlns="" takes the default namespace away again.
                return ns->href != nullptr && *ns->href != 0 ? ns->href : nullptr;
            if (!prefix.empty() && view(ns->prefix) == prefix) return ns->href;
        }
    }
    return nullptr;
}

// Splits at the first colon: "xs:string" gives "xs" and "string", "a:b:c" gives "a" and "b:c", and
// "item" gives no prefix. Both parts are views into the text, which has to outlive the result.
QName splitQName(std::string_view text) {
    auto colon = text.find(':');
    if (colon == std::string_view::npos) return {std::nullopt, text};
    return {text.substr(0, colon), text.substr(colon + 1)};
}

// The caller supplies the namespace of an unprefixed name because the rule differs by kind:
// SchemaElement::Ref passes the empty one, DataType the target namespace. nullopt stands for an
// unbound prefix, which is not the same as an empty namespace: findDeclaration then follows no
// links.
std::optional<std::string_view> nameNamespace(const xmlNode* node, const QName& name,
                                              std::string_view unprefixedNamespace) {
    if (!name.prefix) return unprefixedNamespace;
    const xmlChar* bound = namespaceOfPrefix(node, *name.prefix);
    if (bound == nullptr) return std::nullopt;
    return view(bound);
}

bool isSchemaNamespace(std::string_view uri) {
    static constexpr std::array<std::string_view, 3> kNamespaces = {
        "http://www.w3.org/2001/XMLSchema",
        "http://www.w3.org/2000/10/XMLSchema",
        "http://www.w3.org/1999/XMLSchema",
    };
    return std::any_of(kNamespaces.begin(), kNamespaces.end(),
                       [&](std::string_view ns) { return equalsIgnoringCase(ns, uri); });
}

}  // namespace detail

void raiseListIndexOutOfBounds(int index) {
    qpt::raise(kListIndexOutOfBounds, index);
}

const NameIndex& SchemaDocument::Impl::index(DeclKind kind) const {
    switch (kind) {
        case DeclKind::Element:
            return elements;
        case DeclKind::ComplexType:
            return complexTypes;
        case DeclKind::SimpleType:
            return simpleTypes;
        case DeclKind::Group:
            break;
    }
    return groups;
}

namespace {

bool isUrl(std::string_view location) {
    // scheme "://" as in RFC 3986: a letter, then letters, digits, "+", "-" or ".".
    auto sep = location.find("://");
    if (sep == std::string_view::npos || sep == 0) return false;
    if (!isAsciiLetter(location[0])) return false;
    return std::all_of(
        location.begin(), location.begin() + static_cast<std::ptrdiff_t>(sep),
        [](char c) { return isAsciiLetterOrDigit(c) || c == '+' || c == '-' || c == '.'; });
}

// Resolves symbolic links and ".." so that "a/../b.xsd" and "b.xsd" share one key and hence one
// document. If the file system cannot answer, the key is worked out from the text of the path
// alone.
std::string canonicalKey(const std::string& path) {
    std::error_code ec;
    auto canonical = std::filesystem::weakly_canonical(path, ec);
    if (ec) return std::filesystem::absolute(path, ec).lexically_normal().string();
    return canonical.string();
}

std::unique_ptr<SchemaDocument::Impl> parseSchema(const std::string& path, Library* library) {
    auto impl = std::make_unique<SchemaDocument::Impl>();
    impl->library = library;
    impl->doc = xml::parseFile(
        path, xml::ParseOptions{.dropBlankText = true, .maxFileBytes = kMaxSchemaFileBytes});
    impl->root = xml::rootElement(impl->doc.get());
    if (impl->root == nullptr || impl->root->ns == nullptr || view(impl->root->name) != "schema" ||
        !isSchemaNamespace(view(impl->root->ns->href)))
        throw Error(std::string(kInvalidSchema));
    // Declarations are matched against the root's own namespace, so a child written in another of
    // the accepted schema namespaces is not seen as one.
    impl->schemaNs = impl->root->ns->href;
    impl->path = path;
    impl->directory = directoryPrefixOf(path);
    impl->targetNamespace = attribute(impl->root, "targetNamespace").value_or(std::string());
    return impl;
}

// The two parts are simply joined, so the directory must be empty or end in its separator: "/s/"
// and "types/a.xsd" give "/s/types/a.xsd".
std::string linkedPath(const std::string& linkingDirectory, const std::string& location) {
    if (!location.empty() && location.front() == '/') return location;
    // Relative locations, with or without a directory part, are read beside the linking file.
    return linkingDirectory + location;
}

// Resolves a link once and keeps the outcome in it, be it a document or an error text. The
// document is owned by the library, not by the link.
const SchemaDocument& loadLinked(const SchemaDocument& from, const Link& link) {
    const auto& impl = from.impl();
    if (!link.attempted) {
        try {
            // Raised inside the try block so that a network location is remembered like a failed
            // read.
            if (isUrl(link.location))
                throw Error(xml::parseErrorMessage(fmt(kNetworkLocation, link.location), 0, ""));
            std::string path = linkedPath(impl.directory, link.location);
            std::string key = canonicalKey(path);
            auto known = impl.library->byPath.find(key);
            if (known != impl.library->byPath.end()) {
                link.document = known->second;
            } else {
                // Constructing a document records its links but follows none, so two files that
                // include each other do not recurse here.
                auto document = std::make_unique<SchemaDocument>(parseSchema(path, impl.library));
                link.document = document.get();
                impl.library->byPath.emplace(key, document.get());
                impl.library->owned.push_back(std::move(document));
            }
        } catch (const Error& e) {
            // Kept, so that every later lookup through this link fails the same way without
            // reading the file again.
            link.error = e.message();
        }
        link.attempted = true;
    }
    if (link.document == nullptr) throw Error(link.error);
    return *link.document;
}

// A linked schema is searched only when its target namespace is that of the name, so there the
// local part is enough: the linked file need not declare the prefix the linking file used.
const xmlNode* findLocal(const SchemaDocument& document, DeclKind kind, std::string_view qname,
                         bool linked) {
    const auto& impl = document.impl();
    QName name = splitQName(qname);
    if (name.prefix && !linked) {
        // A prefixed name belongs here only when the root binds its prefix to the target
        // namespace.
        const xmlChar* ns = namespaceOfPrefix(impl.root, *name.prefix);
        if (ns == nullptr || !equalsIgnoringCase(view(ns), impl.targetNamespace)) return nullptr;
    }
    const auto& index = impl.index(kind);
    auto found = index.find(name.prefix ? name.local : qname);
    return found == index.end() ? nullptr : found->second;
}

}  // namespace

SchemaDocument::SchemaDocument(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {
    std::vector<const SchemaElement*> globals;
    std::vector<Link> includes, imports;
    const xmlChar* ns = impl_->schemaNs;
    for (const xmlNode* c = impl_->root->children; c != nullptr; c = c->next) {
        if (c->type != XML_ELEMENT_NODE || c->ns == nullptr || !sameText(c->ns->href, ns)) continue;
        auto indexBy = [&](NameIndex& index) {
            // A declaration without a name cannot be looked up, though a nameless global element
            // still appears in GlobalElements.
            if (auto name = attribute(c, "name")) index.emplace(std::move(*name), c);
        };
        std::string_view local = view(c->name);
        if (local == "element") {
            // Safe to call during construction, because impl_ is already set and the element's
            // constructor only keeps the document's address and reads attributes of the node.
            globals.push_back(&elementFor(handleOf(c)));
            indexBy(impl_->elements);
        } else if (local == "complexType") {
            indexBy(impl_->complexTypes);
        } else if (local == "simpleType") {
            indexBy(impl_->simpleTypes);
        } else if (local == "group") {
            indexBy(impl_->groups);
        } else if (local == "include" || local == "import") {
            // A link without a location names no file to read; it takes no part in lookups.
            auto location = attribute(c, "schemaLocation");
            if (!location || location->empty()) continue;
            Link link;
            link.location = std::move(*location);
            (local == "include" ? includes : imports).push_back(std::move(link));
        }
    }
    impl_->globalElements = SchemaElementList(std::move(globals));
    // Includes are searched before imports, whatever their order in the file: import X, include Y,
    // import Z becomes Y, X, Z.
    impl_->links = std::move(includes);
    std::move(imports.begin(), imports.end(), std::back_inserter(impl_->links));
}

SchemaDocument::~SchemaDocument() = default;

const std::string& SchemaDocument::targetNamespace() const {
    return impl_->targetNamespace;
}
const SchemaElementList& SchemaDocument::GlobalElements() const {
    return impl_->globalElements;
}
const std::string& SchemaDocument::path() const {
    return impl_->path;
}
const SchemaNode* SchemaDocument::root() const {
    return handleOf(impl_->root);
}

// The node's _private field holds the address of its element, so each node gets one element and
// handles can be compared. The handle must come from this document, as the new element records
// this document as its own. The store must not move its elements when it grows, or the kept
// addresses would dangle.
const SchemaElement& SchemaDocument::elementFor(const SchemaNode* handle) const {
    const xmlNode* node = engineNode(handle);
    if (node->_private == nullptr)
        const_cast<xmlNode*>(node)->_private = &impl_->elementStore.emplace_back(*this, handle);
    return *static_cast<const SchemaElement*>(node->_private);
}

SchemaDocumentPtr LoadSchema(const std::string& path) {
    auto library = std::make_unique<Library>();
    auto impl = parseSchema(path, library.get());
    // Only the starting document owns the library; linked documents hold a plain pointer to it, so
    // they stay valid just as long as the starting document does.
    impl->ownedLibrary = std::move(library);
    auto document = std::make_shared<SchemaDocument>(std::move(impl));
    // Registers the starting file too, so that a link leading back to it finds this document
    // instead of loading a second copy. This has to precede the first lookup that follows links.
    document->impl().library->byPath.emplace(canonicalKey(path), document.get());
    return document;
}

namespace detail {

// The starting document wins over its links. If A links B and C, and B links D, the order is A, B,
// D, C, provided that all share the wanted namespace. A link that cannot be loaded raises its
// error when the search reaches it, but a match found earlier never touches it.
std::optional<Declaration> findDeclaration(const SchemaDocument& start, DeclKind kind,
                                           std::string_view qname,
                                           std::optional<std::string_view> nameNamespace) {
    if (const xmlNode* node = findLocal(start, kind, qname, false))
        return Declaration{&start, node};
    if (!nameNamespace || start.impl().links.empty()) return std::nullopt;

    // Depth first over the links in their order, without recursion: a chain of includes can be
    // as long as the files on disk allow.
    struct Frame {
        const SchemaDocument* document;
        std::size_t nextLink;
    };
    std::unordered_set<const SchemaDocument*> visited{&start};
    std::vector<Frame> stack{{&start, 0}};
    while (!stack.empty()) {
        Frame& top = stack.back();
        const auto& links = top.document->impl().links;
        if (top.nextLink >= links.size()) {
            stack.pop_back();
            continue;
        }
        // Advance the position before anything is pushed: top refers into the vector, and
        // push_back may move its frames.
        const Link& link = links[top.nextLink++];
        const SchemaDocument& linked = loadLinked(*top.document, link);
        // The target namespace is known only after loading, so the check comes here. A document in
        // another namespace is skipped together with its own links, and one already visited is
        // skipped to end cycles.
        if (visited.count(&linked) != 0 ||
            !equalsIgnoringCase(linked.targetNamespace(), *nameNamespace))
            continue;
        visited.insert(&linked);
        if (const xmlNode* node = findLocal(linked, kind, qname, true))
            return Declaration{&linked, node};
        stack.push_back({&linked, 0});
    }
    return std::nullopt;
}

}  // namespace detail
}  // namespace qpt::schema
