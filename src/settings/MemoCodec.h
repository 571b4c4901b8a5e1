#pragma once

#include <string>
#include <string_view>

namespace qpt {

// A multi-line text is stored as one profile value: URL-style encoding keeps it free of blanks,
// quotation marks, "=" and line breaks. Letters, digits and ! $ ' ( ) * - . @ _ stay as they
// are, a space becomes "+", every other byte becomes "%" and two upper-case hex digits.
std::string EncodeMemoText(std::string_view text);

// Reverses EncodeMemoText, also accepting "%%" for "%" and lower-case hex digits; any other
// character is copied unchanged. Raises qpt::Error on a truncated or non-hex "%" escape, naming
// the one-based position of its "%".
std::string DecodeMemoText(std::string_view stored);

}  // namespace qpt
