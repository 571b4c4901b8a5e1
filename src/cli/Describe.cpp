/*
 * Renders the operations of a request schema, or the fields of one operation, as aligned plain
 * text. Both public functions start from the first global element, collect rows of strings and
 * pass them to table(), which can set the column widths only once the rows are complete. Captions
 * and the cells after a field's name are read through orUnknown, so a property that cannot be read
 * costs one cell and not the whole description.
 */
#include "cli/Describe.h"

#include <algorithm>
#include <exception>
#include <vector>

#include "cli/Call.h"
#include "core/Text.h"
#include "request/RequestPages.h"

namespace qpt::cli {

namespace {

using schema::SchemaElement;

// The reference returned points into the schema, which has to outlive its use.
const SchemaElement& requestRoot(const schema::SchemaDocument& schema) {
    if (schema.GlobalElements().empty()) throw UsageError("The schema declares no element");
    return schema.GlobalElements().item(0);
}

// A property of a declaration the schema states in a form no page can read: shown as "?" so the
// rest of the description still stands.
template <typename Read>
std::string orUnknown(Read read) {
    // The reading has to happen inside this try, which is why callers pass a lambda: an argument
    // computed beforehand would throw before the function was entered.
    try {
        return read();
    } catch (const std::exception&) {
        return "?";
    }
}

std::string joined(const std::vector<std::string>& items, const char* separator) {
    std::string out;
    for (const std::string& item : items) {
        if (!out.empty()) out += separator;
        out += item;
    }
    return out;
}

std::string controlName(request::FieldKind kind) {
    switch (kind) {
        case request::FieldKind::ComboBox:
            return "list";
        case request::FieldKind::Memo:
            return "lines, one value each";
        case request::FieldKind::DatePicker:
            return "date (yyyy-mm-dd)";
        case request::FieldKind::Edit:
            return "text";
    }
    return "text";
}

std::string repetition(const SchemaElement& field) {
    // An absent bound counts as 1, the default in XML Schema. So no bounds at all give "once", 0
    // and 5 give "0 to 5", and 2 with an unbounded maximum gives "2 or more". A maximum of 1 gives
    // "once" whatever the minimum is.
    const std::string min = field.MinOccurs().empty() ? "1" : field.MinOccurs();
    const std::string max = field.MaxOccurs().empty() ? "1" : field.MaxOccurs();
    if (max == "1") return "once";
    if (field.IsUnbounded()) return min + " or more";
    return min + " to " + max;
}

std::string table(const std::vector<std::vector<std::string>>& rows) {
    std::vector<std::size_t> widths;
    for (const auto& row : rows) {
        // Rows may differ in length; the list of widths only grows, and new columns start at 0.
        widths.resize(std::max(widths.size(), row.size()));
        for (std::size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], row[i].size());
    }
    std::string out;
    for (const auto& row : rows) {
        std::string line;
        for (std::size_t i = 0; i < row.size(); ++i) {
            line += row[i];
            // Pads to the widest cell plus two blanks: a cell of 4 in a column of 9 is followed by
            // 7. The width is a maximum over the rows, so the subtraction cannot wrap below zero.
            // The loop that follows trims the padding left over when the last cells are empty.
            if (i + 1 < row.size()) line += std::string(widths[i] - row[i].size() + 2, ' ');
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        out += line + "\n";
    }
    return out;
}

}  // namespace

std::string describeOperations(const schema::SchemaDocument& schema) {
    const SchemaElement& root = requestRoot(schema);
    std::vector<std::vector<std::string>> rows;
    for (const SchemaElement* operation : root.Children()) {
        const std::string caption = orUnknown([&] { return request::pageCaption(*operation); });
        // A caption equal to the name leaves the second cell empty; one that cannot be read shows
        // as "?".
        rows.push_back({operation->Name(), caption == operation->Name() ? "" : caption});
    }
    return "Operations of " + root.Name() + ":\n" + table(rows);
}

std::string describeOperation(const schema::SchemaDocument& schema, const std::string& name) {
    const SchemaElement& root = requestRoot(schema);
    const SchemaElement* operation = request::operationNamed(root, name);
    if (!operation) {
        std::vector<std::string> names;
        for (const SchemaElement* o : root.Children()) names.push_back(o->Name());
        throw UsageError(
            fmt("%s is no operation of %s; it has: %s", name, root.Name(), joined(names, ", ")));
    }
    // The headings are an ordinary first row, so they count towards the column widths too.
    std::vector<std::vector<std::string>> rows = {
        {"Field", "Type", "Use", "Repeats", "Control", "Values"}};
    for (const SchemaElement* field : operation->Children()) {
        rows.push_back({
            field->Name(),
            orUnknown(
                [&] { return field->TypeName().empty() ? "(anonymous)" : field->TypeName(); }),
            orUnknown([&] { return std::string(field->IsRequired() ? "required" : "optional"); }),
            orUnknown([&] { return repetition(*field); }),
            orUnknown([&] { return controlName(request::describeField(*operation, *field).kind); }),
            orUnknown([&] {
                std::vector<std::string> values(field->EnumValues().begin(),
                                                field->EnumValues().end());
                return joined(values, ", ");
            }),
        });
    }
    const std::string caption = orUnknown([&] { return request::pageCaption(*operation); });
    std::string out = operation->Name();
    if (caption != operation->Name()) out += " (" + caption + ")";
    return out + ":\n" + table(rows);
}

}  // namespace qpt::cli
