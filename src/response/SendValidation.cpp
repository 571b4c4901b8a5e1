/*
 * Checks a request and its answer against their schemas and words the findings. Schema paths are
 * tested first, and a side that cannot be checked stays unset, which the verdict and details then
 * pass over. The check of a custom text works apart from this: it takes the roots collected from a
 * loaded schema, and yields a single warning or an empty string.
 */
#include "response/SendValidation.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "core/Error.h"
#include "response/ResponseTables.h"
#include "schema/Schema.h"
#include "xml/Xml.h"

namespace qpt::response {

namespace {

bool isFile(const std::string& path) {
    std::error_code error;
    // The error_code overload reports a missing or unreachable path as false instead of throwing.
    return !path.empty() && std::filesystem::is_regular_file(path, error);
}

std::string verdictOf(const char* side, const xml::ValidationResult& result) {
    if (result.valid()) return std::string(side) + " valid";
    return std::string(side) + ": " + xml::summary(result);
}

}  // namespace

bool SendValidation::failed() const {
    // Counts issues rather than asking valid(), so a result that is not valid but lists no issue
    // is no failure.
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
        // A valid side stays on its heading's line, as in "Request: valid"; issues start on the
        // line below.
        out += result.valid() ? std::string(" valid") : '\n' + xml::details(result);
    };
    if (request) add("Request:", *request);
    if (answer) add("Answer:", *answer);
    return out;
}

SendValidation validateExchange(const std::string& requestSchemaPath, std::string_view requestText,
                                const AnswerToCheck& answer) {
    SendValidation validation;
    // Without the request schema neither side is checked, since the answer's schema path is
    // derived from it.
    if (!isFile(requestSchemaPath)) return validation;
    if (!requestText.empty())
        validation.request = xml::validateText(requestText, requestSchemaPath);
    const std::string responseSchema = responseSchemaPath(requestSchemaPath);
    // Equal paths mean there is no separate response schema, so the answer is left unchecked. The
    // tree wins when both forms are given; the text is dereferenced only without a tree, and this
    // condition ensures it is set then.
    if ((answer.document || answer.text) && responseSchema != requestSchemaPath &&
        isFile(responseSchema))
        validation.answer = answer.document ? xml::validateDocument(answer.document, responseSchema)
                                            : xml::validateText(*answer.text, responseSchema);
    return validation;
}

SendValidation validateExchange(const std::string& requestSchemaPath, std::string_view requestText,
                                const std::optional<std::string_view>& answerText) {
    AnswerToCheck answer;
    // The document pointer stays null, so the answer is checked from its text, or not at all when
    // that is unset.
    answer.text = answerText;
    return validateExchange(requestSchemaPath, requestText, answer);
}

// The names are kept as strings of their own, so the result can be used without the schema's
// element objects.
RequestSchemaRoots requestSchemaRoots(const schema::SchemaDocument& schema) {
    RequestSchemaRoots roots{schema.path(), schema.targetNamespace(), {}};
    for (const schema::SchemaElement* element : schema.GlobalElements())
        roots.globalElements.push_back(element->Name());
    return roots;
}

std::string customRequestWarning(std::string_view text, const RequestSchemaRoots& schema) {
    xml::DocPtr document;
    try {
        document = xml::parseText(text);
    } catch (const Error& e) {
        return "\"Poljubno\" is not well-formed XML (sent as it is): " + e.message();
    }
    const xmlNode* root = xml::rootElement(document.get());
    // The cheap tests come before validation: a root in another namespace, or one not among the
    // global elements, ends the check without a warning.
    if (!root || !isFile(schema.path) || xml::namespaceUri(root) != schema.targetNamespace)
        return {};
    const std::string name = xml::localName(root);
    if (std::find(schema.globalElements.begin(), schema.globalElements.end(), name) ==
        schema.globalElements.end())
        return {};
    xml::ValidationResult result;
    try {
        result = xml::validateDocument(document.get(), schema.path);
    } catch (const std::exception&) {
        // A check that cannot run has nothing to say about the text.
        return {};
    }
    // An unavailable result means the check did not run, so it must not be worded as a broken
    // schema.
    if (!result.available || result.issueCount == 0) return {};
    std::string warning = "\"Poljubno\" does not follow the request schema (sent as it is): ";
    const xml::ValidationIssue& first = result.issues.front();
    // Without a positive line number the message stands alone.
    if (first.line > 0) warning += "Line " + std::to_string(first.line) + ": ";
    warning += first.message;
    // The count includes the issue already quoted, hence the minus one: three issues give "(and 2
    // more)".
    if (result.issueCount > 1)
        warning += " (and " + std::to_string(result.issueCount - 1) + " more)";
    return warning;
}

}  // namespace qpt::response
