#include "xml/Xml.h"

#include <libexslt/exslt.h>
#include <libxml/SAX2.h>
#include <libxml/entities.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlIO.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlsave.h>
#include <libxslt/documents.h>
#include <libxslt/imports.h>
#include <libxslt/security.h>
#include <libxslt/transform.h>
#include <libxslt/xslt.h>
#include <libxslt/xsltInternals.h>
#include <libxslt/xsltutils.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <utility>
#include <vector>

#include "core/Cancel.h"
#include "core/Error.h"
#include "core/FileError.h"
#include "core/TextFile.h"

namespace qpt::xml {

namespace {

// The token that the parses and transformations of this thread answer to.
thread_local CancelToken* currentCancel = nullptr;

// The parser is stopped from inside its own callbacks, on its own thread: libxml2 frees its
// input when it stops, so stopping it from another thread would pull the text from under it.
void stopWhenCancelled(void* context) noexcept {
    if (currentCancel && currentCancel->cancelled())
        xmlStopParser(static_cast<xmlParserCtxt*>(context));
}

void cancellableStartElement(void* ctx, const xmlChar* localname, const xmlChar* prefix,
                             const xmlChar* uri, int nbNamespaces, const xmlChar** namespaces,
                             int nbAttributes, int nbDefaulted,
                             const xmlChar** attributes) noexcept {
    xmlSAX2StartElementNs(ctx, localname, prefix, uri, nbNamespaces, namespaces, nbAttributes,
                          nbDefaulted, attributes);
    stopWhenCancelled(ctx);
}

void cancellableCharacters(void* ctx, const xmlChar* text, int length) noexcept {
    xmlSAX2Characters(ctx, text, length);
    stopWhenCancelled(ctx);
}

void makeCancellable(xmlParserCtxt* ctxt) {
    // Only the tree builder's own handlers are wrapped; a parser set up otherwise runs as is.
    if (!currentCancel || !ctxt->sax || ctxt->sax->startElementNs != &xmlSAX2StartElementNs ||
        ctxt->sax->characters != &xmlSAX2Characters)
        return;
    ctxt->sax->startElementNs = &cancellableStartElement;
    ctxt->sax->characters = &cancellableCharacters;
}

const xmlChar* X(const char* s) {
    return reinterpret_cast<const xmlChar*>(s);
}
std::string S(const xmlChar* s) {
    return s ? std::string(reinterpret_cast<const char*>(s)) : std::string();
}

// Parser options shared by every parse: never validate, never load a DTD, never substitute
// entities, never reach the network.
int baseOptions(const ParseOptions& o) {
    int opts = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
    if (o.dropBlankText) opts |= XML_PARSE_NOBLANKS;
    if (o.readOnlyTree) opts |= XML_PARSE_COMPACT;
    return opts;
}

class ErrorCollector;

// libxml2 keeps its error handlers per thread, but libxslt's generic handler (where it reports
// the errors of compiling a stylesheet) is one for the whole process. It is set once, to a
// function that hands each message to the collector of the thread it comes from, so that
// transformations on several threads never see each other's messages. A message from a thread
// that collects nothing is dropped rather than printed.
thread_local ErrorCollector* threadCollector = nullptr;
void routeXsltMessage(void* context, const char* format, ...) noexcept;

void installXsltErrorRoute() {
    static std::once_flag once;
    std::call_once(once, [] { xsltSetGenericErrorFunc(nullptr, &routeXsltMessage); });
}

// Collects the engine's first error while in scope, and keeps libxml2 from printing it; the
// previous handlers come back when the scope ends.
class ErrorCollector {
public:
    ErrorCollector()
        : prevStructured_(xmlStructuredError),
          prevStructuredCtx_(xmlStructuredErrorContext),
          prevGeneric_(xmlGenericError),
          prevGenericCtx_(xmlGenericErrorContext),
          prevThreadCollector_(threadCollector) {
        installXsltErrorRoute();
        xmlSetStructuredErrorFunc(this, &ErrorCollector::onStructured);
        xmlSetGenericErrorFunc(this, &ErrorCollector::onGeneric);
        threadCollector = this;
    }
    ~ErrorCollector() {
        xmlSetStructuredErrorFunc(prevStructuredCtx_, prevStructured_);
        xmlSetGenericErrorFunc(prevGenericCtx_, prevGeneric_);
        threadCollector = prevThreadCollector_;
    }
    ErrorCollector(const ErrorCollector&) = delete;
    ErrorCollector& operator=(const ErrorCollector&) = delete;

    // An exception raised while collecting (running out of memory) may not unwind through the
    // engine's C frames: it is kept, collecting stops, and the caller raises it again once the
    // engine has returned.
    void rethrowCaught() const {
        if (caught_) std::rethrow_exception(caught_);
    }

    bool hasError() const { return has_; }
    const std::string& reason() const { return reason_; }
    int line() const { return line_; }
    // Everything the XSLT engine said, in order.
    const std::string& allText() const { return all_; }

private:
    static void onStructured(void* self, xmlErrorPtr err) noexcept {
        auto* c = static_cast<ErrorCollector*>(self);
        if (!err || err->level < XML_ERR_ERROR || c->caught_) return;
        try {
            std::string msg = err->message ? err->message : "";
            while (!msg.empty() && (msg.back() == '\n' || msg.back() == '\r')) msg.pop_back();
            if (!c->has_) {
                c->has_ = true;
                c->reason_ = msg;
                c->line_ = err->line;
            }
            c->append(msg);
        } catch (...) {
            c->caught_ = std::current_exception();
        }
    }
    static void onGeneric(void* self, const char* format, ...) noexcept {
        va_list args;
        va_start(args, format);
        static_cast<ErrorCollector*>(self)->addGeneric(format, args);
        va_end(args);
    }

public:
    void addGeneric(const char* format, va_list args) noexcept {
        ErrorCollector* c = this;
        if (c->caught_) return;
        char buf[2048];
        const int length = vsnprintf(buf, sizeof buf, format, args);
        // A message the C library cannot format is left out; the engine's own error that
        // follows still tells what failed. A longer one is kept as far as the buffer goes.
        if (length < 0) return;
        try {
            c->partial_ += buf;
            auto nl = c->partial_.find('\n');
            while (nl != std::string::npos) {
                c->append(c->partial_.substr(0, nl));
                c->partial_.erase(0, nl + 1);
                nl = c->partial_.find('\n');
            }
        } catch (...) {
            c->caught_ = std::current_exception();
        }
    }

private:
    void append(const std::string& line) {
        if (line.empty()) return;
        if (!all_.empty()) all_ += "\r\n";
        all_ += line;
    }

    xmlStructuredErrorFunc prevStructured_;
    void* prevStructuredCtx_;
    xmlGenericErrorFunc prevGeneric_;
    void* prevGenericCtx_;
    ErrorCollector* prevThreadCollector_;
    bool has_ = false;
    std::string reason_;
    int line_ = 0;
    std::string partial_;
    std::string all_;
    std::exception_ptr caught_;
};

void routeXsltMessage(void*, const char* format, ...) noexcept {
    ErrorCollector* collector = threadCollector;
    if (!collector) return;
    va_list args;
    va_start(args, format);
    collector->addGeneric(format, args);
    va_end(args);
}

// The first 40 characters (not bytes) of line `line` (1-based) of the source.
std::string sourceLine(std::string_view src, int line) {
    if (line < 1) return {};
    std::size_t pos = 0;
    for (int i = 1; i < line; ++i) {
        auto nl = src.find('\n', pos);
        if (nl == std::string_view::npos) return {};
        pos = nl + 1;
    }
    auto end = src.find('\n', pos);
    std::string_view text = src.substr(pos, end == std::string_view::npos ? src.npos : end - pos);
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    std::size_t bytes = 0;
    int chars = 0;
    while (bytes < text.size() && chars < 40) {
        unsigned char c = static_cast<unsigned char>(text[bytes]);
        std::size_t len = c < 0x80           ? 1
                          : (c >> 5) == 0x6  ? 2
                          : (c >> 4) == 0xE  ? 3
                          : (c >> 3) == 0x1E ? 4
                                             : 1;
        bytes += len;
        ++chars;
    }
    return std::string(text.substr(0, std::min(bytes, text.size())));
}

// A parse without the engine's limits watches for a document type declaration and stops where
// one begins: the SAX event for it comes after the DOCTYPE's name and external identifiers and
// before its internal subset, so no entity has been declared, let alone expanded. The guard may
// also stop at the document element, when that is all it wants to know.
struct DoctypeWatch {
    bool stopAtElement = false;
    bool doctype = false;
    bool element = false;
};

void stopAtDoctype(void* context, const xmlChar*, const xmlChar*, const xmlChar*) {
    auto* ctxt = static_cast<xmlParserCtxt*>(context);
    static_cast<DoctypeWatch*>(ctxt->_private)->doctype = true;
    xmlStopParser(ctxt);
}

void stopAtElement(void* context, const xmlChar*, const xmlChar*, const xmlChar*, int,
                   const xmlChar**, int, int, const xmlChar**) {
    auto* ctxt = static_cast<xmlParserCtxt*>(context);
    static_cast<DoctypeWatch*>(ctxt->_private)->element = true;
    xmlStopParser(ctxt);
}

// Without a watch the engine's limits stay in force; with one they are lifted, and the parse
// returns null when the watch stopped it (the engine then counts the partial document as well
// formed, so the watch must be asked first).
DocPtr parseMemory(std::string_view bytes, const char* url, const char* forcedEncoding,
                   const ParseOptions& options, DoctypeWatch* watch = nullptr) {
    ErrorCollector errors;
    ParserCtxtPtr ctxt(xmlNewParserCtxt());
    if (!ctxt || !ctxt->sax) throw Error("Out of memory");
    if (bytes.size() > static_cast<std::size_t>(INT32_MAX))
        throw Error(parseErrorMessage("Document too large", 0, {}));
    makeCancellable(ctxt.get());
    int opts = baseOptions(options);
    if (watch) {
        // The context's handler is its own copy, and SAX callbacks get the context as user data.
        ctxt->_private = watch;
        ctxt->sax->internalSubset = &stopAtDoctype;
        if (watch->stopAtElement) ctxt->sax->startElementNs = &stopAtElement;
        opts |= XML_PARSE_HUGE;
    }
    DocPtr doc(xmlCtxtReadMemory(ctxt.get(), bytes.data(), static_cast<int>(bytes.size()), url,
                                 forcedEncoding, opts));
    errors.rethrowCaught();
    // A cancel stops the parser like a watch does, leaving a partial document that counts as
    // well formed: it is asked first.
    if (currentCancel) currentCancel->check();
    if (watch && (watch->doctype || watch->element)) return nullptr;
    if (!doc || !ctxt->wellFormed) {
        std::string reason =
            errors.hasError() ? errors.reason() : std::string("Invalid XML document");
        int line = errors.hasError() ? errors.line() : 0;
        throw Error(parseErrorMessage(reason, line, sourceLine(bytes, line)));
    }
    return doc;
}

[[noreturn]] void raiseFileError(const std::string& path, const std::string& reason) {
    throw Error(parseErrorMessage(cannotOpenMessage(path, reason), 0, {}));
}

std::string readWholeFile(const std::string& path, std::size_t maxBytes) {
    if (maxBytes != 0) {
        // Judged on the file actually opened, and opened without waiting: a path looked at first
        // may name a pipe by the time it is opened, and opening a pipe waits for a writer.
        try {
            return readRegularFile(path, maxBytes);
        } catch (const Error& e) {
            throw Error(parseErrorMessage(e.message(), 0, {}));
        }
    }
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        raiseFileError(path, systemReason(errno ? errno : ENOENT));
    }
    // One buffer of the file's size, filled in large blocks: growing the text a character at a
    // time made reading a large schema cost more than parsing it.
    std::string data;
    if (in.seekg(0, std::ios::end)) {
        const std::streamoff size = in.tellg();
        if (size > 0) data.reserve(static_cast<std::size_t>(size));
    }
    in.clear();
    in.seekg(0, std::ios::beg);
    in.clear();
    std::array<char, 65536> block;
    while (in.read(block.data(), static_cast<std::streamsize>(block.size())) || in.gcount() > 0) {
        data.append(block.data(), static_cast<std::size_t>(in.gcount()));
    }
    if (in.bad()) {
        throw Error(
            parseErrorMessage(fmt("Cannot read file \"%s\". %s", path, systemReason(EIO)), 0, {}));
    }
    return data;
}

// The engine's global state is set up before main, while the program has one thread: the send
// cycle, the history and the checks of a request parse on threads of their own, and the engine
// sets its globals up unguarded when a first parse finds them missing.
const struct EngineSetUp {
    EngineSetUp() noexcept { xmlInitParser(); }
} engineSetUp;

void xsltInitOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        xmlInitParser();
        exsltRegisterAll();
    });
}

// Loads documents for the XSLT engine (the stylesheet's imports and document()) with the same
// safe options as every other parse, so no DTD, entity or network resource is fetched.
xmlDocPtr safeDocLoader(const xmlChar* uri, xmlDictPtr dict, int options, void* ctxt,
                        xsltLoadType type) {
    (void)dict;
    (void)ctxt;
    (void)type;
    int opts = (options | XML_PARSE_NONET) &
               ~(XML_PARSE_NOENT | XML_PARSE_DTDLOAD | XML_PARSE_DTDVALID | XML_PARSE_XINCLUDE);
    return xmlReadFile(reinterpret_cast<const char*>(uri), nullptr, opts);
}

// The sink of a transformation's output, called from inside the engine. What the sink raises
// (a full disk, running out of memory) is kept and stops the output; it is raised again once the
// engine has returned, so the caller learns the real reason.
struct SinkCall {
    const ByteSink* sink = nullptr;
    std::exception_ptr failure;
};

int writeToSink(void* context, const char* buffer, int len) noexcept {
    auto* call = static_cast<SinkCall*>(context);
    if (call->failure) return -1;
    try {
        // Output is written in pieces of a few kilobytes, so a cancel stops it soon.
        if (currentCancel) currentCancel->check();
        (*call->sink)(buffer, static_cast<std::size_t>(len));
    } catch (...) {
        call->failure = std::current_exception();
        return -1;
    }
    return len;
}

}  // namespace

CancelScope::CancelScope(CancelToken* token) : previous_(currentCancel) {
    currentCancel = token;
}

CancelScope::~CancelScope() {
    currentCancel = previous_;
}

std::string parseErrorMessage(const std::string& reason, int line, std::string_view lineText) {
    return fmt("%s%s%s: %d%s%s", reason, "\r\n", "Line", line, "\r\n", std::string(lineText));
}

DocPtr parseFile(const std::string& path, const ParseOptions& options) {
    std::string data = readWholeFile(path, options.maxFileBytes);
    return parseMemory(data, path.c_str(), nullptr, options);
}

DocPtr parseStylesheetFile(const std::string& path) {
    return parseFile(path, {.maxFileBytes = MaxStylesheetFileBytes});
}

DocPtr parseBytes(std::string_view bytes, const ParseOptions& options) {
    return parseMemory(bytes, nullptr, nullptr, options);
}

DocPtr parseText(std::string_view utf8, const ParseOptions& options) {
    if (utf8.empty()) {
        // An empty text makes an empty document, not an error.
        DocPtr doc(xmlNewDoc(X("1.0")));
        return doc;
    }
    DocPtr doc = parseMemory(utf8, nullptr, "UTF-8", options);
    return doc;
}

UnlimitedParse parseBytesWithoutLimits(std::string_view bytes) {
    DoctypeWatch watch;
    UnlimitedParse parsed;
    parsed.doc = parseMemory(bytes, nullptr, nullptr, {}, &watch);
    parsed.doctype = watch.doctype;
    return parsed;
}

UnlimitedParse parseTextWithoutLimits(std::string_view utf8, const ParseOptions& options) {
    if (utf8.empty()) return {newDocument(), false};
    DoctypeWatch watch;
    UnlimitedParse parsed;
    parsed.doc = parseMemory(utf8, nullptr, "UTF-8", options, &watch);
    parsed.doctype = watch.doctype;
    return parsed;
}

DocPtr parseTextForDisplay(std::string_view utf8) {
    ParseOptions shown;
    shown.readOnlyTree = true;
    UnlimitedParse parsed = parseTextWithoutLimits(utf8, shown);
    if (!parsed.doctype) return std::move(parsed.doc);
    return parseText(utf8, shown);
}

bool hasDocumentTypeDeclaration(std::string_view bytes) {
    DoctypeWatch watch;
    watch.stopAtElement = true;
    try {
        parseMemory(bytes, nullptr, nullptr, {}, &watch);
    } catch (const Error&) {
        return true;  // the parse failed before it reached the document element
    }
    return watch.doctype || !watch.element;
}

DocPtr newDocument() {
    return DocPtr(xmlNewDoc(X("1.0")));
}

void setEncoding(xmlDoc* doc, std::string_view enc) {
    if (doc->encoding) xmlFree(const_cast<xmlChar*>(doc->encoding));
    doc->encoding = enc.empty() ? nullptr : xmlStrndup(X(enc.data()), static_cast<int>(enc.size()));
}

void setStandalone(xmlDoc* doc, std::string_view value) {
    if (value == "yes")
        doc->standalone = 1;
    else if (value == "no")
        doc->standalone = 0;
    else
        doc->standalone = -1;
}

void setVersion(xmlDoc* doc, std::string_view value) {
    if (value.empty()) return;
    xmlChar* copy = xmlStrndup(X(std::string(value).c_str()), static_cast<int>(value.size()));
    if (!copy) throw Error("Out of memory");
    xmlFree(const_cast<xmlChar*>(doc->version));
    doc->version = copy;
}

std::string encoding(const xmlDoc* doc) {
    return S(doc->encoding);
}
std::string version(const xmlDoc* doc) {
    return S(doc->version);
}
std::string standalone(const xmlDoc* doc) {
    return doc->standalone == 1 ? "yes" : doc->standalone == 0 ? "no" : "";
}

xmlNode* rootElement(const xmlDoc* doc) {
    return xmlDocGetRootElement(doc);
}

xmlNode* setRootElement(xmlDoc* doc, std::string_view localName) {
    xmlNode* node = xmlNewDocNode(doc, nullptr, X(std::string(localName).c_str()), nullptr);
    xmlNode* old = xmlDocSetRootElement(doc, node);
    if (old) xmlFreeNode(old);
    return node;
}

xmlNode* appendElement(xmlNode* parent, std::string_view localName) {
    xmlNode* node = xmlNewDocNode(parent->doc, nullptr, X(std::string(localName).c_str()), nullptr);
    return xmlAddChild(parent, node);
}

xmlNode* appendElement(xmlNode* parent, std::string_view localName, std::string_view text) {
    xmlNode* node = appendElement(parent, localName);
    if (!text.empty()) appendText(node, text);
    return node;
}

xmlNode* appendElementNS(xmlNode* parent, std::string_view prefixText, std::string_view nsUri,
                         std::string_view localName) {
    std::string pfx(prefixText), uri(nsUri);
    xmlDoc* doc =
        parent->type == XML_DOCUMENT_NODE ? reinterpret_cast<xmlDoc*>(parent) : parent->doc;
    xmlNode* node = xmlNewDocNode(doc, nullptr, X(std::string(localName).c_str()), nullptr);
    if (parent->type == XML_DOCUMENT_NODE) {
        xmlNode* old = xmlDocSetRootElement(doc, node);
        if (old) xmlFreeNode(old);
    } else {
        xmlAddChild(parent, node);
    }
    xmlNs* ns = xmlSearchNs(doc, node, pfx.empty() ? nullptr : X(pfx.c_str()));
    if (!ns || S(ns->href) != uri) ns = declareNamespace(node, pfx, uri);
    xmlSetNs(node, ns);
    return node;
}

xmlNs* declareNamespace(xmlNode* element, std::string_view prefixText, std::string_view uri) {
    std::string pfx(prefixText), u(uri);
    return xmlNewNs(element, X(u.c_str()), pfx.empty() ? nullptr : X(pfx.c_str()));
}

void appendText(xmlNode* parent, std::string_view text) {
    xmlNode* t = xmlNewDocTextLen(parent->doc, X(text.data()), static_cast<int>(text.size()));
    xmlAddChild(parent, t);
}

namespace {
xmlAttr* findAttribute(const xmlNode* element, std::string_view name) {
    if (!element || element->type != XML_ELEMENT_NODE) return nullptr;
    for (xmlAttr* a = element->properties; a; a = a->next) {
        std::string_view local(reinterpret_cast<const char*>(a->name));
        if (a->ns && a->ns->prefix) {
            std::string_view p(reinterpret_cast<const char*>(a->ns->prefix));
            if (name.size() == p.size() + 1 + local.size() && name.substr(0, p.size()) == p &&
                name[p.size()] == ':' && name.substr(p.size() + 1) == local)
                return a;
        } else if (name == local) {
            return a;
        }
    }
    return nullptr;
}
}  // namespace

void setAttribute(xmlNode* element, std::string_view name, std::string_view value) {
    std::string v(value);
    if (xmlAttr* a = findAttribute(element, name)) {
        // Changing the value keeps the attribute where it stands.
        xmlNodeSetContent(reinterpret_cast<xmlNode*>(a), nullptr);
        XmlCharPtr escaped(xmlEncodeSpecialChars(element->doc, X(v.c_str())));
        xmlNodeSetContent(reinterpret_cast<xmlNode*>(a), escaped.get());
        return;
    }
    std::string n(name);
    auto colon = n.find(':');
    if (colon != std::string::npos) {
        std::string pfx = n.substr(0, colon);
        if (xmlNs* ns = xmlSearchNs(element->doc, element, X(pfx.c_str()))) {
            xmlNewNsProp(element, ns, X(n.substr(colon + 1).c_str()), X(v.c_str()));
            return;
        }
    }
    xmlNewProp(element, X(n.c_str()), X(v.c_str()));
}

std::optional<std::string> attribute(const xmlNode* element, std::string_view name) {
    xmlAttr* a = findAttribute(element, name);
    if (!a) return std::nullopt;
    XmlCharPtr value(xmlNodeListGetString(element->doc, a->children, 1));
    return S(value.get());
}

std::optional<std::string> unqualifiedAttribute(const xmlNode* element,
                                                std::string_view localName) {
    for (const xmlAttr* a = element->properties; a != nullptr; a = a->next) {
        if (a->ns != nullptr ||
            std::string_view(reinterpret_cast<const char*>(a->name)) != localName)
            continue;
        const xmlNode* value = a->children;
        if (value == nullptr) return std::string();
        // The usual case: one text node holding the whole value.
        if (value->next == nullptr && value->type == XML_TEXT_NODE) return S(value->content);
        XmlCharPtr joined(xmlNodeListGetString(element->doc, value, 1));
        return S(joined.get());
    }
    return std::nullopt;
}

void removeAttribute(xmlNode* element, std::string_view name) {
    if (xmlAttr* a = findAttribute(element, name)) xmlRemoveProp(a);
}

void setAttributeNS(xmlNode* element, xmlNs* ns, std::string_view localName,
                    std::string_view value) {
    xmlSetNsProp(element, ns, X(std::string(localName).c_str()), X(std::string(value).c_str()));
}

std::vector<Attribute> attributes(const xmlNode* element) {
    std::vector<Attribute> out;
    if (!element || element->type != XML_ELEMENT_NODE) return out;
    for (const xmlAttr* a = element->properties; a; a = a->next) {
        XmlCharPtr value(xmlNodeListGetString(element->doc, a->children, 1));
        out.push_back({S(a->name), a->ns ? S(a->ns->href) : std::string(), S(value.get())});
    }
    return out;
}

NodeKind nodeKind(const xmlNode* node) {
    switch (node ? node->type : XML_NOTATION_NODE) {
        case XML_DOCUMENT_NODE:
            return NodeKind::Document;
        case XML_ELEMENT_NODE:
            return NodeKind::Element;
        case XML_TEXT_NODE:
            return NodeKind::Text;
        case XML_CDATA_SECTION_NODE:
            return NodeKind::CData;
        case XML_COMMENT_NODE:
            return NodeKind::Comment;
        case XML_PI_NODE:
            return NodeKind::ProcessingInstruction;
        default:
            return NodeKind::Other;
    }
}

xmlNode* parentNode(const xmlNode* node) {
    return node ? node->parent : nullptr;
}

xmlNode* documentNode(xmlDoc* doc) {
    return reinterpret_cast<xmlNode*>(doc);
}

std::vector<xmlNode*> childNodes(const xmlNode* node) {
    std::vector<xmlNode*> out;
    if (!node) return out;
    for (xmlNode* c = node->children; c; c = c->next) out.push_back(c);
    return out;
}

std::size_t childNodeCount(const xmlNode* node) {
    std::size_t n = 0;
    if (node)
        for (xmlNode* c = node->children; c; c = c->next) ++n;
    return n;
}

std::vector<xmlNode*> childElements(const xmlNode* node) {
    std::vector<xmlNode*> out;
    if (!node) return out;
    for (xmlNode* c = node->children; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE) out.push_back(c);
    return out;
}

void removeChild(xmlNode* child) {
    xmlUnlinkNode(child);
    xmlFreeNode(child);
}

std::string localName(const xmlNode* node) {
    return node ? S(node->name) : std::string();
}

std::string prefix(const xmlNode* node) {
    return node && node->ns && node->ns->prefix ? S(node->ns->prefix) : std::string();
}

std::string namespaceUri(const xmlNode* node) {
    return node && node->ns ? S(node->ns->href) : std::string();
}

std::string qualifiedName(const xmlNode* node) {
    std::string p = prefix(node);
    return p.empty() ? localName(node) : p + ":" + localName(node);
}

std::string textContent(const xmlNode* node) {
    if (!node) return {};
    // A node that holds its text itself is read in place rather than through a copy, which for
    // a large answer's result text would be one more pass over megabytes.
    switch (node->type) {
        case XML_TEXT_NODE:
        case XML_CDATA_SECTION_NODE:
        case XML_COMMENT_NODE:
        case XML_PI_NODE:
            return S(node->content);
        default:
            break;
    }
    XmlCharPtr content(xmlNodeGetContent(node));
    return S(content.get());
}

std::optional<std::string> lookupNamespace(const xmlNode* node, std::string_view pfx) {
    if (!node) return std::nullopt;
    std::string p(pfx);
    xmlNs* ns =
        xmlSearchNs(node->doc, const_cast<xmlNode*>(node), p.empty() ? nullptr : X(p.c_str()));
    if (!ns) return std::nullopt;
    return S(ns->href);
}

namespace {

// The indented copy. Text is gathered in runs and each run becomes one node: an entity reference
// left as the engine gives it would become a text node of its whole expansion, merged into the
// text before it with a new allocation each time, which is quadratic in the number of
// references. The expansion is counted, nodes visited included, so that references standing for
// far more than the document holds stop early instead of taking the memory and the time.
class IndentedCopier {
public:
    IndentedCopier(xmlDoc* target, std::string_view unit) : target_(target), unit_(unit) {}

    void copyDocument(const xmlDoc* source) {
        source_ = source;
        auto* documentNode = reinterpret_cast<xmlNode*>(target_);
        for (const xmlNode* node = source->children; node; node = node->next) {
            xmlNode* top = shallowCopy(node);
            if (!top) continue;
            xmlAddChild(documentNode, top);
            if (top->type == XML_ELEMENT_NODE) copyElementContent(top, node, 0);
        }
    }

private:
    static constexpr std::size_t MaxExpansion = XML_MAX_TEXT_LENGTH;
    // The parser refuses entities nested deeper than this.
    static constexpr int MaxEntityDepth = 40;

    // Elements, CDATA sections, comments and processing instructions; null for other kinds.
    xmlNode* shallowCopy(const xmlNode* node) {
        xmlNode* copy = nullptr;
        switch (node->type) {
            case XML_ELEMENT_NODE:
                copy = xmlNewDocNode(target_, nullptr, node->name, nullptr);
                break;
            case XML_CDATA_SECTION_NODE:
                copy = xmlNewCDataBlock(target_, node->content, xmlStrlen(node->content));
                break;
            case XML_COMMENT_NODE:
                copy = xmlNewDocComment(target_, node->content);
                break;
            case XML_PI_NODE:
                copy = xmlNewDocPI(target_, node->name, node->content);
                break;
            default:
                return nullptr;  // text is gathered in runs; declarations are not copied
        }
        if (!copy) throw Error("Out of memory");
        return copy;
    }

    void copyElementContent(xmlNode* copy, const xmlNode* source, int depth) {
        copyNamespacesAndAttributes(copy, source);
        std::string run;
        bool empty = true;
        const auto indent = [&](int units) {
            for (int i = 0; i < units; ++i) run += unit_;
        };
        for (const xmlNode* child = source->children; child; child = child->next) {
            if (child->type == XML_TEXT_NODE) {
                if (child->content) run += reinterpret_cast<const char*>(child->content);
                empty = false;
                continue;
            }
            if (child->type == XML_ENTITY_REF_NODE) {
                expandReference(run, child, 0);
                empty = false;
                continue;
            }
            xmlNode* node = shallowCopy(child);
            if (!node) continue;
            if (empty) {
                run += '\n';
                indent(depth);
            }
            indent(1);
            appendText(copy, run);
            run.clear();
            xmlAddChild(copy, node);
            empty = false;
            if (node->type == XML_ELEMENT_NODE) copyElementContent(node, child, depth + 1);
            run += '\n';
            indent(depth);
        }
        if (!run.empty()) appendText(copy, run);
    }

    // The element's namespaces and attributes, once it stands in its new place so that prefixes
    // declared on its ancestors resolve there too.
    void copyNamespacesAndAttributes(xmlNode* copy, const xmlNode* source) {
        if (source->nsDef) copy->nsDef = xmlCopyNamespaceList(source->nsDef);
        for (xmlNs* ns = copy->nsDef; ns; ns = ns->next) {
            if (!xmlStrchr(ns->href, '&')) continue;
            const std::string href = copiedHref(ns->href);
            xmlChar* value = xmlStrdup(X(href.c_str()));
            if (!value) throw Error("Out of memory");
            xmlFree(const_cast<xmlChar*>(ns->href));
            ns->href = value;
        }
        const auto resolve = [this, copy](const xmlNs* ns) -> xmlNs* {
            if (!ns) return nullptr;
            const std::string href = ns->href ? copiedHref(ns->href) : std::string();
            xmlNs* found = xmlSearchNs(copy->doc, copy, ns->prefix);
            if (found && href == S(found->href)) return found;
            return xmlNewNs(copy, ns->href ? X(href.c_str()) : nullptr, ns->prefix);
        };
        copy->ns = resolve(source->ns);
        for (const xmlAttr* a = source->properties; a; a = a->next) {
            std::string value;
            expandList(value, a->children, 0);
            xmlNewNsProp(copy, resolve(a->ns), a->name, X(value.c_str()));
        }
    }

    // A namespace value as the copy holds it. The parser keeps references in such a value as
    // written ("&" itself as "&#38;"): references to the document's entities are expanded, since
    // the copy declares none, and every "&" is kept the parser's way.
    std::string copiedHref(const xmlChar* href) {
        if (!xmlStrchr(href, '&')) return S(href);
        std::string value;
        xmlNode* list = xmlStringGetNodeList(const_cast<xmlDoc*>(source_), href);
        try {
            expandList(value, list, 0);
        } catch (...) {
            xmlFreeNodeList(list);
            throw;
        }
        xmlFreeNodeList(list);
        std::string kept;
        for (const char c : value) kept += c == '&' ? std::string("&#38;") : std::string(1, c);
        return kept;
    }

    // The text a list of nodes stands for: text and CDATA as they are, the text of elements,
    // and entity references expanded.
    void expandList(std::string& out, const xmlNode* list, int entityDepth) {
        for (const xmlNode* n = list; n; n = n->next) {
            switch (n->type) {
                case XML_TEXT_NODE:
                case XML_CDATA_SECTION_NODE: {
                    const std::size_t length = static_cast<std::size_t>(xmlStrlen(n->content));
                    if (entityDepth > 0) spend(length);
                    out.append(reinterpret_cast<const char*>(n->content), length);
                    break;
                }
                case XML_ENTITY_REF_NODE:
                    expandReference(out, n, entityDepth);
                    break;
                case XML_ELEMENT_NODE:
                    expandList(out, n->children, entityDepth);
                    break;
                default:
                    break;
            }
        }
    }

    void expandReference(std::string& out, const xmlNode* reference, int entityDepth) {
        if (entityDepth >= MaxEntityDepth)
            throw Error(fmt("Entities are nested more than %d deep", MaxEntityDepth));
        // Each reference costs, even one that stands for nothing.
        spend(1);
        const xmlEntity* entity = xmlGetDocEntity(reference->doc, reference->name);
        if (entity) expandList(out, entity->children, entityDepth + 1);
    }

    void spend(std::size_t bytes) {
        spent_ += bytes;
        if (spent_ > MaxExpansion)
            throw Error(fmt("Entity references in the document stand for more than %d bytes",
                            MaxExpansion));
    }

    const xmlDoc* source_ = nullptr;
    xmlDoc* target_;
    std::string_view unit_;
    std::size_t spent_ = 0;
};

}  // namespace

void copyIndented(const xmlDoc* source, xmlDoc* target, std::string_view indentUnit) {
    IndentedCopier(target, indentUnit).copyDocument(source);
}

namespace {

// The engine writes a namespace declaration's value between quotes as it stands, while it escapes
// an attribute's: a value holding "<", "&" or a quote would come out as XML that does not read
// back. For as long as one serialisation lasts, such values are swapped for their escaped form,
// as the engine escapes attribute values, and put back afterwards. Most documents hold none, and
// then nothing is changed.
class EscapedNamespaceValues {
public:
    explicit EscapedNamespaceValues(const xmlNode* top) {
        try {
            for (const xmlNode* node = top; node; node = nextInTree(node, top)) {
                if (node->type != XML_ELEMENT_NODE) continue;
                for (xmlNs* ns = node->nsDef; ns; ns = ns->next) escapeValueOf(ns);
            }
        } catch (...) {
            restore();
            throw;
        }
    }
    ~EscapedNamespaceValues() { restore(); }
    EscapedNamespaceValues(const EscapedNamespaceValues&) = delete;
    EscapedNamespaceValues& operator=(const EscapedNamespaceValues&) = delete;

private:
    static const xmlNode* nextInTree(const xmlNode* node, const xmlNode* top) {
        if (node->type == XML_ELEMENT_NODE || node->type == XML_DOCUMENT_NODE) {
            if (node->children) return node->children;
        }
        while (node && node != top) {
            if (node->next) return node->next;
            node = node->parent;
        }
        return nullptr;
    }

    // The parser keeps an "&" of a namespace value as the reference "&#38;", and a reference to
    // an entity as it was written, so an "&" that begins a reference stays one; any other "&" is
    // a character of the value.
    static bool startsReference(std::string_view text) {
        std::size_t i = 1;
        if (i < text.size() && text[i] == '#') {
            ++i;
            const bool hex = i < text.size() && text[i] == 'x';
            if (hex) ++i;
            const std::size_t digits = i;
            while (i < text.size() && (hex ? std::isxdigit(static_cast<unsigned char>(text[i]))
                                           : std::isdigit(static_cast<unsigned char>(text[i]))))
                ++i;
            return i > digits && i < text.size() && text[i] == ';';
        }
        const std::size_t name = i;
        while (i < text.size()) {
            const auto c = static_cast<unsigned char>(text[i]);
            if (!(std::isalnum(c) || c == '_' || c == ':' || c == '.' || c == '-' || c >= 0x80))
                break;
            ++i;
        }
        return i > name && i < text.size() && text[i] == ';' &&
               !std::isdigit(static_cast<unsigned char>(text[name])) && text[name] != '-' &&
               text[name] != '.';
    }

    void escapeValueOf(xmlNs* ns) {
        if (!ns->href) return;
        const std::string_view value(reinterpret_cast<const char*>(ns->href));
        if (value.find_first_of("<>&\"\t\n\r") == std::string_view::npos) return;
        std::string escaped;
        for (std::size_t i = 0; i < value.size(); ++i) {
            switch (value[i]) {
                case '<':
                    escaped += "&lt;";
                    break;
                case '>':
                    escaped += "&gt;";
                    break;
                case '&':
                    escaped += startsReference(value.substr(i)) ? "&" : "&amp;";
                    break;
                case '"':
                    escaped += "&quot;";
                    break;
                case '\t':
                    escaped += "&#9;";
                    break;
                case '\n':
                    escaped += "&#10;";
                    break;
                case '\r':
                    escaped += "&#13;";
                    break;
                default:
                    escaped += value[i];
            }
        }
        xmlChar* copy = xmlStrdup(X(escaped.c_str()));
        if (!copy) throw Error("Out of memory");
        swapped_.emplace_back(ns, ns->href);
        ns->href = copy;
    }

    void restore() noexcept {
        for (auto& [ns, original] : swapped_) {
            xmlFree(const_cast<xmlChar*>(ns->href));
            ns->href = original;
        }
        swapped_.clear();
    }

    std::vector<std::pair<xmlNs*, const xmlChar*>> swapped_;
};

// The document, or else the node, as XML text with its characters as UTF-8 and no declaration.
std::string savedUtf8(const xmlDoc* doc, const xmlNode* node) {
    const EscapedNamespaceValues escapedNamespaces(doc ? reinterpret_cast<const xmlNode*>(doc)
                                                       : node);
    BufferPtr buf(xmlBufferCreate());
    if (!buf) throw Error("Out of memory");
    // Grown by doubling: the default grows it by each piece written, which copies a large
    // document over and over wherever realloc cannot extend a block in place.
    xmlBufferSetAllocationScheme(buf.get(), XML_BUFFER_ALLOC_DOUBLEIT);
    {
        SaveCtxtPtr save(xmlSaveToBuffer(buf.get(), "UTF-8", XML_SAVE_NO_DECL));
        if (!save) throw Error("Unable to serialise the document");
        if (doc)
            xmlSaveDoc(save.get(), const_cast<xmlDoc*>(doc));
        else
            xmlSaveTree(save.get(), const_cast<xmlNode*>(node));
    }  // closing the context flushes what it holds into the buffer
    return std::string(reinterpret_cast<const char*>(xmlBufferContent(buf.get())),
                       static_cast<std::size_t>(xmlBufferLength(buf.get())));
}

// The document in UTF-8 with a declaration written by us: libxml2 turns every non-ASCII
// character into a character reference when no encoding is declared, and the request
// envelope must carry its UTF-8 bytes under a declaration that names no encoding.
std::string declarationLine(const xmlDoc* doc) {
    std::string out =
        "<?xml version=\"" + (doc->version ? S(doc->version) : std::string("1.0")) + "\"";
    if (doc->encoding) out += " encoding=\"" + S(doc->encoding) + "\"";
    if (doc->standalone == 1) out += " standalone=\"yes\"";
    if (doc->standalone == 0) out += " standalone=\"no\"";
    out += "?>\n";
    return out;
}

std::string utf8Serialisation(const xmlDoc* doc) {
    return declarationLine(doc) + savedUtf8(doc, nullptr);
}

bool isUtf8Name(const std::string& enc) {
    return enc.empty() || xmlStrcasecmp(X(enc.c_str()), X("UTF-8")) == 0 ||
           xmlStrcasecmp(X(enc.c_str()), X("UTF8")) == 0;
}
}  // namespace

std::string toBytes(const xmlDoc* doc) {
    std::string enc = encoding(doc);
    if (isUtf8Name(enc)) return utf8Serialisation(doc);
    const EscapedNamespaceValues escapedNamespaces(reinterpret_cast<const xmlNode*>(doc));
    xmlChar* mem = nullptr;
    int size = 0;
    xmlDocDumpFormatMemoryEnc(const_cast<xmlDoc*>(doc), &mem, &size, enc.c_str(), 0);
    XmlCharPtr owner(mem);
    if (!mem) throw Error(fmt("Unable to serialise the document in encoding \"%s\"", enc));
    return std::string(reinterpret_cast<const char*>(mem), static_cast<std::size_t>(size));
}

std::string toText(const xmlDoc* doc) {
    return utf8Serialisation(doc);
}

void writeText(const xmlDoc* doc, const ByteSink& sink) {
    if (currentCancel) currentCancel->check();
    const EscapedNamespaceValues escapedNamespaces(reinterpret_cast<const xmlNode*>(doc));
    const std::string declaration = declarationLine(doc);
    sink(declaration.data(), declaration.size());
    SinkCall call{&sink, nullptr};
    int saved = 0;
    {
        // A sink that fails (a full disk, a cancel) makes the engine complain of a write error
        // on stderr; what failed is raised below instead.
        const ErrorCollector errors;
        SaveCtxtPtr save(xmlSaveToIO(&writeToSink, nullptr, &call, "UTF-8", XML_SAVE_NO_DECL));
        if (!save) throw Error("Unable to serialise the document");
        saved = static_cast<int>(xmlSaveDoc(save.get(), const_cast<xmlDoc*>(doc)));
    }  // closing the context writes out what it still holds
    if (call.failure) std::rethrow_exception(call.failure);
    if (saved < 0) throw Error("Unable to serialise the document");
}

void saveToFile(const xmlDoc* doc, const std::string& path) {
    if (currentCancel) currentCancel->check();
    errno = 0;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) raiseCannotCreate(path, errno ? errno : EACCES);
    const auto put = [&](const char* data, std::size_t size) {
        out.write(data, static_cast<std::streamsize>(size));
        if (!out) raiseCannotWrite(path, errno ? errno : EIO);
    };
    if (isUtf8Name(encoding(doc))) {
        // Written as it is serialised: a large answer is never held twice, and a cancel stops
        // the writing within a few kilobytes.
        writeText(doc, put);
    } else {
        const std::string bytes = toBytes(doc);
        constexpr std::size_t Piece = std::size_t{1} << 20;
        for (std::size_t at = 0; at < bytes.size(); at += Piece) {
            if (currentCancel) currentCancel->check();
            put(bytes.data() + at, std::min(Piece, bytes.size() - at));
        }
    }
    out.flush();
    if (!out) raiseCannotWrite(path, errno ? errno : EIO);
}

std::string nodeXmlUtf8(const xmlNode* node) {
    return node ? savedUtf8(nullptr, node) : std::string();
}

std::string nodeXml(const xmlNode* node) {
    if (!node) return {};
    const EscapedNamespaceValues escapedNamespaces(node);
    BufferPtr buf(xmlBufferCreate());
    xmlNodeDump(buf.get(), node->doc, const_cast<xmlNode*>(node), 0, 0);
    return S(xmlBufferContent(buf.get()));
}

void transform(const xmlDoc* source, const xmlDoc* stylesheet, const ByteSink& sink) {
    xsltInitOnce();
    ErrorCollector errors;
    auto fail = [&](const char* fallback) {
        errors.rethrowCaught();
        throw Error(errors.allText().empty() ? std::string(fallback) : errors.allText());
    };
    xsltSetLoaderFunc(&safeDocLoader);
    // The engine takes ownership of the stylesheet document; the caller keeps its own.
    xmlDoc* copy = xmlCopyDoc(const_cast<xmlDoc*>(stylesheet), 1);
    if (!copy) throw Error("Out of memory");
    StylesheetPtr style(xsltParseStylesheetDoc(copy));
    if (!style) {
        xmlFreeDoc(copy);
        fail("Invalid XSLT stylesheet");
    }
    if (style->errors > 0) fail("Invalid XSLT stylesheet");

    SecurityPrefsPtr prefs(xsltNewSecurityPrefs());
    xsltSetSecurityPrefs(prefs.get(), XSLT_SECPREF_READ_NETWORK, xsltSecurityForbid);
    xsltSetSecurityPrefs(prefs.get(), XSLT_SECPREF_WRITE_NETWORK, xsltSecurityForbid);
    xsltSetSecurityPrefs(prefs.get(), XSLT_SECPREF_WRITE_FILE, xsltSecurityForbid);
    xsltSetSecurityPrefs(prefs.get(), XSLT_SECPREF_CREATE_DIRECTORY, xsltSecurityForbid);

    TransformCtxtPtr ctxt(xsltNewTransformContext(style.get(), const_cast<xmlDoc*>(source)));
    if (!ctxt) fail("Unable to start the transformation");
    xsltSetCtxtSecurityPrefs(prefs.get(), ctxt.get());
    DocPtr result;
    {
        // libxslt checks its context's state between instructions and stops once it reads
        // "stopped". The state is written atomically, and only while the context exists.
        CancelToken::Registration stopper;
        if (currentCancel) {
            xsltTransformContext* running = ctxt.get();
            stopper = currentCancel->onCancel([running] {
                std::atomic_ref<xsltTransformState>(running->state)
                    .store(XSLT_STATE_STOPPED, std::memory_order_relaxed);
            });
        }
        result.reset(xsltApplyStylesheetUser(style.get(), const_cast<xmlDoc*>(source), nullptr,
                                             nullptr, nullptr, ctxt.get()));
    }
    if (currentCancel) currentCancel->check();
    if (!result || ctxt->state != XSLT_STATE_OK) fail("The transformation failed");
    // Its keys and loaded documents are no longer needed: gone before the result is written,
    // the largest moment of the transformation is over sooner.
    ctxt.reset();

    xmlCharEncodingHandler* encoder = nullptr;
    const xmlChar* outEnc = nullptr;
    XSLT_GET_IMPORT_PTR(outEnc, style.get(), encoding);
    if (outEnc) {
        encoder = xmlFindCharEncodingHandler(reinterpret_cast<const char*>(outEnc));
        if (encoder && xmlStrcasecmp(X(encoder->name), X("UTF-8")) == 0) encoder = nullptr;
    }
    SinkCall call{&sink, nullptr};
    xmlOutputBuffer* out = xmlOutputBufferCreateIO(&writeToSink, nullptr, &call, encoder);
    if (!out) fail("Unable to write the transformation's output");
    int written = xsltSaveResultTo(out, result.get(), style.get());
    int closed = xmlOutputBufferClose(out);
    if (call.failure) std::rethrow_exception(call.failure);
    errors.rethrowCaught();
    if (written < 0 || closed < 0) fail("Unable to write the transformation's output");
}

}  // namespace qpt::xml
