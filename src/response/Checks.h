#pragma once

// Checks on an answer: what a checks file (NAME.checks beside a suite's request, --checks FILE)
// or a --check line asks of it, read into plain values, and their verdict on one call.
//
// The format, one check per line ("#" starts a comment, blank lines are skipped):
//
//   ns PREFIX URI                 binds a prefix for the XPath checks after it
//   schema PATH                   the request schema for "valid" (relative to the checks file)
//   xpath EXPR                    true, a non-empty node set, a non-zero number, a non-empty string
//   xpath EXPR OP VALUE           OP one of = != < <= > >=; numeric when both sides are numbers,
//                                 else on the string value (of the first node of a node set)
//   xpath EXPR ~ REGEX            the string value matches (PCRE2)
//   count EXPR OP N               the number of nodes compares
//   contains TEXT, !contains TEXT the answer document as serialised holds (or lacks) TEXT
//   fault, no-fault               the call ended in a SOAP fault (or did not)
//   fault-code VALUE              the fault's code; a VALUE without a prefix matches the local part
//   fault-string ~ REGEX          the fault's string matches
//   status N (or status OP N)     the HTTP status
//   valid                         the answer is valid against the response schema
//   time OP LIMIT                 the call's duration, LIMIT in ms or s ("time < 250ms")
//
// In an xpath line the operator is the last one that stands outside brackets, parentheses and
// quotes with a space on each side. A VALUE in single or double quotes is taken without them.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Error.h"
#include "core/Regex.h"
#include "xml/Handles.h"
#include "xml/XPath.h"

namespace qpt::response {

enum class CheckKind {
    XPath,        // expression, op (None for the truth of the result), value / regex
    Count,        // expression, op, number
    Contains,     // value: the text
    NotContains,  // value: the text
    Fault,
    NoFault,
    FaultCode,    // value
    FaultString,  // op Match, value: the pattern
    Status,       // op, number
    Valid,        // schema (may be empty: the runner's own schema then)
    Time,         // op, number: milliseconds
};

enum class CheckOp { None, Equal, NotEqual, Less, LessOrEqual, Greater, GreaterOrEqual, Match };

// The keyword of a kind as written in a line ("xpath", "!contains", "fault-code", ...) and an
// operator's spelling ("=", "~", ...).
std::string_view kindKeyword(CheckKind kind);
std::string_view opText(CheckOp op);

// One line of a checks file.
struct Check {
    CheckKind kind = CheckKind::XPath;
    CheckOp op = CheckOp::None;
    std::string expression;  // the XPath of xpath and count lines
    std::string value;       // the right-hand side as written (quotes taken off), the text of
                             // contains, the fault code, the pattern of "~"
    double number = 0;       // count and status: the number; time: the limit in milliseconds
    xml::XPathNamespaces namespaces;  // the prefixes declared above the line
    std::string schema;               // valid: the request schema a "schema" line named, resolved
    std::string source;  // the checks file as named, or "--check" for a line of the command line
    int line = 0;        // 1-based line in source (the position among --check options)
    std::string text;    // the line as written, without surrounding blanks

    // Compiled while reading, so that a broken line stops the run before anything is sent.
    std::optional<xml::XPathExpression> xpath;
    std::optional<Regex> regex;

    // "file:line" of the check.
    std::string where() const;
};

// A checks file or a check line that cannot be used. The message names the source, the line and
// the reason: "suite/01-get.checks:4: unknown check "xpth"".
class ChecksError : public Error {
public:
    using Error::Error;
};

// Reads the lines of a checks text. source names it in messages; baseDirectory is where a
// "schema" line's relative path starts. Raises ChecksError.
std::vector<Check> parseChecks(std::string_view text, const std::string& source,
                               const std::string& baseDirectory);
// Reads a checks file (its "schema" paths relative to it). Raises ChecksError, also for a file
// that cannot be read.
std::vector<Check> readChecksFile(const std::string& path);
// The --check options, numbered from 1 in the order given; relative schema paths start in the
// working directory. Namespaces declared by an "ns" option hold for the options after it.
std::vector<Check> parseCheckLines(const std::vector<std::string>& lines);

// What a call gave, as the checks see it.
struct CallFacts {
    // The HTTP status; 0 when no HTTP answer came.
    long httpStatus = 0;
    bool fault = false;
    std::string faultCode;
    std::string faultString;
    // The answer document (the error document of a fault, as the window shows it), or null when
    // there is none; then noDocumentReason says why.
    const xmlDoc* document = nullptr;
    std::string noDocumentReason;
    // The answer's text as the service sent it, for "valid"; empty when none.
    std::string_view answerText;
    std::chrono::nanoseconds elapsed{0};
};

struct CheckVerdict {
    bool passed = false;
    std::string expected;  // what the check asked for, in words
    std::string found;     // what the answer held: a value, or the first nodes with their paths
};

// Evaluates the checks on one call, in order. defaultSchema is the request schema of "valid"
// lines that name none (the runner's --schema or --settings); empty when there is none.
// Never raises for what an answer holds: an XPath that fails on this document fails its check.
std::vector<CheckVerdict> evaluateChecks(const std::vector<Check>& checks, const CallFacts& call,
                                         const std::string& defaultSchema);

// A failing check as the runner prints it: "where: text", then "  expected: ..." and
// "  found: ..." lines.
std::string failureReport(const Check& check, const CheckVerdict& verdict);

}  // namespace qpt::response
