#include "response/ErrorDocument.h"

#include "xml/XmlChars.h"

namespace qpt::response {

std::string errorDocument(const std::string& message) {
    std::string doc =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>"
        "<Response><ResponseError><ErrorCode>2000</ErrorCode><ErrorMessage>";
    // The message can carry a server's bytes (a line of its answer, a reason phrase, a content
    // type): whatever XML cannot carry is replaced, so that the document always parses.
    const std::string text = xml::withXmlCharsOnly(message);
    doc.reserve(doc.size() + text.size() + 64);
    for (char c : text) {
        switch (c) {
            case '&':
                doc += "&amp;";
                break;
            case '<':
                doc += "&lt;";
                break;
            case '>':
                doc += "&gt;";
                break;
            default:
                doc += c;
        }
    }
    doc += "</ErrorMessage></ResponseError></Response>";
    return doc;
}

}  // namespace qpt::response
