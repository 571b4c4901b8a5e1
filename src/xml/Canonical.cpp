#include "xml/Canonical.h"

#include <libxml/c14n.h>

#include <memory>

#include "core/Error.h"
#include "xml/Xml.h"

namespace qpt::xml {

namespace {
struct FreeXmlChar {
    void operator()(xmlChar* p) const noexcept { xmlFree(p); }
};
}  // namespace

std::string canonicalForm(std::string_view text) {
    ParseOptions options;
    options.dropBlankText = true;
    const DocPtr document = parseText(text, options);
    if (!rootElement(document.get())) return {};
    xmlChar* out = nullptr;
    const int size = xmlC14NDocDumpMemory(document.get(), nullptr, XML_C14N_1_0, nullptr, 0, &out);
    std::unique_ptr<xmlChar, FreeXmlChar> owner(out);
    if (size < 0 || !out) throw Error("The document cannot be written in canonical form");
    return std::string(reinterpret_cast<const char*>(out), static_cast<std::size_t>(size));
}

}  // namespace qpt::xml
