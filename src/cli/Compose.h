#pragma once

// The request a generated page sends, made from values given as text instead of typed into
// the page's controls.

#include <string>
#include <vector>

#include "schema/Schema.h"

namespace qpt::cli {

struct FieldValue {
    std::string field;
    std::string value;
};

struct CalendarDate {
    int year = 0, month = 0, day = 0;
};

// Composes the request of the operation (a child of the schema's first global element) as its
// page would after a fresh build with the given values entered: a field given several times is
// a repeated field, one line per value; a date is given as yyyy-mm-dd. A field left out keeps
// what a new page shows: empty edits, the first item of each list ("( no selection )" when the
// field is optional), unticked optional dates, and today for the other dates.
// Raises UsageError for an unknown operation or field, a value outside an enumeration, a date
// in another form, and more than one value for a field that does not repeat.
// warnings, when given, receives one line for each required field that no value was given for
// and that takes what a new page shows instead: "OrderDate is required and was not given; it
// takes 2026-12-16, as the page would".
std::string composeRequest(const schema::SchemaDocument& schema, const std::string& operation,
                           const std::vector<FieldValue>& values, const CalendarDate& today,
                           std::vector<std::string>* warnings = nullptr);

// Splits "field=value" at its first "="; raises UsageError when there is none.
FieldValue parseFieldValue(const std::string& argument);

}  // namespace qpt::cli
