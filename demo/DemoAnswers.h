#pragma once

#include <stdexcept>
#include <string>

namespace qpt::demo {

// A request the demo service cannot answer; its text becomes the SOAP fault's faultstring.
class DemoFault : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Answers one request document of the sample order schemas with a response document that
// follows the sample response schema. The values vary with the request's fields.
// Raises DemoFault with the reason when the request cannot be answered.
std::string answerRequest(const std::string& request);

// The operation named in a request, for the log ("?" when there is none).
std::string operationOf(const std::string& request);

}  // namespace qpt::demo
