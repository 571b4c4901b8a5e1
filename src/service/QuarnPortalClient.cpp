#include "service/QuarnPortalClient.h"

#include <utility>

#include "service/SoapMessages.h"

namespace qpt::service {

IQuarnPortal& ServiceClient::quarnPortal() {
    quarnPortalInterface();
    return *this;
}

std::string ServiceClient::PrepareResponse(const std::string& ARequest) {
    const OperationInfo& operation = quarnPortalInterface().operation("PrepareResponse");

    const std::string body = buildRequestEnvelope(ARequest);
    transport_.prepare(operation.soapAction);
    if (OnBeforeExecute) {
        std::string shown = body;
        OnBeforeExecute(operation.name, shown);
    }

    std::string answer;
    transport_.exchange(body, answer);

    std::stringstream stream(std::move(answer),
                             std::ios::in | std::ios::out | std::ios::binary | std::ios::ate);
    stream.seekg(0, std::ios::end);
    if (OnAfterExecute) OnAfterExecute(operation.name, stream);
    stream.clear();
    stream.seekg(0, std::ios::beg);
    const std::string content = std::move(stream).str();

    return readResponseEnvelope(envelopeFromAnswer(content, transport_.mimeBoundary()));
}

}  // namespace qpt::service
