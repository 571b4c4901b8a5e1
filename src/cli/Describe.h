#pragma once

// What a request schema asks for, as text for a person at a terminal: its operations, and for
// one operation its fields with their type, values, use and repetition.

#include <string>

#include "schema/Schema.h"

namespace qpt::cli {

// The operations of the schema's first global element, one a line, each with its page's
// caption when that differs from its name.
std::string describeOperations(const schema::SchemaDocument& schema);

// The fields of one operation as an aligned table: field, type, use (required or optional),
// repetition, the control its page gives it, and the enumerated values. Raises UsageError for an
// operation the schema does not have.
std::string describeOperation(const schema::SchemaDocument& schema, const std::string& operation);

}  // namespace qpt::cli
