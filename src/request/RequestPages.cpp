/*
 * Turns the operations and fields of a request schema into the names, captions and control
 * descriptions a page is made from. pageName and operationOfPage are inverses: one adds the "ts"
 * prefix, the other strips it and searches by name. Label and control names come from one builder,
 * and describeField combines them with the field's kind, which decides whether list items or a
 * check box apply. No state is kept between calls.
 */
#include "request/RequestPages.h"

#include "schema/Schema.h"

namespace qpt::request {

namespace {

std::string componentName(std::string_view prefix, const schema::SchemaElement& operation,
                          const schema::SchemaElement& field) {
    // For example "lbl", operation Order and field Date give "lblOrder_Date". The parts are joined
    // unchecked; describeFields tests the label's form.
    std::string name(prefix);
    name += operation.Name();
    name += '_';
    name += field.Name();
    return name;
}

}  // namespace

std::string schemaWindowCaption(std::string_view schemaFile) {
    const std::size_t slash = schemaFile.find_last_of('/');
    // Without a slash the whole string is kept; "forms/a.xsd" becomes "a.xsd".
    if (slash != std::string_view::npos) schemaFile.remove_prefix(slash + 1);
    return "Quarn Portal Tester --> " + std::string(schemaFile);
}

std::string pageName(const schema::SchemaElement& operation) {
    return "ts" + operation.Name();
}

std::string pageCaption(const schema::SchemaElement& operation) {
    std::string documentation = schema::ElementDocumentation(operation);
    return documentation.empty() ? operation.Name() : documentation;
}

const schema::SchemaElement* operationNamed(const schema::SchemaElement& requestRoot,
                                            std::string_view operationName) {
    // Should two operations share a name, the first in schema order is returned.
    for (const schema::SchemaElement* operation : requestRoot.Children())
        if (operation->Name() == operationName) return operation;
    return nullptr;
}

const schema::SchemaElement* operationOfPage(const schema::SchemaElement& requestRoot,
                                             std::string_view page) {
    if (!page.starts_with("ts")) return nullptr;
    // Just one prefix goes, so page "tstsX" finds operation "tsX".
    page.remove_prefix(2);
    return operationNamed(requestRoot, page);
}

std::string fieldLabelName(const schema::SchemaElement& operation,
                           const schema::SchemaElement& field) {
    return componentName("lbl", operation, field);
}

std::string fieldControlName(const schema::SchemaElement& operation,
                             const schema::SchemaElement& field) {
    return componentName("edt", operation, field);
}

FieldSpec describeField(const schema::SchemaElement& operation,
                        const schema::SchemaElement& field) {
    FieldSpec described;
    described.labelName = fieldLabelName(operation, field);
    described.controlName = fieldControlName(operation, field);
    described.caption = field.Name();
    described.hint = schema::ElementDocumentation(field);
    described.kind = fieldKindOf(field);
    switch (described.kind) {
        case FieldKind::ComboBox:
            // Must come first: fieldValue treats position 0 of an optional list as no value. With
            // values A and B the list is "( no selection )", A, B, and A sits at position 1.
            if (field.IsOptional()) described.items.emplace_back(NoSelection);
            for (const std::string& value : field.EnumValues()) described.items.push_back(value);
            described.selectedItem = described.items.empty() ? -1 : 0;
            break;
        case FieldKind::DatePicker:
            described.showCheckbox = field.IsOptional();
            break;
        case FieldKind::Edit:
        case FieldKind::Memo:
            break;
    }
    return described;
}

}  // namespace qpt::request
