/*
 * Normalises and checks XML text through libxml2. One function parses the text into a tree and
 * serialises that canonically for comparison; the other runs the parser with an empty handler set
 * and reads only its verdict. Engine failures surface as Error, while malformed text is a plain
 * false in the second.
 */
#include "xml/Canonical.h"

#include <libxml/c14n.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>

#include <climits>
#include <cstring>
#include <memory>

#include "core/Error.h"
#include "xml/Deleters.h"
#include "xml/Xml.h"

namespace qpt::xml {

std::string canonicalForm(std::string_view text) {
    ParseOptions options;
    options.dropBlankText = true;
    const DocPtr document = parseText(text, options);
    if (!rootElement(document.get())) return {};
    xmlChar* out = nullptr;
    const int size = xmlC14NDocDumpMemory(document.get(), nullptr, XML_C14N_1_0, nullptr, 0, &out);
    // The buffer gets its owner before the size is checked, so the throw below still frees it.
    const XmlCharPtr owner(out);
    if (size < 0 || !out) throw Error("The document cannot be written in canonical form");
    return std::string(reinterpret_cast<const char*>(out), static_cast<std::size_t>(size));
}

bool isWellFormedText(std::string_view text) {
    if (text.empty()) return true;
    // libxml2 takes the length as an int.
    if (text.size() > static_cast<std::size_t>(INT_MAX)) return false;
    std::unique_ptr<xmlParserCtxt, void (*)(xmlParserCtxt*)> ctxt(
        xmlCreateMemoryParserCtxt(text.data(), static_cast<int>(text.size())), &xmlFreeParserCtxt);
    if (!ctxt) throw Error("Out of memory");
    // No handler at all: the parser checks the text and builds nothing.
    auto* silent = static_cast<xmlSAXHandler*>(xmlMalloc(sizeof(xmlSAXHandler)));
    if (!silent) throw Error("Out of memory");
    std::memset(silent, 0, sizeof(xmlSAXHandler));
    silent->initialized = XML_SAX2_MAGIC;
    // The context frees its handler block itself, so the replacement comes from xmlMalloc and the
    // default block is freed here first.
    xmlFree(ctxt->sax);
    ctxt->sax = silent;
    ctxt->userData = nullptr;
    xmlCtxtUseOptions(ctxt.get(), XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    // The text is UTF-8 whatever its declaration says, as parseText takes it.
    if (xmlCharEncodingHandler* utf8 = xmlFindCharEncodingHandler("UTF-8"))
        xmlSwitchToEncoding(ctxt.get(), utf8);
    xmlParseDocument(ctxt.get());
    return ctxt->wellFormed != 0;
}

}  // namespace qpt::xml
