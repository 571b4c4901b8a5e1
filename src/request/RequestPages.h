#pragma once

// What the request pages show for a request schema, as plain values: the name and caption of an
// operation's page, and for each field the names, texts and initial state of its label and input
// control. The window creates the widgets from these descriptions one field at a time.

#include <string>
#include <string_view>
#include <vector>

#include "request/RequestDocument.h"

namespace qpt::schema {
class SchemaElement;
}

namespace qpt::request {

// The first item of an optional drop-down list.
inline constexpr char NoSelection[] = "( no selection )";

// The window's caption once a request schema is chosen: "Quarn Portal Tester --> " and the
// schema's file name without its directory.
std::string schemaWindowCaption(std::string_view schemaFile);

// The page of an operation: "ts" followed by the operation's name.
std::string pageName(const schema::SchemaElement& operation);

// The tab caption of an operation's page: its documentation, its name when it has none. Raises
// the schema's error for documentation holding markup.
std::string pageCaption(const schema::SchemaElement& operation);

// The operation among the children of requestRoot with this name (compared exactly), nullptr
// when there is none.
const schema::SchemaElement* operationNamed(const schema::SchemaElement& requestRoot,
                                            std::string_view operationName);

// The operation among the children of requestRoot whose page has this name (compared exactly),
// nullptr when there is none.
const schema::SchemaElement* operationOfPage(const schema::SchemaElement& requestRoot,
                                             std::string_view pageName);

// A field's label name: "lbl" + operation + "_" + field. The label is named before anything
// else of the field is looked at, so a name the toolkit refuses is the first error of a field.
std::string fieldLabelName(const schema::SchemaElement& operation,
                           const schema::SchemaElement& field);

// A field's input control name: "edt" + operation + "_" + field.
std::string fieldControlName(const schema::SchemaElement& operation,
                             const schema::SchemaElement& field);

// Everything the page shows of one field.
struct FieldSpec {
    std::string labelName;    // "lbl" + operation + "_" + field
    std::string controlName;  // "edt" + operation + "_" + field
    std::string caption;      // the label's caption: the field's name, never its documentation
    std::string hint;         // the field's documentation, on the label and on the control
    FieldKind kind = FieldKind::Edit;
    // ComboBox: its items, "( no selection )" first for an optional field, then the enumerated
    // values in order; item 0 is selected, none when the list is empty.
    std::vector<std::string> items;
    int selectedItem = -1;
    // DatePicker: an optional date shows a check box, unticked at first.
    bool showCheckbox = false;
};

// Describes one field of an operation. Raises the schema's errors of the field's documentation
// and declaration (documentation with markup, an unknown datatype).
FieldSpec describeField(const schema::SchemaElement& operation, const schema::SchemaElement& field);

}  // namespace qpt::request
