/*
 * Derives the window's extra colours from the desktop palette and repairs text that is hard to
 * read on it. withReadableText() measures each listed pair of text and background and lets
 * awayFrom() shift one of the two until the contrast suffices. The other functions choose between
 * two fixed sets of colours by asking isDarkPalette(), so they agree on what counts as dark.
 */
#include "gui/toolkit/Palette.h"

#include "core/Contrast.h"

namespace qpt {

// Compares the palette's current colour group. Equal lightness counts as light.
bool isDarkPalette(const QPalette& palette) {
    return palette.color(QPalette::WindowText).lightness() >
           palette.color(QPalette::Window).lightness();
}

namespace {

// Looks at red, green and blue alone; alpha plays no part.
double contrast(const QColor& a, const QColor& b) {
    return contrastRatio(Rgb{a.red(), a.green(), a.blue()}, Rgb{b.red(), b.green(), b.blue()});
}

// Moves one colour away from the other, a few per cent a step, until the two read well; black
// or white end the road at the latest.
QColor awayFrom(QColor moving, const QColor& fixed) {
    // Decided once, before the loop, so the colour keeps moving the same way.
    const bool darken = moving.lightness() <= fixed.lightness();
    for (int step = 0; step < 100 && contrast(moving, fixed) < MinimumTextContrast; ++step) {
        // A factor of 106 changes the brightness by six per cent: darker(106) divides it by 1.06,
        // taking 200 to about 189, and lighter(106) multiplies it.
        const QColor next = darken ? moving.darker(106) : moving.lighter(106);
        // A step that changes nothing would only repeat until the count ran out, so the colour
        // jumps to the end of its road.
        moving = next == moving ? QColor(darken ? Qt::black : Qt::white) : next;
    }
    return moving;
}

}  // namespace

QPalette withReadableText(const QPalette& palette) {
    // Works on a copy; the caller's palette is left alone.
    QPalette p = palette;
    struct Pair {
        QPalette::ColorRole text, background;
        bool moveBackground;  // a selection keeps its text colour and changes its own
    };
    const Pair pairs[] = {{QPalette::WindowText, QPalette::Window, false},
                          {QPalette::Text, QPalette::Base, false},
                          {QPalette::ButtonText, QPalette::Button, false},
                          {QPalette::HighlightedText, QPalette::Highlight, true},
                          {QPalette::ToolTipText, QPalette::ToolTipBase, false}};
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        for (const Pair& pair : pairs) {
            const QColor text = p.color(group, pair.text);
            const QColor background = p.color(group, pair.background);
            if (contrast(text, background) >= MinimumTextContrast) continue;
            if (pair.moveBackground)
                p.setColor(group, pair.background, awayFrom(background, text));
            else
                p.setColor(group, pair.text, awayFrom(text, background));
        }
    }
    return p;
}

XmlColours markupColours(const QPalette& palette) {
    if (isDarkPalette(palette)) {
        // Filled by position, in the order XmlColours declares its fields: tag, attribute, value,
        // comment, cdata, declaration, entity. Reordering the fields would swap colours without a
        // compile error.
        return {QColor(0x8f, 0xb8, 0xff), QColor(0xff, 0xb3, 0x70), QColor(0x7f, 0xd7, 0xff),
                QColor(0xb8, 0xb8, 0xb8), QColor(0xcc, 0xcc, 0xcc), QColor(0x5f, 0xd7, 0xd7),
                QColor(0xe8, 0xa8, 0xff)};
    }
    return {QColor(0x00, 0x00, 0x99), QColor(0x99, 0x33, 0x00), QColor(0x00, 0x5c, 0xb8),
            QColor(0x6b, 0x6b, 0x6b), QColor(0x55, 0x55, 0x55), QColor(0x00, 0x6e, 0x6e),
            QColor(0x80, 0x00, 0x80)};
}

MarkColours findMarkColours(const QPalette& palette) {
    if (isDarkPalette(palette)) return {QColor(0x80, 0x60, 0x00), QColor(0xff, 0xff, 0xff)};
    return {QColor(0xff, 0xe0, 0x66), QColor(0x00, 0x00, 0x00)};
}

QColor warningTextColour(const QPalette& palette) {
    return isDarkPalette(palette) ? QColor(0xff, 0x9e, 0x94) : QColor(0xa0, 0x00, 0x00);
}

}  // namespace qpt
