#pragma once

// What the runner judges an answer by, beyond its exit code: the checks of a checks file or of
// --check lines, and the comparison with the answer expected.

#include <optional>
#include <string>
#include <vector>

#include "cli/Call.h"
#include "response/Checks.h"
#include "xml/Deleters.h"
#include "xml/TreeDiff.h"

namespace qpt::cli {

// The document the checks read, parsed once: the service's answer, or for a SOAP fault the
// error document the window shows. Null, with the reason, when the call gave none.
struct AnswerDocument {
    xml::DocPtr doc;
    std::string reason;
};
AnswerDocument answerDocument(const CallResult& call);

struct ChecksRun {
    // One per check, in order; unset when the check could not run (no HTTP answer).
    std::vector<std::optional<response::CheckVerdict>> verdicts;
    // ExitOk when every check holds, ExitInvalid when one fails, ExitTransport when no HTTP
    // answer came, so that none could run.
    int exitCode = ExitOk;
    // The failing checks as failureReport writes them.
    std::string report;
};

ChecksRun runChecks(const std::vector<response::Check>& checks, const CallResult& call,
                    const AnswerDocument& answer, const std::string& defaultSchema);

// A "valid" check that names no schema while the run has none either: raised as a usage error
// before anything is sent.
void requireSchemas(const std::vector<response::Check>& checks, const std::string& defaultSchema);

// The ignore expressions of --ignore and of a directory's ".ignore" (one XPath per line, "#"
// comments): raises ChecksError naming the line of one that does not compile.
std::vector<xml::XPathExpression> readIgnoreFile(const std::string& path);
xml::XPathExpression ignoreExpression(const std::string& text, const std::string& where);

}  // namespace qpt::cli
