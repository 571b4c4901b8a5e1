/*
 * Binds each deleter to the libxml2 or libxslt function that releases its kind of handle, which
 * keeps the engines' full headers out of the declarations. A unique_ptr does not call its deleter
 * on null.
 */
#include "xml/Deleters.h"

#include <libxml/parser.h>
#include <libxml/xmlsave.h>
#include <libxml/xpath.h>
#include <libxslt/security.h>
#include <libxslt/transform.h>
#include <libxslt/xsltInternals.h>

namespace qpt::xml {

void FreeDoc::operator()(xmlDoc* doc) const noexcept {
    xmlFreeDoc(doc);
}
void FreeXmlChar::operator()(xmlChar* text) const noexcept {
    xmlFree(text);
}
// A tree left in the context's myDoc is not freed with it and needs a DocPtr of its own.
void FreeParserCtxt::operator()(xmlParserCtxt* ctxt) const noexcept {
    xmlFreeParserCtxt(ctxt);
}
void FreeBuffer::operator()(xmlBuffer* buffer) const noexcept {
    xmlBufferFree(buffer);
}
void CloseSaveCtxt::operator()(xmlSaveCtxt* ctxt) const noexcept {
    xmlSaveClose(ctxt);
}
// Also frees the document the stylesheet was compiled from, so that document must not stay in a
// DocPtr.
void FreeStylesheet::operator()(xsltStylesheet* stylesheet) const noexcept {
    xsltFreeStylesheet(stylesheet);
}
void FreeTransformCtxt::operator()(xsltTransformContext* ctxt) const noexcept {
    xsltFreeTransformContext(ctxt);
}
void FreeSecurityPrefs::operator()(xsltSecurityPrefs* prefs) const noexcept {
    xsltFreeSecurityPrefs(prefs);
}

void FreeXPathCompExpr::operator()(xmlXPathCompExpr* expr) const noexcept {
    xmlXPathFreeCompExpr(expr);
}
void FreeXPathContext::operator()(xmlXPathContext* ctxt) const noexcept {
    xmlXPathFreeContext(ctxt);
}
void FreeXPathObject::operator()(xmlXPathObject* object) const noexcept {
    xmlXPathFreeObject(object);
}

}  // namespace qpt::xml
