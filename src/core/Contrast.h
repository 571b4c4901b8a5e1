#pragma once

// How well a text stands out from what lies behind it, as the web's accessibility guidelines
// measure it: the ratio of the two colours' relative luminances, from 1 (the same) to 21
// (black on white). Normal text needs at least 4.5.

#include <optional>
#include <string_view>

namespace qpt {

struct Rgb {
    int red = 0;
    int green = 0;
    int blue = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

inline constexpr double MinimumTextContrast = 4.5;

// 0 for black to 1 for white, from 8-bit sRGB components.
double relativeLuminance(Rgb colour);
// The same whichever of the two is the text.
double contrastRatio(Rgb a, Rgb b);
// "#rgb" or "#rrggbb", as style sheets write colours; nullopt for anything else.
std::optional<Rgb> parseHexColour(std::string_view text);

}  // namespace qpt
