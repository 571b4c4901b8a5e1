#pragma once

// The characters XML 1.0 can carry, over UTF-8 text. No engine calls: plain text work.

#include <cstddef>
#include <string>
#include <string_view>

namespace qpt::xml {

// One character decoded from UTF-8 text: its code point and how many bytes it took. An
// invalid sequence (a stray or missing continuation byte, an overlong form, a surrogate, a
// value past U+10FFFF) decodes as not valid, taking one byte.
struct Utf8Char {
    char32_t codePoint = 0;
    std::size_t length = 1;
    bool valid = false;
};
Utf8Char decodeUtf8(std::string_view text, std::size_t at);

// Tab, line feed, carriage return and everything from U+0020 except the surrogates, U+FFFE and
// U+FFFF.
bool isXmlChar(char32_t codePoint);

// The text with every byte that is not part of a valid UTF-8 sequence, and every character XML
// cannot carry, replaced by U+FFFD. Text from outside (a server's bytes in a message) can go
// into a document this way without making it ill-formed.
std::string withXmlCharsOnly(std::string_view text);

}  // namespace qpt::xml
