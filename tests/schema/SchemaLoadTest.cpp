/*
 * Checks how a schema file is loaded and how names are found across the schemas it includes or
 * imports. LoadSchema reads the main file and throws at once if it can't be read or parsed or is
 * no schema. Faults in declarations and in linked files wait until a question needs them, so these
 * tests first load, then ask an element and compare the message from errorOf. Most cases write
 * their files to a temporary directory, and relative locations are resolved against the file that
 * names them.
 */
#include <regex>

#include "schema/SchemaTestSupport.h"

namespace qpt::schema::test {
namespace {

// The parser's message: reason, CR LF, "Line: n", CR LF, at most 40 characters of the line.
const std::regex kParseError(R"(^[^\r\n]+\r\nLine: (\d+)\r\n([^\r\n]{0,40})$)");

// The root is written without a prefix, so the namespace comes from the default binding. The last
// entry differs from the first only in letter case and has to be accepted like it.
TEST(LoadSchema, AcceptsTheThreeSchemaNamespacesIgnoringCase) {
    TempDir dir;
    for (const char* ns :
         {"http://www.w3.org/2001/XMLSchema", "http://www.w3.org/2000/10/XMLSchema",
          "http://www.w3.org/1999/XMLSchema", "HTTP://WWW.W3.ORG/2001/xmlschema"}) {
        std::string path = dir.write(
            "s.xsd", std::string("<schema xmlns=\"") + ns + "\"><element name=\"R\"/></schema>");
        auto document = LoadSchema(path);
        // Asserted before the element is fetched, since item(0) would throw on an empty list and
        // end the test without naming the namespace.
        ASSERT_EQ(document->GlobalElements().count(), 1) << ns;
        EXPECT_EQ(document->GlobalElements().item(0).Name(), "R");
    }
}

// A root needs both the name schema and an accepted namespace; the cases drop one or the other.
// These files are well-formed, so the answer is a plain message without the line and source text
// of a parse error.
TEST(LoadSchema, RefusesWhatIsNoSchema) {
    TempDir dir;
    struct Case {
        const char* what;
        const char* content;
    } cases[] = {
        {"other root", R"(<Request><A/></Request>)"},
        {"schema without namespace", R"(<schema><element name="R"/></schema>)"},
        {"schema in a foreign namespace", R"(<x:schema xmlns:x="urn:x"/>)"},
        {"other root in the schema namespace",
         R"(<xs:element xmlns:xs="http://www.w3.org/2001/XMLSchema" name="R"/>)"},
        {"an older draft's neighbour",
         R"(<xs:schema xmlns:xs="http://www.w3.org/2000/XMLSchema"/>)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(errorOf([&] { LoadSchema(dir.write("s.xsd", c.content)); }),
                  "Invalid or unsupported XML Schema document")
            << c.what;
}

TEST(LoadSchema, ReportsParseFailuresWithLineAndSourceText) {
    TempDir dir;
    // Ten thousand start tags with no end tags. The parser has to give up with an ordinary error
    // instead of crashing on the depth.
    std::string nested;
    for (int i = 0; i < 10000; ++i) nested += "<a>";
    struct Case {
        const char* what;
        std::string content;
        int line;  // -1: any
        std::string lineText;
    } cases[] = {
        {"not well-formed", xsd("\n<xs:element name=\"R\">\n<xs:complexType></xs:element>\n"), 3,
         "<xs:complexType></xs:element>"},
        {"long faulty line is cut at 40 characters",
         "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\">\n"
         "<xs:element name=\"R\" type=\"xs:string\"><bad attr=1/></xs:element></xs:schema>",
         2, "<xs:element name=\"R\" type=\"xs:string\"><b"},
        {"binary garbage", std::string("\x00\xff\xfe\x01garbage\x7f\x80", 14), -1, ""},
        {"empty file", "", -1, ""},
        {"10,000 nested levels", nested, -1, ""},
    };
    for (const auto& c : cases) {
        std::string message = errorOf([&] { LoadSchema(dir.write("s.xsd", c.content)); });
        std::smatch m;
        // Asserted because the groups read below exist only after a match. The match results point
        // into message, so message has to be a named string that lives as long as they do.
        ASSERT_TRUE(std::regex_match(message, m, kParseError)) << c.what << ": " << message;
        if (c.line >= 0) {
            EXPECT_EQ(m[1].str(), std::to_string(c.line)) << c.what;
            EXPECT_EQ(m[2].str(), c.lineText) << c.what;
        }
    }
}

// A file that can't be opened is reported in the same three-part form as a parse error, so a
// caller can treat both alike. With no source to quote, the line is 0 and the text after it is
// empty.
TEST(LoadSchema, MissingFileGivesTheFileErrorInTheParseForm) {
    TempDir dir;
    std::string path = dir.path() + "/missing.xsd";
    EXPECT_EQ(errorOf([&] { LoadSchema(path); }),
              "Cannot open file \"" + path + "\". No such file or directory\r\nLine: 0\r\n");
    // The path exists and can be opened, but it never reaches an end. The kind of file has to be
    // checked before reading starts.
    EXPECT_EQ(errorOf([&] { LoadSchema("/dev/zero"); }),
              "Cannot open file \"/dev/zero\". Not a regular file\r\nLine: 0\r\n");
}

// A schema that declares only types is valid. Having no global element becomes an error only for a
// caller that asks for the first one.
TEST(LoadSchema, EmptySchemaLoadsAndHasNoFirstGlobalElement) {
    TempDir dir;
    auto document = LoadSchema(dir.write("s.xsd", xsd("<xs:complexType name=\"T\"/>")));
    EXPECT_EQ(document->GlobalElements().count(), 0);
    EXPECT_EQ(errorOf([&] { document->GlobalElements().item(0); }), "List index out of bounds (0)");
}

TEST(LoadSchema, GlobalElementsAreTheRootsElementChildrenInOrder) {
    TempDir dir;
    auto document = LoadSchema(dir.write(
        "s.xsd", xsd(R"(<xs:element name="A"/><xs:complexType name="T"/><xs:element name="B"/>
                        <x:element xmlns:x="urn:other" name="Foreign"/><xs:element name="C"/>)",
                     R"(targetNamespace="urn:t")")));
    // T is skipped because it is a type, and Foreign because its namespace is not the schema
    // namespace, although its local name is element. Skipped nodes take no index, so B is at 1 and
    // C at 2.
    EXPECT_EQ(joined(document->GlobalElements()), "A|B|C");
    EXPECT_EQ(document->targetNamespace(), "urn:t");
    EXPECT_EQ(errorOf([&] { document->GlobalElements().item(3); }), "List index out of bounds (3)");
    // A negative index is refused with its own value in the message; it does not count from the
    // end or turn into a huge number.
    EXPECT_EQ(errorOf([&] { document->GlobalElements().item(-1); }),
              "List index out of bounds (-1)");
    EXPECT_TRUE(document->GlobalElements().item(1).isGlobal());
}

// The element R holds two faults, and the document still loads. Which one is reported depends on
// the question, not on the order in the file.
TEST(LoadSchema, DeclarationErrorsSurfaceOnlyWhenAsked) {
    TempDir dir;
    auto document = LoadSchema(dir.write("s.xsd", xsd(R"(
        <xs:element name="R"><xs:complexType><xs:sequence>
          <xs:element name="Bad" type="xs:nothing"/>
          <xs:group ref="Missing"/>
        </xs:sequence></xs:complexType></xs:element>
        <xs:element name="Good" type="xs:int"/>)")));
    const auto& globals = document->GlobalElements();
    // The group is reported although Bad comes before it. Listing the children doesn't look up
    // their types, so xs:nothing goes unnoticed until Bad itself is asked.
    EXPECT_EQ(errorOf([&] { globals.item(0).Children(); }), "Invalid group declaration in \"R\"");
    // The failure leaves the document usable and gives the same answer again.
    EXPECT_EQ(globals.item(1).TypeName(), "int");
    EXPECT_EQ(errorOf([&] { globals.item(0).Children(); }), "Invalid group declaration in \"R\"");
}

// --- Included and imported schemas ----------------------------------------------------------

TEST(LinkedSchemas, NamesAreFoundAcrossIncludesAndImports) {
    auto document = LoadSchema(fixture("links/main.xsd"));
    const SchemaElement& request = document->GlobalElements().item(0);
    // Phone stands here as a direct child because the group's content is merged into the list.
    // Foreign and the two references are listed as well, whether or not their targets are found.
    EXPECT_EQ(joined(request.Children()),
              "Address|Billing|Code|Foreign|ExtGlobal|CommonGlobal|Phone");
    struct Row {
        const char* field;
        const char* typeName;
        bool hasBaseType;
        const char* children;
    } rows[] = {
        {"Address", "Address", false, "Street"},  // unprefixed type: target namespace
        {"Billing", "Address", false, "Street"},  // prefixed type in an include
        {"Code", "Code", true, ""},               // include with a directory part
        {"Foreign", "ExtType", false, "Inner"},   // import
        {"ExtGlobal", "date", false, ""},         // ref into the import's own include
        {"CommonGlobal", "string", false, ""},    // unprefixed ref: no namespace, not linked
        {"Phone", "string", false, ""},           // group from an include
    };
    for (const auto& row : rows) {
        const SchemaElement& field = child(request, row.field);
        EXPECT_EQ(field.TypeName(), row.typeName) << row.field;
        EXPECT_EQ(field.HasBaseType(), row.hasBaseType) << row.field;
        EXPECT_EQ(joined(field.Children()), row.children) << row.field;
    }
    EXPECT_EQ(joined(child(request, "Code").EnumValues()), "X1");
    // The documentation belongs to the global element in the linked schema and is reached through
    // the reference, as it would be within one file.
    EXPECT_EQ(ElementDocumentation(child(request, "ExtGlobal")), "From the imported schema");
    // A reference that finds nothing is no error: the field keeps its name and has the type
    // string. An unknown type, in contrast, throws when it is asked.
    EXPECT_EQ(child(request, "CommonGlobal").Ref(), nullptr);
    // A linked schema is read once: both fields see the same type and child list.
    EXPECT_EQ(&child(request, "Address").DataType(), &child(request, "Billing").DataType());
    EXPECT_EQ(&child(request, "Address").Children(), &child(request, "Billing").Children());
}

// Three schemas include one another, and a.xsd also includes itself. A name that exists can be
// found before the search comes round again, so the names that exist nowhere are what prove it
// ends.
TEST(LinkedSchemas, IncludeCyclesEnd) {
    TempDir dir;
    std::string a = dir.write("a.xsd", xsd(R"(<xs:include schemaLocation="b.xsd"/>
        <xs:include schemaLocation="a.xsd"/>
        <xs:element name="R"><xs:complexType><xs:sequence>
          <xs:element name="FromB" type="TypeB"/>
          <xs:element name="FromC" type="TypeC"/>
          <xs:element name="Nowhere" type="Nowhere"/>
          <xs:element ref="NoElement"/>
        </xs:sequence></xs:complexType></xs:element>)"));
    // The location ./c.xsd has to lead to the same place as c.xsd. TypeC is reachable only from
    // here, two steps away from the main file.
    dir.write("b.xsd", xsd(R"(<xs:include schemaLocation="a.xsd"/>
        <xs:include schemaLocation="./c.xsd"/>
        <xs:complexType name="TypeB"/>)"));
    dir.write("c.xsd", xsd(R"(<xs:include schemaLocation="b.xsd"/>
        <xs:include schemaLocation="a.xsd"/>
        <xs:simpleType name="TypeC"><xs:restriction base="xs:string"/></xs:simpleType>)"));
    auto document = LoadSchema(a);
    const SchemaElement& r = document->GlobalElements().item(0);
    EXPECT_EQ(child(r, "FromB").TypeName(), "TypeB");
    EXPECT_TRUE(child(r, "FromC").HasBaseType());
    // The search has to go through a, b and c before it can say that Nowhere is undeclared.
    // Without a memory of the schemas already visited it would circle between them.
    EXPECT_EQ(errorOf([&] { child(r, "Nowhere").DataType(); }), "Unknown datatype \"Nowhere\"");
    EXPECT_EQ(child(r, "NoElement").Ref(), nullptr);
}

// A broken link must not harm what the main schema can answer by itself. Its error appears when a
// name is missing locally and the link has to be read.
TEST(LinkedSchemas, LinkFailuresSurfaceWhenALookupNeedsThem) {
    TempDir dir;
    dir.write("notschema.xsd", "<root/>");
    dir.write("broken.xsd", "<xs:schema");
    // Written only so that folder exists as a directory; the file inside it is never read.
    dir.write("folder/inside.xsd", "");
    // Sparse: one byte past the bound costs no disk.
    std::filesystem::resize_file(dir.write("huge.xsd", ""), (std::size_t{256} << 20) + 1);
    struct Case {
        const char* location;
        // An empty prefix fits any message. For broken.xsd the parser's wording is left open, and
        // only the check that something was thrown decides.
        std::string error;  // a prefix of the message
    } cases[] = {
        {"missing.xsd", "Cannot open file \"" + dir.path() + "/missing.xsd\". No such file"},
        {"notschema.xsd", "Invalid or unsupported XML Schema document"},
        {"broken.xsd", ""},
        {"http://127.0.0.1:9/remote.xsd",
         "Cannot open file \"http://127.0.0.1:9/remote.xsd\". Schema locations on the network "
         "are not read\r\nLine: 0\r\n"},
        {"ftp://example.invalid/x.xsd", "Cannot open file \"ftp://example.invalid/x.xsd\"."},
        // Only regular files of a sane size are read: a device would never end.
        {"/dev/zero", "Cannot open file \"/dev/zero\". Not a regular file\r\nLine: 0\r\n"},
        {"folder", "Cannot open file \"" + dir.path() + "/folder\". Not a regular file"},
        {"huge.xsd", "Cannot open file \"" + dir.path() +
                         "/huge.xsd\". The file is larger than 268435456 bytes\r\nLine: 0\r\n"},
    };
    for (const auto& c : cases) {
        // The import names the schema's own target namespace. The unprefixed name Elsewhere
        // belongs to that namespace, so the link is among the ones searched for it.
        std::string path =
            dir.write("s.xsd", xsd(std::string(R"(<xs:import namespace="urn:t" schemaLocation=")") +
                                       c.location +
                                       R"("/>
                <xs:element name="Local" type="T"/>
                <xs:element name="Linked" type="Elsewhere"/>
                <xs:complexType name="T"/>)",
                                   R"(targetNamespace="urn:t")"));
        auto document = LoadSchema(path);
        const auto& globals = document->GlobalElements();
        // T is declared in the main file and is found there, so the unusable link stays unread.
        EXPECT_EQ(globals.item(0).TypeName(), "T") << c.location;
        std::string first = errorOf([&] { globals.item(1).DataType(); });
        EXPECT_NE(first, "<no error>") << c.location;
        // Searching backwards from position 0 can match only at the start, which makes this a test
        // for a prefix.
        EXPECT_EQ(first.rfind(c.error, 0), 0u) << c.location << ": " << first;
        // The failure of a link has to be repeated word for word. Turning into "Unknown datatype"
        // on the second question would hide the real cause.
        EXPECT_EQ(errorOf([&] { globals.item(1).DataType(); }), first) << c.location;
    }
}

// Both linked schemas declare a type T, so the child's name tells which file answered. A search
// that ignored the namespace would find FromOne for b:T.
TEST(LinkedSchemas, OnlyLinksOfTheNamesNamespaceAreSearched) {
    TempDir dir;
    dir.write("one.xsd", xsd(R"(<xs:complexType name="T"><xs:sequence>
        <xs:element name="FromOne"/></xs:sequence></xs:complexType>)",
                             R"(targetNamespace="urn:one")"));
    // The target namespace is in capitals while the import and the prefix b use small letters. The
    // type still has to be found, so this difference in case must not matter.
    dir.write("two.xsd", xsd(R"(<xs:complexType name="T"><xs:sequence>
        <xs:element name="FromTwo"/></xs:sequence></xs:complexType>)",
                             R"(targetNamespace="URN:TWO")"));
    auto document = LoadSchema(dir.write("s.xsd", xsd(R"(
        <xs:import namespace="urn:one" schemaLocation="one.xsd"/>
        <xs:import namespace="urn:two" schemaLocation="two.xsd"/>
        <xs:element name="One" type="a:T"/>
        <xs:element name="Two" type="b:T"/>
        <xs:element name="Unbound" type="z:T"/>)",
                                                      R"(xmlns:a="urn:one" xmlns:b="urn:two")")));
    const auto& globals = document->GlobalElements();
    EXPECT_EQ(joined(globals.item(0).Children()), "FromOne");
    EXPECT_EQ(joined(globals.item(1).Children()), "FromTwo");
    // The prefix z is bound to nothing, so there is no namespace to search. The two types called T
    // are not offered as a substitute.
    EXPECT_EQ(errorOf([&] { globals.item(2).DataType(); }), "Unknown datatype \"z:T\"");
}

}  // namespace
}  // namespace qpt::schema::test
