// The transport's reading of an answer's head, line by line as curl hands the lines over, then
// the boundary taken from its Content-Type and the envelope cut out of the body with it.
//
// Input: header lines up to the first empty line, then the answer body.

#include "core/Error.h"
#include "fuzz/FuzzSupport.h"
#include "service/AnswerHead.h"
#include "service/SoapMessages.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = qpt::fuzz::bytesOf(data, size);
    qpt::service::AnswerHead head;
    std::size_t at = 0;
    std::string_view body;
    while (at < input.size()) {
        const std::size_t lineEnd = input.find('\n', at);
        const std::size_t next = lineEnd == std::string_view::npos ? input.size() : lineEnd + 1;
        const std::string_view line = input.substr(at, next - at);
        at = next;
        if (line == "\r\n" || line == "\n") {
            body = input.substr(at);
            break;
        }
        head.readLine(line);
    }
    try {
        qpt::service::checkAnswerContentType(head.contentType);
        qpt::service::envelopeFromAnswer(body, qpt::service::mimeBoundaryOf(head.contentType));
    } catch (const qpt::Error&) {
    }
    return 0;
}
