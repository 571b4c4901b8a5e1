#include "response/EnvelopeText.h"

#include "core/Text.h"

namespace qpt::response {

std::string groupedNumber(std::size_t value) {
    std::string digits = std::to_string(value);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

std::string envelopePaneText(std::string_view envelope) {
    if (!envelopeShownInPart(envelope)) return withCrLfLineBreaks(envelope);
    std::size_t cut = EnvelopeShownWhole;
    // Back to the start of a UTF-8 character, so that the part ends with a whole one.
    while (cut > 0 && (static_cast<unsigned char>(envelope[cut]) & 0xC0) == 0x80) --cut;
    std::string text = withCrLfLineBreaks(envelope.substr(0, cut));
    text += "\r\n\xE2\x80\xA6 " + groupedNumber(envelope.size()) +
            " bytes; the first 1 MiB is shown. The whole envelope: right-click \xE2\x86\x92 Save "
            "as \xE2\x80\xA6";
    return text;
}

}  // namespace qpt::response
