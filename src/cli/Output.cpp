#include "cli/Output.h"

#include "core/Terminal.h"
#include "core/Text.h"

namespace qpt::cli {

std::string withQuotedLinesEscaped(std::string_view message) {
    // A parse error reads: the reason, CR LF, "Line: " and the number, CR LF, the source line.
    static constexpr std::string_view Marker = "\r\nLine: ";
    std::string out;
    std::size_t done = 0;
    for (std::size_t at = message.find(Marker); at != std::string_view::npos;
         at = message.find(Marker, at + 1)) {
        std::size_t i = at + Marker.size();
        if (i < message.size() && message[i] == '-') ++i;
        const std::size_t digits = i;
        while (i < message.size() && isAsciiDigit(message[i])) ++i;
        if (i == digits || message.substr(i, 2) != "\r\n") continue;
        const std::size_t quoted = i + 2;
        // The line ends at the next line break; a CR LF there stays a line break, so that a
        // parse error quoted after another one is found too.
        std::size_t end = message.find('\n', quoted);
        if (end == std::string_view::npos) end = message.size();
        if (end > quoted && message[end - 1] == '\r' && end < message.size()) --end;
        out.append(message.substr(done, quoted - done));
        out += escapedControls(message.substr(quoted, end - quoted));
        done = end;
        // The search goes on right after this marker, not after its quoted line: text from a file
        // (an encoding's name) can hold a marker whose number line is itself a quoted line, and
        // the line after it must then be escaped too. A quoted line holds no line break, so no
        // marker starts inside one and the quoted lines found stay in order.
    }
    out.append(message.substr(done));
    return out;
}

std::string forStderr(std::string_view text) {
    return stderrIsTerminal() ? escapedControls(text) : withQuotedLinesEscaped(text);
}

std::string forStdout(std::string_view text) {
    return stdoutIsTerminal() ? escapedControls(text) : std::string(text);
}

}  // namespace qpt::cli
