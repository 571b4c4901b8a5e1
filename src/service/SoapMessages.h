#pragma once

// The SOAP 1.1 messages of PrepareResponse: the request envelope the client posts and the
// reading of the envelope that comes back. Pure functions over bytes; no I/O.

#include <string>
#include <string_view>

#include "core/Error.h"

namespace qpt::service {

inline constexpr std::string_view SoapEnvelopeNs = "http://schemas.xmlsoap.org/soap/envelope/";
inline constexpr std::string_view SoapEncodingNs = "http://schemas.xmlsoap.org/soap/encoding/";
inline constexpr std::string_view XmlSchemaNs = "http://www.w3.org/2001/XMLSchema";
inline constexpr std::string_view XmlSchemaInstanceNs = "http://www.w3.org/2001/XMLSchema-instance";

// A SOAP fault sent by the service. The message is the fault string; the rest is kept for
// callers that want it.
class SoapFaultError : public Error {
public:
    SoapFaultError(const std::string& faultString, std::string faultCode, std::string faultActor,
                   std::string detail)
        : Error(faultString),
          faultCode_(std::move(faultCode)),
          faultActor_(std::move(faultActor)),
          detail_(std::move(detail)) {}

    const std::string& faultCode() const { return faultCode_; }
    const std::string& faultActor() const { return faultActor_; }
    // The detail element as XML text; empty when the fault has none.
    const std::string& detail() const { return detail_; }

private:
    std::string faultCode_;
    std::string faultActor_;
    std::string detail_;
};

// A control character (or invalid UTF-8) in the request would make an envelope that no peer can
// parse: raises "The request is not valid UTF-8 text (byte %d)" or "The request holds the
// character U+%s (byte %d), which XML cannot carry" for the first such byte.
void checkRequestText(std::string_view request);

// The request body for PrepareResponse(request): UTF-8 without a byte-order mark, the
// declaration `<?xml version="1.0"?>` and a line feed, the envelope without any white space
// between elements, and a final line feed. A carriage return in the request is written as a
// character reference so that the receiver's end-of-line handling keeps it.
// Raises when the request is not UTF-8 or holds a character XML 1.0 cannot carry.
// Needs registerQuarnPortalInterface().
std::string buildRequestEnvelope(std::string_view request);

// The answer envelope a service of this contract sends back for result, the result escaped as
// the request is. Needs registerQuarnPortalInterface().
std::string buildAnswerEnvelope(std::string_view result);
// A SOAP 1.1 fault envelope with the fault code (such as "SOAP-ENV:Client") and fault string.
std::string buildFaultEnvelope(std::string_view faultCode, std::string_view faultString);

// The envelope inside an answer: the whole answer when boundary is empty, otherwise the root
// part of the multipart/related message (the first part of type text/xml, else the first part).
std::string_view envelopeFromAnswer(std::string_view answer, std::string_view boundary);

// Reads an answer envelope (bytes; the encoding comes from the bytes and the declaration) and
// returns the result string. Raises qpt::Error with the reader's messages, or SoapFaultError
// when the answer is a fault. The envelope's structure (one Header, one Body, no mandatory
// header entry) is checked before the Body is read. An envelope with a document type
// declaration is refused, as SOAP forbids one. Needs registerQuarnPortalInterface().
std::string readResponseEnvelope(std::string_view envelope);

// Whether the bytes hold a SOAP 1.1 envelope at all: a well-formed document without a document
// type declaration whose element is an Envelope in the SOAP 1.1 envelope namespace. An error page
// (empty, HTML, plain text) does not.
bool holdsSoapEnvelope(std::string_view envelope);

}  // namespace qpt::service
