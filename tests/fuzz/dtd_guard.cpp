// Differential oracle for the DOCTYPE guard of the answer reader. The guard may say "no document
// type declaration" only when a parse with every limit lifted, the one the reader then runs,
// meets none before the document element. Saying "declaration" too often is safe; too seldom
// lets entities expand without bound.

#include <libxml/parser.h>

#include <algorithm>
#include <memory>

#include "fuzz/FuzzSupport.h"
#include "xml/Xml.h"

namespace {

struct Scan {
    xmlParserCtxt* ctxt = nullptr;
    bool doctype = false;
};

void onInternalSubset(void* user, const xmlChar*, const xmlChar*, const xmlChar*) {
    auto* scan = static_cast<Scan*>(user);
    scan->doctype = true;
    xmlStopParser(scan->ctxt);
}

// Past the start of the document element no declaration can come.
void onStartElement(void* user, const xmlChar*, const xmlChar*, const xmlChar*, int,
                    const xmlChar**, int, int, const xmlChar**) {
    xmlStopParser(static_cast<Scan*>(user)->ctxt);
}

void ignoreError(void*, xmlErrorPtr) {}

struct FreeParserCtxt {
    void operator()(xmlParserCtxt* c) const noexcept { xmlFreeParserCtxt(c); }
};

// The whole input in one chunk, limits lifted, stopping at the declaration: nothing inside it
// is ever read, so this costs no more than the prolog.
bool unlimitedParseMeetsDoctype(std::string_view bytes) {
    xmlSAXHandler sax{};
    sax.initialized = XML_SAX2_MAGIC;
    sax.internalSubset = &onInternalSubset;
    sax.startElementNs = &onStartElement;
    sax.serror = &ignoreError;
    Scan scan;
    const std::size_t first = std::min<std::size_t>(bytes.size(), 4);
    std::unique_ptr<xmlParserCtxt, FreeParserCtxt> ctxt(xmlCreatePushParserCtxt(
        &sax, &scan, bytes.data(), static_cast<int>(first), nullptr));
    if (!ctxt) std::abort();
    scan.ctxt = ctxt.get();
    xmlCtxtUseOptions(ctxt.get(),
                      XML_PARSE_HUGE | XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    xmlParseChunk(ctxt.get(), bytes.data() + first, static_cast<int>(bytes.size() - first), 1);
    return scan.doctype;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes = qpt::fuzz::bytesOf(data, size);
    if (!qpt::xml::hasDocumentTypeDeclaration(bytes) && unlimitedParseMeetsDoctype(bytes))
        qpt::fuzz::finding("the guard says no DTD, the unlimited parse meets one");
    return 0;
}
