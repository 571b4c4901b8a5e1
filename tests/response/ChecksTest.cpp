/*
 * Runs a small line-based check language from text to verdict. The reading tests turn lines into
 * checks and look at their parts, or at the message a broken line raises. The judging tests share
 * one parsed answer in a fixture, put a namespace line before the lines under test, and evaluate
 * the checks against the facts of a call. Verdicts come back one per check in the same order, so
 * the tests pair them by index.
 */
#include <gtest/gtest.h>

#include "response/Checks.h"
#include "xml/Xml.h"

using namespace qpt;
using namespace qpt::response;

namespace {

// Turns a refusal into text that can be compared. Lines that are accepted give "(read)", which
// matches no expected message, so a missing refusal shows up as a plain mismatch. Only ChecksError
// is caught; another exception fails the test.
std::string errorOfLines(const std::string& text) {
    try {
        parseChecks(text, "t.checks", "");
    } catch (const ChecksError& e) {
        return e.message();
    }
    return "(read)";
}

TEST(ChecksRead, EachKindIntoItsPartsWithTheOperatorOutsideBracketsAndQuotes) {
    const auto checks = parseChecks(
        "# a comment\n"
        "ns o urn:o\r\n"
        "\n"
        "xpath //o:Order[@status = 'open'] = 3\n"
        "xpath //o:Name = 'Ana = Novak'\n"
        "xpath //o:Order[. > 1]\n"
        "xpath //o:Id ~ ^C-[0-9]+$\n"
        "count //o:Order[@status = 'open'] >= 2\n"
        "contains <Name>Ana</Name>\n"
        "!contains Exception\n"
        "fault-code Server\n"
        "fault-string ~ (?i)unknown\n"
        "status 200\n"
        "status != 500\n"
        "time < 1.5s\n"
        "schema ../OrderRequest.xsd\n"
        "valid\n",
        "dir/t.checks", "dir");
    ASSERT_EQ(checks.size(), 13u);
    const auto& eq = checks[0];
    EXPECT_EQ(eq.kind, CheckKind::XPath);
    EXPECT_EQ(eq.op, CheckOp::Equal);
    EXPECT_EQ(eq.expression, "//o:Order[@status = 'open']");
    EXPECT_EQ(eq.value, "3");
    EXPECT_EQ(eq.where(), "dir/t.checks:4");
    ASSERT_EQ(eq.namespaces.size(), 1u);
    // The quotes are stripped, and the equals sign inside them is not taken for a second operator.
    EXPECT_EQ(checks[1].value, "Ana = Novak");
    // The only ">" stands inside the brackets and belongs to the XPath, so the check has no
    // operator and the whole text is its expression.
    EXPECT_EQ(checks[2].op, CheckOp::None);
    EXPECT_EQ(checks[2].expression, "//o:Order[. > 1]");
    EXPECT_EQ(checks[3].op, CheckOp::Match);
    EXPECT_EQ(checks[3].value, "^C-[0-9]+$");
    EXPECT_EQ(checks[4].kind, CheckKind::Count);
    EXPECT_EQ(checks[4].op, CheckOp::GreaterOrEqual);
    EXPECT_EQ(checks[4].number, 2);
    EXPECT_EQ(checks[5].value, "<Name>Ana</Name>");
    EXPECT_EQ(checks[6].kind, CheckKind::NotContains);
    EXPECT_EQ(checks[7].value, "Server");
    EXPECT_EQ(checks[8].value, "(?i)unknown");
    // A status without an operator means equality.
    EXPECT_EQ(checks[9].op, CheckOp::Equal);
    EXPECT_EQ(checks[10].op, CheckOp::NotEqual);
    // Durations are held in milliseconds: 1.5s becomes 1500.
    EXPECT_EQ(checks[11].number, 1500);
    // This is the "valid" check, which carries the path of the "schema" line before it. The path
    // is taken from the checks file's directory and normalised: "dir" with "../OrderRequest.xsd"
    // gives "OrderRequest.xsd".
    EXPECT_EQ(checks[12].schema, "OrderRequest.xsd");
}

TEST(ChecksRead, RefuseABrokenLineNamingFileLineAndReason) {
    struct Case {
        const char* text;
        const char* message;
    };
    // XPaths, prefixes and regular expressions are tried while reading, so a mistake surfaces
    // before any answer is judged. A duration needs its unit, hence "250" is refused. An operator
    // with no value after it is reported as a broken XPath.
    for (const auto& c : std::initializer_list<Case>{
             {"xpath //a[", "t.checks:1: the XPath does not compile: "},
             {"\n\nxpth //a", "t.checks:3: unknown check \"xpth\""},
             {"xpath //a ~ (", "t.checks:1: bad regular expression: "},
             {"xpath //p:a", "t.checks:1: the XPath does not compile: Undefined namespace prefix"},
             {"count //a", "t.checks:1: \"count\" needs a comparison"},
             {"count //a = many", "t.checks:1: \"many\" is no number"},
             {"status OK", "t.checks:1: \"OK\" is no HTTP status"},
             {"time < 250", "t.checks:1: \"250\" is no duration"},
             {"fault now", "t.checks:1: \"fault\" takes nothing after it"},
             {"xpath //a =", "t.checks:1: the XPath does not compile"},
             {"ns 1x urn:x", "t.checks:1: \"1x\" is no namespace prefix"}}) {
        // Only the start of the message is compared, because the wording after it can come from
        // the XPath or regex library.
        EXPECT_EQ(errorOfLines(c.text).rfind(c.message, 0), 0u)
            << c.text << " gave " << errorOfLines(c.text);
    }
}

class ChecksOnAnAnswer : public testing::Test {
protected:
    // The elements are in a default namespace, so the XPaths need the "o" prefix to find them. The
    // orders are 7, 12, 9 and 1 in document order, and all but the 9 are open.
    xml::DocPtr doc = xml::parseText(
        "<OrderResponse xmlns='urn:o'><Customer><Name>Ana Novak</Name></Customer>"
        "<Customer><Name>Bo</Name></Customer><Orders><Order status='open'>7</Order>"
        "<Order status='open'>12</Order><Order status='closed'>9</Order>"
        "<Order status='open'>1</Order></Orders></OrderResponse>");
    CallFacts call() const {
        CallFacts facts;
        facts.httpStatus = 200;
        // A plain pointer into the fixture's document, so the facts must not outlive the fixture.
        facts.document = doc.get();
        facts.elapsed = std::chrono::milliseconds(120);
        return facts;
    }
    static std::vector<CheckVerdict> run(const std::string& lines, const CallFacts& facts) {
        return evaluateChecks(parseChecks("ns o urn:o\n" + lines, "t.checks", ""), facts, "");
    }
};

TEST_F(ChecksOnAnAnswer, PassAndFailAsTheLineSays) {
    struct Case {
        const char* line;
        bool passes;
    };
    // Without an operator an XPath passes on its truth value: a node that exists passes, while a
    // count of 0 or an empty string fails. "~" searches within the text, so "^Ana N" matches "Ana
    // Novak". The document was written with single quotes, yet status="open" is found, so
    // "contains" looks at the serialised document and not at the source text. The 120 ms call is
    // under 250ms but over 0.1s.
    for (const auto& c : std::initializer_list<Case>{
             {"xpath //o:Customer", true},
             {"xpath //o:Missing", false},
             {"xpath count(//o:Missing)", false},
             {"xpath string(//o:Missing)", false},
             // Numeric when both sides are numbers: 12 > 9 although "12" < "9" as text.
             {"xpath //o:Order[2] > 9", true},
             {"xpath //o:Order[2] = 12.0", true},
             {"xpath //o:Name = 'Ana Novak'", true},
             {"xpath //o:Name != Ana Novak", false},
             {"xpath //o:Name < B", true},
             {"xpath //o:Order[@status = 'open'] = 7", true},
             {"xpath //o:Name ~ ^Ana N", true},
             {"xpath //o:Name ~ ^Novak", false},
             {"count //o:Order[@status = 'open'] = 3", true},
             {"count //o:Order < 4", false},
             {"contains <Name>Bo</Name>", true},
             {"!contains Exception", true},
             {"!contains status=\"open\"", false},
             {"no-fault", true},
             {"fault", false},
             {"fault-code Server", false},
             {"status 200", true},
             {"status >= 400", false},
             {"time < 250ms", true},
             {"time <= 0.1s", false}}) {
        const auto verdicts = run(c.line, call());
        ASSERT_EQ(verdicts.size(), 1u) << c.line;
        EXPECT_EQ(verdicts[0].passed, c.passes)
            << c.line << "\n  expected: " << verdicts[0].expected
            << "\n  found: " << verdicts[0].found;
    }
}

TEST_F(ChecksOnAnAnswer, AFailureShowsTheFirstThreeNodesWithPathsAndTheCount) {
    const auto checks = parseChecks("ns o urn:o\ncount //o:Order = 1\n", "01-get.checks", "");
    const auto verdicts = evaluateChecks(checks, call(), "");
    // The report below describes a failure, so the verdict has to be one first.
    ASSERT_FALSE(verdicts[0].passed);
    EXPECT_EQ(failureReport(checks[0], verdicts[0]),
              "01-get.checks:2: count //o:Order = 1\n"
              "  expected: count = 1\n"
              "  found: 4 nodes, the first 3: /OrderResponse/Orders/Order[1] \"7\", "
              "/OrderResponse/Orders/Order[2] \"12\", /OrderResponse/Orders/Order[3] \"9\"\n");
    // The second customer is "Bo", yet the check fails: a comparison takes the first node's text,
    // here "Ana Novak", and the others are only listed.
    const auto value = run("xpath //o:Name = Bo", call());
    EXPECT_EQ(value[0].expected, "= \"Bo\"");
    EXPECT_EQ(value[0].found,
              "\"Ana Novak\" (2 nodes: /OrderResponse/Customer[1]/Name \"Ana Novak\", "
              "/OrderResponse/Customer[2]/Name \"Bo\")");
}

TEST_F(ChecksOnAnAnswer, FaultsAndMissingDocumentsAreJudgedNotRaised) {
    // No document is set, only the reason for its absence.
    CallFacts fault;
    fault.httpStatus = 500;
    fault.fault = true;
    fault.faultCode = "SOAP-ENV:Server";
    fault.faultString = "Unknown operation Foo";
    fault.noDocumentReason = "the call ended in a SOAP fault";
    const auto verdicts =
        run("fault\nfault-code Server\nfault-code SOAP-ENV:Server\nfault-code Client\n"
            "fault-string ~ (?i)unknown OPERATION\nstatus 500\nxpath //o:Name\nvalid\n",
            fault);
    // A fault code matches with or without its prefix, so "Server" and "SOAP-ENV:Server" both pass
    // and "Client" fails. The last two checks need a document and fail without one instead of
    // throwing, which leaves the other verdicts intact.
    const std::vector<bool> passed = {true, true, true, false, true, true, false, false};
    ASSERT_EQ(verdicts.size(), passed.size());
    for (std::size_t i = 0; i < passed.size(); ++i)
        EXPECT_EQ(verdicts[i].passed, passed[i]) << i << ": " << verdicts[i].found;
    EXPECT_EQ(verdicts[6].found, "no answer document: the call ended in a SOAP fault");
}

}  // namespace
