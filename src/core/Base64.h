#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qpt {

// The standard base64 alphabet with "=" padding. lineLength > 0 breaks the output into lines of
// that many characters, each ended by a line feed.
std::string base64Encode(std::string_view bytes, std::size_t lineLength = 0);

// Whether bytes are well-formed UTF-8 (no overlong forms, no surrogates, nothing past U+10FFFF).
bool isUtf8(std::string_view bytes);

}  // namespace qpt
