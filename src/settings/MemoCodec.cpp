/*
 * Turns a memo's text into a single line of ASCII characters and back. Encoding goes through the
 * text once, byte by byte, and copies, replaces or escapes each one; decoding reverses that in one
 * pass and raises at the first escape it cannot read. Neither direction knows about characters: a
 * multi-byte one becomes several escapes, and the caller has to settle the encoding of the decoded
 * bytes.
 */
#include "settings/MemoCodec.h"

#include "core/Error.h"

namespace qpt {
namespace {

// "%" and "+" must stay out of this set, since they have a meaning in the encoded text: a "+" is
// written as "%2B".
bool keptAsIs(unsigned char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
    switch (c) {
        case '!':
        case '$':
        case '\'':
        case '(':
        case ')':
        case '*':
        case '-':
        case '.':
        case '@':
        case '_':
            return true;
        default:
            return false;
    }
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

std::string EncodeMemoText(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() + text.size() / 4);
    for (char ch : text) {
        // A negative char would make c >> 4 a negative index into kHex.
        const auto c = static_cast<unsigned char>(ch);
        if (keptAsIs(c)) {
            out += ch;
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        }
    }
    return out;
}

std::string DecodeMemoText(std::string_view stored) {
    std::string out;
    out.reserve(stored.size());
    const std::size_t n = stored.size();
    for (std::size_t i = 0; i < n; ++i) {
        const char c = stored[i];
        if (c == '+') {
            out += ' ';
        } else if (c != '%') {
            out += c;
        } else if (i + 1 < n && stored[i + 1] == '%') {
            // Handled before the length check, so "%%" also decodes at the very end.
            out += '%';
            ++i;
        } else if (i + 2 >= n) {
            raise("Error decoding URL style (%%XX) encoded string at position %d",
                  static_cast<long long>(i + 1));
        } else {
            const int hi = hexValue(stored[i + 1]);
            const int lo = hexValue(stored[i + 2]);
            if (hi < 0 || lo < 0) {
                raise("Invalid URL encoded character (%s) at position %d", stored.substr(i, 3),
                      static_cast<long long>(i + 1));
            }
            out += static_cast<char>((hi << 4) | lo);
            i += 2;
        }
    }
    return out;
}

}  // namespace qpt
