// The colours the window shows, in a light and in a dark palette: every text readable on what
// lies behind it, and the XML colours following a change of the palette while the window is open.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <QStyle>
#include <QStyleFactory>
#include <QTextBlock>
#include <QTextLayout>
#include <memory>
#include <string>
#include <vector>

#include "core/Contrast.h"
#include "gui/toolkit/Palette.h"
#include "gui/toolkit/XmlHighlighter.h"

namespace {

qpt::Rgb rgb(const QColor& c) {
    return {c.red(), c.green(), c.blue()};
}

double contrast(const QColor& a, const QColor& b) {
    return qpt::contrastRatio(rgb(a), rgb(b));
}

// A dark desktop palette of the usual kind (Fusion's own colours, darkened).
QPalette darkPalette() {
    // setColor() without a colour group sets the active, inactive and disabled groups alike. The
    // roles not named here, the tool tip pair among them, keep what a default-constructed QPalette
    // gives.
    QPalette p;
    p.setColor(QPalette::Window, QColor(0x35, 0x35, 0x35));
    p.setColor(QPalette::WindowText, QColor(0xee, 0xee, 0xee));
    p.setColor(QPalette::Base, QColor(0x2a, 0x2a, 0x2a));
    p.setColor(QPalette::AlternateBase, QColor(0x35, 0x35, 0x35));
    p.setColor(QPalette::Text, QColor(0xee, 0xee, 0xee));
    p.setColor(QPalette::Button, QColor(0x35, 0x35, 0x35));
    p.setColor(QPalette::ButtonText, QColor(0xee, 0xee, 0xee));
    p.setColor(QPalette::Highlight, QColor(0x2a, 0x82, 0xda));
    p.setColor(QPalette::HighlightedText, QColor(0x00, 0x00, 0x00));
    return p;
}

// The name labels failures and also tells the tests which palette should count as dark, so the
// spelling "dark" matters.
struct Scheme {
    const char* name;
    QPalette palette;
};

// QStyleFactory::create() hands the style to its caller, hence the unique_ptr. The palettes are
// values and outlive the style that supplied one of them.
std::vector<Scheme> schemes() {
    const std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    // As the window runs them: with every pair made readable.
    return {{"light", qpt::withReadableText(fusion->standardPalette())},
            {"dark", qpt::withReadableText(darkPalette())}};
}

TEST(Colours, EveryTextIsReadableInBothSchemes) {
    for (const Scheme& s : schemes()) {
        SCOPED_TRACE(s.name);
        const QPalette& p = s.palette;
        // The name becomes a std::string so that its characters are compared; == on two char
        // pointers would compare addresses.
        EXPECT_EQ(qpt::isDarkPalette(p), std::string(s.name) == "dark");
        const QColor base = p.color(QPalette::Base);
        const qpt::XmlColours x = qpt::markupColours(p);
        struct Pair {
            const char* what;
            QColor text, background;
        };
        const qpt::MarkColours mark = qpt::findMarkColours(p);
        // Each text is paired with the colour drawn behind it: markup lies on Base, the status
        // warning on Window. The selection is listed twice because a palette can hold other
        // colours for an inactive window.
        const Pair pairs[] = {
            {"window text", p.color(QPalette::WindowText), p.color(QPalette::Window)},
            {"text", p.color(QPalette::Text), base},
            {"button text", p.color(QPalette::ButtonText), p.color(QPalette::Button)},
            {"selected text", p.color(QPalette::HighlightedText), p.color(QPalette::Highlight)},
            {"inactive selected text", p.color(QPalette::Inactive, QPalette::HighlightedText),
             p.color(QPalette::Inactive, QPalette::Highlight)},
            {"tool tip", p.color(QPalette::ToolTipText), p.color(QPalette::ToolTipBase)},
            {"XML tag", x.tag, base},
            {"XML attribute", x.attribute, base},
            {"XML value", x.value, base},
            {"XML comment", x.comment, base},
            {"XML CDATA", x.cdata, base},
            {"XML declaration", x.declaration, base},
            {"XML entity", x.entity, base},
            {"find mark", mark.text, mark.background},
            {"status warning", qpt::warningTextColour(p), p.color(QPalette::Window)},
        };
        // EXPECT rather than ASSERT lets the loop go on, so one run reports each unreadable pair
        // by name with both colours.
        for (const Pair& pair : pairs)
            EXPECT_GE(contrast(pair.text, pair.background), qpt::MinimumTextContrast)
                << pair.what << ": " << pair.text.name().toStdString() << " on "
                << pair.background.name().toStdString();
    }
}

// Readable pairs must come back untouched. The dark selection is one: by the WCAG formula, black
// on #2a82da has a ratio of about 5.3 to 1.
TEST(Colours, AReadablePaletteStaysAsItIs) {
    const QPalette dark = darkPalette();
    const QPalette readable = qpt::withReadableText(dark);
    EXPECT_EQ(readable.color(QPalette::Highlight), dark.color(QPalette::Highlight));
    EXPECT_EQ(readable.color(QPalette::Text), dark.color(QPalette::Text));
    // Fusion's light selection is too light for its white text: only the selection darkens.
    const std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    const QPalette light = fusion->standardPalette();
    const QPalette fixed = qpt::withReadableText(light);
    // Together these four checks pin down which side gives way: the selection's background gets
    // darker, while its text and the window colour stay equal to Fusion's.
    EXPECT_NE(fixed.color(QPalette::Highlight), light.color(QPalette::Highlight));
    EXPECT_LT(fixed.color(QPalette::Highlight).lightness(),
              light.color(QPalette::Highlight).lightness());
    EXPECT_EQ(fixed.color(QPalette::HighlightedText), light.color(QPalette::HighlightedText));
    EXPECT_EQ(fixed.color(QPalette::Window), light.color(QPalette::Window));
}

// Reads the layout's formats, where QSyntaxHighlighter puts its colours, not the document's
// character formats. Ranges count from the start of their block, so the block's position is
// subtracted, and the end is exclusive. Where no range covers the position the result is an
// invalid QColor, which equals no real colour.
QColor colourAt(const QPlainTextEdit& edit, int position) {
    const QTextBlock block = edit.document()->findBlock(position);
    for (const QTextLayout::FormatRange& r : block.layout()->formats())
        if (position - block.position() >= r.start &&
            position - block.position() < r.start + r.length)
            return r.format.foreground().color();
    return {};
}

TEST(Colours, XmlColoursFollowThePaletteWhileShown) {
    const QPalette before = QApplication::palette();
    QPlainTextEdit edit;
    new qpt::XmlHighlighter(edit.document());
    // Position 1 is the "a" of the tag name and position 6 the "1" between the quotes. The text is
    // set just once, so new colours in the second round can come only from the palette change.
    edit.setPlainText(QStringLiteral("<a x=\"1\"/>"));
    for (const Scheme& s : schemes()) {
        SCOPED_TRACE(s.name);
        // No events are processed before the checks, so the highlighter must have recoloured by
        // the time setPalette() returns.
        QApplication::setPalette(s.palette);
        EXPECT_EQ(colourAt(edit, 1), qpt::markupColours(s.palette).tag);
        EXPECT_EQ(colourAt(edit, 6), qpt::markupColours(s.palette).value);
    }
    // The palette belongs to the whole application; left changed, it would reach the tests that
    // run later in this process.
    QApplication::setPalette(before);
}

}  // namespace
