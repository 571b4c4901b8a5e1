#include "response/SendValidation.h"

#include <filesystem>
#include <system_error>

#include "response/ResponseTables.h"

namespace qpt::response {

namespace {

bool isFile(const std::string& path) {
    std::error_code error;
    return !path.empty() && std::filesystem::is_regular_file(path, error);
}

std::string verdictOf(const char* side, const xml::ValidationResult& result) {
    if (result.valid()) return std::string(side) + " valid";
    return std::string(side) + ": " + xml::summary(result);
}

}  // namespace

bool SendValidation::failed() const {
    return (request && request->issueCount > 0) || (answer && answer->issueCount > 0);
}

std::string SendValidation::verdict() const {
    std::string out;
    if (request) out = verdictOf("request", *request);
    if (answer) {
        if (!out.empty()) out += " · ";
        out += verdictOf("answer", *answer);
    }
    return out;
}

std::string SendValidation::details() const {
    std::string out;
    auto add = [&out](const char* heading, const xml::ValidationResult& result) {
        if (!out.empty()) out += '\n';
        out += heading;
        out += result.valid() ? std::string(" valid") : '\n' + xml::details(result);
    };
    if (request) add("Request:", *request);
    if (answer) add("Answer:", *answer);
    return out;
}

SendValidation validateExchange(const std::string& requestSchemaPath, std::string_view requestText,
                                const std::optional<std::string_view>& answerText) {
    SendValidation validation;
    if (!isFile(requestSchemaPath)) return validation;
    if (!requestText.empty())
        validation.request = xml::validateText(requestText, requestSchemaPath);
    const std::string responseSchema = responseSchemaPath(requestSchemaPath);
    if (answerText && responseSchema != requestSchemaPath && isFile(responseSchema))
        validation.answer = xml::validateText(*answerText, responseSchema);
    return validation;
}

}  // namespace qpt::response
