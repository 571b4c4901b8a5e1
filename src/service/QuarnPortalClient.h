#pragma once

// The service client: presents the remote service as IQuarnPortal and runs one SOAP exchange
// per call over its HTTP transport.

#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include "service/HttpTransport.h"
#include "service/QuarnPortalIntf.h"

namespace qpt::service {

class ServiceClient : public IQuarnPortal {
public:
    // methodName, then a copy of the request body exactly as it will be posted. Changing the
    // copy changes nothing on the wire.
    using BeforeExecuteHandler = std::function<void(const std::string&, std::string&)>;
    // methodName, then the stream holding the answer body, positioned at its end. The answer
    // is read from the stream's content as it stands when the handler returns.
    using AfterExecuteHandler = std::function<void(const std::string&, std::stringstream&)>;

    ServiceClient() = default;
    ServiceClient(const ServiceClient&) = delete;
    ServiceClient& operator=(const ServiceClient&) = delete;

    HttpTransport& transport() { return transport_; }
    const HttpTransport& transport() const { return transport_; }

    // The contract this client stands for; raises when it has not been registered.
    IQuarnPortal& quarnPortal();

    // Builds the request envelope, posts it and reads the answer into the result string.
    // Errors of the transport and of the event handlers pass through unchanged.
    std::string PrepareResponse(const std::string& ARequest) override;

    // The envelopes of the last call: as posted, and as received (null when the call did not get
    // that far). Shared, so that whoever reports them after the call makes no copy.
    std::shared_ptr<const std::string> lastRequestEnvelope() const { return lastRequest_; }
    std::shared_ptr<const std::string> lastResponseEnvelope() const { return lastResponse_; }
    // Lets go of both, for a caller that keeps them elsewhere.
    void releaseEnvelopes() {
        lastRequest_.reset();
        lastResponse_.reset();
    }

    BeforeExecuteHandler OnBeforeExecute;
    AfterExecuteHandler OnAfterExecute;

private:
    HttpTransport transport_;
    std::shared_ptr<const std::string> lastRequest_;
    std::shared_ptr<const std::string> lastResponse_;
};

}  // namespace qpt::service
