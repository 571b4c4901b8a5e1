/*
 * Builds the state of a page's fields without widgets and carries it to and from its stored form.
 * describeFields appends each field with a starting value, restoreField later replaces that value
 * from stored text, and storedValue encodes it again. Both directions go through storedKind, so
 * reading and writing agree on the form. A field that got no description is passed over on restore
 * and yields an empty string when stored.
 */
#include "request/PageModel.h"

#include <set>

#include "core/Error.h"
#include "core/Text.h"
#include "schema/Schema.h"

namespace qpt::request {

ControlKind storedKind(FieldKind kind) {
    switch (kind) {
        case FieldKind::ComboBox:
            return ControlKind::ComboBox;
        case FieldKind::Memo:
            return ControlKind::Memo;
        case FieldKind::DatePicker:
            return ControlKind::DatePicker;
        case FieldKind::Edit:
            break;
    }
    return ControlKind::Edit;
}

ControlValue initialValue(const FieldSpec& fieldSpec, const DateTimeParts& today) {
    ControlValue value;
    switch (fieldSpec.kind) {
        case FieldKind::ComboBox:
            value.itemIndex = fieldSpec.selectedItem;
            break;
        case FieldKind::DatePicker:
            // A new picker shows today, with no time of day.
            value.dateTime = DateTimeParts{today.year, today.month, today.day, 0, 0, 0, 0};
            break;
        case FieldKind::Edit:
        case FieldKind::Memo:
            break;
    }
    return value;
}

bool isComponentName(std::string_view name) {
    if (name.empty()) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
        const bool digit = c >= '0' && c <= '9';
        // A digit passes from the second character on, so "a1" is accepted and "1a" is not; any
        // byte outside ASCII is refused too.
        if (!(letter || (i > 0 && digit))) return false;
    }
    return true;
}

void describeFields(PageModel& page, const schema::SchemaElement& operation,
                    const DateTimeParts& today) {
    // The names the page's components go by, compared ignoring case as the toolkit does.
    std::set<std::string> taken;
    // The page may already hold fields, so their names are taken first. Labels left unnamed and
    // fields without a description add nothing.
    for (const FieldModel& field : page.fields) {
        if (!field.labelName.empty()) taken.insert(toLowerAscii(field.labelName));
        if (field.description) taken.insert(toLowerAscii(field.description->controlName));
    }
    for (const schema::SchemaElement* field : operation.Children()) {
        const std::string labelName = fieldLabelName(operation, *field);
        // A refused name leaves the label on the page without a name.
        if (!isComponentName(labelName)) {
            page.fields.push_back({});
            raise("''%s'' is not a valid component name", labelName);
        }
        if (!taken.insert(toLowerAscii(labelName)).second) {
            page.fields.push_back({});
            raise("A component named %s already exists", labelName);
        }
        // Appended before describeField runs, because that may raise: the label then stays in the
        // page with no description.
        page.fields.push_back({labelName, std::nullopt, {}, false});
        FieldSpec fieldSpec = describeField(operation, *field);
        // The form of this name needs no test of its own: it differs from the label name accepted
        // above only in its prefix.
        if (!taken.insert(toLowerAscii(fieldSpec.controlName)).second)
            raise("A component named %s already exists", fieldSpec.controlName);
        FieldModel& described = page.fields.back();
        // The value has to be worked out before the description is moved from on the next line.
        described.value = initialValue(fieldSpec, today);
        described.description = std::move(fieldSpec);
    }
}

void restoreField(FieldModel& field, std::string_view stored, const DateTimeParts& today) {
    if (!field.description) return;
    const FieldSpec& fieldSpec = *field.description;
    const ControlKind kind = storedKind(fieldSpec.kind);
    // Decoded into a local and assigned last, so an error raised here or by the date check leaves
    // both value and tick untouched.
    ControlValue value = decodeValue(kind, fieldSpec.controlName, stored,
                                     static_cast<int>(fieldSpec.items.size()), today);
    if (kind == ControlKind::DatePicker) {
        if (!pickerCanShow(value.dateTime)) raise(kFailedToSetCalendarDate);
        field.ticked = true;
    }
    field.value = std::move(value);
}

std::string storedValue(const FieldModel& field) {
    if (!field.description) return {};
    return encodeValue(storedKind(field.description->kind), field.value);
}

}  // namespace qpt::request
