// The indented copy of a request: whatever text it is given, it either refuses it with the
// parser's message or gives text that reads back as XML with the same elements in the same
// order.

#include <string>

#include "core/Error.h"
#include "fuzz/FuzzSupport.h"
#include "request/RequestDocument.h"
#include "xml/Xml.h"

namespace {

// The names of the elements in document order.
std::string outline(const xmlNode* node) {
    std::string names;
    for (const xmlNode* child : qpt::xml::childElements(node))
        names += "<" + qpt::xml::qualifiedName(child) + ">" + outline(child) + "</>";
    return names;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = qpt::fuzz::bytesOf(data, size);
    std::string copy;
    try {
        copy = qpt::request::indentedCopy(text);
    } catch (const qpt::Error&) {
        return 0;
    }
    qpt::xml::DocPtr indented;
    try {
        indented = qpt::xml::parseText(copy);
    } catch (const qpt::Error& e) {
        // An empty text reads as a document without content; its copy is the declaration alone.
        if (text.empty()) return 0;
        qpt::fuzz::finding("the indented copy does not read back: " + e.message());
    }
    // The copy drops the declared encoding before it parses; the text as it stands may not read
    // at all, and then there is nothing to compare with.
    qpt::xml::DocPtr original;
    try {
        original = qpt::xml::parseText(text);
    } catch (const qpt::Error&) {
        return 0;
    }
    if (outline(reinterpret_cast<const xmlNode*>(original.get())) !=
        outline(reinterpret_cast<const xmlNode*>(indented.get())))
        qpt::fuzz::finding("the indented copy holds other elements than the request");
    return 0;
}
