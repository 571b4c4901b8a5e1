#pragma once

#include <string>
#include <string_view>

#include "schema/Schema.h"
#include "xml/Handles.h"

namespace qpt::response {

// The response schema that belongs to a request schema: every "Request", in any letter case,
// becomes "Response" - directories included, so requests/ABCRequest.xsd pairs with
// Responses/ABCResponse.xsd. A path without "Request" is its own response schema.
std::string responseSchemaPath(std::string_view requestSchemaPath);

// Writes the description of the answer's tables into doc, below a new root element
// `responsetables`: one `response` per child of P (the response schema's first global element),
// each with its master table and detail tables.
//
// An element whose type is already being expanded further up (a type that contains itself) is
// listed as a plain column rather than expanded again, so recursive schemas end.
void describeResponseTables(xmlDoc* doc, const schema::SchemaElement& P);

}  // namespace qpt::response
