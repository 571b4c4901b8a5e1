/*
 * Fills message formats from a list of arguments in one pass, and completes messages with a full
 * stop.
 */
#include "core/Error.h"

namespace qpt {

std::string formatMessage(std::string_view format, const std::vector<FormatArg>& args) {
    std::string out;
    out.reserve(format.size() + 32);
    std::size_t next = 0;
    auto argText = [&]() -> std::string {
        // A placeholder beyond the last argument becomes empty text; surplus arguments are
        // ignored.
        if (next >= args.size()) return {};
        const FormatArg& a = args[next++];
        if (const auto* s = std::get_if<std::string>(&a)) return *s;
        return std::to_string(std::get<std::int64_t>(a));
    };
    for (std::size_t i = 0; i < format.size(); ++i) {
        char c = format[i];
        if (c == '%' && i + 1 < format.size()) {
            char k = format[i + 1];
            if (k == '%') {
                out += '%';
                ++i;
                continue;
            }
            if (k == 's' || k == 'd') {
                // Inserted text is not scanned again, so a "%s" inside an argument stays as it is.
                out += argText();
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

std::string withFullStop(const std::string& message) {
    // The cast makes bytes from 0x80 up sort after ".", so a message ending in a non-ASCII letter
    // also gets its full stop.
    if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') return message + ".";
    return message;
}

}  // namespace qpt
