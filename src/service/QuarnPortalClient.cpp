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

    lastRequest_.reset();
    lastResponse_.reset();
    auto built = std::make_shared<const std::string>(buildRequestEnvelope(ARequest));
    const std::string& body = *built;
    transport_.prepare(operation.soapAction);
    lastRequest_ = std::move(built);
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
    std::string received = std::move(stream).str();
    // The buffer grew by doubling while the answer came in, and may be up to twice its size; the
    // envelope is kept while the answer is shown and after, so it keeps no more than it holds.
    if (received.capacity() - received.size() > received.size() / 16) received.shrink_to_fit();
    auto content = std::make_shared<const std::string>(std::move(received));
    lastResponse_ = content;
    return readResponseEnvelope(envelopeFromAnswer(*content, transport_.mimeBoundary()));
}

}  // namespace qpt::service
