/*
 * Checks the XPath layer from compiling to reading results: an XPathExpression is compiled with
 * its prefix bindings, an XPathEvaluator tied to one document runs it, and the result offers type
 * conversions, node paths and node strings. Evaluators also take the expression as a string, with
 * or without a namespace list. Failures arrive as XPathError with a reason and position, and a run
 * over the operation limit as XPathStopped. Several tests use an evaluator again after a failure
 * or with another expression, because nothing may carry over between evaluations.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "xml/XPath.h"
#include "xml/Xml.h"

using namespace qpt;
using namespace qpt::xml;

namespace {

// The root is in urn:r and the elements below it in the default namespace urn:d. Note mixes text,
// a comment and CDATA so that the path tests meet several text nodes under one parent.
const char* const Answer =
    "<r:OrderResponse xmlns:r='urn:r' xmlns='urn:d'>"
    "<Customer id='C-1'><Name>Ana Novak</Name></Customer>"
    "<Orders><Order status='open'>7</Order><Order status='closed'>8</Order>"
    "<Order status='open'>9</Order></Orders>"
    "<Note>first<!--c-->second<![CDATA[third]]></Note>"
    "</r:OrderResponse>";

// An unprefixed name in XPath 1.0 matches only elements in no namespace, so the default namespace
// urn:d needs a prefix here even though the document uses none for it.
const XPathNamespaces Ns = {{"r", "urn:r"}, {"d", "urn:d"}};

struct ValueCase {
    const char* expression;
    XPathType type;
    // Follows XPath's rules: a node set is true when it has nodes, a number when it is neither
    // zero nor NaN, a string when it has characters. A count of 0 is therefore false.
    bool boolean;
    const char* string;
};

class XPathValues : public ::testing::TestWithParam<ValueCase> {};

TEST_P(XPathValues, GiveXPathsOwnConversions) {
    const auto& c = GetParam();
    auto doc = parseText(Answer);
    XPathEvaluator evaluator(doc.get());
    auto result = evaluator.evaluate(c.expression, Ns);
    EXPECT_EQ(result.type(), c.type);
    EXPECT_EQ(result.boolean(), c.boolean);
    EXPECT_EQ(result.string(), c.string);
}

// The NaN case works out as 7 + 8 + 9 = 24, then 24 div 0 is infinity, and infinity minus infinity
// is NaN.
INSTANTIATE_TEST_SUITE_P(
    Kinds, XPathValues,
    ::testing::Values(
        // A node set's string is its first node's in document order.
        ValueCase{"//d:Order[@status='open']", XPathType::NodeSet, true, "7"},
        ValueCase{"//d:Missing", XPathType::NodeSet, false, ""},
        ValueCase{"count(//d:Order)", XPathType::Number, true, "3"},
        ValueCase{"count(//d:Missing)", XPathType::Number, false, "0"},
        ValueCase{"sum(//d:Order) div 0 - sum(//d:Order) div 0", XPathType::Number, false, "NaN"},
        ValueCase{"//d:Customer/@id = 'C-1'", XPathType::Boolean, true, "true"},
        ValueCase{"string(//d:Name)", XPathType::String, true, "Ana Novak"},
        ValueCase{"substring('abc', 5)", XPathType::String, false, ""},
        // Prefixes inside literals and axes are no names to declare.
        ValueCase{"concat('x:y', name(child::*))", XPathType::String, true, "x:yr:OrderResponse"},
        ValueCase{"/*/@xml:lang", XPathType::NodeSet, false, ""}));

TEST(XPathNodes, ComeInDocumentOrderWithTheirPaths) {
    auto doc = parseText(Answer);
    XPathEvaluator evaluator(doc.get());
    // A union found backwards still lists its nodes in document order.
    auto result = evaluator.evaluate(
        "//d:Order[3]/@status | //d:Customer | //d:Note/text() | //d:Note/comment() | //d:Name",
        Ns);
    // One attribute, Customer, Name, one comment and three text nodes make 7. The CDATA section
    // counts as a text node of its own.
    ASSERT_EQ(result.nodeCount(), 7u);
    // An index appears only where siblings of the same kind exist, so the single comment has none
    // while the texts run from 1 to 3.
    const std::vector<std::string> paths = {"/r:OrderResponse/Customer",
                                            "/r:OrderResponse/Customer/Name",
                                            "/r:OrderResponse/Orders/Order[3]/@status",
                                            "/r:OrderResponse/Note/text()[1]",
                                            "/r:OrderResponse/Note/comment()",
                                            "/r:OrderResponse/Note/text()[2]",
                                            "/r:OrderResponse/Note/text()[3]"};
    for (std::size_t i = 0; i < paths.size(); ++i) EXPECT_EQ(result.nodePath(i), paths[i]) << i;
    EXPECT_EQ(result.nodeString(0), "Ana Novak");
    EXPECT_EQ(result.nodeString(2), "open");
    // Valid indexes end at 6; one past the end gives null.
    EXPECT_EQ(result.node(7), nullptr);
    // libxml2's document and node structures begin with the same fields, which lets a document be
    // passed as a node.
    EXPECT_EQ(nodePath(reinterpret_cast<const xmlNode*>(doc.get())), "/");
}

TEST(XPathNodes, NamespaceNodesHaveAPathThroughTheirElement) {
    auto doc = parseText(Answer);
    XPathEvaluator evaluator(doc.get());
    // No bindings are passed: after the namespace axis, r is the name of the node sought and not a
    // prefix to resolve.
    auto result = evaluator.evaluate("/*/namespace::r");
    ASSERT_EQ(result.nodeCount(), 1u);
    EXPECT_EQ(result.nodePath(0), "/r:OrderResponse/namespace::r");
    EXPECT_EQ(result.nodeString(0), "urn:r");
}

TEST(XPathCompile, RefusesWithTheEnginesReasonAndWhere) {
    struct Case {
        const char* expression;
        const char* reason;
        // Counted from 1; 0 means that the case does not check the position. In "//d:Order[q:f() =
        // 1]" ten characters come before q, hence 11.
        int position;
    };
    for (const auto& c : std::initializer_list<Case>{
             {"//Order[@a", "Invalid predicate", 0},
             {"//Order[@a = 'x]", "Unfinished literal", 0},
             {"1 +", "Invalid expression", 0},
             {"//Order]", "Invalid expression", 0},
             {"   ", "Empty expression", 0},
             {"//p:Order", "Undefined namespace prefix \"p\"", 3},
             {"//d:Order[q:f() = 1]", "Undefined namespace prefix \"q\"", 11},
             {"//@p:*", "Undefined namespace prefix \"p\"", 4}}) {
        try {
            XPathExpression::compile(c.expression, {{"d", "urn:d"}});
            ADD_FAILURE() << c.expression << " compiled";
        } catch (const XPathError& e) {
            EXPECT_EQ(e.reason(), c.reason) << c.expression;
            if (c.position) {
                EXPECT_EQ(e.position(), c.position) << c.expression;
            }
            EXPECT_NE(std::string(e.what()).find(c.expression), std::string::npos) << e.what();
        }
    }
}

TEST(XPathEvaluate, FailsOnATypeErrorWithTheEnginesReason) {
    auto doc = parseText(Answer);
    XPathEvaluator evaluator(doc.get());
    try {
        // count() takes a node set, so a number as its argument is a type error.
        evaluator.evaluate("count(1)");
        FAIL() << "evaluated";
    } catch (const XPathError& e) {
        EXPECT_EQ(e.reason(), "Invalid type");
    }
    // The evaluator is fine afterwards.
    EXPECT_EQ(evaluator.evaluate("count(//*)").number(), 8.0);
}

TEST(XPathEvaluate, StopsAtItsOperationLimitAndSaysSo) {
    std::string text = "<r>";
    for (int i = 0; i < 300; ++i) text += "<a/>";
    text += "</r>";
    auto doc = parseText(text);
    // The inner count runs for each of the 300 elements, about 300 x 300 = 90,000 visits, far over
    // the limit of 10,000 set below.
    const auto quadratic = XPathExpression::compile("count(//a[count(//a) > 0])");
    XPathEvaluator limited(doc.get(), XPathOptions{10'000});
    EXPECT_THROW(limited.evaluate(quadratic), XPathStopped);
    // Each evaluation gets the whole budget again.
    EXPECT_EQ(limited.evaluate("count(/r)").number(), 1.0);
    XPathEvaluator unlimited(doc.get());
    // The predicate holds for every a, so the same compiled expression gives 300 once it may
    // finish.
    EXPECT_EQ(unlimited.evaluate(quadratic).number(), 300.0);
}

TEST(XPathEvaluate, OneCompiledExpressionServesManyDocumentsAndNamespaceLists) {
    const auto withD = XPathExpression::compile("count(//d:Order)", Ns);
    const auto withX = XPathExpression::compile("count(//x:Order)", {{"x", "urn:other"}});
    auto first = parseText(Answer);
    auto second = parseText("<Orders xmlns='urn:d'><Order/></Orders>");
    XPathEvaluator a(first.get());
    XPathEvaluator b(second.get());
    EXPECT_EQ(a.evaluate(withD).number(), 3.0);
    // x is bound to urn:other, which the document does not use. The repeat of withD on the next
    // line shows that these bindings do not stay behind in the evaluator.
    EXPECT_EQ(a.evaluate(withX).number(), 0.0);
    EXPECT_EQ(a.evaluate(withD).number(), 3.0);
    EXPECT_EQ(b.evaluate(withD).number(), 1.0);
}

}  // namespace
