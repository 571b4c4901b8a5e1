#pragma once

// Owners of the XML engine's handles, one deleter for each kind of handle, for std::unique_ptr.
// Only the adapter (src/xml) holds such handles; the deleters are defined there, so this header
// needs no more of the engines than the names of their types.

#include <memory>

#include "xml/Handles.h"

namespace qpt::xml {

struct FreeDoc {
    void operator()(xmlDoc* doc) const noexcept;
};
struct FreeXmlChar {
    void operator()(xmlChar* text) const noexcept;
};
struct FreeParserCtxt {
    void operator()(xmlParserCtxt* ctxt) const noexcept;
};
struct FreeBuffer {
    void operator()(xmlBuffer* buffer) const noexcept;
};
// Closing a save context flushes it into its buffer; the caller reads the buffer afterwards.
struct CloseSaveCtxt {
    void operator()(xmlSaveCtxt* ctxt) const noexcept;
};
struct FreeStylesheet {
    void operator()(xsltStylesheet* stylesheet) const noexcept;
};
struct FreeTransformCtxt {
    void operator()(xsltTransformContext* ctxt) const noexcept;
};
struct FreeSecurityPrefs {
    void operator()(xsltSecurityPrefs* prefs) const noexcept;
};

struct FreeXPathCompExpr {
    void operator()(xmlXPathCompExpr* expr) const noexcept;
};
struct FreeXPathContext {
    void operator()(xmlXPathContext* ctxt) const noexcept;
};
struct FreeXPathObject {
    void operator()(xmlXPathObject* object) const noexcept;
};

using DocPtr = std::unique_ptr<xmlDoc, FreeDoc>;
using XmlCharPtr = std::unique_ptr<xmlChar, FreeXmlChar>;
using ParserCtxtPtr = std::unique_ptr<xmlParserCtxt, FreeParserCtxt>;
using BufferPtr = std::unique_ptr<xmlBuffer, FreeBuffer>;
using SaveCtxtPtr = std::unique_ptr<xmlSaveCtxt, CloseSaveCtxt>;
using StylesheetPtr = std::unique_ptr<xsltStylesheet, FreeStylesheet>;
using TransformCtxtPtr = std::unique_ptr<xsltTransformContext, FreeTransformCtxt>;
using SecurityPrefsPtr = std::unique_ptr<xsltSecurityPrefs, FreeSecurityPrefs>;
using XPathCompExprPtr = std::unique_ptr<xmlXPathCompExpr, FreeXPathCompExpr>;
using XPathContextPtr = std::unique_ptr<xmlXPathContext, FreeXPathContext>;
using XPathObjectPtr = std::unique_ptr<xmlXPathObject, FreeXPathObject>;

}  // namespace qpt::xml
