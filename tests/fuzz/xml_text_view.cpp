// The light page of the XML pane from any answer document: the answer is read as the send cycle
// reads it, saved as "tmp.xml" and laid out. The page stays within its bound, is UTF-8 without
// a NUL, never indents deeper than its cap, and ends as a whole page or as the short note.

#include <string>

#include "core/Error.h"
#include "fuzz/FuzzSupport.h"
#include "response/XmlTextView.h"
#include "core/TextFile.h"
#include "xml/Xml.h"

using qpt::fuzz::finding;

namespace {

bool isUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        const std::size_t length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3
                                                : (c >> 3) == 30 ? 4 : 0;
        if (length == 0 || i + length > text.size()) return false;
        for (std::size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        i += length;
    }
    return true;
}

std::size_t longestBlankRun(std::string_view text) {
    std::size_t longest = 0;
    std::size_t run = 0;
    for (const char c : text) {
        run = c == ' ' ? run + 1 : 0;
        if (run > longest) longest = run;
    }
    return longest;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view answer = qpt::fuzz::bytesOf(data, size);
    qpt::xml::DocPtr doc;
    try {
        doc = qpt::xml::parseTextForDisplay(answer);
    } catch (const qpt::Error&) {
        return 0;
    }
    const std::string xmlPath = qpt::fuzz::scratchDirectory() + "tmp.xml";
    const std::string viewPath = qpt::fuzz::scratchDirectory() + qpt::response::XmlTextViewName;
    try {
        qpt::xml::saveToFile(doc.get(), xmlPath);
    } catch (const qpt::Error&) {
        return 0;  // an encoding the declaration names that cannot hold the text
    }
    qpt::response::writeXmlTextView(doc.get(), xmlPath, viewPath);
    const std::string xml = qpt::readFileBytes(xmlPath);
    const std::string page = qpt::readFileBytes(viewPath);
    if (page.size() > qpt::response::textViewBound(xml.size()))
        finding("the page is larger than its bound");
    if (page.find('\0') != std::string::npos || !isUtf8(page))
        finding("the page is not UTF-8 text");
    // The page's own indentation is capped; blanks the document itself holds come on top.
    std::string text;
    qpt::xml::writeText(doc.get(),
                        [&](const char* piece, std::size_t length) { text.append(piece, length); });
    if (longestBlankRun(page) > 2 * qpt::response::MaxIndentDepth + longestBlankRun(text))
        finding("the page indents deeper than its cap");
    if (!page.ends_with("</body></html>\n")) finding("the page is not whole");
    return 0;
}
