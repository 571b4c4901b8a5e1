#pragma once

// The colours the window adds to the desktop's palette (XML colours, find marks, warnings),
// one set for a light palette and one for a dark, each chosen to stay readable on the palette's
// own background. Everything else takes its colours from the palette itself.

#include <QColor>
#include <QPalette>

namespace qpt {

// A dark palette: its text is lighter than the background behind it.
bool isDarkPalette(const QPalette& palette);

// The palette with every pair of text and background readable (a contrast of at least 4.5:1)
// in the active and inactive groups: a selection colour too light for its text is darkened,
// a text too close to its background is moved away from it. Pairs that already read well, and
// the disabled group (which need not), stay as they are.
QPalette withReadableText(const QPalette& palette);

// XML text on the palette's Base.
struct XmlColours {
    QColor tag, attribute, value, comment, cdata, declaration, entity;
};
XmlColours markupColours(const QPalette& palette);

// Every match of a find is marked with this background, its text in this colour.
struct MarkColours {
    QColor background, text;
};
MarkColours findMarkColours(const QPalette& palette);

// A warning in the status line, on the palette's Window.
QColor warningTextColour(const QPalette& palette);

}  // namespace qpt
