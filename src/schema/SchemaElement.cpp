#include <algorithm>
#include <charconv>

#include "core/Error.h"
#include "schema/SchemaInternal.h"

namespace qpt::schema {

using namespace detail;

namespace {

// Occurrence text read as a number: surrounding blanks, an optional sign, digits with an
// optional fraction and exponent ("0", " 2", "+1", "1.5e1"). Anything else is no number.
std::optional<double> readNumber(std::string_view text) {
    text = trimmed(text, isWhiteSpace);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // from_chars would also take "inf" and "nan", which are no occurrence counts.
    if (text.empty() || !(isAsciiDigit(text.front()) ||
                          (text.front() == '.' && text.size() > 1 && isAsciiDigit(text[1]))))
        return std::nullopt;
    double value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return negative ? -value : value;
}

// "unbounded", or a whole number of 2 or more written as digits (blanks and "+" allowed).
// Other spellings ("Unbounded", "2.0", "") do not repeat.
bool repeats(std::string_view maxOccurs) {
    if (maxOccurs == "unbounded") return true;
    std::string_view digits = trimmed(maxOccurs, isWhiteSpace);
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    if (digits.empty() ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return isAsciiDigit(c); }))
        return false;
    while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
    return digits.size() > 1 || digits.front() >= '2';
}

double minOccursNumber(const std::string& minOccurs) {
    auto number = readNumber(minOccurs);
    if (!number) qpt::raise(kVariantConversion, "OleStr", "Double");
    return *number;
}

}  // namespace

SchemaElement::SchemaElement(const SchemaDocument& document, const SchemaNode* node)
    : document_(&document),
      node_(node),
      minOccurs_(attribute(engineNode(node), "minOccurs").value_or("1")),
      maxOccurs_(attribute(engineNode(node), "maxOccurs").value_or("1")) {}

bool SchemaElement::isGlobal() const {
    return engineNode(node_)->parent == engineNode(document_->root());
}

const SchemaElement* SchemaElement::Ref() const {
    if (ref_) return *ref_;
    const SchemaElement* result = nullptr;
    if (!isGlobal()) {
        auto ref = attribute(engineNode(node_), "ref");
        if (ref && !ref->empty()) {
            // An unprefixed element name stands in no namespace.
            auto found = findDeclaration(*document_, DeclKind::Element, *ref,
                                         nameNamespace(engineNode(node_), splitQName(*ref), ""));
            if (found) result = &found->document->elementFor(handleOf(found->node));
        }
    }
    ref_ = result;
    return result;
}

const std::string& SchemaElement::Name() const {
    if (name_) return *name_;
    std::string name;
    if (const SchemaElement* ref = Ref())
        name = attribute(engineNode(ref->node()), "name").value_or(std::string());
    else if (auto own = attribute(engineNode(node_), "name"))
        name = std::move(*own);
    else
        // A reference that names nothing keeps its text, prefix included.
        name = attribute(engineNode(node_), "ref").value_or(std::string());
    name_ = std::move(name);
    return *name_;
}

const SchemaType& SchemaElement::DataType() const {
    if (dataType_ != nullptr) return *dataType_;
    const auto& impl = document_->impl();
    const SchemaType* type = nullptr;
    if (const SchemaElement* ref = Ref()) {
        type = &ref->DataType();
    } else if (auto text = attribute(engineNode(node_), "type"); text && !text->empty()) {
        QName name = splitQName(*text);
        // An unprefixed type name stands in the target namespace.
        auto nameNs = nameNamespace(engineNode(node_), name, impl.targetNamespace);
        // One text names one type wherever its prefix is bound to the same namespace.
        std::string key = nameNs ? std::string(*nameNs) : std::string("\n");
        key.append(1, '\n').append(*text);
        auto known = impl.typeByName.find(key);
        if (known != impl.typeByName.end()) {
            type = known->second;
        } else {
            std::optional<Declaration> found =
                findDeclaration(*document_, DeclKind::ComplexType, *text, nameNs);
            if (!found) found = findDeclaration(*document_, DeclKind::SimpleType, *text, nameNs);
            if (found) {
                type = &declaredType(*found->document, found->node, std::string());
            } else if (isBuiltinTypeName(name.local) &&
                       (!name.prefix ||
                        (nameNs && (equalsIgnoringCase(*nameNs, view(impl.schemaNs)) ||
                                    isSchemaNamespace(*nameNs))))) {
                type = &builtinType(*document_, name.local, nameNs.value_or(""));
            } else {
                qpt::raise(kUnknownDatatype, *text);
            }
            impl.typeByName.emplace(std::move(key), type);
        }
    } else {
        const xmlNode* inlineType = nullptr;
        for (const xmlNode* c = engineNode(node_)->children; c != nullptr && !inlineType;
             c = c->next)
            if (isSchemaNode(c, impl.schemaNs, "simpleType") ||
                isSchemaNode(c, impl.schemaNs, "complexType"))
                inlineType = c;
        // An anonymous type is known by the name of the element that declares it.
        type = inlineType ? &declaredType(*document_, inlineType, Name())
                          : &builtinType(*document_, "string", view(impl.schemaNs));
    }
    dataType_ = type;
    return *type;
}

bool SchemaElement::IsOptional() const {
    return minOccursNumber(minOccurs_) == 0;
}

bool SchemaElement::IsRequired() const {
    return minOccursNumber(minOccurs_) > 0;
}

bool SchemaElement::AllowsMany() const {
    if (!allowsMany_) {
        bool many = repeats(maxOccurs_);
        // Inside a repeating sequence, choice or all the element may occur again with it.
        const xmlChar* ns = document_->impl().schemaNs;
        for (const xmlNode* p = engineNode(node_)->parent;
             !many && p != nullptr && p->type == XML_ELEMENT_NODE &&
             (isSchemaNode(p, ns, "sequence") || isSchemaNode(p, ns, "choice") ||
              isSchemaNode(p, ns, "all"));
             p = p->parent)
            many = repeats(attribute(p, "maxOccurs").value_or("1"));
        allowsMany_ = many;
    }
    return *allowsMany_;
}

std::string ElementDocumentation(const SchemaElement& element) {
    // Only a reference carries documentation: that of the global element it names.
    const SchemaElement* ref = element.Ref();
    if (ref == nullptr) return {};
    const xmlChar* ns = ref->document().impl().schemaNs;
    const xmlNode* annotation = firstSchemaChild(engineNode(ref->node()), ns, "annotation");
    if (annotation == nullptr) return {};
    const xmlNode* documentation = firstSchemaChild(annotation, ns, "documentation");
    if (documentation == nullptr || documentation->children == nullptr) return {};
    const xmlNode* content = documentation->children;
    if (content->next != nullptr ||
        (content->type != XML_TEXT_NODE && content->type != XML_CDATA_SECTION_NODE))
        throw Error(std::string(kNotSingleText));
    return std::string(view(content->content));
}

}  // namespace qpt::schema
