#pragma once

// What one send cycle did, as plain values: the window reports it when the cycle ends, and the
// status line, the validation verdict and the history of calls are made from it.

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "response/AnswerFile.h"

namespace qpt::response {

enum class Outcome {
    Ok,         // an answer document was received and displayed
    SoapFault,  // the service answered with a SOAP fault
    Error,      // composing, the transport or the display failed
    Cancelled,  // the user cancelled the cycle
};

struct SendOutcome {
    // When the user pressed "Pošlji".
    std::chrono::system_clock::time_point started;
    // From press to the end of the display work.
    std::chrono::milliseconds duration{0};
    // The endpoint, without any user info.
    std::string url;
    // The operation sent: the generated page's operation, or the root element's first child
    // on "Poljubno" (empty when it cannot be told).
    std::string operation;
    // The request text as composed (empty when composing failed).
    std::string requestText;
    // The envelopes as sent and as received, and the document shown in the panes (the answer
    // or the error document). Shared, so that reporting them costs no copy; null when the
    // cycle never got that far.
    std::shared_ptr<const std::string> requestEnvelope;
    std::shared_ptr<const std::string> responseEnvelope;
    // The envelopes as files instead, when the cycle was given a place for them: their texts
    // are then not kept (the fields above are null).
    std::shared_ptr<const WrittenFile> requestEnvelopeFile;
    std::shared_ptr<const WrittenFile> responseEnvelopeFile;
    std::shared_ptr<const std::string> answerDocument;
    // The heads of the request as sent and of the answer as received (request line or status
    // line and header lines, CR LF ended, credentials masked); empty when none went or came.
    std::string requestHead;
    std::string responseHead;
    // The document shown as the answer as a file instead (this call's own "tmp.xml" when that
    // holds exactly its text): the text is then not kept (answerDocument is null).
    std::shared_ptr<const WrittenFile> answerFile;
    // HTTP status of the answer; 0 when none arrived.
    int httpStatus = 0;
    std::size_t requestBytes = 0;
    std::size_t responseBytes = 0;
    Outcome outcome = Outcome::Ok;
    // The error or fault message when the outcome is not Ok.
    std::string message;
    // The TLS version agreed ("TLS 1.3"), the proxy the call went through ("gate:3128"), both
    // empty when there was none, and a failure's cause in plain words when the transport had
    // one ("The server asks for a client certificate.").
    std::string tlsVersion;
    std::string proxy;
    std::string cause;
    // The fault's code as the service gave it (e.g. "SOAP-ENV:Client") for a SOAP fault.
    std::string faultCode;
    // The short validation verdict ("request valid · answer: 2 errors"); empty when nothing was
    // validated.
    std::string validation;
    // The first errors behind the verdict, one per line with its line number and the
    // validator's message; empty when nothing was validated.
    std::string validationDetails;
};

}  // namespace qpt::response
