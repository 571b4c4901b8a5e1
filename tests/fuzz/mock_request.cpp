// The mock service's reading of a request body: the envelope, the request document inside it,
// its canonical form and the match against what was recorded. Every input gets an answer.
//
// Input: the request body as a caller posts it.

#include "fuzz/FuzzSupport.h"
#include "mock/MockService.h"
#include "service/QuarnPortalIntf.h"
#include "service/SoapMessages.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const qpt::mock::Catalog catalog = [] {
        qpt::service::registerQuarnPortalInterface();
        qpt::mock::Catalog c;
        qpt::mock::Recording r;
        const std::string request = "<OrderRequest><GetCustomer/></OrderRequest>";
        const qpt::mock::RequestKey key = qpt::mock::requestKey(request);
        r.operation = key.operation;
        r.canonical = key.canonical;
        r.envelope = qpt::service::buildAnswerEnvelope("<Response/>");
        c.recordings.push_back(r);
        return c;
    }();
    const qpt::mock::MockAnswer answer =
        qpt::mock::answerRequest(catalog, qpt::fuzz::bytesOf(data, size));
    if (answer.bytes().empty()) __builtin_trap();
    return 0;
}
