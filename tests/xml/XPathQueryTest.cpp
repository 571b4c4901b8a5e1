/*
 * Checks that a query given as text, with optional ns lines ahead of the expression, yields rows
 * of path and value plus a total, and that checkLine turns such a row back into query text. Apart
 * from the checkLine test, each test parses a document and passes its raw pointer on, so the
 * DocPtr has to outlive the calls. One test evaluates the same expression with XPathEvaluator and
 * takes its node paths as the reference for the rows.
 */
#include <gtest/gtest.h>

#include <string>

#include "xml/XPathQuery.h"
#include "xml/Xml.h"

namespace qpt::xml {
namespace {

const char* kAnswer =
    "<r:OrderResponse xmlns:r=\"urn:orders\" xmlns:x=\"urn:extra\">"
    "<r:Order status=\"open\"><r:Id>1</r:Id></r:Order>"
    "<r:Order status=\"shipped\"><r:Id>2</r:Id><x:Note>fragile\nhandle with care</x:Note></r:Order>"
    "<r:Order status=\"open\"><r:Id>3</r:Id></r:Order>"
    "</r:OrderResponse>";

// Turns the outcome into a string so that a test can search it; an exception that is not an Error
// passes through to the test.
std::string errorOf(const xmlDoc* doc, const std::string& query) {
    try {
        runXPathQuery(doc, query, 1'000'000, 100);
    } catch (const Error& e) {
        return e.message();
    }
    return "(no error)";
}

TEST(XPathQueryTest, UsesTheRootsPrefixesAndListsPathsValuesAndTheCount) {
    const DocPtr doc = parseText(kAnswer);
    const XPathQueryResult open =
        runXPathQuery(doc.get(), "//r:Order[@status='open']/r:Id", 1'000'000, 100);
    EXPECT_EQ(open.count, 2u);
    ASSERT_EQ(open.rows.size(), 2u);
    // Order has an index because it has siblings of the same name; the root and Id have none and
    // go without.
    EXPECT_EQ(open.rows[0].path, "/r:OrderResponse/r:Order[1]/r:Id");
    EXPECT_EQ(open.rows[1].value, "3");

    // Rows are capped, the count is not; a scalar is one row under its expression.
    EXPECT_EQ(runXPathQuery(doc.get(), "//r:Id", 1'000'000, 1).count, 3u);
    EXPECT_EQ(runXPathQuery(doc.get(), "//r:Id", 1'000'000, 1).rows.size(), 1u);
    const XPathQueryResult counted = runXPathQuery(doc.get(), "count(//r:Order)", 1'000'000, 5);
    ASSERT_EQ(counted.rows.size(), 1u);
    EXPECT_EQ(counted.rows[0].path, "count(//r:Order)");
    EXPECT_EQ(counted.rows[0].value, "3");

    // An ns line binds a prefix of its own, or binds one of the root's prefixes anew.
    const XPathQueryResult own = runXPathQuery(
        doc.get(), "ns o=urn:orders\nns r urn:none\ncount(//o:Order) + count(//r:Order)", 1'000'000,
        5);
    // o counts the 3 orders in urn:orders while r now stands for urn:none and counts 0, so the sum
    // is 3.
    EXPECT_EQ(own.rows.at(0).value, "3");
}

TEST(XPathQueryTest, RowsNameEveryKindOfNodeAsTheEvaluatorDoes) {
    const DocPtr doc = parseText(
        "<?pi one?><a xmlns:p=\"urn:p\" id=\"1\"><p:b/><b>t<!--c--><![CDATA[d]]></b><b p:at=\"2\">"
        "x<?pi two?>y</b><c/></a>");
    const std::string query = "//node() | //@*";
    const XPathQueryResult rows = runXPathQuery(doc.get(), query, 1'000'000, 100);
    XPathEvaluator evaluator(doc.get());
    const XPathResult nodes = evaluator.evaluate(query, {{"p", "urn:p"}});
    // Must hold before the loop, which indexes both lists by the node count.
    ASSERT_EQ(rows.rows.size(), nodes.nodeCount());
    for (std::size_t i = 0; i < nodes.nodeCount(); ++i)
        EXPECT_EQ(rows.rows[i].path, nodes.nodePath(i)) << i;
}

TEST(XPathQueryTest, WhatDoesNotCompileOrRunsAwayIsReported) {
    const DocPtr doc = parseText(kAnswer);
    EXPECT_NE(errorOf(doc.get(), "//r:Order[").find("at character"), std::string::npos);
    EXPECT_NE(errorOf(doc.get(), "//q:Order").find("q"), std::string::npos);
    EXPECT_EQ(errorOf(doc.get(), "ns p\n//p:x"),
              "An ns line needs a prefix and a URI: ns p=URI in \"ns p\"");
    EXPECT_NE(errorOf(doc.get(), "ns p=urn:x\n"), "(no error)");
    try {
        // The predicate counts all elements again for each element: 8 x 8 = 64 visits in this
        // document, against a limit of 50 operations.
        runXPathQuery(doc.get(), "count(//*[count(//*) > 0]) + count(//node()//node()//node())", 50,
                      10);
        ADD_FAILURE() << "the query was not stopped";
    } catch (const XPathStopped&) {
    }
}

TEST(XPathQueryTest, ACheckLineDeclaresThePrefixesItUsesAndKeepsOneLineOfTheValue) {
    const XPathNamespaces ns = {{"r", "urn:orders"}, {"x", "urn:extra"}};
    EXPECT_EQ(
        checkLine({"/r:OrderResponse/r:Order[2]/x:Note", "fragile\nhandle with care"}, ns),
        "ns r urn:orders\nns x urn:extra\nxpath /r:OrderResponse/r:Order[2]/x:Note = fragile");
    // Neither prefix in ns occurs in this expression, so no ns line precedes it.
    EXPECT_EQ(checkLine({"count(//Order)", "3"}, ns), "xpath count(//Order) = 3");
}

}  // namespace
}  // namespace qpt::xml
