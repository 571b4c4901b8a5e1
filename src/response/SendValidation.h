#pragma once

// The check of one exchange against the schemas: the request against the request schema, the
// answer against its response schema. It only reports; it never changes what is sent or shown.

#include <optional>
#include <string>
#include <string_view>

#include "xml/Validation.h"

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

// Checks requestText against requestSchemaPath and, when answerText holds the service's answer
// (not the error document of a failed call), the answer against the response schema that
// belongs to the request schema. Each side is checked only when its schema file exists; a
// request schema that is its own response schema (its path names no "Request") checks no
// answer. An empty request text is not checked.
SendValidation validateExchange(const std::string& requestSchemaPath, std::string_view requestText,
                                const std::optional<std::string_view>& answerText);

}  // namespace qpt::response
