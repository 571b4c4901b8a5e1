// What the exchange view makes of a call: the heads as they came (credentials masked) and the
// envelope with the document it carries, both read as a server may send them.
//
// Input: a head of header lines up to the first empty line, then an envelope.
// Oracle: no Authorization or Proxy-Authorization line keeps anything of its value but the
// scheme.

#include "core/Text.h"
#include "fuzz/FuzzSupport.h"
#include "response/ExchangeText.h"
#include "service/AnswerHead.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = qpt::fuzz::bytesOf(data, size);
    const std::size_t split = input.find("\r\n\r\n");
    const std::string_view head =
        split == std::string_view::npos ? input : input.substr(0, split + 4);
    const std::string_view envelope =
        split == std::string_view::npos ? std::string_view() : input.substr(split + 4);

    const std::string masked = qpt::service::maskedCredentials(head);
    std::size_t at = 0;
    while (at < masked.size()) {
        std::size_t end = masked.find('\n', at);
        end = end == std::string::npos ? masked.size() : end + 1;
        const std::string_view line = std::string_view(masked).substr(at, end - at);
        at = end;
        if (!qpt::startsWithIgnoringCase(line, "Authorization:") &&
            !qpt::startsWithIgnoringCase(line, "Proxy-Authorization:"))
            continue;
        const std::string_view value =
            qpt::trimmed(line.substr(line.find(':') + 1), qpt::isWhiteSpace);
        if (!value.ends_with("********")) qpt::fuzz::finding("a credential was shown");
        const std::string_view before = value.substr(0, value.size() - 8);
        if (qpt::trimmed(before, qpt::isWhiteSpace).find(' ') != std::string_view::npos)
            qpt::fuzz::finding("more than the scheme was shown");
    }
    qpt::response::exchangeText(head, envelope, "Answer document");
    return 0;
}
