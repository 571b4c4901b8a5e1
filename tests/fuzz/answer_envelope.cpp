// The answer envelope reader: the envelope cut out of a multipart answer, then read for its
// result or fault, href resolution included.
//
// Input: the first line is the MIME boundary of a multipart/related answer (an empty line for a
// plain answer); the rest is the answer body.

#include "core/Error.h"
#include "fuzz/FuzzSupport.h"
#include "service/QuarnPortalIntf.h"
#include "service/SoapMessages.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool registered = (qpt::service::registerQuarnPortalInterface(), true);
    (void)registered;
    const std::string_view input = qpt::fuzz::bytesOf(data, size);
    const std::size_t lineEnd = input.find('\n');
    const std::string_view boundary =
        lineEnd == std::string_view::npos ? std::string_view() : input.substr(0, lineEnd);
    const std::string_view answer =
        lineEnd == std::string_view::npos ? input : input.substr(lineEnd + 1);
    try {
        qpt::service::readResponseEnvelope(qpt::service::envelopeFromAnswer(answer, boundary));
    } catch (const qpt::Error&) {
        // A fault or a refusal in the reader's own words is the expected end of a bad answer.
    }
    return 0;
}
