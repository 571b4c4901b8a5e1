#include "service/SoapMessages.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "core/Text.h"
#include "service/QuarnPortalIntf.h"
#include "xml/Xml.h"
#include "xml/XmlChars.h"

namespace qpt::service {

namespace {

const char* const InvalidResponse = "Invalid SOAP Response";
const char* const InvalidResponseStructure = "Invalid SOAP response";

std::string hex(std::uint32_t value) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    do {
        out.insert(out.begin(), digits[value % 16]);
        value /= 16;
    } while (value != 0);
    while (out.size() < 4) out.insert(out.begin(), '0');
    return out;
}

}  // namespace

// A control character (or invalid UTF-8) in the request would make an envelope that no peer
// can parse; refuse it before anything is sent.
void checkRequestText(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        // Printable ASCII, by far the most of any request, needs no decoding.
        const unsigned char lead = static_cast<unsigned char>(s[i]);
        if (lead >= 0x20 && lead < 0x80) {
            ++i;
            continue;
        }
        const xml::Utf8Char ch = xml::decodeUtf8(s, i);
        if (!ch.valid) raise("The request is not valid UTF-8 text (byte %d)", i + 1);
        if (!xml::isXmlChar(ch.codePoint))
            raise("The request holds the character U+%s (byte %d), which XML cannot carry",
                  hex(ch.codePoint), i + 1);
        i += ch.length;
    }
}

namespace {

// Text content as the serialiser writes it: the markup characters and a carriage return as
// references, everything else (UTF-8 included) as it is. The size is counted first so that the
// text is written once, in runs, into room of the right size.
const char* referenceFor(char c) {
    switch (c) {
        case '<':
            return "&lt;";
        case '>':
            return "&gt;";
        case '&':
            return "&amp;";
        case '\r':
            return "&#13;";
        default:
            return nullptr;
    }
}

bool needsReference(char c) {
    return referenceFor(c) != nullptr;
}

std::size_t escapedSize(std::string_view text) {
    std::size_t size = text.size();
    for (char c : text)
        if (needsReference(c)) size += std::strlen(referenceFor(c)) - 1;
    return size;
}

char* writeEscaped(char* to, std::string_view text) {
    std::size_t from = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!needsReference(text[i])) continue;
        to = std::copy_n(text.data() + from, i - from, to);
        const char* reference = referenceFor(text[i]);
        to = std::copy_n(reference, std::strlen(reference), to);
        from = i + 1;
    }
    return std::copy_n(text.data() + from, text.size() - from, to);
}

bool isMustUnderstand(const xmlNode* entry) {
    for (const xml::Attribute& a : xml::attributes(entry)) {
        if (a.localName != "mustUnderstand") continue;
        // The attribute as written without a prefix, or the envelope's own attribute.
        if (!a.namespaceUri.empty() && a.namespaceUri != SoapEnvelopeNs) continue;
        if (a.value == "1" || equalsIgnoringCase(a.value, "true")) return true;
    }
    return false;
}

// The client understands no header entries, so any mandatory one ends the call.
void checkHeaderEntries(const xmlNode* header) {
    for (xmlNode* entry : xml::childElements(header))
        if (isMustUnderstand(entry))
            raise("Soap header %s with attribute 'mustUnderstand' set to true was not handled",
                  xml::localName(entry));
}

std::string singleTextOf(const xmlNode* element) {
    if (!element) return {};
    const std::vector<xmlNode*> children = xml::childNodes(element);
    if (children.empty()) return {};
    const xml::NodeKind kind = xml::nodeKind(children.front());
    if (children.size() > 1 || (kind != xml::NodeKind::Text && kind != xml::NodeKind::CData))
        throw Error("Element does not contain a single text node");
    return xml::textContent(children.front());
}

[[noreturn]] void raiseFault(const xmlNode* fault) {
    const xmlNode* code = nullptr;
    const xmlNode* text = nullptr;
    const xmlNode* actor = nullptr;
    xmlNode* detail = nullptr;
    // A name given twice: the later element wins.
    for (xmlNode* child : xml::childElements(fault)) {
        std::string name = xml::localName(child);
        if (equalsIgnoringCase(name, "faultcode"))
            code = child;
        else if (equalsIgnoringCase(name, "faultstring"))
            text = child;
        else if (equalsIgnoringCase(name, "faultactor"))
            actor = child;
        else if (equalsIgnoringCase(name, "detail"))
            detail = child;
    }
    std::string faultCode = singleTextOf(code);
    std::string faultString = singleTextOf(text);
    std::string faultActor = singleTextOf(actor);
    throw SoapFaultError(faultString, std::move(faultCode), std::move(faultActor),
                         detail ? xml::nodeXmlUtf8(detail) : std::string());
}

// Follows an href to the multi-reference element it names, looking among the children of the
// response element and then of each ancestor. One step only, so a cycle of references cannot
// loop.
xmlNode* dereference(xmlNode* result, xmlNode* response) {
    auto href = xml::attribute(result, "href");
    if (!href || href->empty()) return result;
    for (xmlNode* scope = response; scope; scope = xml::parentNode(scope)) {
        for (xmlNode* c : xml::childElements(scope)) {
            auto id = xml::attribute(c, "id");
            if (id && "#" + *id == *href) return c;
        }
        if (xml::nodeKind(scope) == xml::NodeKind::Document) break;
    }
    return result;
}

std::string readResult(xmlNode* response, const std::vector<std::string>& resultNames) {
    std::vector<xmlNode*> children = xml::childElements(response);
    xmlNode* result = nullptr;
    if (children.size() == 1) {
        result = children.front();
    } else {
        for (xmlNode* c : children) {
            std::string name = xml::localName(c);
            bool named =
                std::any_of(resultNames.begin(), resultNames.end(),
                            [&](const std::string& n) { return equalsIgnoringCase(name, n); });
            if (named) {
                result = c;
                break;
            }
        }
    }
    if (!result)
        raise("SOAP Response Packet: result element expected, received \"%s\"",
              xml::nodeXmlUtf8(response));
    result = dereference(result, response);

    const std::vector<xmlNode*> content = xml::childNodes(result);
    if (content.size() == 1 && xml::nodeKind(content.front()) == xml::NodeKind::Text)
        return xml::textContent(content.front());
    std::string out;
    for (const xmlNode* c : content) out += xml::nodeXmlUtf8(c);
    return out;
}

}  // namespace

std::string buildRequestEnvelope(std::string_view request) {
    checkRequestText(request);
    const InterfaceInfo& contract = quarnPortalInterface();
    const OperationInfo& operation = contract.operation("PrepareResponse");

    xml::DocPtr doc = xml::newDocument();
    xmlNode* envelope =
        xml::appendElementNS(xml::documentNode(doc.get()), "SOAP-ENV", SoapEnvelopeNs, "Envelope");
    xml::declareNamespace(envelope, "xsd", XmlSchemaNs);
    xml::declareNamespace(envelope, "xsi", XmlSchemaInstanceNs);
    xml::declareNamespace(envelope, "SOAP-ENC", SoapEncodingNs);
    xmlNode* body = xml::appendElementNS(envelope, "SOAP-ENV", SoapEnvelopeNs, "Body");
    xml::setAttribute(body, "SOAP-ENV:encodingStyle", SoapEncodingNs);
    // Operation prefixes are numbered from 1 in each new document; this one has one operation.
    xmlNode* call = xml::appendElementNS(body, "NS1", contract.nameSpace, operation.name);
    xmlNode* param = xml::appendElement(call, operation.parameters.front());
    xml::setAttribute(param, "xsi:type", "xsd:string");
    // The request goes in after serialisation: copying a large request into the tree and the
    // engine's growing output buffers cost several times what the transfer does. An empty text
    // keeps the parameter written as an open and a close tag, with the request between them.
    xml::appendText(param, {});
    const std::string skeleton = xml::toBytes(doc.get());
    const std::string closeTag = "</" + operation.parameters.front() + ">";
    const std::size_t at = skeleton.rfind(closeTag);
    if (at == std::string::npos) throw Error("Unable to serialise the request envelope");

    std::string out(skeleton.size() + escapedSize(request), '\0');
    char* to = std::copy_n(skeleton.data(), at, out.data());
    to = writeEscaped(to, request);
    std::copy(skeleton.begin() + static_cast<std::ptrdiff_t>(at), skeleton.end(), to);
    return out;
}

namespace {

std::string escapedText(std::string_view text) {
    std::string out(escapedSize(text), '\0');
    writeEscaped(out.data(), text);
    return out;
}

constexpr std::string_view AnswerHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
    "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
    "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
    "xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\">";

}  // namespace

std::string buildAnswerEnvelope(std::string_view result) {
    const InterfaceInfo& contract = quarnPortalInterface();
    const OperationInfo& operation = contract.operation("PrepareResponse");
    return std::string(AnswerHead) +
           "<SOAP-ENV:Body SOAP-ENV:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">"
           "<NS1:" +
           operation.name + "Response xmlns:NS1=\"" + contract.nameSpace +
           "\"><return xsi:type=\"xsd:string\">" + escapedText(result) +
           "</return></NS1:" + operation.name + "Response></SOAP-ENV:Body></SOAP-ENV:Envelope>\n";
}

std::string buildFaultEnvelope(std::string_view faultCode, std::string_view faultString) {
    return std::string(AnswerHead) + "<SOAP-ENV:Body><SOAP-ENV:Fault><faultcode>" +
           escapedText(faultCode) + "</faultcode><faultstring>" + escapedText(faultString) +
           "</faultstring></SOAP-ENV:Fault></SOAP-ENV:Body></SOAP-ENV:Envelope>\n";
}

std::string_view envelopeFromAnswer(std::string_view answer, std::string_view boundaryParam) {
    if (boundaryParam.empty()) return answer;
    std::string boundary(trimmed(boundaryParam, isWhiteSpace));
    if (boundary.size() >= 2 && boundary.front() == '"' && boundary.back() == '"')
        boundary = boundary.substr(1, boundary.size() - 2);
    const std::string delimiter = "--" + boundary;

    // Delimiter lines start a line; the line break before one belongs to it.
    auto nextDelimiter = [&](std::size_t from) {
        for (std::size_t p = answer.find(delimiter, from); p != std::string_view::npos;
             p = answer.find(delimiter, p + 1))
            if (p == 0 || answer[p - 1] == '\n') return p;
        return std::string_view::npos;
    };
    std::vector<std::string_view> parts;
    std::size_t at = boundary.empty() ? std::string_view::npos : nextDelimiter(0);
    while (at != std::string_view::npos) {
        std::size_t after = at + delimiter.size();
        if (answer.substr(after, 2) == "--") break;
        std::size_t lineEnd = answer.find('\n', after);
        if (lineEnd == std::string_view::npos) break;
        std::size_t start = lineEnd + 1;
        std::size_t next = nextDelimiter(start);
        std::size_t end = next == std::string_view::npos ? answer.size() : next;
        if (next != std::string_view::npos) {
            if (end > start && answer[end - 1] == '\n') --end;
            if (end > start && answer[end - 1] == '\r') --end;
        }
        parts.push_back(answer.substr(start, end - start));
        at = next;
    }
    if (parts.empty())
        raise("Invalid multipart/related answer: no part delimited by boundary \"%s\"", boundary);

    std::optional<std::string_view> first;
    for (std::string_view part : parts) {
        // Header lines up to the first empty line; then the part's content.
        std::size_t pos = 0;
        bool xmlPart = false;
        std::string_view content;
        while (true) {
            std::size_t eol = part.find('\n', pos);
            std::string_view line =
                part.substr(pos, eol == std::string_view::npos ? part.npos : eol - pos);
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            if (line.empty()) {
                content = eol == std::string_view::npos ? std::string_view() : part.substr(eol + 1);
                break;
            }
            if (startsWithIgnoringCase(line, "content-type:") &&
                startsWithIgnoringCase(trimmed(line.substr(13), isWhiteSpace), "text/xml"))
                xmlPart = true;
            if (eol == std::string_view::npos) break;
            pos = eol + 1;
        }
        if (xmlPart) return content;
        if (!first) first = content;
    }
    return *first;
}

std::string readResponseEnvelope(std::string_view bytes) {
    const InterfaceInfo& contract = quarnPortalInterface();
    // A result string of more than ten million bytes needs the parser's limits lifted. SOAP
    // forbids a document type declaration, so the parse stops at one, before any entity it
    // declares could be expanded, and the answer is refused there.
    xml::UnlimitedParse parsed = xml::parseBytesWithoutLimits(bytes);
    if (parsed.doctype) throw Error("SOAP message must not contain a Document Type Declaration");
    const xml::DocPtr& doc = parsed.doc;

    xmlNode* envelope = xml::rootElement(doc.get());
    if (!envelope) throw Error(InvalidResponse);
    std::string ns = xml::namespaceUri(envelope);
    std::string name = xml::localName(envelope);
    if (name != "Envelope" || ns != SoapEnvelopeNs)
        raise("DocumentElement %s:%s expected, %s:%s found", SoapEnvelopeNs, "Envelope", ns, name);
    if (xml::childNodeCount(envelope) == 0) throw Error(InvalidResponse);

    const xmlNode* header = nullptr;
    const xmlNode* body = nullptr;
    for (xmlNode* child : xml::childElements(envelope)) {
        std::string part = xml::localName(child);
        if (part == "Header") {
            if (header) throw Error(InvalidResponseStructure);
            header = child;
            checkHeaderEntries(child);
        } else if (part == "Body") {
            if (body) throw Error(InvalidResponseStructure);
            body = child;
        }
    }
    if (!body) return {};
    std::vector<xmlNode*> elements = xml::childElements(body);
    if (elements.empty()) return {};
    xmlNode* response = elements.front();
    if (xml::localName(response) == "Fault") raiseFault(response);
    return readResult(response, contract.resultPartNames);
}

bool holdsSoapEnvelope(std::string_view bytes) {
    try {
        const xml::UnlimitedParse parsed = xml::parseBytesWithoutLimits(bytes);
        xmlNode* envelope = parsed.doc ? xml::rootElement(parsed.doc.get()) : nullptr;
        return envelope && xml::localName(envelope) == "Envelope" &&
               xml::namespaceUri(envelope) == SoapEnvelopeNs;
    } catch (const Error&) {
        return false;
    }
}

}  // namespace qpt::service
