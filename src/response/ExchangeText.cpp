/*
 * Builds the readable text of one direction of a call from captioned sections: the head, the
 * envelope, then the document inside it. The envelope is parsed once to be indented and again to
 * find that document, which is then indented in its turn. Text that does not parse is shown as it
 * came, or yields no document, instead of raising.
 */
#include "response/ExchangeText.h"

#include <exception>

#include "core/Text.h"
#include "response/EnvelopeText.h"
#include "xml/Xml.h"

namespace qpt::response {

namespace {

// Line ends as the text panes use them.
std::string section(std::string_view caption, std::string_view body) {
    std::string text = "\xE2\x94\x80\xE2\x94\x80 ";
    text += caption;
    text += " \xE2\x94\x80\xE2\x94\x80\r\n";
    text += withCrLfLineBreaks(body);
    // A body that already ends in a line break gets no second one, so the next section always
    // starts on a fresh line.
    if (!text.ends_with("\n")) text += "\r\n";
    return text;
}

}  // namespace

std::string indentedXml(std::string_view xml) {
    try {
        xml::DocPtr doc = xml::parseTextForDisplay(xml);
        if (!xml::rootElement(doc.get())) return std::string(xml);
        xml::DocPtr indented = xml::newDocument();
        xml::copyIndented(doc.get(), indented.get(), "  ");
        // The declaration of the original, when it had one, stays as it was written.
        std::string out;
        const std::size_t first = xml.find_first_not_of(" \t\r\n");
        if (first != std::string_view::npos && xml.substr(first).starts_with("<?xml")) {
            const std::size_t end = xml.find("?>", first);
            if (end != std::string_view::npos) {
                // The length counts from first and takes in the two characters of "?>": with first
                // 2 and end 21 it is 21 characters, and blanks before the declaration are dropped.
                out = std::string(xml.substr(first, end + 2 - first));
                out += '\n';
            }
        }
        for (xmlNode* node : xml::childNodes(xml::documentNode(indented.get()))) {
            out += xml::nodeXmlUtf8(node);
            out += '\n';
        }
        return out;
    } catch (const std::exception&) {
        return std::string(xml);
    }
}

std::string carriedDocument(std::string_view envelope) {
    try {
        xml::DocPtr doc = xml::parseTextForDisplay(envelope);
        xmlNode* root = xml::rootElement(doc.get());
        if (!root) return {};
        for (xmlNode* body : xml::childElements(root)) {
            // Matched by local name, so the envelope's prefix does not matter.
            if (xml::localName(body) != "Body") continue;
            for (xmlNode* operation : xml::childElements(body)) {
                if (xml::localName(operation) == "Fault") return {};
                const auto parts = xml::childElements(operation);
                // Parsing has already undone the escapes, so content sent as &lt;a/&gt; comes back
                // as <a/>, ready to be parsed itself. Only the first element inside the Body is
                // looked at, and only its first child.
                if (!parts.empty()) return xml::textContent(parts.front());
                return {};
            }
        }
    } catch (const std::exception&) {
    }
    return {};
}

std::string exchangeText(std::string_view head, std::string_view envelope,
                         std::string_view documentCaption) {
    std::string text;
    if (!head.empty()) {
        text += section("HTTP", head);
        while (text.ends_with("\r\n\r\n")) text.resize(text.size() - 2);
        // The loop above cut trailing breaks down to one, so this one leaves exactly one blank
        // line before the envelope, even when the head came with its own.
        text += "\r\n";
    }
    if (envelope.empty()) return text;
    // Past this size nothing is parsed, so the carried document gets no section either.
    if (envelope.size() > ExchangeIndentedUpTo) {
        text += section("Envelope", envelopePaneText(envelope));
        return text;
    }
    text += section("Envelope", indentedXml(envelope));
    const std::string document = carriedDocument(envelope);
    if (!trimmed(document, isWhiteSpace).empty()) {
        text += "\r\n";
        text += section(documentCaption, indentedXml(document));
    }
    return text;
}

}  // namespace qpt::response
