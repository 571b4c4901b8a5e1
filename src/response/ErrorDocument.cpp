#include "response/ErrorDocument.h"

namespace qpt::response {

std::string errorDocument(const std::string& message) {
    std::string doc =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>"
        "<Response><ResponseError><ErrorCode>2000</ErrorCode><ErrorMessage>";
    doc.reserve(doc.size() + message.size() + 64);
    for (char c : message) {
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
