/*
 * Tells whether output goes to a terminal, and makes outside text harmless to display by walking
 * it one UTF-8 sequence at a time and escaping what a terminal might obey.
 */
#include "core/Terminal.h"

#include <unistd.h>

#include "core/Text.h"
#include "core/TextEncoding.h"

namespace qpt {

bool stdoutIsTerminal() {
    return isatty(STDOUT_FILENO) == 1;
}

bool stderrIsTerminal() {
    return isatty(STDERR_FILENO) == 1;
}

std::string escapedControls(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[at]);
        if (c < 0x80) {
            // The look-ahead keeps the CR of a CR LF pair; a lone CR would return the cursor to
            // the line's start and let later text overwrite it.
            const bool kept = (c >= 0x20 && c != 0x7F) || c == '\t' || c == '\n' ||
                              (c == '\r' && at + 1 < text.size() && text[at + 1] == '\n');
            if (kept)
                out += static_cast<char>(c);
            else
                out += printed("\\x%02X", static_cast<unsigned>(c));
            ++at;
            continue;
        }
        const std::size_t length = utf8SequenceLength(text, at);
        if (length == 0) {
            out += printed("\\x%02X", static_cast<unsigned>(c));
            // Only one byte is skipped, so a valid character right after a bad byte is still
            // recognised.
            ++at;
        } else if (c == 0xC2 && static_cast<unsigned char>(text[at + 1]) < 0xA0) {
            // U+0080 to U+009F, the C1 controls: CSI (U+009B) alone starts an escape sequence.
            out += printed("\\u%04X", static_cast<unsigned>(text[at + 1] & 0x3F) | 0x80u);
            at += length;
        } else {
            out.append(text.substr(at, length));
            at += length;
        }
    }
    return out;
}

}  // namespace qpt
