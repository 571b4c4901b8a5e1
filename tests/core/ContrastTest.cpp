/*
 * Checks the contrast calculation and the colour parser on known values, then uses both to judge
 * the pages' own colours. The page check cuts a stylesheet into its light and dark halves, gathers
 * the declared text and background colours of each half, and holds every pairing against
 * MinimumTextContrast. A wrong ratio or a misread colour would make that verdict worthless, so the
 * first two tests support the last one.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/Contrast.h"

namespace {

struct RatioCase {
    qpt::Rgb text;
    qpt::Rgb background;
    double ratio;
};

class ContrastRatio : public testing::TestWithParam<RatioCase> {};

TEST_P(ContrastRatio, MatchesTheGuidelinesFigures) {
    const RatioCase& c = GetParam();
    EXPECT_NEAR(qpt::contrastRatio(c.text, c.background), c.ratio, 0.01);
    // The lighter colour must be found by the calculation itself, so swapping text and background
    // may not change the result.
    EXPECT_DOUBLE_EQ(qpt::contrastRatio(c.text, c.background),
                     qpt::contrastRatio(c.background, c.text));
}

// The ratio is (lighter + 0.05) / (darker + 0.05) in relative luminance. White is 1 and black 0,
// giving 1.05 / 0.05 = 21; equal colours give 1. Pure blue has luminance 0.0722, so on black it
// gives 0.1222 / 0.05 = 2.44.
INSTANTIATE_TEST_SUITE_P(
    Pairs, ContrastRatio,
    testing::Values(RatioCase{{0, 0, 0}, {255, 255, 255}, 21.0},
                    RatioCase{{128, 128, 128}, {128, 128, 128}, 1.0},
                    // The lightest grey that still passes on white, and the next one that fails.
                    RatioCase{{0x76, 0x76, 0x76}, {255, 255, 255}, 4.54},
                    RatioCase{{0x77, 0x77, 0x77}, {255, 255, 255}, 4.48},
                    // Pure red, green and blue weigh very differently.
                    RatioCase{{255, 0, 0}, {255, 255, 255}, 4.00},
                    RatioCase{{0, 128, 0}, {255, 255, 255}, 5.14},
                    RatioCase{{0, 0, 255}, {0, 0, 0}, 2.44}));

TEST(ParseHexColour, ReadsStyleSheetColoursAndRefusesTheRest) {
    EXPECT_EQ(qpt::parseHexColour("#1d2430"), (qpt::Rgb{0x1d, 0x24, 0x30}));
    EXPECT_EQ(qpt::parseHexColour("#FFF"), (qpt::Rgb{255, 255, 255}));
    // These cover a missing hash sign, lengths other than three or six digits, and a character
    // that is no hex digit.
    for (const char* bad : {"", "#", "1d2430", "#12", "#1234", "#12345g", "#1d24300"})
        EXPECT_EQ(qpt::parseHexColour(bad), std::nullopt) << bad;
}

}  // namespace

// --- The colours of the pages the panes show ----------------------------------------------------

#include <fstream>
#include <sstream>
#include <vector>

#include "response/XmlTextView.h"

namespace {

struct SchemeColours {
    std::vector<std::string> text, background;
};

std::string trimmed(const std::string& s) {
    const auto first = s.find_first_not_of(" \t\r\n");
    // Text of nothing but white space has no first character to keep; without this return, substr
    // would throw on npos.
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

// Every colour of text and of background that the declarations of a piece of CSS name.
SchemeColours declaredColours(const std::string& css) {
    SchemeColours found;
    std::string declaration;
    // The added semicolon closes a last declaration that the CSS leaves open, which would
    // otherwise be lost.
    for (char c : css + ";") {
        // Braces end a piece just as semicolons do, so a selector is collected and then dropped.
        // "body{color:#111;background:#fff}" yields the pieces "body", "color:#111" and
        // "background:#fff", and only the last two are kept.
        if (c != '{' && c != '}' && c != ';') {
            declaration += c;
            continue;
        }
        // A selector such as "a:hover" also has a colon, but its property part "a" matches no name
        // below.
        const auto colon = declaration.find(':');
        if (colon != std::string::npos) {
            const std::string property = trimmed(declaration.substr(0, colon));
            const std::string value = trimmed(declaration.substr(colon + 1));
            if (property == "color") found.text.push_back(value);
            if (property == "background" || property == "background-color")
                found.background.push_back(value);
        }
        declaration.clear();
    }
    return found;
}

// Each text colour of a scheme on each of its backgrounds: a rule's text may stand on any of them.
void expectReadable(const SchemeColours& scheme, const std::string& which) {
    // Without these two checks an empty list would skip the loops and the scheme would pass with
    // nothing compared.
    ASSERT_FALSE(scheme.text.empty()) << which;
    ASSERT_FALSE(scheme.background.empty()) << which;
    for (const std::string& text : scheme.text) {
        for (const std::string& background : scheme.background) {
            const auto t = qpt::parseHexColour(text);
            const auto b = qpt::parseHexColour(background);
            // A value the parser refuses, such as a colour name, fails the test here instead of
            // being passed over.
            ASSERT_TRUE(t && b) << which << ": " << text << " on " << background;
            EXPECT_GE(qpt::contrastRatio(*t, *b), qpt::MinimumTextContrast)
                << which << ": " << text << " on " << background;
        }
    }
}

// The media query is the dividing line: what stands before it counts as light, all that follows as
// dark. The dark rules therefore have to come last, and they must name at least one text and one
// background colour of their own.
void expectBothSchemesReadable(const std::string& css, const std::string& which) {
    const std::string dark = "@media (prefers-color-scheme: dark)";
    const auto at = css.find(dark);
    ASSERT_NE(at, std::string::npos) << which << " has no dark scheme";
    expectReadable(declaredColours(css.substr(0, at)), which + " (light)");
    expectReadable(declaredColours(css.substr(at + dark.size())), which + " (dark)");
}

TEST(PageColours, TheDefaultStylesheetAndTheLightXmlPageAreReadableLightAndDark) {
    std::ifstream in(QPT_SOURCE_DIR "/resources/quarnportal.xslt");
    std::stringstream xslt;
    xslt << in.rdbuf();
    const std::string text = xslt.str();
    const auto start = text.find("<style>");
    const auto end = text.find("</style>");
    // A file that could not be opened leaves the text empty and fails here, before the positions
    // are used in arithmetic. The 7 below is the length of "<style>".
    ASSERT_TRUE(start != std::string::npos && end != std::string::npos);
    expectBothSchemesReadable(text.substr(start + 7, end - start - 7), "quarnportal.xslt");
    expectBothSchemesReadable(qpt::response::XmlTextViewStyle, "the light XML page");
}

}  // namespace
