/*
 * Reads request and expected-answer text for the runner and turns each core Error into a
 * UsageError. Both request readers end in the same character check, which an expected answer
 * skips.
 */
#include "cli/RequestFile.h"

#include "cli/Call.h"
#include "core/TextEncoding.h"
#include "core/TextFile.h"
#include "service/SoapMessages.h"

namespace qpt::cli {

namespace {

// A file that cannot be opened or read in its encoding fails as "Open" fails on it.
std::string fileText(const std::string& path) {
    try {
        return readXmlTextFile(path).text;
    } catch (const Error& e) {
        throw UsageError(e.message());
    }
}

std::string checked(std::string text, const std::string& source) {
    try {
        service::checkRequestText(text);
    } catch (const Error& e) {
        // The check sees only the text, so the name of the file or stream has to be put in front
        // here.
        throw UsageError(source + ": " + e.message());
    }
    return text;
}

}  // namespace

std::string requestText(std::string_view bytes, const std::string& source) {
    std::string text;
    try {
        text = decodeXmlText(bytes).text;
    } catch (const Error& e) {
        throw UsageError(source + ": " + e.message());
    }
    return checked(std::move(text), source);
}

std::string readRequestFile(const std::string& path) {
    return checked(fileText(path), path);
}

std::string readExpectedFile(const std::string& path) {
    // Not passed through checked(), since this text is compared and not sent.
    std::string text = fileText(path);
    if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
    return text;
}

}  // namespace qpt::cli
