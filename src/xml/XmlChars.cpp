/*
 * Decodes UTF-8 one character at a time and rewrites text so that XML 1.0 can carry it.
 * withXmlCharsOnly walks the text, passes whatever is not printable ASCII to decodeUtf8 and asks
 * isXmlChar about the result. A failed decode still reports a length of one, so the walk goes on
 * at the next byte.
 */
#include "xml/XmlChars.h"

namespace qpt::xml {

Utf8Char decodeUtf8(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) return {lead, 1, true};
    char32_t cp = 0;
    std::size_t length = 0;
    if ((lead & 0xE0) == 0xC0) {
        cp = lead & 0x1F;
        length = 2;
    } else if ((lead & 0xF0) == 0xE0) {
        cp = lead & 0x0F;
        length = 3;
    } else if ((lead & 0xF8) == 0xF0) {
        cp = lead & 0x07;
        length = 4;
    } else {
        return {};
    }
    // Checked before the loop reads ahead, so a sequence cut off by the end of the text is
    // invalid; at itself must lie inside the text.
    if (at + length > text.size()) return {};
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(at + k) & 0xC0) != 0x80) return {};
        cp = (cp << 6) | (byte(at + k) & 0x3F);
    }
    // C0 80 would give 0 in two bytes; refusing it leaves each character one accepted form.
    const bool overlong =
        (length == 2 && cp < 0x80) || (length == 3 && cp < 0x800) || (length == 4 && cp < 0x10000);
    if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {};
    return {cp, length, true};
}

bool isXmlChar(char32_t cp) {
    return cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) ||
           (cp >= 0xE000 && cp <= 0xFFFD) || (cp >= 0x10000 && cp <= 0x10FFFF);
}

std::string withXmlCharsOnly(std::string_view text) {
    static constexpr std::string_view Replacement = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // Printable ASCII, nearly all of any message, needs no decoding.
        if (c >= 0x20 && c < 0x80) {
            out += text[i++];
            continue;
        }
        const Utf8Char ch = decodeUtf8(text, i);
        if (ch.valid && isXmlChar(ch.codePoint))
            out.append(text.substr(i, ch.length));
        else
            out += Replacement;
        // A text ending in E2 82 gets two replacements, one per byte.
        i += ch.length;
    }
    return out;
}

}  // namespace qpt::xml
