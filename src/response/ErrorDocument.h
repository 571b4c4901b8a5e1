#pragma once

#include <string>

namespace qpt::response {

// The answer that stands in for a failed compose or call: error code 2000 and the error's
// message as the text of ErrorMessage. Bytes that are not UTF-8 and characters XML cannot carry
// become U+FFFD.
std::string errorDocument(const std::string& message);

}  // namespace qpt::response
