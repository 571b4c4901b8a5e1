#pragma once

// The request document built from the values of a request page, its text as it is sent, and the
// indented copy offered for editing on the free-text page. Everything here works on plain values;
// the window reads its controls into FieldInput and hands them over.

#include <string>
#include <string_view>

#include "xml/Xml.h"

namespace qpt::schema {
class SchemaElement;
}

namespace qpt::request {

// The input control a field element gets, by the first test that holds: an enumerated
// (restricted) type, an unbounded element, a date, anything else.
enum class FieldKind { ComboBox, Memo, DatePicker, Edit };

FieldKind fieldKindOf(const schema::SchemaElement& field);

// What one input control holds, read as the kind its field asks for.
struct FieldInput {
    std::string name;  // the field element's name
    FieldKind kind = FieldKind::Edit;
    bool required = false;
    // Edit: its text. ComboBox: the selected item's text (empty when none). Memo: its whole text,
    // any line breaks.
    std::string text;
    int itemIndex = -1;                // ComboBox: the selected position, -1 when none
    bool checked = false;              // DatePicker: the box is ticked (or the picker has no box)
    int year = 0, month = 0, day = 0;  // DatePicker
};

// The field's value for kinds other than Memo: what the add rule writes.
std::string fieldValue(const FieldInput& field);

// A fresh request document: version "1.0", encoding "UTF-8", standalone "yes", no content.
xml::DocPtr newRequestDocument();

// Appends the elements of one field to the operation element: one per non-blank line of a memo
// (or one empty element when the field is required and the operation holds nothing yet), else one
// element when the field is required or its value is not empty.
void appendField(xmlNode* operation, const FieldInput& field);

// The document serialised as UTF-8 bytes with every line ended by CR LF, the last included.
std::string requestText(const xmlDoc* document);

// Reparses the text and writes it again with each element child on its own line, two spaces per
// level; an element holding only text stays on one line. The declaration keeps its version and
// standalone values, and its encoding only when that names a 16-bit form. Line breaks are CR LF.
std::string indentedCopy(std::string_view text);

}  // namespace qpt::request
