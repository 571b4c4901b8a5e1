/*
 * Builds the text of one Python load-test file from a suite directory and hands it back as a
 * string. locustFile first gathers and then writes: for each request it builds the envelope, reads
 * the weight and the checks beside it, and chooses a task name. The writing waits for that pass,
 * because the header comment, the imports and the XPath helpers depend on what the checks turned
 * out to need. Those findings travel in one ExportState shared by all requests. Input that cannot
 * be read stops the export with a UsageError, while a check that has no Python counterpart is
 * listed in the header of the result.
 */
#include "cli/LocustExport.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <filesystem>
#include <system_error>
#include <vector>

#include "cli/Call.h"
#include "cli/Suite.h"
#include "core/Text.h"
#include "core/TextFile.h"
#include "response/Checks.h"
#include "service/HttpTransport.h"
#include "service/QuarnPortalIntf.h"
#include "service/SoapMessages.h"

namespace qpt::cli {

namespace fs = std::filesystem;

namespace {

// The helpers every exported file carries: reading an answer envelope as the tool reads it and
// the check kinds of NAME.checks. Kept in one piece so that the file reads top to bottom.
constexpr std::string_view Preamble = R"PY(
SOAP_ENV = "http://schemas.xmlsoap.org/soap/envelope/"


class AnswerError(Exception):
    """The answer could not be read as the tool reads it."""


class Fault:
    def __init__(self, code, string):
        self.code, self.string = code, string


def local(tag):
    return tag.rsplit("}", 1)[-1] if isinstance(tag, str) else ""


def single_text(element):
    # faultcode, faultstring and faultactor hold one text node or nothing.
    if element is None:
        return ""
    if len(element):
        raise AnswerError("Element does not contain a single text node")
    return element.text or ""


def read_envelope(body):
    """The answer document of a SOAP 1.1 envelope and its fault, as the tool reads them."""
    if b"<!DOCTYPE" in body:
        raise AnswerError("the answer envelope has a document type declaration")
    try:
        root = ElementTree.fromstring(body)
    except ElementTree.ParseError as e:
        raise AnswerError("the answer envelope is not XML: %s" % e)
    if root.tag != "{%s}Envelope" % SOAP_ENV:
        raise AnswerError("DocumentElement %s:Envelope expected, %s found" % (SOAP_ENV, root.tag))
    response, headers, bodies = None, 0, 0
    for child in root:
        name = local(child.tag)
        if name == "Header":
            headers += 1
            for entry in child:
                if entry.get("mustUnderstand", "").lower() in ("1", "true"):
                    raise AnswerError("Soap header %s with attribute 'mustUnderstand' set to "
                                      "true was not handled" % local(entry.tag))
        elif name == "Body":
            bodies += 1
            elements = [e for e in child if isinstance(e.tag, str)]
            if elements and response is None:
                response = elements[0]
        if headers > 1 or bodies > 1:
            raise AnswerError("Invalid SOAP response")
    if response is None:
        return "", None
    if local(response.tag) == "Fault":
        parts = {local(c.tag).lower(): c for c in response}
        return None, Fault(single_text(parts.get("faultcode")),
                           single_text(parts.get("faultstring")))
    children = [c for c in response if isinstance(c.tag, str)]
    if len(children) == 1:
        result = children[0]
    else:
        named = [c for c in children if local(c.tag).lower() in ("result", "return")]
        if not named:
            raise AnswerError("SOAP Response Packet: result element expected")
        result = named[0]
    reference = result.get("href", "")
    if reference:
        target = next((e for e in root.iter() if "#" + e.get("id", "") == reference), None)
        result = result if target is None else target
    if len(result) == 0:
        return result.text or "", None
    # Mixed content: the text and the markup of every child, as written.
    return (result.text or "") + "".join(
        ElementTree.tostring(c, encoding="unicode") for c in result), None


class Call:
    """One exchange: its HTTP status, time, answer document and fault."""

    def __init__(self, status, content_type, body, ms):
        self.status, self.ms = status, ms
        self.answer, self.fault, self.problem = None, None, None
        if status == 0:
            self.problem = "no HTTP answer"
        elif status >= 300 and status != 500:
            self.problem = "HTTP status %d" % status
        elif content_type.strip().lower() in ("text/plain", "text/html"):
            self.problem = "Received content of invalid Content-Type setting: %s" % content_type
        else:
            try:
                self.answer, self.fault = read_envelope(body)
            except AnswerError as e:
                self.problem = str(e)


def answered():
    """What a request without checks must get: an answer document that is XML."""
    def check(call):
        if call.problem:
            return call.problem
        if call.fault:
            return "SOAP fault: %s" % call.fault.string
        try:
            ElementTree.fromstring(call.answer)
        except ElementTree.ParseError as e:
            return "the answer is not XML: %s" % e
        return None
    return check


def document_of(call):
    if call.problem or call.fault:
        raise AnswerError(call.problem or "SOAP fault: %s" % call.fault.string)
    return call.answer


def compare(found, op, expected):
    # Numbers compare as numbers, everything else as text.
    try:
        found, expected = float(found), float(expected)
    except (TypeError, ValueError):
        found, expected = str(found), str(expected)
    return {"=": found == expected, "!=": found != expected, "<": found < expected,
            "<=": found <= expected, ">": found > expected, ">=": found >= expected}[op]


def status(op, expected):
    return lambda call: None if compare(call.status, op, expected) else "status %d" % call.status


def fault():
    return lambda call: None if call.fault else (call.problem or "no fault")


def no_fault():
    return lambda call: "fault: %s" % call.fault.string if call.fault else call.problem


def fault_code(expected):
    def check(call):
        if not call.fault:
            return call.problem or "no fault"
        code = call.fault.code
        # A code written without its prefix matches the local part.
        if code == expected or (":" not in expected and code.partition(":")[2] == expected):
            return None
        return "fault code %s" % code
    return check


def fault_string_matches(pattern):
    regex = re.compile(pattern, re.ASCII)

    def check(call):
        if not call.fault:
            return call.problem or "no fault"
        return None if regex.search(call.fault.string) else "fault string %r" % call.fault.string
    return check


def contains(text, present=True):
    def check(call):
        holds = text in document_of(call)
        return None if holds == present else ("not found" if present else "found")
    return check


def time_within(op, ms):
    return lambda call: None if compare(call.ms, op, ms) else "%.0f ms" % call.ms
)PY";

// Only when a check needs XPath: lxml is then imported, and the answer parsed once per call.
constexpr std::string_view XPathHelpers = R"PY(

PARSER = etree.XMLParser(resolve_entities=False, no_network=True, load_dtd=False)


def xpath_result(call, expr, namespaces):
    document = getattr(call, "tree", None)
    if document is None:
        document = call.tree = etree.fromstring(document_of(call).encode("utf-8"), PARSER)
    return document.xpath(expr, namespaces=namespaces)


def string_value(result):
    if isinstance(result, list):
        if not result:
            return ""
        first = result[0]
        return "".join(first.itertext()) if hasattr(first, "itertext") else str(first)
    if isinstance(result, bool):
        return "true" if result else "false"
    if isinstance(result, float) and result.is_integer():
        return str(int(result))
    return str(result)


def xpath(expr, namespaces):
    def check(call):
        result = xpath_result(call, expr, namespaces)
        holds = len(result) > 0 if isinstance(result, list) else bool(result)
        return None if holds else "%r" % string_value(result)
    return check


def xpath_compare(expr, op, expected, namespaces):
    def check(call):
        found = string_value(xpath_result(call, expr, namespaces))
        return None if compare(found, op, expected) else "%r" % found
    return check


def xpath_matches(expr, pattern, namespaces):
    regex = re.compile(pattern, re.ASCII)

    def check(call):
        found = string_value(xpath_result(call, expr, namespaces))
        return None if regex.search(found) else "%r" % found
    return check


def count(expr, op, expected, namespaces):
    def check(call):
        result = xpath_result(call, expr, namespaces)
        found = len(result) if isinstance(result, list) else 0
        return None if compare(found, op, expected) else "%d nodes" % found
    return check
)PY";

// One request of the suite, with what its task needs.
struct LocustRequest {
    // The request file's name without its ending; it labels the statistics and finds the
    // neighbouring files of the request.
    std::string name;
    // The complete SOAP envelope, not the content of the request file.
    std::string body;
    int weight = 1;
    std::vector<std::string> checks;  // Python expressions, each a (label, check) pair
    // Kept apart from checks.empty(): a checks file whose checks were all left out still counts as
    // having checks, so its request does not get the default answered() check.
    bool hasChecks = false;
};

// One object serves the whole suite, so a single XPath check in one request brings lxml into the
// file for all of them.
struct ExportState {
    // Lines for the header comment, each naming a check or file and, for a check, the reason it
    // was left out.
    std::vector<std::string> notCarried;
    // Switches the lxml import, the header's mention of lxml and the XPath helpers together; one
    // without the others would give a file that does not load or misstates its needs.
    bool needsXPath = false;
};

// Gives a Python dict literal, for example {"a": "urn:x"}; no namespaces give {}. A size above 1
// means that something already follows the opening brace, so a comma is due.
std::string pythonNamespaces(const xml::XPathNamespaces& namespaces) {
    std::string out = "{";
    for (const xml::XPathNamespace& ns : namespaces) {
        if (out.size() > 1) out += ", ";
        out += pythonString(ns.prefix) + ": " + pythonString(ns.uri);
    }
    return out + "}";
}

// Seventeen significant digits bring back the same double when Python reads the text: 500 prints
// as 500, and 0.1 as 0.10000000000000001.
std::string pythonNumber(double number) {
    return printed("%.17g", number);
}

// The Python of one check, or why it is not carried.
struct Translated {
    // Empty means that the check is not carried and notCarried holds the reason; readChecks
    // decides by this field alone.
    std::string python;
    std::string notCarried;
};

// Writes a call to one of the Python functions in Preamble or XPathHelpers. Names and argument
// order here must match the definitions there, as a mismatch shows up only when Locust loads the
// file or runs the check.
Translated translateCheck(const response::Check& check, ExportState& state) {
    using response::CheckKind;
    using response::CheckOp;
    // Built for each kind but used only by those that compare. In the Python file it is the key
    // looked up in compare's table, so it has to be one of =, !=, <, <=, > and >=.
    const std::string op = pythonString(response::opText(check.op));
    // The pattern of a matching check is in check.value. The Python text passed in is already
    // complete and is dropped in favour of the reason when the pattern would be read differently
    // there.
    const auto matching = [&](const std::string& python) {
        if (auto why = regexNotCarried(check.value)) return Translated{{}, *why};
        return Translated{python, {}};
    };
    switch (check.kind) {
        case CheckKind::XPath: {
            // Set before the operator is looked at, so a check whose pattern is then refused sets
            // it as well.
            state.needsXPath = true;
            const std::string args =
                pythonString(check.expression) + ", " + pythonNamespaces(check.namespaces);
            // Without an operator the check holds for a non-empty node set or, for other results,
            // whatever Python counts as true.
            if (check.op == CheckOp::None) return {"xpath(" + args + ")", {}};
            if (check.op == CheckOp::Match)
                return matching("xpath_matches(" + pythonString(check.expression) + ", " +
                                pythonString(check.value) + ", " +
                                pythonNamespaces(check.namespaces) + ")");
            // The expected value goes over as a string. compare first tries both sides as numbers,
            // so an answer of 10.0 equals an expected 10, and falls back to text when either is
            // not a number.
            return {"xpath_compare(" + pythonString(check.expression) + ", " + op + ", " +
                        pythonString(check.value) + ", " + pythonNamespaces(check.namespaces) + ")",
                    {}};
        }
        // The expected value is written as a bare number here, unlike in xpath_compare. An
        // expression that yields no node set counts as 0 nodes.
        case CheckKind::Count:
            state.needsXPath = true;
            return {"count(" + pythonString(check.expression) + ", " + op + ", " +
                        pythonNumber(check.number) + ", " + pythonNamespaces(check.namespaces) +
                        ")",
                    {}};
        case CheckKind::Contains:
            return {"contains(" + pythonString(check.value) + ")", {}};
        // Still fails on a fault or an unreadable answer: document_of raises before the text is
        // searched, and the generated call() records that as a failure.
        case CheckKind::NotContains:
            return {"contains(" + pythonString(check.value) + ", present=False)", {}};
        case CheckKind::Fault:
            return {"fault()", {}};
        // Not simply the reverse of fault(): a call without any readable answer fails this check
        // too, because no_fault() returns the call's problem.
        case CheckKind::NoFault:
            return {"no_fault()", {}};
        case CheckKind::FaultCode:
            return {"fault_code(" + pythonString(check.value) + ")", {}};
        case CheckKind::FaultString:
            return matching("fault_string_matches(" + pythonString(check.value) + ")");
        case CheckKind::Status:
            return {"status(" + op + ", " + pythonNumber(check.number) + ")", {}};
        case CheckKind::Time:
            return {"time_within(" + op + ", " + pythonNumber(check.number) + ")", {}};
        // Leaves the switch for the one return that reports a check as not carried. With no
        // default label, a kind without a case of its own would end there too and be given the
        // same reason.
        case CheckKind::Valid:
            break;
    }
    return {{}, "schema validation is not carried into the load test"};
}

// The checks of NAME.checks, read by the runner's own reader: a file it refuses stops the export
// as it stops a suite.
void readChecks(const fs::path& file, LocustRequest& request, ExportState& state) {
    // With the error code exists() does not throw on a file system error; a file that cannot be
    // looked up is treated as absent, and the request keeps the default check.
    std::error_code error;
    if (!fs::exists(file, error)) return;
    std::vector<response::Check> checks;
    try {
        checks = response::readChecksFile(file.string());
    } catch (const Error& e) {
        throw UsageError(e.message());
    }
    // Set as soon as the file has been read, even if it holds no checks or none that can be
    // carried.
    request.hasChecks = true;
    for (const response::Check& check : checks) {
        // Reads like ping.checks:3: followed by the check's text. The same label serves in the
        // failure message of the load test and in the header's list of checks left out.
        const std::string label =
            file.filename().string() + ":" + std::to_string(check.line) + ": " + check.text;
        const Translated t = translateCheck(check, state);
        if (t.python.empty())
            state.notCarried.push_back(label + " (" + t.notCarried + ")");
        else
            request.checks.push_back("(" + pythonString(label) + ", " + t.python + ")");
    }
}

// Gives 1 when there is no weight file, so requests without one run equally often.
int readWeight(const fs::path& file) {
    std::error_code error;
    if (!fs::exists(file, error)) return 1;
    std::string text;
    try {
        text = readFileBytes(file.string());
    } catch (const Error& e) {
        throw UsageError(e.message());
    }
    // std::from_chars skips no leading white space and stops before trailing white space, so an
    // untrimmed "5" with a line break after it would fail the end test below.
    const std::string_view value = trimmed(text, isWhiteSpace);
    int weight = 0;
    const auto [end, parseError] =
        std::from_chars(value.data(), value.data() + value.size(), weight);
    // Three tests for three sorts of bad input: empty text or a number too large for int sets
    // parseError, 2.5 stops at the point and leaves end short, and 0 or -3 parses in full but is
    // below 1.
    if (parseError != std::errc() || end != value.data() + value.size() || weight < 1)
        throw UsageError(file.string() + ": a weight is a positive whole number");
    return weight;
}

// A Python name for the task of a request; the request's own name labels its statistics.
std::string taskName(const std::string& name, std::vector<std::string>& taken) {
    // The prefix keeps a name such as 2nd from starting with a digit, which Python does not allow,
    // and keeps the task apart from the generated class's own call method. upperName relies on its
    // length of five.
    std::string python = "call_";
    // Works byte by byte: get-user.1 becomes call_get_user_1, and a letter that takes two bytes in
    // UTF-8 becomes two underscores.
    for (char c : name) python += isAsciiLetterOrDigit(c) ? c : '_';
    std::string unique = python;
    // Different names can end up alike: a-b and a.b both give call_a_b, so the second becomes
    // call_a_b_2. Without this the later Python method would replace the earlier one and its
    // request would not run.
    for (int n = 2; std::find(taken.begin(), taken.end(), unique) != taken.end(); ++n)
        unique = python + "_" + std::to_string(n);
    // Recorded here rather than by the caller, so the next call already sees this name.
    taken.push_back(unique);
    return unique;
}

// Gives the ending of the BODY_ and CHECKS_ constants: call_get_user becomes GET_USER. The
// argument must come from taskName, since the first five characters are cut off unseen.
std::string upperName(const std::string& task) {
    return toUpperAscii(task.substr(5));
}

}  // namespace

// Works on bytes. The quote, the backslash and line breaks have to be escaped, or they would end
// the one-line literal early or change its content.
std::string pythonString(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        // Where char is signed, a byte of a letter beyond ASCII is negative and would pass the
        // test for values below 0x20, so the comparison is made on the unsigned value.
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '"':
                out += "\\\"";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                // Other control characters as escapes; letters beyond ASCII stay as they are,
                // the file being UTF-8.
                if (byte < 0x20 || byte == 0x7f)
                    out += printed("\\x%02x", byte);
                else
                    out += c;
        }
    }
    return out + "\"";
}

// Scans once from the left and returns the first obstacle found. It does not keep track of
// character classes, so [(*] is refused as a verb although the characters are literal there.
std::optional<std::string> regexNotCarried(std::string_view p) {
    // Escapes both read alike; every other letter escape differs or exists in one only.
    constexpr std::string_view SameEscapes = "dDwWsSbBAnrtfa0123456789";
    for (std::size_t i = 0; i < p.size(); ++i) {
        const char c = p[i];
        if (c == '\\') {
            // Also guards the next line, which steps past the backslash.
            if (i + 1 == p.size()) return "a pattern ending in \\";
            // Consumes the escaped character together with its backslash. In \(? the parenthesis
            // is therefore not taken for the start of a group.
            const char e = p[++i];
            // An escaped punctuation mark, or a byte beyond ASCII, needs no further look.
            if (!isAsciiLetterOrDigit(e)) continue;
            // Only the form with two hex digits passes: \x41 is taken, while \x4 and \x{41} are
            // refused.
            if (e == 'x') {
                const auto hex = [&](std::size_t at) {
                    return at < p.size() && std::isxdigit(static_cast<unsigned char>(p[at]));
                };
                if (hex(i + 1) && hex(i + 2)) {
                    // Steps over the two digits; the loop's own increment then moves on to what
                    // follows them.
                    i += 2;
                    continue;
                }
                return "\\x without two hex digits";
            }
            if (SameEscapes.find(e) == std::string_view::npos)
                return std::string("the escape \\") + e + " differs between PCRE2 and Python";
            continue;
        }
        if (c == '[' && p.substr(i, 2) == "[:") return "a POSIX class [: ... :]";
        if (c == '(' && i + 1 < p.size() && p[i + 1] == '*') return "a (* verb";
        if (c == '(' && i + 1 < p.size() && p[i + 1] == '?') {
            // The text right after (? decides the kind of group. The substr is in range, since p[i
            // + 1] has just been found to exist.
            const std::string_view g = p.substr(i + 2);
            bool same = false;
            // Compared as prefixes, so lookbehind passes by <= and <! while a named group written
            // (?<n>...) matches none of these and is refused; (?P<n>...) passes.
            for (std::string_view ok : {":", "=", "!", "<=", "<!", ">", "P<", "P=", "#"})
                same = same || g.substr(0, ok.size()) == ok;
            // Inline flags: Python takes them for the whole pattern only at its start.
            if (!same && !g.empty() &&
                std::string_view("imsx").find(g[0]) != std::string_view::npos) {
                // Finds the first character after the flag letters. (?i:ab) passes anywhere,
                // (?i)ab only at position 0, and (?i-s:ab) nowhere, because a minus sign follows
                // the flag.
                const std::size_t end = g.find_first_not_of("imsx");
                if (end != std::string_view::npos && g[end] == ':') same = true;
                if (end != std::string_view::npos && g[end] == ')' && i == 0) same = true;
            }
            // Quotes at most two characters of the group, enough to recognise it: (?<n>x) is
            // reported as (?<n.
            if (!same) return "the group (?" + std::string(g.substr(0, 2)) + " differs";
        }
    }
    // Without case, PCRE2 folds every letter and Python (kept to ASCII classes) only ASCII ones.
    const bool caseless = p.find("(?i") != std::string_view::npos ||
                          (p.find("(?") != std::string_view::npos &&
                           p.find('i', p.find("(?")) < p.find_first_of(":)", p.find("(?")));
    // In UTF-8 each byte of a letter beyond ASCII is 0x80 or higher, so looking at single bytes is
    // enough.
    const bool beyondAscii = std::any_of(
        p.begin(), p.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    if (caseless && beyondAscii) return "letters beyond ASCII matched without case";
    return std::nullopt;
}

std::string locustFile(const LocustExportSettings& settings) {
    // Serves here only to check the URL and to give it back in the form requests use; this
    // function sends nothing with it.
    service::HttpTransport transport;
    try {
        transport.setUrl(settings.url);
    } catch (const Error& e) {
        throw UsageError(e.message());
    }
    // Catches a URL that setUrl accepts without setting one, before the suite directory is read.
    if (!transport.hasUrl()) throw UsageError("No service URL: give --url or --settings");
    // Only its SOAP action is used, for the header lines further down.
    const service::OperationInfo& operation =
        service::quarnPortalInterface().operation("PrepareResponse");

    ExportState state;
    // requests and tasks grow in step and are joined by index in the loops below; an entry skipped
    // in one would pair a task with another request's body and checks.
    std::vector<LocustRequest> requests;
    std::vector<std::string> taken;
    std::vector<std::string> tasks;
    const fs::path dir(settings.directory);
    for (const std::string& file : suiteRequests(settings.directory)) {
        LocustRequest request;
        // Cuts a four-character ending, so ping.xml becomes ping and its neighbours are
        // ping.weight, ping.checks and ping.expected.xml. Relies on suiteRequests giving only
        // names with such an ending.
        request.name = file.substr(0, file.size() - 4);
        try {
            request.body = service::buildRequestEnvelope(readFileBytes((dir / file).string()));
        } catch (const Error& e) {
            // The file name is put in front, so the user can tell which request of the suite was
            // refused.
            throw UsageError(file + ": " + e.message());
        }
        request.weight = readWeight(dir / (request.name + ".weight"));
        readChecks(dir / (request.name + ".checks"), request, state);
        std::error_code error;
        // Only the presence of the file matters; its content is not read.
        if (fs::exists(dir / (request.name + ".expected.xml"), error))
            state.notCarried.push_back(request.name +
                                       ".expected.xml: the comparison with the expected answer");
        // Must come before the move below, which empties request.name.
        tasks.push_back(taskName(request.name, taken));
        requests.push_back(std::move(request));
    }

    std::string out;
    out += "# A Locust load test of the Quarn Portal suite \"" +
           fs::absolute(dir).lexically_normal().filename().string() +
           "\", written by quarnportal-run export locust.\n";
    out += "# Needs locust (Debian: python3-locust)";
    out += state.needsXPath ? ", and lxml (Debian: python3-lxml) for its XPath checks.\n" : ".\n";
    out +=
        "#\n"
        "# On one machine:  locust -f locustfile.py --headless -u 20 -r 20 -t 1m\n"
        "# A master:        locust -f locustfile.py --master --headless -u 20 -r 20 -t 1m "
        "--expect-workers 2\n"
        "# Each worker:     locust -f locustfile.py --worker --master-host MASTER\n"
        "# --host URL sends to another endpoint than the one below.\n"
        "#\n"
        "# Each request is one task, named after its file; NAME.weight sets how often it runs.\n"
        "# Every request posts the body and headers quarnportal-run posts. A request without\n"
        "# NAME.checks fails on a fault, an HTTP error or an answer that is not XML; one with\n"
        "# checks fails when a check does not hold.\n";
    if (state.notCarried.empty()) {
        out += "# Every check of the suite is carried.\n";
    } else {
        out += "#\n# Not carried into this file:\n";
        for (const std::string& line : state.notCarried) out += "#   " + line + "\n";
    }
    out +=
        "\nimport re\n"
        "import time\n"
        "import xml.etree.ElementTree as ElementTree\n\n"
        "import locust.runners\n"
        "from locust import HttpUser, constant, task\n";
    // Has to stand above the helpers: XPathHelpers creates its parser while the file is being
    // loaded.
    if (state.needsXPath) out += "from lxml import etree\n";
    out +=
        "\n# Debian 12's locust reports an empty version. Its master then takes its own workers "
        "for\n"
        "# old ones (\"An old (pre 2.0) worker tried to connect\") and the run gets no requests.\n"
        "# Master and workers only need to agree on a version, so any non-empty one does.\n"
        "if not locust.runners.__version__:\n"
        "    locust.runners.__version__ = \"2.12\"\n";

    // Holds the whole request URL, path included, because the generated call() posts to an empty
    // path below this host.
    out += "\nENDPOINT = " + pythonString(transport.requestUrl()) + "\n";
    out += "AGENT = " + pythonString(service::HttpTransport::Agent) + "\n";
    // The runner's client names no charset until its first answer, and always afterwards.
    const auto headerDict = [&](bool utf8) {
        std::string dict = "{";
        for (const std::string& line : service::requestHeaderLines(operation.soapAction, utf8)) {
            // Splits at the first colon only, so a value that holds colons itself, such as a SOAP
            // action written as a URI, stays whole.
            const std::size_t colon = line.find(':');
            if (dict.size() > 1) dict += ", ";
            dict += pythonString(line.substr(0, colon)) + ": " +
                    pythonString(trimmed(std::string_view(line).substr(colon + 1)));
        }
        return dict + "}";
    };
    // The generated call() uses this set until a user has had an answer with a status below 300 or
    // of 500, then HEADERS. Each simulated user keeps that state for itself.
    out += "HEADERS_FIRST = " + headerDict(false) + "\n";
    out += "HEADERS = " + headerDict(true) + "\n";
    // The helpers must precede the CHECKS_ lists, whose entries call them as soon as Python loads
    // the file.
    out += Preamble;
    // Follows Preamble because its functions call compare and document_of.
    if (state.needsXPath) out += XPathHelpers;

    out += "\n\n# The request envelopes, exactly as posted.\n";
    // The literal is encoded once at load time, so each post sends ready bytes.
    for (std::size_t i = 0; i < requests.size(); ++i)
        out += "BODY_" + upperName(tasks[i]) + " = " + pythonString(requests[i].body) +
               ".encode(\"utf-8\")\n";
    out +=
        "\n# The checks of each request: a label and a function that returns what it found "
        "when the\n# check does not hold.\n";
    for (std::size_t i = 0; i < requests.size(); ++i) {
        out += "CHECKS_" + upperName(tasks[i]) + " = [";
        // Such a request still gets a check; with an empty list the generated call() would report
        // success whatever came back.
        if (!requests[i].hasChecks) {
            out += "(\"the answer\", answered())]\n";
            continue;
        }
        out += "\n";
        // Each entry ends in a comma, which Python also allows after the last one; with no entries
        // the result is an empty list.
        for (const std::string& check : requests[i].checks) out += "    " + check + ",\n";
        out += "]\n";
    }

    // call() runs all checks even after one has failed and joins what they found into one message.
    // A check returns None when it holds; an exception inside it counts as a failure and does not
    // end the user's run. The class stays open at the end of this text.
    out += R"PY(

class QuarnPortalUser(HttpUser):
    host = ENDPOINT
    wait_time = constant(0)

    def on_start(self):
        # Only the headers the tool sends, with no Accept or Connection of requests' own.
        # Python's HTTP client still adds "Accept-Encoding: identity", which asks for nothing
        # the tool does not ask for.
        self.client.headers.clear()
        self.client.headers["User-Agent"] = AGENT
        self.answered = False

    def call(self, name, body, checks):
        headers = HEADERS if self.answered else HEADERS_FIRST
        started = time.monotonic()
        with self.client.post("", data=body, headers=headers, name=name,
                              catch_response=True) as response:
            ms = (time.monotonic() - started) * 1000
            answer = Call(response.status_code or 0, response.headers.get("Content-Type", ""),
                          response.content or b"", ms)
            if answer.status and (answer.status < 300 or answer.status == 500):
                self.answered = True
            failed = []
            for label, check in checks:
                try:
                    found = check(answer)
                except (AnswerError, ElementTree.ParseError, ValueError) as e:
                    found = str(e)
                except Exception as e:  # an XPath the engine refuses, for one
                    found = "%s: %s" % (type(e).__name__, e)
                if found is not None:
                    failed.append("%s: found %s" % (label, found))
            if failed:
                response.failure("; ".join(failed))
            else:
                response.success()
)PY";
    // Continues the class body begun above, hence the four spaces of indentation; text written in
    // between at the left margin would end the class and leave the tasks outside it.
    for (std::size_t i = 0; i < requests.size(); ++i) {
        const std::string upper = upperName(tasks[i]);
        out += "\n    @task(" + std::to_string(requests[i].weight) + ")\n";
        out += "    def " + tasks[i] + "(self):\n";
        out += "        self.call(";
        // The request's own name rather than the Python one, so the statistics show get-user.1 and
        // not call_get_user_1.
        out += pythonString(requests[i].name);
        out += ", BODY_" + upper;
        out += ", CHECKS_" + upper + ")\n";
    }
    return out;
}

}  // namespace qpt::cli
