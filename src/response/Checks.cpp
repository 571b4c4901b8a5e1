/*
 * Turns lines of a small check language into Check values and judges them against the facts of one
 * call. The parse functions feed one line at a time to a ChecksReader, whose namespaces and schema
 * carry over to the lines that follow; XPaths and regular expressions are compiled there, so a
 * mistake is raised as ChecksError with its source and line before anything is judged.
 * evaluateChecks then passes the checks in order to one Judge, which shares the serialised answer
 * and the XPath evaluator among them. What goes wrong in an XPath or a search while judging is
 * written into that check's verdict instead of being raised.
 */
#include "response/Checks.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "core/Text.h"
#include "core/TextFile.h"
#include "response/ResponseTables.h"
#include "xml/Validation.h"
#include "xml/Xml.h"

namespace qpt::response {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t ShownNodes = 3;
constexpr std::size_t ShownValueChars = 80;

// The table serves both directions: splitAtOperator reads operators with it and opText writes
// them. CheckOp::None has no entry.
struct OpSpelling {
    std::string_view text;
    CheckOp op;
};
// Longer spellings first, so that "<=" is not read as "<".
constexpr std::array<OpSpelling, 7> Ops = {{{"!=", CheckOp::NotEqual},
                                            {"<=", CheckOp::LessOrEqual},
                                            {">=", CheckOp::GreaterOrEqual},
                                            {"=", CheckOp::Equal},
                                            {"<", CheckOp::Less},
                                            {">", CheckOp::Greater},
                                            {"~", CheckOp::Match}}};

// The two sides are views into the text that was split, so that text must outlive the Split. With
// op None, left is the whole text and right is empty.
struct Split {
    std::string_view left;
    CheckOp op = CheckOp::None;
    std::string_view right;
};

// The last operator with a blank on each side outside brackets, parentheses and quotes.
Split splitAtOperator(std::string_view text) {
    Split split{text, CheckOp::None, {}};
    int depth = 0;
    // The quote character now open, or 0. The other kind of quote inside it is plain text, and a
    // quote that is never closed hides every operator after it.
    char quote = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quote) {
            if (c == quote) quote = 0;
            continue;
        }
        if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == '[' || c == '(') {
            ++depth;
        } else if (c == ']' || c == ')') {
            // Held at zero so that a stray closing bracket does not hide the operators after it.
            depth = std::max(0, depth - 1);
        } else if (depth == 0 && i > 0 && text[i - 1] == ' ') {
            // The scan goes on after a match, so a later operator replaces an earlier one. In
            // "//item[@id = 'x'] = 5" the first "=" stands at depth 1 and is passed over; the
            // second gives left "//item[@id = 'x']" and right "5".
            for (const auto& spelling : Ops) {
                const std::size_t end = i + spelling.text.size();
                // Only a space counts as the blank on either side, and an operator that ends the
                // text is not taken as one.
                if (text.substr(i, spelling.text.size()) == spelling.text && end < text.size() &&
                    text[end] == ' ') {
                    split = {trimmed(text.substr(0, i)), spelling.op, trimmed(text.substr(end))};
                    break;
                }
            }
        }
    }
    return split;
}

// Takes off one pair of equal quotes and knows no escapes. A pair with nothing in it gives the
// empty string, which is how a check can compare with an empty value; a lone quote character stays
// as it is.
std::string unquoted(std::string_view value) {
    if (value.size() >= 2 && (value.front() == '\'' || value.front() == '"') &&
        value.back() == value.front())
        return std::string(value.substr(1, value.size() - 2));
    return std::string(value);
}

// A number as XPath writes one: an optional minus, digits with an optional fraction.
std::optional<double> numberOf(std::string_view text) {
    // The text is scanned by hand first because strtod alone would also take exponents,
    // hexadecimal, "inf" and "nan". So "-2.50", ".5" and "5." are numbers, while "+3", "1e5" and
    // "12 EUR" are not.
    text = trimmed(text);
    std::size_t i = 0;
    if (i < text.size() && text[i] == '-') ++i;
    std::size_t digits = 0;
    bool point = false;
    for (; i < text.size(); ++i) {
        if (text[i] >= '0' && text[i] <= '9') {
            ++digits;
        } else if (text[i] == '.' && !point) {
            point = true;
        } else {
            return std::nullopt;
        }
    }
    // Refuses the empty text, "-" and ".", which pass the loop without a digit.
    if (digits == 0) return std::nullopt;
    // The copy supplies the terminating null that strtod needs and a view does not promise.
    return std::strtod(std::string(text).c_str(), nullptr);
}

// Used with doubles and with strings; strings are ordered character by character, so "10" comes
// before "9". A NaN satisfies only NotEqual. Match and None give false here, as a pattern is
// tested by Judge::matches.
template <typename T>
bool compare(const T& found, CheckOp op, const T& expected) {
    switch (op) {
        case CheckOp::Equal:
            return found == expected;
        case CheckOp::NotEqual:
            return found != expected;
        case CheckOp::Less:
            return found < expected;
        case CheckOp::LessOrEqual:
            return found <= expected;
        case CheckOp::Greater:
            return found > expected;
        case CheckOp::GreaterOrEqual:
            return found >= expected;
        default:
            return false;
    }
}

std::string numberText(double value) {
    if (std::isnan(value)) return "NaN";
    // Whole numbers are printed in full, as "%g" keeps six significant digits: 1234567 would come
    // out as 1.23457e+06. From 1e15 on, and for infinities, "%g" is used after all.
    if (value == std::floor(value) && std::fabs(value) < 1e15) return printed("%.0f", value);
    return printed("%g", value);
}

std::string inQuotes(std::string_view value) {
    std::string text(value.substr(0, ShownValueChars));
    if (value.size() > ShownValueChars) text += "…";
    return "\"" + text + "\"";
}

// Reads the lines of one source in order. "ns" and "schema" lines add no check but change the
// state that later checks copy, so one reader must serve the whole source and the order of its
// lines matters.
class ChecksReader {
public:
    ChecksReader(std::string source, std::string baseDirectory)
        : source_(std::move(source)), base_(std::move(baseDirectory)) {}

    void read(std::string_view raw, int line, std::vector<Check>& checks) {
        const std::string_view text = trimmed(raw, isSpaceOrControl);
        // A "#" opens a comment only at the start of a line; further on it belongs to the check,
        // as in a text to look for.
        if (text.empty() || text.front() == '#') return;
        const std::size_t blank = text.find_first_of(" \t");
        const std::string keyword(text.substr(0, blank));
        const std::string_view rest =
            blank == std::string_view::npos ? std::string_view() : trimmed(text.substr(blank));
        // Set before anything below can fail, since fail() takes the line number from here.
        line_ = line;

        if (keyword == "ns") return declareNamespace(rest);
        if (keyword == "schema") {
            if (rest.empty()) fail("\"schema\" needs the path of a request schema");
            fs::path path(std::string{rest});
            // A relative path is taken from the base directory: base "suite" and "../xsd/a.xsd"
            // give "xsd/a.xsd". The path is only tidied as text; whether the response schema
            // exists is asked when a "valid" check is judged.
            if (path.is_relative() && !base_.empty()) path = fs::path(base_) / path;
            schema_ = path.lexically_normal().string();
            return;
        }

        Check check;
        check.source = source_;
        check.line = line;
        check.text = std::string(text);
        // A copy, so that a later "ns" line that redefines a prefix leaves this check as it was
        // read.
        check.namespaces = namespaces_;
        if (keyword == "xpath") {
            readXPath(check, rest);
        } else if (keyword == "count") {
            readCount(check, rest);
        } else if (keyword == "contains" || keyword == "!contains") {
            check.kind = keyword == "contains" ? CheckKind::Contains : CheckKind::NotContains;
            if (rest.empty()) fail(fmt("\"%s\" needs the text to look for", keyword));
            // The text is taken literally: quotes around it are not removed and must then be found
            // in the answer too.
            check.value = std::string(rest);
        } else if (keyword == "fault" || keyword == "no-fault" || keyword == "valid") {
            check.kind = keyword == "fault"      ? CheckKind::Fault
                         : keyword == "no-fault" ? CheckKind::NoFault
                                                 : CheckKind::Valid;
            if (!rest.empty()) fail(fmt("\"%s\" takes nothing after it", keyword));
            // The schema in force at this line. It stays empty when no "schema" line came before,
            // and Judge::valid then falls back on the default.
            check.schema = schema_;
        } else if (keyword == "fault-code") {
            check.kind = CheckKind::FaultCode;
            check.value = unquoted(rest);
            if (check.value.empty()) fail("\"fault-code\" needs the code to expect");
        } else if (keyword == "fault-string") {
            check.kind = CheckKind::FaultString;
            // splitAtOperator wants a blank before an operator, and here the operator comes first.
            // "~ time.*out" becomes " ~ time.*out", which splits into an empty left side and the
            // pattern. The padded text is a named local because the Split points into it.
            const std::string padded = " " + std::string(rest);
            const Split split = splitAtOperator(padded);
            if (split.op != CheckOp::Match || !split.left.empty() || split.right.empty())
                fail("\"fault-string\" needs \"~ REGEX\"");
            check.op = CheckOp::Match;
            check.value = std::string(split.right);
            check.regex = regex(check.value);
        } else if (keyword == "status") {
            readStatus(check, rest);
        } else if (keyword == "time") {
            readTime(check, rest);
        } else {
            fail(fmt("unknown check \"%s\"", keyword));
        }
        // Reached only when the whole line was accepted; a line that fails throws before this and
        // adds nothing.
        checks.push_back(std::move(check));
    }

private:
    [[noreturn]] void fail(const std::string& reason) const {
        throw ChecksError(fmt("%s:%d: %s", source_, line_, reason));
    }

    // Declares a prefix for the lines that follow. Declaring it again replaces its URI from here
    // on instead of adding a second entry, so the list holds each prefix once.
    void declareNamespace(std::string_view rest) {
        const std::size_t blank = rest.find_first_of(" \t");
        if (blank == std::string_view::npos) fail("\"ns\" needs a prefix and a namespace URI");
        const std::string prefix(rest.substr(0, blank));
        const std::string uri(trimmed(rest.substr(blank)));
        if (uri.find_first_of(" \t") != std::string::npos)
            fail("\"ns\" takes a prefix and one namespace URI");
        const bool name = std::all_of(prefix.begin(), prefix.end(), [](char c) {
            // isalnum is undefined for negative values, which a plain char can hold, hence the
            // cast. Bytes from 0x80 up are accepted undecoded so that prefixes with letters
            // outside ASCII pass; a colon is refused.
            const auto u = static_cast<unsigned char>(c);
            return std::isalnum(u) || c == '_' || c == '-' || c == '.' || u >= 0x80;
        });
        if (!name || std::isdigit(static_cast<unsigned char>(prefix.front())) ||
            prefix.front() == '-' || prefix.front() == '.')
            fail(fmt("\"%s\" is no namespace prefix", prefix));
        auto it = std::find_if(namespaces_.begin(), namespaces_.end(),
                               [&](const xml::XPathNamespace& ns) { return ns.prefix == prefix; });
        if (it != namespaces_.end())
            it->uri = uri;
        else
            namespaces_.push_back({prefix, uri});
    }

    // Compiles against the namespaces declared so far, so an "ns" line must stand above the first
    // expression that uses its prefix. The library's error is raised again as a ChecksError
    // carrying the line.
    xml::XPathExpression compile(std::string_view expression) const {
        if (expression.empty()) fail("no XPath expression");
        try {
            return xml::XPathExpression::compile(expression, namespaces_);
        } catch (const xml::XPathError& e) {
            fail(fmt("the XPath does not compile: %s", e.message()));
        }
    }

    Regex regex(const std::string& pattern) const {
        try {
            return Regex(pattern);
        } catch (const Error& e) {
            fail(fmt("bad regular expression: %s", e.message()));
        }
    }

    // Without an operator outside brackets the whole text is the expression, judged by its truth:
    // "//a[b = 1]" has none, while "//price > 10" splits into "//price" and "10".
    void readXPath(Check& check, std::string_view rest) {
        check.kind = CheckKind::XPath;
        const Split split = splitAtOperator(rest);
        check.op = split.op;
        check.expression = std::string(split.left);
        if (split.op != CheckOp::None) {
            if (split.right.empty()) fail(fmt("no value after \"%s\"", opText(split.op)));
            if (split.op == CheckOp::Match) {
                // A pattern keeps its quotes as part of the expression, while a plain value loses
                // them.
                check.value = std::string(split.right);
                check.regex = regex(check.value);
            } else {
                check.value = unquoted(split.right);
            }
        }
        check.xpath = compile(check.expression);
    }

    // Expects an expression, a comparison and a number, as in "//item >= 3". Only the syntax is
    // settled here; whether the expression gives a node set shows when it is evaluated.
    void readCount(Check& check, std::string_view rest) {
        check.kind = CheckKind::Count;
        const Split split = splitAtOperator(rest);
        if (split.op == CheckOp::None || split.op == CheckOp::Match)
            fail("\"count\" needs a comparison: count EXPR = N");
        const auto n = numberOf(split.right);
        if (!n) fail(fmt("\"%s\" is no number", std::string(split.right)));
        check.op = split.op;
        check.number = *n;
        check.value = std::string(split.right);
        check.expression = std::string(split.left);
        check.xpath = compile(check.expression);
    }

    // A bare number means equality, so "200" and "= 200" read alike, and ">= 400" gives a range.
    // In "200 = 3" the left side is not empty, so the whole text is tried as the number and
    // refused.
    void readStatus(Check& check, std::string_view rest) {
        check.kind = CheckKind::Status;
        const std::string padded = " " + std::string(rest);
        const Split split = splitAtOperator(padded);
        std::string_view number = rest;
        check.op = CheckOp::Equal;
        if (split.op != CheckOp::None && split.left.empty()) {
            if (split.op == CheckOp::Match) fail("\"status\" compares with a number");
            check.op = split.op;
            number = split.right;
        }
        const auto n = numberOf(number);
        if (!n || *n < 100 || *n > 999 || *n != std::floor(*n))
            fail(fmt("\"%s\" is no HTTP status", std::string(number)));
        check.number = *n;
        check.value = std::string(number);
    }

    // Keeps the limit in milliseconds in number and as written in value, for the report. Blanks
    // inside it are dropped: "1.5 s" and "1.5s" both give 1500.
    void readTime(Check& check, std::string_view rest) {
        check.kind = CheckKind::Time;
        const std::string padded = " " + std::string(rest);
        const Split split = splitAtOperator(padded);
        if (split.op == CheckOp::None || split.op == CheckOp::Match || !split.left.empty())
            fail("\"time\" needs a comparison and a limit: time < 250ms");
        std::string limit(split.right);
        limit.erase(std::remove(limit.begin(), limit.end(), ' '), limit.end());
        double scale = 0;
        // "ms" must be tried before "s": "250ms" ends in "s" as well, and would leave "250m",
        // which is no number.
        if (limit.size() > 2 && limit.ends_with("ms")) {
            scale = 1;
            limit.resize(limit.size() - 2);
        } else if (limit.size() > 1 && limit.ends_with("s")) {
            scale = 1000;
            limit.resize(limit.size() - 1);
        }
        const auto n = numberOf(limit);
        // A scale still at 0 means that no unit was given; a bare number is refused, not taken as
        // milliseconds.
        if (scale == 0 || !n || *n < 0)
            fail(fmt("\"%s\" is no duration: give ms or s", std::string(split.right)));
        check.op = split.op;
        check.number = *n * scale;
        check.value = std::string(split.right);
    }

    std::string source_;
    std::string base_;
    int line_ = 0;
    xml::XPathNamespaces namespaces_;
    std::string schema_;
};

// What an XPath gave, in words: the value, or the first nodes with their paths and the count.
std::string describe(const xml::XPathResult& result) {
    switch (result.type()) {
        case xml::XPathType::Boolean:
            return result.boolean() ? "true" : "false";
        case xml::XPathType::Number:
            return numberText(result.number());
        case xml::XPathType::String:
            return inQuotes(result.string());
        case xml::XPathType::NodeSet:
            break;
    }
    // Only a node set gets this far. Five nodes, for example, begin "5 nodes, the first 3: " and
    // the loop below then stops after the third.
    const std::size_t count = result.nodeCount();
    if (count == 0) return "no node";
    std::string text = count == 1 ? std::string("1 node: ")
                       : count <= ShownNodes
                           ? fmt("%d nodes: ", static_cast<long>(count))
                           : fmt("%d nodes, the first %d: ", static_cast<long>(count),
                                 static_cast<long>(ShownNodes));
    for (std::size_t i = 0; i < std::min(count, ShownNodes); ++i) {
        if (i) text += ", ";
        text += result.nodePath(i) + " " + inQuotes(result.nodeString(i));
    }
    return text;
}

// The string a comparison reads: a node set's first node's value, a number as XPath writes it.
std::string comparedString(const xml::XPathResult& result) {
    return result.string();
}

// A value that reads as a number is shown bare, any other in quotes: "= 5" but = "abc".
std::string expectedComparison(const Check& check) {
    const bool numeric = numberOf(check.value).has_value();
    return std::string(opText(check.op)) + " " + (numeric ? check.value : inQuotes(check.value));
}

// Judges the checks of one call. It keeps references to the facts and the default schema, so both
// must outlive it, and it builds the costly helpers on first use and keeps them for later checks.
class Judge {
public:
    Judge(const CallFacts& call, const std::string& defaultSchema)
        : call_(call), defaultSchema_(defaultSchema) {}

    CheckVerdict judge(const Check& check) {
        CheckVerdict v;
        switch (check.kind) {
            case CheckKind::XPath:
                xpath(check, v);
                break;
            case CheckKind::Count:
                count(check, v);
                break;
            case CheckKind::Contains:
            case CheckKind::NotContains: {
                // One search serves both kinds: it passes when being found agrees with holds.
                // Without a document the case ends before passed is set, so the absence of an
                // answer is not taken as the absence of the text.
                const bool holds = check.kind == CheckKind::Contains;
                v.expected =
                    (holds ? "the answer holds " : "the answer lacks ") + inQuotes(check.value);
                if (!document(v)) break;
                // The search runs over the document as serialised here, not the text as received,
                // so escapes and attribute quotes count in the serialiser's spelling.
                const std::size_t at = serialised().find(check.value);
                v.passed = (at != std::string::npos) == holds;
                v.found = at == std::string::npos
                              ? "not in the answer"
                              : fmt("in the answer at character %d", static_cast<long>(at + 1));
                break;
            }
            case CheckKind::Fault:
            case CheckKind::NoFault:
                v.expected = check.kind == CheckKind::Fault ? "a SOAP fault" : "no SOAP fault";
                v.passed = call_.fault == (check.kind == CheckKind::Fault);
                v.found = faultText();
                break;
            case CheckKind::FaultCode: {
                v.expected = "the fault code " + inQuotes(check.value);
                v.found = faultText();
                // A code matches in full, or by the part after its first colon when the expected
                // code has no colon. "soap:Server" meets "Server" and "soap:Server", but not
                // "env:Server".
                const std::string& code = call_.faultCode;
                const std::size_t colon = code.find(':');
                v.passed = call_.fault &&
                           (code == check.value ||
                            (check.value.find(':') == std::string::npos &&
                             colon != std::string::npos && code.substr(colon + 1) == check.value));
                break;
            }
            case CheckKind::FaultString:
                v.expected = "a fault string matching " + inQuotes(check.value);
                v.found = faultText();
                // found must be filled before this call, because matches appends to it the reason
                // of a search that failed.
                v.passed = call_.fault && matches(*check.regex, call_.faultString, v.found);
                break;
            case CheckKind::Status:
                v.expected = "HTTP status " +
                             (check.op == CheckOp::Equal ? std::string()
                                                         : std::string(opText(check.op)) + " ") +
                             check.value;
                v.found = call_.httpStatus ? fmt("HTTP status %d", call_.httpStatus)
                                           : std::string("no HTTP answer");
                // A status of 0 stands for no HTTP answer and passes no comparison, not even "!=
                // 200" or "< 500".
                v.passed = call_.httpStatus &&
                           compare(static_cast<double>(call_.httpStatus), check.op, check.number);
                break;
            case CheckKind::Valid:
                valid(check, v);
                break;
            case CheckKind::Time: {
                const double ms = std::chrono::duration<double, std::milli>(call_.elapsed).count();
                v.expected = "time " + std::string(opText(check.op)) + " " + check.value;
                v.found = printed("%.1f ms", ms);
                v.passed = compare(ms, check.op, check.number);
                break;
            }
        }
        return v;
    }

private:
    // Must come before serialised() and evaluator(), which work on the document without testing
    // it. On false, found already holds the reason and the caller has only to stop.
    bool document(CheckVerdict& v) const {
        if (call_.document) return true;
        v.found = "no answer document: " + call_.noDocumentReason;
        return false;
    }

    const std::string& serialised() {
        if (!serialised_) serialised_ = xml::toText(call_.document);
        return *serialised_;
    }

    xml::XPathEvaluator& evaluator() {
        if (!evaluator_) evaluator_ = std::make_unique<xml::XPathEvaluator>(call_.document);
        return *evaluator_;
    }

    std::string faultText() const {
        if (!call_.httpStatus) return "no HTTP answer";
        if (!call_.fault) return "no SOAP fault";
        return "a SOAP fault, code " + inQuotes(call_.faultCode) + ", string " +
               inQuotes(call_.faultString);
    }

    // A search can fail on its text even though the pattern compiled. That counts as no match,
    // with the message added to problem, and the other checks are still judged.
    static bool matches(const Regex& regex, std::string_view text, std::string& problem) {
        try {
            return regex.search(text);
        } catch (const Error& e) {
            problem += " (" + e.message() + ")";
            return false;
        }
    }

    // An empty result means that found already says why, so callers return at once. An evaluation
    // error is caught here to spoil this check alone.
    std::optional<xml::XPathResult> evaluate(const Check& check, CheckVerdict& v) {
        if (!document(v)) return std::nullopt;
        try {
            return evaluator().evaluate(*check.xpath);
        } catch (const Error& e) {
            v.found = e.message();
            return std::nullopt;
        }
    }

    void xpath(const Check& check, CheckVerdict& v) {
        if (check.op == CheckOp::None)
            v.expected = "true, a non-empty node set, a non-zero number or a non-empty string";
        else if (check.op == CheckOp::Match)
            v.expected = "a value matching " + inQuotes(check.value);
        else
            v.expected = expectedComparison(check);
        const auto result = evaluate(check, v);
        if (!result) return;
        // What was found is spelt out (with the paths of the nodes) only for a failure: on a
        // large answer the paths cost more than the check.
        if (check.op == CheckOp::None) {
            v.passed = result->boolean();
            if (!v.passed) v.found = describe(*result);
            return;
        }
        // For a node set only the first node is compared, unlike XPath's own comparison, which
        // holds when any node fits. With prices 5 and 12, "//price > 10" fails here, while
        // "//price[. > 10]" finds a node and passes.
        const std::string found = comparedString(*result);
        std::string problem;
        if (check.op == CheckOp::Match) {
            v.passed = matches(*check.regex, found, problem);
        } else {
            // When both sides read as numbers they are compared as numbers: "10.0" equals 10, and
            // 9 is less than 10, which as text it is not. Otherwise both are compared as text.
            // Quotes went at reading, so '5' counts as a number too.
            const auto expectedNumber = numberOf(check.value);
            const auto foundNumber = result->type() == xml::XPathType::Number
                                         ? std::optional<double>(result->number())
                                         : numberOf(found);
            v.passed = expectedNumber && foundNumber
                           ? compare(*foundNumber, check.op, *expectedNumber)
                           : compare(found, check.op, check.value);
        }
        if (v.passed) {
            v.found = inQuotes(found);
            return;
        }
        v.found = describe(*result);
        if (result->type() == xml::XPathType::NodeSet && result->nodeCount() > 0)
            v.found = inQuotes(found) + " (" + v.found + ")";
        // Added last, since found has just been written anew and would otherwise lose the reason
        // of a failed search.
        v.found += problem;
    }

    void count(const Check& check, CheckVerdict& v) {
        v.expected = "count " + std::string(opText(check.op)) + " " + check.value;
        const auto result = evaluate(check, v);
        if (!result) return;
        // The nodes are counted here, so the expression must select them: "//item" serves, while
        // "count(//item)" gives a number and is turned down.
        if (result->type() != xml::XPathType::NodeSet) {
            v.found = "not a node set but " + describe(*result);
            return;
        }
        v.passed = compare(static_cast<double>(result->nodeCount()), check.op, check.number);
        v.found =
            v.passed ? fmt("%d nodes", static_cast<long>(result->nodeCount())) : describe(*result);
    }

    void valid(const Check& check, CheckVerdict& v) {
        // The schema named in the checks goes before the default. Both name a request schema, from
        // which responseSchemaPath derives the one that the answer is held against.
        const std::string& schema = check.schema.empty() ? defaultSchema_ : check.schema;
        const std::string responseSchema = schema.empty() ? schema : responseSchemaPath(schema);
        v.expected = "an answer valid against " + inQuotes(responseSchema);
        if (schema.empty()) {
            v.found = "no request schema: name one with a \"schema\" line, --schema or --settings";
            return;
        }
        // A fault is reported as such and not validated. It is tested first so that found names
        // the fault even when there is no document either.
        if (call_.fault || !call_.document || call_.answerText.empty()) {
            v.found =
                call_.fault ? "a SOAP fault" : "no answer document: " + call_.noDocumentReason;
            return;
        }
        std::error_code error;
        // With the error code given, a path that cannot be examined counts as missing instead of
        // throwing.
        if (!fs::is_regular_file(responseSchema, error)) {
            v.found = "no such response schema";
            return;
        }
        const xml::ValidationResult result = xml::validateDocument(call_.document, responseSchema);
        v.passed = result.valid();
        v.found = xml::summary(result);
        if (!v.passed) v.found += ": " + xml::details(result);
    }

    const CallFacts& call_;
    const std::string& defaultSchema_;
    std::unique_ptr<xml::XPathEvaluator> evaluator_;
    std::optional<std::string> serialised_;
};

}  // namespace

// These words must stay the ones ChecksReader::read accepts. The switch has no default, so a
// compiler that warns of unhandled enumerators can point here when a kind is added.
std::string_view kindKeyword(CheckKind kind) {
    switch (kind) {
        case CheckKind::XPath:
            return "xpath";
        case CheckKind::Count:
            return "count";
        case CheckKind::Contains:
            return "contains";
        case CheckKind::NotContains:
            return "!contains";
        case CheckKind::Fault:
            return "fault";
        case CheckKind::NoFault:
            return "no-fault";
        case CheckKind::FaultCode:
            return "fault-code";
        case CheckKind::FaultString:
            return "fault-string";
        case CheckKind::Status:
            return "status";
        case CheckKind::Valid:
            return "valid";
        case CheckKind::Time:
            return "time";
    }
    return "";
}

// Gives an empty text for CheckOp::None, which the table does not list.
std::string_view opText(CheckOp op) {
    for (const auto& spelling : Ops)
        if (spelling.op == op) return spelling.text;
    return "";
}

std::string Check::where() const {
    return fmt("%s:%d", source, line);
}

// Blank and comment lines are counted too, so the numbers match the source. The first bad line
// throws, and no checks are returned then.
std::vector<Check> parseChecks(std::string_view text, const std::string& source,
                               const std::string& baseDirectory) {
    ChecksReader reader(source, baseDirectory);
    std::vector<Check> checks;
    int line = 0;
    std::size_t start = 0;
    // With "<=" a text that ends in a newline gives one more, empty line, which read skips. For
    // "a\nb" start goes 0, 2, 4 and the loop ends, as 4 is past the size of 3.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        ++line;
        reader.read(text.substr(start, end - start), line, checks);
        start = end + 1;
    }
    return checks;
}

std::vector<Check> readChecksFile(const std::string& path) {
    std::string text;
    try {
        text = readFileBytes(path);
    } catch (const Error& e) {
        // Raised again as ChecksError, so that a file that cannot be read and a line that cannot
        // be parsed reach the caller as one type.
        throw ChecksError(e.message());
    }
    // The file's own directory is the base, so its relative schema paths do not depend on where
    // the program was started.
    return parseChecks(text, path, fs::path(path).parent_path().string());
}

// All lines share one reader, so a namespace or schema given in one serves those after it. The
// line number is the position in the list, from 1: the second is reported as "--check:2". With no
// base directory, a relative schema path stays relative.
std::vector<Check> parseCheckLines(const std::vector<std::string>& lines) {
    ChecksReader reader("--check", "");
    std::vector<Check> checks;
    int line = 0;
    for (const std::string& text : lines) reader.read(text, ++line, checks);
    return checks;
}

// The verdicts keep the order of the checks, one for each, so the two lists can be walked by the
// same index.
std::vector<CheckVerdict> evaluateChecks(const std::vector<Check>& checks, const CallFacts& call,
                                         const std::string& defaultSchema) {
    Judge judge(call, defaultSchema);
    std::vector<CheckVerdict> verdicts;
    verdicts.reserve(checks.size());
    for (const Check& check : checks) verdicts.push_back(judge.judge(check));
    return verdicts;
}

std::string failureReport(const Check& check, const CheckVerdict& verdict) {
    return check.where() + ": " + check.text + "\n  expected: " + verdict.expected +
           "\n  found: " + verdict.found + "\n";
}

}  // namespace qpt::response
