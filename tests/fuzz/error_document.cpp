// The error document must be well-formed whatever the message holds (server bytes reach it),
// and a message of plain text must come back from it unchanged.

#include "core/Error.h"
#include "fuzz/FuzzSupport.h"
#include "response/ErrorDocument.h"
#include "xml/Xml.h"

namespace {

// Valid UTF-8 holding only characters XML can carry.
bool isXmlText(std::string_view s) {
    // Each round decodes one sequence: the lead byte gives the length and the top bits, the
    // following bytes add six bits each. Empty text passes.
    std::size_t i = 0;
    while (i < s.size()) {
        const auto lead = static_cast<unsigned char>(s[i]);
        std::uint32_t cp = 0;
        std::size_t len = 0;
        if (lead < 0x80) {
            cp = lead;
            len = 1;
        } else if ((lead & 0xE0) == 0xC0) {
            cp = lead & 0x1Fu;
            len = 2;
        } else if ((lead & 0xF0) == 0xE0) {
            cp = lead & 0x0Fu;
            len = 3;
        } else if ((lead & 0xF8) == 0xF0) {
            cp = lead & 0x07u;
            len = 4;
        } else {
            // A continuation byte, or 0xF8 and above, cannot start a sequence.
            return false;
        }
        // Must come before the loop below, which reads up to len - 1 bytes ahead.
        if (i + len > s.size()) return false;
        for (std::size_t k = 1; k < len; ++k) {
            const auto c = static_cast<unsigned char>(s[i + k]);
            if ((c & 0xC0) != 0x80) return false;
            // E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
            cp = (cp << 6) | (c & 0x3Fu);
        }
        // A value that a shorter form could hold is refused: C0 AF decodes to 0x2F, below 0x80.
        const bool overlong =
            (len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000);
        const bool xmlChar = cp == 0x9 || cp == 0xA || cp == 0xD ||
                             (cp >= 0x20 && cp <= 0xD7FF) || (cp >= 0xE000 && cp <= 0xFFFD) ||
                             (cp >= 0x10000 && cp <= 0x10FFFF);
        if (overlong || !xmlChar) return false;
        i += len;
    }
    return true;
}

// A parser turns every CR LF and lone CR into LF.
std::string withLfLines(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\r') {
            // Skips to the LF so that the pair gives one break: "a\r\nb\rc" becomes "a\nb\nc".
            if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
            out += '\n';
        } else {
            out += s[i];
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string message(qpt::fuzz::bytesOf(data, size));
    const std::string document = qpt::response::errorDocument(message);
    qpt::xml::DocPtr parsed;
    try {
        // Holds for any input, even bytes that are not text. A finding aborts, so past this block
        // the document is parsed.
        parsed = qpt::xml::parseBytes(document);
    } catch (const qpt::Error& e) {
        qpt::fuzz::finding("the error document is not well-formed: " + e.message());
    }
    // Other messages cannot come back unchanged from well-formed XML, so only their parse is
    // checked.
    if (!isXmlText(message)) return 0;
    const xmlNode* root = qpt::xml::rootElement(parsed.get());
    const auto errors = qpt::xml::childElements(root);
    // With no element under the root the list stays empty, and the size check reports it instead
    // of errors[0] being read.
    const auto fields = errors.empty() ? decltype(errors)() : qpt::xml::childElements(errors[0]);
    // The size is tested first, so the second field, which carries the message, exists when it is
    // read.
    if (fields.size() != 2 || qpt::xml::textContent(fields[1]) != withLfLines(message))
        qpt::fuzz::finding("the error document does not carry the message as it was");
    return 0;
}
