/*
 * Checks how a response schema is turned into the responsetables description, and how the schema's
 * path is derived from the request's. The description tests build a small schema from strings;
 * describe saves and loads it and returns the serialized result, which is compared as one whole
 * string, so attribute order and the absence of whitespace count. The first global element, P
 * throughout, is only a wrapper: its children become response elements, and what lies below them
 * becomes tables and columns.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "response/ResponseTables.h"
#include "schema/Schema.h"
#include "support/TempDir.h"
#include "xml/Xml.h"

using namespace qpt;
namespace fs = std::filesystem;

namespace {

// Only the xs prefix is bound and there is no target namespace, so tests can refer to their own
// globals by bare names such as "Cust" or "Node".
const char* kHead = "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\">";

// The description of a response schema whose first global element is written in `body`.
std::string describe(const std::string& body) {
    // ctest runs the tests of this program side by side, each in a directory of its own.
    static const qpt::test::TempDir dir("qpt-response-tables");
    // The test's name keeps files apart when several tests share one process and thus this static
    // directory. A test that calls describe again overwrites its earlier file.
    const fs::path file =
        dir.dir() / (std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) +
                     ".xsd");
    // The temporary stream is closed at the end of this statement, so the schema is on disk in
    // full before it is loaded.
    std::ofstream(file) << kHead << body << "</xs:schema>";
    schema::SchemaDocumentPtr schema = schema::LoadSchema(file.string());
    xml::DocPtr doc = xml::newDocument();
    xml::setStandalone(doc.get(), "yes");
    xml::setEncoding(doc.get(), "UTF-8");
    response::describeResponseTables(doc.get(), schema->GlobalElements().item(0));
    std::string bytes = xml::toBytes(doc.get());
    const std::string decl = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
    EXPECT_EQ(bytes.substr(0, decl.size()), decl);
    // Besides the declaration, the final byte after the root element is cut off, so expected
    // strings end with the root's closing tag.
    return bytes.substr(decl.size(), bytes.size() - decl.size() - 1);
}

// The text in extra is pasted straight after the type attribute, so it has to bring its own
// leading space, as in " maxOccurs=\"2\"".
std::string leaf(const char* name, const char* extra = "") {
    return std::string("<xs:element name=\"") + name + "\" type=\"xs:string\"" + extra + "/>";
}

// The complex type is anonymous and written inline; empty content gives an empty sequence. As in
// leaf, extra needs a leading space.
std::string complexElement(const char* name, const std::string& content, const char* extra = "") {
    return std::string("<xs:element name=\"") + name + "\"" + extra +
           "><xs:complexType><xs:sequence>" + content +
           "</xs:sequence></xs:complexType></xs:element>";
}

}  // namespace

// Matching ignores case, covers directories as well as the file name, and replaces each occurrence
// with the fixed spelling "Response". So "requests" turns into "Responses" and "xREQUESTy" into
// "xResponsey", while the incomplete "Reques" stays as it is.
TEST(ResponseTablePath, EveryRequestBecomesResponse) {
    struct Row {
        const char* in;
        const char* out;
    } rows[] = {
        {"/data/requests/OrderRequest.xsd", "/data/Responses/OrderResponse.xsd"},
        {"/data/REQUEST/xREQUESTy.xsd", "/data/Response/xResponsey.xsd"},
        {"/data/plain.xsd", "/data/plain.xsd"},
        {"RequestRequest", "ResponseResponse"},
        {"Reques", "Reques"},
    };
    for (const auto& r : rows) EXPECT_EQ(response::responseSchemaPath(r.in), r.out) << r.in;
}

// C holds a (simple, once), b (simple, repeating) and d (x simple, y holding z).
TEST(ResponseTables, MasterAndDetailTablesOfTheWorkedExample) {
    std::string c =
        complexElement("C", leaf("a") + leaf("b", " maxOccurs=\"unbounded\"") +
                                complexElement("d", leaf("x") + complexElement("y", leaf("z"))));
    // Being single and simple, a goes to the mastertable; the repeating b gets a table without
    // columns. The group d gets a complex table in which its own leaf x is marked master, while z,
    // coming from the nested y, is not, and detail names y.
    EXPECT_EQ(describe(complexElement("P", c)),
              "<responsetables><response name=\"C\" title=\" (C)\">"
              "<table name=\"mastertable\" title=\"\" type=\"master\">"
              "<column name=\"a\" caption=\"\" type=\"string\"/></table>"
              "<table name=\"b\" title=\"\"/>"
              "<table name=\"d\" title=\"\" type=\"complex\" detail=\"y\">"
              "<column name=\"x\" caption=\"\" type=\"string\" master=\"true\"/>"
              "<column name=\"z\" caption=\"\" type=\"string\"/></table>"
              "</response></responsetables>");
}

// The maxOccurs stands on the reference and the documentation on the global declaration, so both
// places have to be consulted: Phone becomes a table because of the first and gets its title from
// the second. The xs prefix is dropped from the column type, and the ampersand is escaped again on
// output.
TEST(ResponseTables, CaptionsAndTitlesComeFromDocumentationThroughRefs) {
    std::string schema =
        complexElement("P", "<xs:element ref=\"Cust\"/>") +
        "<xs:element name=\"Cust\"><xs:annotation><xs:documentation>Customer</xs:documentation>"
        "</xs:annotation><xs:complexType><xs:sequence><xs:element ref=\"Id\"/>"
        "<xs:element ref=\"Phone\" maxOccurs=\"3\"/></xs:sequence></xs:complexType></xs:element>"
        "<xs:element name=\"Id\" type=\"xs:int\"><xs:annotation><xs:documentation>Number &amp; key"
        "</xs:documentation></xs:annotation></xs:element>"
        "<xs:element name=\"Phone\" type=\"xs:string\"><xs:annotation><xs:documentation>Phones"
        "</xs:documentation></xs:annotation></xs:element>";
    EXPECT_EQ(describe(schema),
              "<responsetables><response name=\"Cust\" title=\"Customer (Cust)\">"
              "<table name=\"mastertable\" title=\"\" type=\"master\">"
              "<column name=\"Id\" caption=\"Number &amp; key\" type=\"int\"/></table>"
              "<table name=\"Phone\" title=\"Phones\"/>"
              "</response></responsetables>");
}

// The three cases are a wrapper without children, a response that is itself a simple element, and
// a response with only a repeating leaf. In the last, no empty mastertable is written ahead of
// table k.
TEST(ResponseTables, EmptyAnswersAndAnswersWithoutMasterColumns) {
    EXPECT_EQ(describe(complexElement("P", "")), "<responsetables/>");
    EXPECT_EQ(describe(complexElement("P", leaf("C"))),
              "<responsetables><response name=\"C\" title=\" (C)\"/></responsetables>");
    EXPECT_EQ(describe(complexElement("P", complexElement("C", leaf("k", " maxOccurs=\"2\"")))),
              "<responsetables><response name=\"C\" title=\" (C)\">"
              "<table name=\"k\" title=\"\"/></response></responsetables>");
}

// Columns follow document order through the nesting: a from g1, b from g2 inside it, then c, then
// d from g3. Only c lies directly in K, so it alone is marked master. There is one detail
// attribute for three groups, and it ends up as g3.
TEST(ResponseTables, NestedGroupsFlattenDepthFirstAndDetailNamesTheLastGroup) {
    std::string k =
        complexElement("K", complexElement("g1", leaf("a") + complexElement("g2", leaf("b"))) +
                                leaf("c") + complexElement("g3", leaf("d")));
    std::string out = describe(complexElement("P", complexElement("C", k)));
    EXPECT_EQ(out,
              "<responsetables><response name=\"C\" title=\" (C)\">"
              "<table name=\"K\" title=\"\" type=\"complex\" detail=\"g3\">"
              "<column name=\"a\" caption=\"\" type=\"string\"/>"
              "<column name=\"b\" caption=\"\" type=\"string\"/>"
              "<column name=\"c\" caption=\"\" type=\"string\" master=\"true\"/>"
              "<column name=\"d\" caption=\"\" type=\"string\"/>"
              "</table></response></responsetables>");
}

// Node holds a child of type Node, so following types without a stop would never finish. The
// repeating child is instead written as a plain column carrying the type's name, and the table has
// neither a detail nor master marks.
TEST(ResponseTables, ATypeThatContainsItselfEnds) {
    std::string schema =
        complexElement("P",
                       "<xs:element name=\"C\"><xs:complexType><xs:sequence>"
                       "<xs:element name=\"Tree\" "
                       "type=\"Node\"/></xs:sequence></xs:complexType></xs:element>") +
        "<xs:complexType name=\"Node\"><xs:sequence><xs:element name=\"label\" type=\"xs:string\"/>"
        "<xs:element name=\"child\" type=\"Node\" minOccurs=\"0\" maxOccurs=\"unbounded\"/>"
        "</xs:sequence></xs:complexType>";
    EXPECT_EQ(describe(schema),
              "<responsetables><response name=\"C\" title=\" (C)\">"
              "<table name=\"Tree\" title=\"\">"
              "<column name=\"label\" caption=\"\" type=\"string\"/>"
              "<column name=\"child\" caption=\"\" type=\"Node\"/>"
              "</table></response></responsetables>");
}
