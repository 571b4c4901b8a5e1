#pragma once

// The check of one exchange against the schemas: the request against the request schema, the
// answer against its response schema. It only reports; it never changes what is sent or shown.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "xml/Validation.h"

namespace qpt::schema {
class SchemaDocument;
}

namespace qpt::response {

struct SendValidation {
    // Unset when that side was not checked (no schema file, or no answer document).
    std::optional<xml::ValidationResult> request;
    std::optional<xml::ValidationResult> answer;

    bool checked() const { return request || answer; }
    // Either side broke its schema. A schema that could not be compiled breaks nothing.
    bool failed() const;
    // The short verdict, e.g. "request valid · answer: 2 errors"; empty when nothing was checked.
    std::string verdict() const;
    // The first issues of each side, one per line, each with its line and the validator's
    // message, under "Request:" and "Answer:".
    std::string details() const;
};

// The service's answer to check: its parsed tree, or its text when it has none (the text is
// parsed then, and a parse failure is the one issue). Neither: there is no answer to check.
struct AnswerToCheck {
    const xmlDoc* document = nullptr;
    std::optional<std::string_view> text;
};

// The same, with the answer as its tree or its text: a tree is checked as it is, not parsed again.
SendValidation validateExchange(const std::string& requestSchemaPath, std::string_view requestText,
                                const AnswerToCheck& answer);

// Checks requestText against requestSchemaPath and, when answerText holds the service's answer
// (not the error document of a failed call), the answer against the response schema that
// belongs to the request schema. Each side is checked only when its schema file exists; a
// request schema that is its own response schema (its path names no "Request") checks no
// answer. An empty request text is not checked.
SendValidation validateExchange(const std::string& requestSchemaPath, std::string_view requestText,
                                const std::optional<std::string_view>& answerText);

// The request schema's own elements, as the "Poljubno" check needs them: the names of its global
// elements and its target namespace.
struct RequestSchemaRoots {
    std::string path;
    std::string targetNamespace;
    std::vector<std::string> globalElements;
};

// The roots a loaded request schema declares, as customRequestWarning needs them.
RequestSchemaRoots requestSchemaRoots(const schema::SchemaDocument& schema);

// What the status bar says about a "Poljubno" text as it is sent, or empty: the parser's reason
// when the text is not well-formed; otherwise, when its root is one of the schema's global
// elements in the schema's namespace and the text breaks the schema, the first error with its
// line. A text with another root is some other service's request and is not judged. Never
// raises: a schema the validator cannot compile says nothing here.
std::string customRequestWarning(std::string_view text, const RequestSchemaRoots& schema);

}  // namespace qpt::response
