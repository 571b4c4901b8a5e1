// Validation of any document against the sample schema set (the request schema, its included
// types and the response schema). The schemas are fixed, so the work is bounded by the input;
// the result is consistent whatever the document, and the same document checked twice (once from
// the compiled schema kept in the cache) gets the same verdict.
//
// The first byte picks the schema; the rest is the document.

#include <string>

#include "core/Error.h"
#include "fuzz/FuzzSupport.h"
#include "xml/Validation.h"

using qpt::fuzz::finding;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    static const std::string schemas[] = {
        QPT_EXAMPLES_DIR "/OrderRequest.xsd",
        QPT_EXAMPLES_DIR "/OrderResponse.xsd",
        QPT_EXAMPLES_DIR "/OrderTypes.xsd",
    };
    const std::string& schema = schemas[data[0] % 3];
    const std::string_view text = qpt::fuzz::bytesOf(data + 1, size - 1);
    const qpt::xml::ValidationResult first = qpt::xml::validateText(text, schema);
    if (!first.available) finding("a sample schema did not compile: " + first.reason);
    if (first.issues.size() > qpt::xml::MaxKeptIssues || first.issues.size() > first.issueCount)
        finding("more issues kept than counted or allowed");
    if (first.valid() != (first.issueCount == 0)) finding("the verdict disagrees with the count");
    for (const qpt::xml::ValidationIssue& issue : first.issues)
        if (issue.message.empty() || issue.line < 0) finding("an issue without a message");
    const qpt::xml::ValidationResult again = qpt::xml::validateText(text, schema);
    if (again.issueCount != first.issueCount || qpt::xml::details(again) != qpt::xml::details(first))
        finding("the same document got another verdict");
    return 0;
}
