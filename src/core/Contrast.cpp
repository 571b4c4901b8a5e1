/*
 * Computes the contrast of two colours by weighting their linearised components into luminances,
 * and reads colours from hex text.
 */
#include "core/Contrast.h"

#include <algorithm>
#include <cmath>

namespace qpt {

namespace {

double linear(int component) {
    // Components outside 0 to 255 count as the nearer limit.
    const double c = std::clamp(component, 0, 255) / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

double relativeLuminance(Rgb colour) {
    return 0.2126 * linear(colour.red) + 0.7152 * linear(colour.green) +
           0.0722 * linear(colour.blue);
}

double contrastRatio(Rgb a, Rgb b) {
    const double la = relativeLuminance(a);
    const double lb = relativeLuminance(b);
    // Putting the lighter colour on top makes the order of the arguments irrelevant; white on
    // black gives 1.05 / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

std::optional<Rgb> parseHexColour(std::string_view text) {
    if (text.empty() || text.front() != '#') return std::nullopt;
    text.remove_prefix(1);
    if (text.size() != 3 && text.size() != 6) return std::nullopt;
    int digits[6] = {};
    for (std::size_t i = 0; i < text.size(); ++i) {
        digits[i] = hexDigit(text[i]);
        if (digits[i] < 0) return std::nullopt;
    }
    // A short digit stands for itself doubled, d * 16 + d = d * 17: "#fa0" gives 255, 170, 0.
    if (text.size() == 3) return Rgb{digits[0] * 17, digits[1] * 17, digits[2] * 17};
    return Rgb{digits[0] * 16 + digits[1], digits[2] * 16 + digits[3], digits[4] * 16 + digits[5]};
}

}  // namespace qpt
