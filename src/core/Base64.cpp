/*
 * Turns bytes into base64 text and checks whether bytes are well-formed UTF-8, each in a single
 * pass that keeps no state between calls.
 */
#include "core/Base64.h"

#include <cstdint>

namespace qpt {

std::string base64Encode(std::string_view bytes, std::size_t lineLength) {
    static constexpr char Alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Every started group of three bytes gives four characters, so 4 bytes reserve (4 + 2) / 3 * 4
    // = 8.
    out.reserve((bytes.size() + 2) / 3 * 4 + (lineLength ? bytes.size() / lineLength + 1 : 0));
    std::size_t column = 0;
    const auto put = [&](char c) {
        out += c;
        if (lineLength && ++column == lineLength) {
            out += '\n';
            column = 0;
        }
    };
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t n = bytes.size() - i < 3 ? bytes.size() - i : 3;
        std::uint32_t group = 0;
        // Missing bytes of the last group count as zero, so the shifts below always see 24 bits.
        // "M" alone gives 0x4D0000, whose first two six-bit values are 19 and 16, hence "TQ==".
        for (std::size_t k = 0; k < 3; ++k)
            group = group << 8 | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
        put(Alphabet[group >> 18 & 63]);
        put(Alphabet[group >> 12 & 63]);
        put(n > 1 ? Alphabet[group >> 6 & 63] : '=');
        put(n > 2 ? Alphabet[group & 63] : '=');
    }
    // Ends a partly filled last line; a full one already got its line feed from put, and empty
    // input gets none.
    if (lineLength && column != 0) out += '\n';
    return out;
}

bool isUtf8(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        std::size_t length = 0;
        std::uint32_t code = 0;
        if ((lead & 0xE0) == 0xC0) {
            length = 2;
            code = lead & 0x1Fu;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            code = lead & 0x0Fu;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            code = lead & 0x07u;
        } else {
            return false;
        }
        // Checked before the loop so that a sequence cut off by the end is refused without reading
        // past it.
        if (bytes.size() - i < length) return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(bytes[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            code = code << 6 | (next & 0x3Fu);
        }
        // Indexed by sequence length. C1 BF decodes to 0x7F, below the 0x80 that two bytes must
        // reach, so it is refused as overlong.
        static constexpr std::uint32_t Smallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < Smallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

}  // namespace qpt
