#pragma once

// What the envelope panes show of an envelope. A text widget lays out a few megabytes in well
// under a second but freezes for many seconds on a hundred, so a large envelope is shown by its
// first part and a note that says where the rest is.

#include <cstddef>
#include <string>
#include <string_view>

namespace qpt::response {

// Envelopes up to this size are shown whole.
inline constexpr std::size_t EnvelopeShownWhole = std::size_t{1} << 20;

// The text for an envelope pane: the envelope with every line break as CR LF when it is at most
// EnvelopeShownWhole bytes; otherwise its first EnvelopeShownWhole bytes (cut at a character
// boundary), a line break and the note "… 104,857,600 bytes; the first 1 MiB is shown. The
// whole envelope: right-click → Save as …".
std::string envelopePaneText(std::string_view envelope);

// The envelope panes colour their XML up to this many characters. Colouring costs several times
// the layout of the same text, and the panes are filled while the window must stay live.
inline constexpr int EnvelopeColouredUpTo = 64 * 1024;

// Whether envelopePaneText shows only a part of the envelope.
inline bool envelopeShownInPart(std::string_view envelope) {
    return envelope.size() > EnvelopeShownWhole;
}

// "104,857,600".
std::string groupedNumber(std::size_t value);

}  // namespace qpt::response
