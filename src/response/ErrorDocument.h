#pragma once

#include <string>

namespace qpt::response {

// The answer that stands in for a failed compose or call: error code 2000 and the error's
// message as the text of ErrorMessage.
std::string errorDocument(const std::string& message);

}  // namespace qpt::response
