#pragma once

// A generated request page before its widgets exist: its fields as the build describes them and
// what each input control holds. Start-up reads every page's stored values into these models, so
// a page whose widgets are made later (when first shown or first needed) shows, composes and saves
// exactly what it would have if it had been built at once.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "request/RequestPages.h"
#include "settings/DateValue.h"
#include "settings/WindowSettings.h"

namespace qpt::schema {
class SchemaElement;
}

namespace qpt::request {

// The settings file's kind of an input control of this field kind.
ControlKind storedKind(FieldKind kind);

// One field of a page: its label and, once described, its input control.
struct FieldModel {
    // The label's name; empty when the toolkit refused the name (the label then stays unnamed).
    std::string labelName;
    // The field's description; none when the build stopped at this field after its label.
    std::optional<FieldSpec> description;
    // What the input control holds, in the settings file's terms.
    ControlValue value;
    // The check box of an optional date; a date without one counts as ticked anyway.
    bool ticked = false;
};

struct PageModel {
    std::vector<FieldModel> fields;
};

// The state a new input control starts in; today is the picker's date on creation.
ControlValue initialValue(const FieldSpec& fieldSpec, const DateTimeParts& today);

// Appends the fields of operation to page as building the page would create them, with the
// toolkit's naming rules for the labels. Raises the first error the build would meet: a label
// name that is no identifier ("''%s'' is not a valid component name") or already taken ignoring
// case ("A component named %s already exists"), then the field's own errors. The fields before it
// stay in page, and so does the failing field's label (unnamed when its name was refused).
void describeFields(PageModel& page, const schema::SchemaElement& operation,
                    const DateTimeParts& today);

// Puts a stored value into a described field by the kind rules of loading the settings: a missing
// key empties an edit or memo, selects item 0 of a list (none outside it) and gives a date today;
// a date ticks its check box. Raises the memo decoding errors and "Failed to set calendar date or
// time" for a date no picker shows, and then leaves the field as it was.
void restoreField(FieldModel& field, std::string_view stored, const DateTimeParts& today);

// The stored form of a described field's value.
std::string storedValue(const FieldModel& field);

// Whether name is a component name the toolkit accepts: an ASCII letter or "_", then ASCII
// letters, digits or "_".
bool isComponentName(std::string_view name);

}  // namespace qpt::request
