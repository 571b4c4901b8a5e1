#pragma once

// The program's own read-only model of an XML Schema file: its global element declarations and,
// for every element declaration, the handful of properties the request pages, the composer and
// the response-table description ask about.
//
// Ownership: LoadSchema returns a shared, immutable SchemaDocument. Everything reached from it
// (elements, types, the lists they hand out, and every included or imported schema loaded on
// the way) is owned by that document and stays valid exactly as long as it lives; callers keep
// plain references and never copy or free them. Answers are computed when first asked and then
// kept, so asking again costs a lookup and gives the same answer.
//
// Errors are raised (qpt::Error) only by the property that needs the faulty declaration, never at
// load time, and a document stays usable after any of them.
//
// Not thread-safe: the model lives on the UI thread.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qpt::schema {

class SchemaDocument;
class SchemaElement;
class SchemaType;

// A declaration's node in the schema file. Opaque outside the model: callers compare handles and
// test them for null, and only the model looks inside.
struct SchemaNode;

// A read-only list with the toolkit list's bounds check: item() of a position outside
// [0, count()) raises "List index out of bounds (%d)" with that position.
template <typename T>
class IndexedList {
public:
    IndexedList() = default;
    explicit IndexedList(std::vector<T> items) : items_(std::move(items)) {}

    int count() const { return static_cast<int>(items_.size()); }
    bool empty() const { return items_.empty(); }
    const T& at(int index) const;  // the raising accessor item() is built on

    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }

protected:
    std::vector<T> items_;
};

[[noreturn]] void raiseListIndexOutOfBounds(int index);

template <typename T>
const T& IndexedList<T>::at(int index) const {
    if (index < 0 || index >= count()) raiseListIndexOutOfBounds(index);
    return items_[static_cast<std::size_t>(index)];
}

// Ordered texts: EnumValues.
class StringList : public IndexedList<std::string> {
public:
    using IndexedList::IndexedList;
    const std::string& item(int index) const { return at(index); }
};

// Ordered element declarations: GlobalElements and Children. Iteration yields pointers.
class SchemaElementList : public IndexedList<const SchemaElement*> {
public:
    using IndexedList::IndexedList;
    const SchemaElement& item(int index) const { return *at(index); }
};

using SchemaDocumentPtr = std::shared_ptr<const SchemaDocument>;

// Reads and checks a schema file. Raises the parser's "%s%s%s: %d%s%s" message when the file is
// missing, unreadable or not well-formed, and "Invalid or unsupported XML Schema document" when
// its document element is not `schema` in one of the three XML Schema namespaces. Nothing else
// is checked here.
SchemaDocumentPtr LoadSchema(const std::string& path);

// The documentation text of an element: only an element that refers to a global one has one,
// taken from the first `documentation` of that global element's first `annotation`. Raises
// "Element does not contain a single text node" when that documentation holds markup, a comment
// or several nodes.
std::string ElementDocumentation(const SchemaElement& element);

// The type of an element declaration: a built-in datatype, or a global or anonymous
// `simpleType` / `complexType` node.
class SchemaType {
public:
    enum class Kind { BuiltIn, Simple, Complex };

    Kind kind() const { return kind_; }
    bool isComplex() const { return kind_ == Kind::Complex; }
    bool isAnonymous() const { return anonymous_; }
    // TypeName: never carries a namespace prefix. An anonymous type is named after the element
    // declaration that contains it.
    const std::string& name() const { return name_; }
    // The namespace a built-in type was named in; empty for declared types.
    const std::string& namespaceUri() const { return namespaceUri_; }
    // The declaring node; nullptr for a built-in type.
    const SchemaNode* node() const { return node_; }
    // The schema the declaring node belongs to (for a built-in type: the one that asked first).
    const SchemaDocument& document() const { return *document_; }

    bool hasBaseType() const;
    const StringList& enumValues() const;
    // Element declarations of the content, flattened through compositors and group references;
    // built once per type and shared by every element of this type.
    const SchemaElementList& children() const;

    // Made by the document that owns the node; not for callers.
    SchemaType(const SchemaDocument& document, Kind kind, const SchemaNode* node, std::string name,
               bool anonymous, std::string namespaceUri);

private:
    std::vector<const SchemaElement*> walkContent() const;

    const SchemaDocument* document_;
    Kind kind_;
    const SchemaNode* node_;
    std::string name_;
    bool anonymous_;
    std::string namespaceUri_;
    mutable std::optional<bool> hasBaseType_;
    mutable std::optional<StringList> enumValues_;
    mutable std::optional<SchemaElementList> children_;
    // A failed walk of the content is kept like an answer: walking a type whose group
    // references fan out past the budget again for every element of that type would cost a
    // million nodes each time.
    mutable std::optional<std::string> childrenError_;
};

// One `element` node of a schema. Global when its parent is the schema root.
class SchemaElement {
public:
    // The referenced global element's name, else the own `name`, else the `ref` text as written.
    const std::string& Name() const;
    // The global element a local element's `ref` names; nullptr when there is none.
    const SchemaElement* Ref() const;
    const SchemaType& DataType() const;
    const std::string& TypeName() const { return DataType().name(); }
    bool HasBaseType() const { return DataType().hasBaseType(); }
    const StringList& EnumValues() const { return DataType().enumValues(); }
    const SchemaElementList& Children() const { return DataType().children(); }
    // The element's own occurrence attributes as written, "1" when absent.
    const std::string& MinOccurs() const { return minOccurs_; }
    const std::string& MaxOccurs() const { return maxOccurs_; }
    // MinOccurs read as a number; a text that is no number raises
    // "Could not convert variant of type (OleStr) into type (Double)".
    bool IsOptional() const;
    bool IsRequired() const;
    // MaxOccurs is exactly "unbounded".
    bool IsUnbounded() const { return maxOccurs_ == "unbounded"; }
    // The element repeats by itself or sits inside a repeating sequence, choice or all.
    bool AllowsMany() const;

    bool isGlobal() const;
    const SchemaNode* node() const { return node_; }
    const SchemaDocument& document() const { return *document_; }

    // Made by the document that owns the node; not for callers.
    SchemaElement(const SchemaDocument& document, const SchemaNode* node);

private:
    const SchemaDocument* document_;
    const SchemaNode* node_;
    std::string minOccurs_;
    std::string maxOccurs_;
    mutable std::optional<const SchemaElement*> ref_;
    mutable std::optional<std::string> name_;
    mutable const SchemaType* dataType_ = nullptr;
    mutable std::optional<bool> allowsMany_;
};

class SchemaDocument {
public:
    ~SchemaDocument();
    SchemaDocument(const SchemaDocument&) = delete;
    SchemaDocument& operator=(const SchemaDocument&) = delete;

    // The text of the root's `targetNamespace`, empty when absent.
    const std::string& targetNamespace() const;
    // The `element` children of the schema root, in document order.
    const SchemaElementList& GlobalElements() const;
    // The file this document was read from, as given to the loader.
    const std::string& path() const;
    const SchemaNode* root() const;

    // The model's element for an `element` node of this document, made on first request.
    const SchemaElement& elementFor(const SchemaNode* node) const;

    // The loader's inner state; its type is complete only inside the model.
    struct Impl;
    const Impl& impl() const { return *impl_; }
    explicit SchemaDocument(std::unique_ptr<Impl> impl);

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace qpt::schema
