// The runner's reading of request and expected files: decoding by byte-order mark and XML
// declaration, the check of what a request may carry, the canonical form an expected answer is
// compared in, and what a terminal is shown of any message these give. A request that is
// accepted must go into an envelope; nothing shown may hold a control character.

#include <cstdint>
#include <string>
#include <string_view>

#include "cli/Call.h"
#include "cli/Output.h"
#include "cli/RequestFile.h"
#include "core/Error.h"
#include "core/Terminal.h"
#include "core/TextEncoding.h"
#include "core/TextFile.h"
#include "fuzz/FuzzSupport.h"
#include "service/QuarnPortalIntf.h"
#include "service/SoapMessages.h"
#include "xml/Canonical.h"

namespace {

using qpt::fuzz::finding;

// What a terminal must never receive: a control character other than TAB and LF (a CR only
// before an LF), DEL, a C1 character, or a byte that is not part of valid UTF-8.
void checkShown(std::string_view shown, const char* what) {
    for (std::size_t at = 0; at < shown.size();) {
        const unsigned char c = static_cast<unsigned char>(shown[at]);
        const std::size_t length = qpt::utf8SequenceLength(shown, at);
        const bool control =
            c < 0x20 ? c != '\t' && c != '\n' &&
                           !(c == '\r' && at + 1 < shown.size() && shown[at + 1] == '\n')
                     : c == 0x7F || (c == 0xC2 && length == 2 &&
                                     static_cast<unsigned char>(shown[at + 1]) < 0xA0);
        if (length == 0 || control) finding(std::string(what) + " holds a control character");
        at += length;
    }
}

void show(const std::string& message) {
    checkShown(qpt::escapedControls(message), "an escaped message");
    // The quoted line of a parse error (after "Line: " and a number, to the end of its line) is
    // escaped wherever it goes; a marker without a number is not a parse error's.
    const std::string quoted = qpt::cli::withQuotedLinesEscaped(message);
    static constexpr std::string_view Marker = "\r\nLine: ";
    for (std::size_t at = quoted.find(Marker); at != std::string::npos;
         at = quoted.find(Marker, at + 1)) {
        std::size_t i = at + Marker.size();
        if (i < quoted.size() && quoted[i] == '-') ++i;
        const std::size_t digits = i;
        while (i < quoted.size() && quoted[i] >= '0' && quoted[i] <= '9') ++i;
        if (i == digits || quoted.compare(i, 2, "\r\n") != 0) continue;
        std::size_t end = quoted.find('\n', i + 2);
        if (end == std::string::npos) end = quoted.size();
        if (end > i + 2 && quoted[end - 1] == '\r' && end < quoted.size()) --end;
        checkShown(std::string_view(quoted).substr(i + 2, end - i - 2), "a quoted source line");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool registered = (qpt::service::registerQuarnPortalInterface(), true);
    static_cast<void>(registered);
    const std::string_view bytes = qpt::fuzz::bytesOf(data, size);

    try {
        const std::string request = qpt::cli::requestText(bytes, "standard input");
        try {
            qpt::service::buildRequestEnvelope(request);
        } catch (const qpt::Error& e) {
            finding("an accepted request cannot be sent: " + e.message());
        }
    } catch (const qpt::cli::UsageError& e) {
        show(e.message());
    }

    // The same bytes as an expected answer's file, read from disk as the suite reads it.
    const std::string path = qpt::fuzz::scratchDirectory() + "r.expected.xml";
    qpt::writeFileBytes(path, bytes);
    try {
        const std::string expected = qpt::cli::readExpectedFile(path);
        for (std::size_t at = 0; at < expected.size();) {
            const std::size_t length = qpt::utf8SequenceLength(expected, at);
            if (length == 0) finding("an expected answer was read as text that is not UTF-8");
            at += length;
        }
        show(qpt::xml::canonicalForm(expected));
    } catch (const qpt::Error& e) {
        show(e.message());
    }
    return 0;
}
