/*
 * Checks what a schema element answers about its name, reference, type, enumeration values,
 * children, documentation and occurrence limits. The tests load a schema, either a fixture or a
 * body that loadBody writes to a temporary directory, then pick elements by name with child or by
 * position with item. Expected answers mostly sit in tables of rows, and errorOf turns a thrown
 * message into a string that can be compared. Elements are handed out by reference from the loaded
 * document, so the document has to outlive the references taken from it.
 */
#include "schema/SchemaTestSupport.h"
#include "schema/SchemaInternal.h"
#include "xml/Xml.h"

namespace qpt::schema::test {
namespace {

// Puts the same questions to each child of Fields, so the answers about one type are checked
// together. They vary independently: OnNothing has an enumeration value but no base type, while
// Short has a base type but no values.
TEST(SchemaElement, TypesOfTheFieldKinds) {
    auto document = LoadSchema(fixture("fields.xsd"));
    const SchemaElement& fields = child(document->GlobalElements().item(0), "Fields");
    struct Row {
        const char* field;
        const char* typeName;
        bool hasBaseType;
        // The values are joined with | between them, so "a|" in the OnShort row means two values,
        // a and an empty one.
        const char* enumValues;
        const char* children;
    } rows[] = {
        {"XsDate", "date", false, "", ""},
        {"XsdDate", "date", false, "", ""},
        {"PlainDate", "date", false, "", ""},
        {"LocalPrefixDate", "date", false, "", ""},
        {"Status", "Status", true, "New|Open|Closed", ""},
        {"Short", "ShortText", true, "", ""},
        {"ShortUnprefixed", "ShortText", true, "", ""},
        {"Pattern", "Pattern", true, "", ""},
        {"Codes", "CodeList", false, "", ""},
        {"Either", "Either", false, "", ""},
        {"OnShort", "OnShort", true, "a|", ""},
        {"OnShortUnprefixed", "OnShortUnprefixed", true, "", ""},
        {"OnNothing", "OnNothing", false, "x", ""},
        {"InlineBase", "InlineBase", false, "y", ""},
        {"Untyped", "string", false, "", ""},
        {"Anything", "anyType", false, "", ""},
        {"Draft", "timeInstant", false, "", ""},
        {"Customer", "Customer", false, "", "Name|Street"},
        {"Premium", "Premium", false, "", "Level"},
        {"Restricted", "Restricted", false, "", "Name"},
        {"Money", "Money", false, "", ""},
        {"Mixed", "Mixed", false, "", "A|B|C|D|E"},
        {"AttributesOnly", "AttributesOnly", false, "", ""},
        {"Inline", "Inline", false, "", "One|Two"},
    };
    // The table has to cover every child of Fields. A field added to the fixture without a row
    // stops the test here instead of going unchecked.
    ASSERT_EQ(fields.Children().count(), static_cast<int>(std::size(rows)));
    for (const auto& row : rows) {
        const SchemaElement& field = child(fields, row.field);
        EXPECT_EQ(field.TypeName(), row.typeName) << row.field;
        EXPECT_EQ(field.HasBaseType(), row.hasBaseType) << row.field;
        EXPECT_EQ(joined(field.EnumValues()), row.enumValues) << row.field;
        EXPECT_EQ(joined(field.Children()), row.children) << row.field;
        // The first character of children is the terminating zero when a row expects no child
        // elements. Money and AttributesOnly are complex types without child elements, so the row
        // alone can't tell them from simple types and they are named here. For Status both halves
        // are false, so isComplex has to be false.
        EXPECT_EQ(field.DataType().isComplex(), *row.children != 0 || field.TypeName() == "Money" ||
                                                    field.TypeName() == "AttributesOnly")
            << row.field;
    }
}

// Compares addresses rather than contents. An equal copy would pass a comparison by value and hide
// that an answer had been built twice.
TEST(SchemaElement, AnswersAreKeptAndShared) {
    auto document = LoadSchema(fixture("fields.xsd"));
    const SchemaElement& request = document->GlobalElements().item(0);
    const SchemaElement& fields = child(request, "Fields");
    // The same built-in type for every date written with a schema-bound prefix.
    EXPECT_EQ(&child(fields, "XsDate").DataType(), &child(fields, "XsdDate").DataType());
    EXPECT_EQ(&child(fields, "XsDate").DataType(), &child(fields, "LocalPrefixDate").DataType());
    // One child list per complex type; elements are never copied.
    const SchemaElementList& first = child(fields, "Customer").Children();
    EXPECT_EQ(&first, &child(fields, "Customer").Children());
    EXPECT_EQ(&document->GlobalElements().item(0), &request);
    EXPECT_EQ(&request.Children().item(0), &fields);
    // Fields has 24 children, so 23 is the last valid index and 24 is the first one refused.
    EXPECT_EQ(errorOf([&] { fields.Children().item(24); }), "List index out of bounds (24)");
    // Status has the three values New, Open and Closed at 0 to 2. A value list refuses a bad index
    // with the same message as an element list.
    EXPECT_EQ(errorOf([&] { child(fields, "Status").EnumValues().item(3); }),
              "List index out of bounds (3)");
}

// A schema whose first global element R holds the declarations under test.
SchemaDocumentPtr loadBody(TempDir& dir, std::string_view body,
                           std::string_view rootAttributes = "") {
    // The file name is fixed, so a second call with the same directory replaces s.xsd. That suits
    // the loops below, which load one case after another and don't go back to an earlier file.
    return LoadSchema(dir.write("s.xsd", xsd(body, rootAttributes)));
}

// Follows references from the children of R to global elements. R has to stay global element 0 and
// the first Customer global element 1, because the pointer checks at the end address them by
// position.
TEST(SchemaElement, ReferencesNamesAndDocumentation) {
    TempDir dir;
    auto document = loadBody(dir, R"(
        <xs:element name="R"><xs:complexType><xs:sequence>
          <xs:element ref="t:Customer" minOccurs="0"/>
          <xs:element ref="Customer"/>
          <xs:element name="Own" type="xs:string">
            <xs:annotation><xs:documentation>Own text</xs:documentation></xs:annotation>
          </xs:element>
          <xs:element ref="Plain"/>
          <xs:element ref="t:Missing"/>
          <xs:element ref="Inline"/>
          <xs:element ref="Cdata"/>
          <xs:element ref="Empty"/>
          <xs:element ref="AppinfoOnly"/>
          <xs:element ref="Entities"/>
          <xs:element/>
        </xs:sequence></xs:complexType></xs:element>
        <xs:element name="Customer" type="xs:string" minOccurs="5" maxOccurs="unbounded">
          <xs:annotation>
            <xs:appinfo>skipped</xs:appinfo>
            <xs:documentation source="x" xml:lang="sl">Stranka</xs:documentation>
            <xs:documentation>second</xs:documentation>
          </xs:annotation>
          <xs:annotation><xs:documentation>second annotation</xs:documentation></xs:annotation>
        </xs:element>
        <xs:element name="Customer"><xs:annotation><xs:documentation>later</xs:documentation>
          </xs:annotation></xs:element>
        <xs:element name="Plain" type="xs:int"/>
        <xs:element name="Inline"><xs:simpleType><xs:restriction base="xs:string">
          <xs:enumeration value="v"/></xs:restriction></xs:simpleType></xs:element>
        <xs:element name="Cdata"><xs:annotation>
          <xs:documentation><![CDATA[a <b> & c]]></xs:documentation></xs:annotation></xs:element>
        <xs:element name="Empty"><xs:annotation><xs:documentation/></xs:annotation></xs:element>
        <xs:element name="AppinfoOnly"><xs:annotation><xs:appinfo>x</xs:appinfo>
          </xs:annotation></xs:element>
        <xs:element name="Entities"><xs:annotation>
          <xs:documentation>a &amp; b &lt; c</xs:documentation></xs:annotation></xs:element>)",
                             R"(xmlns:t="urn:t" targetNamespace="urn:t")");
    const auto& fields = document->GlobalElements().item(0).Children();
    struct Row {
        // The position within R. A name would not do, since two fields are called Customer and the
        // last one has no name at all.
        int index;
        // A resolved reference takes the name of its target, so t:Customer reads as Customer. A
        // reference that finds nothing keeps the text of its ref attribute, prefix included, as
        // t:Missing does.
        const char* name;
        const char* refName;  // "" when Ref is none
        // The type is also taken from the target, as int is for Plain. Without a type the answer
        // is string, even for the unresolved reference and for the element with no attributes. An
        // anonymous type goes by the name of the element that declares it, which gives Inline.
        const char* typeName;
        // The text comes from the referenced global element only, so Own gives nothing although it
        // has an annotation itself. For Customer the appinfo is passed over and the first
        // documentation of the first annotation is taken, which gives Stranka. A CDATA section and
        // resolved entities count as ordinary text.
        const char* documentation;
    } rows[] = {
        {0, "Customer", "Customer", "string", "Stranka"},
        {1, "Customer", "Customer", "string", "Stranka"},
        {2, "Own", "", "string", ""},
        {3, "Plain", "Plain", "int", ""},
        {4, "t:Missing", "", "string", ""},
        {5, "Inline", "Inline", "Inline", ""},
        {6, "Cdata", "Cdata", "string", "a <b> & c"},
        {7, "Empty", "Empty", "string", ""},
        {8, "AppinfoOnly", "AppinfoOnly", "string", ""},
        {9, "Entities", "Entities", "string", "a & b < c"},
        {10, "", "", "string", ""},
    };
    for (const auto& row : rows) {
        const SchemaElement& e = fields.item(row.index);
        EXPECT_EQ(e.Name(), row.name) << row.index;
        EXPECT_EQ(e.Ref() ? e.Ref()->Name() : "", row.refName) << row.index;
        EXPECT_EQ(e.TypeName(), row.typeName) << row.index;
        EXPECT_EQ(ElementDocumentation(e), row.documentation) << row.index;
    }
    // Occurrences come from the referring element, never from the global one.
    const SchemaElement& optional = fields.item(0);
    EXPECT_TRUE(optional.IsOptional());
    // The global Customer says minOccurs 5 and maxOccurs unbounded. The second reference has
    // neither attribute, so it gives the default of 1 and does not repeat.
    EXPECT_EQ(fields.item(1).MinOccurs(), "1");
    EXPECT_FALSE(fields.item(1).AllowsMany());
    // The first global declaration of a name wins; global elements have no Ref.
    EXPECT_EQ(optional.Ref(), &document->GlobalElements().item(1));
    // The prefixed and the unprefixed reference reach the same object, because t is bound to the
    // target namespace.
    EXPECT_EQ(optional.Ref(), fields.item(1).Ref());
    EXPECT_EQ(document->GlobalElements().item(1).Ref(), nullptr);
    // This Customer holds the text Stranka, but it has no reference to follow, so asking it
    // directly gives an empty text.
    EXPECT_EQ(ElementDocumentation(document->GlobalElements().item(1)), "");
    // Enumeration values are found through the reference as well: the inline type with the value v
    // belongs to the global element.
    EXPECT_EQ(joined(fields.item(5).EnumValues()), "v");
}

// The content of a documentation element has to be one text node. Anything else is refused rather
// than joined or stripped, while an element with no content at all is accepted and gives an empty
// text, as the Empty row of the previous test shows.
TEST(SchemaElement, DocumentationWithMoreThanOneTextFails) {
    TempDir dir;
    // The cases are text beside an element, an element alone, text split by a comment, a comment
    // alone and a processing instruction alone. In the third, a and b are separate nodes on either
    // side of the comment, so they are not read as "ab".
    for (const char* content : {"Text <b>bold</b>", "<p>para</p>", "a<!-- note -->b",
                                "<!-- only a comment -->", "<?pi x?>"}) {
        auto document =
            loadBody(dir, std::string(R"(
            <xs:element name="R"><xs:complexType><xs:sequence><xs:element ref="D"/>
            </xs:sequence></xs:complexType></xs:element>
            <xs:element name="D"><xs:annotation><xs:documentation>)") +
                              content + "</xs:documentation></xs:annotation></xs:element>");
        const SchemaElement& d = document->GlobalElements().item(0).Children().item(0);
        // The document has loaded by now. The error belongs to the question about documentation
        // and doesn't keep the schema from being used.
        EXPECT_EQ(errorOf([&] { ElementDocumentation(d); }),
                  "Element does not contain a single text node")
            << content;
    }
}

// Shows where a prefix is looked up. A binding on the element itself is enough for a built-in
// type, as x:int shows, but not for a declared one: u is bound to the target namespace on its
// element, and u:T is still unknown.
TEST(SchemaElement, PrefixesOfTypeNames) {
    TempDir dir;
    // The root binds t to the target namespace, the element binds u to it only locally, and
    // x to the schema namespace locally.
    auto document = loadBody(dir, R"(
        <xs:element name="Root" type="t:T"/>
        <xs:element name="Local" type="u:T" xmlns:u="urn:t"/>
        <xs:element name="SchemaLocal" type="x:int" xmlns:x="http://www.w3.org/1999/XMLSchema"/>
        <xs:element name="Foreign" type="f:date"/>
        <xs:element name="NotBuiltin" type="xs:Date"/>
        <xs:element name="Shadowed" type="date"/>
        <xs:element name="Unbound" type="nope:date"/>
        <xs:complexType name="T"/>
        <xs:complexType name="date"><xs:sequence><xs:element name="Own"/></xs:sequence>
        </xs:complexType>)",
                             R"(xmlns:t="urn:t" xmlns:f="urn:f" targetNamespace="urn:t")");
    const auto& globals = document->GlobalElements();
    struct Row {
        const char* element;
        // An error quotes the type name as it was written, with its prefix, whereas a successful
        // answer leaves the prefix out: t:T gives T. Built-in names are case-sensitive, so xs:Date
        // is unknown. A prefix bound to another namespace doesn't fall back to the local date, so
        // f:date is unknown too.
        const char* result;  // TypeName or the error
    } rows[] = {
        {"Root", "T"},
        {"Local", "Unknown datatype \"u:T\""},
        {"SchemaLocal", "int"},
        {"Foreign", "Unknown datatype \"f:date\""},
        {"NotBuiltin", "Unknown datatype \"xs:Date\""},
        {"Shadowed", "date"},
        {"Unbound", "Unknown datatype \"nope:date\""},
    };
    // Rows and global elements are matched by position, so both have to stay in the same order.
    // The two complex types in the body are not global elements and take no index, which leaves
    // seven elements for seven rows.
    for (int i = 0; i < globals.count(); ++i) {
        const SchemaElement& e = globals.item(i);
        std::string result;
        std::string error = errorOf([&] { result = e.TypeName(); });
        // errorOf returns "<no error>" when nothing was thrown, and only then has result been
        // filled. One expected string can therefore stand for either outcome.
        EXPECT_EQ(error == "<no error>" ? result : error, rows[i].result) << rows[i].element;
    }
    // A declared type wins over the built-in name.
    EXPECT_EQ(joined(globals.item(5).Children()), "Own");
}

// Covers declarations that load without complaint and fail when an answer depends on them. The
// message carries the name to look for in the schema, so its exact text is compared.
TEST(SchemaElement, DeclarationErrorsNameTheirType) {
    TempDir dir;
    struct Case {
        const char* what;
        const char* body;
        // The question that brings the error out. It differs between cases because a fault shows
        // only in the answer that needs it: a bad group spoils Children, and a missing enumeration
        // value spoils EnumValues.
        std::function<void(const SchemaElement&)> ask;
        // A named type appears under its own name and an anonymous one under the name of its
        // element, so a bad group gives "T" in the first form and "E" in the second. For groups
        // that contain themselves or each other, the message names the type that started the walk,
        // not G, G1 or G2.
        const char* message;
    } cases[] = {
        {"unknown datatype", R"(<xs:element name="E" type="Undeclared"/>)",
         [](const SchemaElement& e) { e.TypeName(); }, "Unknown datatype \"Undeclared\""},
        {"group naming nothing",
         R"(<xs:element name="E" type="T"/><xs:complexType name="T"><xs:sequence>
            <xs:group ref="NoSuchGroup"/></xs:sequence></xs:complexType>)",
         [](const SchemaElement& e) { e.Children(); }, "Invalid group declaration in \"T\""},
        {"group without ref",
         R"(<xs:element name="E"><xs:complexType><xs:group/></xs:complexType></xs:element>)",
         [](const SchemaElement& e) { e.Children(); }, "Invalid group declaration in \"E\""},
        {"group containing itself",
         R"(<xs:element name="E" type="T"/><xs:complexType name="T"><xs:group ref="G"/>
            </xs:complexType><xs:group name="G"><xs:sequence><xs:element name="A"/>
            <xs:group ref="G"/></xs:sequence></xs:group>)",
         [](const SchemaElement& e) { e.Children(); }, "Invalid group declaration in \"T\""},
        {"groups containing each other",
         R"(<xs:element name="E" type="T"/><xs:complexType name="T"><xs:group ref="G1"/>
            </xs:complexType><xs:group name="G1"><xs:sequence><xs:group ref="G2"/></xs:sequence>
            </xs:group><xs:group name="G2"><xs:choice><xs:group ref="G1"/></xs:choice></xs:group>)",
         [](const SchemaElement& e) { e.Children(); }, "Invalid group declaration in \"T\""},
        {"complexContent without derivation",
         R"(<xs:element name="E"><xs:complexType><xs:complexContent/></xs:complexType>
            </xs:element>)",
         [](const SchemaElement& e) { e.Children(); }, "Invalid complex type derivation: E"},
        {"simpleContent without derivation",
         R"(<xs:element name="E" type="T"/><xs:complexType name="T"><xs:simpleContent>
            <xs:annotation/></xs:simpleContent></xs:complexType>)",
         [](const SchemaElement& e) { e.Children(); }, "Invalid complex type derivation: T"},
        {"enumeration without value",
         R"(<xs:element name="E"><xs:simpleType><xs:restriction base="xs:string">
            <xs:enumeration value="a"/><xs:enumeration/></xs:restriction></xs:simpleType>
            </xs:element>)",
         [](const SchemaElement& e) { e.EnumValues(); },
         "Could not convert variant of type (Null) into type (String)"},
    };
    for (const auto& c : cases) {
        auto document = loadBody(dir, c.body);
        // The element asked is global element 0, so a case has to declare E before anything that
        // could count as another global element.
        const SchemaElement& e = document->GlobalElements().item(0);
        EXPECT_EQ(errorOf([&] { c.ask(e); }), c.message) << c.what;
        // The second question has to fail with the same words. A half-finished first attempt must
        // not leave an empty or partial answer behind that later looks valid.
        EXPECT_EQ(errorOf([&] { c.ask(e); }), c.message) << c.what << " (asked again)";
    }
}

// Guards the flattening of group references against two kinds of growth: depth, where one call per
// link could exhaust the stack, and width, where a small schema could describe a list too large to
// build.
TEST(SchemaElement, GroupReferencesArePlainLinksNotRecursion) {
    TempDir dir;
    // A long chain of groups, each naming the next, flattens to the one element at its end.
    std::string chain = R"(<xs:element name="E"><xs:complexType><xs:group ref="G0"/>
                           </xs:complexType></xs:element>)";
    // Groups G0 to G4999 each lead to the next, and G5000 holds the element. The chain has no
    // cycle, so its length alone must not be taken for an error.
    const int length = 5000;
    for (int i = 0; i < length; ++i)
        chain += "<xs:group name=\"G" + std::to_string(i) + "\"><xs:sequence><xs:group ref=\"G" +
                 std::to_string(i + 1) + "\"/></xs:sequence></xs:group>";
    chain += "<xs:group name=\"G" + std::to_string(length) +
             "\"><xs:sequence><xs:element name=\"Last\"/></xs:sequence></xs:group>";
    auto document = loadBody(dir, chain);
    EXPECT_EQ(joined(document->GlobalElements().item(0).Children()), "Last");

    // Groups that each name the next one twice would list 2^40 elements: refused.
    std::string fanOut = R"(<xs:element name="E"><xs:complexType><xs:group ref="F0"/>
                            </xs:complexType></xs:element>)";
    // The two copies of next double the count at each level: F39 would list 2 leaves, F38 would
    // list 4, and F0 would list 2^40. No group contains itself here, so a check for cycles alone
    // would not stop the walk.
    for (int i = 0; i < 40; ++i) {
        std::string next = "<xs:group ref=\"F" + std::to_string(i + 1) + "\"/>";
        fanOut += "<xs:group name=\"F" + std::to_string(i) + "\"><xs:sequence>" + next + next +
                  "</xs:sequence></xs:group>";
    }
    fanOut += R"(<xs:group name="F40"><xs:sequence><xs:element name="Leaf"/></xs:sequence>
                 </xs:group>)";
    // Replaces the chain document. No reference into it is still held, since its element was used
    // only within the expectation above.
    document = loadBody(dir, fanOut);
    const SchemaElement& e = document->GlobalElements().item(0);
    // Exceeding what can be listed is reported with the same message as a group that contains
    // itself.
    EXPECT_EQ(errorOf([&] { e.Children(); }), "Invalid group declaration in \"E\"");
    // The failure is an answer like any other: kept, not walked again. Were the type's content
    // walked again, it would now list nothing, as its only group reference is gone.
    const xmlNode* type = schema::engineNode(e.DataType().node());
    // Changes the loaded tree beneath the type. This is only meant to tell a kept answer from a
    // fresh one: a new walk would find no group and return an empty list without an error.
    xml::removeChild(xml::childElements(type).front());
    EXPECT_EQ(errorOf([&] { e.Children(); }), "Invalid group declaration in \"E\"");
}

// NodeType has a child of type NodeType, so expanding the children of children in advance would
// never end. Listing one level has to leave the types of its elements alone until they are asked.
TEST(SchemaElement, TypesContainingThemselvesAreWalkedLazily) {
    TempDir dir;
    auto document = loadBody(dir, R"(<xs:element name="Node" type="NodeType"/>
        <xs:complexType name="NodeType"><xs:sequence>
          <xs:element name="Value" type="xs:string"/>
          <xs:element name="Next" type="NodeType" minOccurs="0"/>
        </xs:sequence></xs:complexType>)");
    const SchemaElement* node = &document->GlobalElements().item(0);
    // Elements of one complex type share its child list, so from the first step on the walk keeps
    // arriving at the same Next element. A hundred steps therefore need no hundred levels of
    // objects.
    for (int depth = 0; depth < 100; ++depth) node = &child(*node, "Next");
    EXPECT_EQ(joined(node->Children()), "Value|Next");
}

// MinOccurs returns the attribute's text unchanged, while IsOptional and IsRequired convert it to
// a number first. Text that is no number fails in both questions but not in MinOccurs itself.
TEST(SchemaElement, MinOccursReadAsANumber) {
    struct Row {
        const char* attribute;  // nullptr: absent
        const char* minOccurs;
        // Optional means equal to zero and required means above zero, so they are not opposites:
        // -1 is neither. The comparison is numeric, which makes 0.0 optional and lets " 2 " pass
        // with its spaces.
        const char* optional;  // "yes", "no" or the error
        const char* required;
    } rows[] = {
        {nullptr, "1", "no", "yes"},
        {"0", "0", "yes", "no"},
        {"1", "1", "no", "yes"},
        {"5", "5", "no", "yes"},
        {" 2 ", " 2 ", "no", "yes"},
        {"0.0", "0.0", "yes", "no"},
        {"-1", "-1", "no", "no"},
        {"unbounded", "unbounded", "Could not convert variant of type (OleStr) into type (Double)",
         "Could not convert variant of type (OleStr) into type (Double)"},
        {"", "", "Could not convert variant of type (OleStr) into type (Double)",
         "Could not convert variant of type (OleStr) into type (Double)"},
        {"1x", "1x", "Could not convert variant of type (OleStr) into type (Double)",
         "Could not convert variant of type (OleStr) into type (Double)"},
        {"nan", "nan", "Could not convert variant of type (OleStr) into type (Double)",
         "Could not convert variant of type (OleStr) into type (Double)"},
    };
    std::string body;
    // A null pointer leaves the attribute out, which gives the default of 1. That is different
    // from an attribute that is present but empty, which stays empty and can't be converted.
    for (const auto& row : rows)
        body += row.attribute
                    ? std::string("<xs:element name=\"F\" minOccurs=\"") + row.attribute + "\"/>"
                    : "<xs:element name=\"F\"/>";
    TempDir dir;
    auto document = loadBody(dir, "<xs:element name=\"R\"><xs:complexType><xs:sequence>" + body +
                                      "</xs:sequence></xs:complexType></xs:element>");
    const auto& fields = document->GlobalElements().item(0).Children();
    // Folds the three outcomes, true, false and a thrown message, into one string, so a row can
    // state an error where another row states yes or no.
    auto answer = [](const std::function<bool()>& ask) {
        std::string result;
        std::string error = errorOf([&] { result = ask() ? "yes" : "no"; });
        return error == "<no error>" ? result : error;
    };
    // The fields are all named F, so only their position links them to the rows.
    for (int i = 0; i < fields.count(); ++i) {
        const SchemaElement& f = fields.item(i);
        EXPECT_EQ(f.MinOccurs(), rows[i].minOccurs) << i;
        EXPECT_EQ(answer([&] { return f.IsOptional(); }), rows[i].optional) << i;
        EXPECT_EQ(answer([&] { return f.IsRequired(); }), rows[i].required) << i;
    }
}

TEST(SchemaElement, MaxOccursAndRepetition) {
    // Each row puts an element X at a place in a content model.
    struct Row {
        const char* content;
        // The element's own attribute as written, or 1 when it is absent. A repetition of the
        // surrounding sequence or choice does not show up here, so such rows expect 1 together
        // with allowsMany true.
        const char* maxOccurs;
        // Only the exact lower-case word counts. "Unbounded" is neither unbounded nor a number
        // above one, so it allows no repetition either.
        bool unbounded;
        // True when the element's own limit is above one or when a sequence or choice around it
        // repeats, at whatever level, as the choice around a plain sequence shows. The number is
        // read as whole digits: 0002 counts as 2, a value too large for 64 bits still counts as
        // many, and 2.0 does not count.
        bool allowsMany;
    } rows[] = {
        {R"(<xs:sequence><xs:element name="X"/></xs:sequence>)", "1", false, false},
        {R"(<xs:sequence><xs:element name="X" maxOccurs="0"/></xs:sequence>)", "0", false, false},
        {R"(<xs:sequence><xs:element name="X" maxOccurs="1"/></xs:sequence>)", "1", false, false},
        {R"(<xs:sequence><xs:element name="X" maxOccurs="5"/></xs:sequence>)", "5", false, true},
        {R"(<xs:sequence><xs:element name="X" maxOccurs="10"/></xs:sequence>)", "10", false, true},
        {R"(<xs:sequence><xs:element name="X" maxOccurs="unbounded"/></xs:sequence>)", "unbounded",
         true, true},
        {R"(<xs:sequence><xs:element name="X" maxOccurs="Unbounded"/></xs:sequence>)", "Unbounded",
         false, false},
        {R"(<xs:sequence><xs:element name="X" maxOccurs="0002"/></xs:sequence>)", "0002", false,
         true},
        {R"(<xs:sequence><xs:element name="X" maxOccurs="99999999999999999999"/></xs:sequence>)",
         "99999999999999999999", false, true},
        {R"(<xs:sequence><xs:element name="X" maxOccurs="2.0"/></xs:sequence>)", "2.0", false,
         false},
        {R"(<xs:sequence><xs:element name="X" maxOccurs=""/></xs:sequence>)", "", false, false},
        {R"(<xs:sequence maxOccurs="unbounded"><xs:element name="X"/></xs:sequence>)", "1", false,
         true},
        {R"(<xs:choice maxOccurs="unbounded"><xs:sequence maxOccurs="1"><xs:element name="X"/>
            </xs:sequence></xs:choice>)",
         "1", false, true},
        {R"(<xs:sequence maxOccurs="1"><xs:all><xs:element name="X"/></xs:all></xs:sequence>)", "1",
         false, false},
        {R"(<xs:sequence><xs:group ref="G" maxOccurs="unbounded"/></xs:sequence>)", "1", false,
         false},
        {R"(<xs:group ref="Repeating"/>)", "1", false, true},
        {R"(<xs:complexContent><xs:extension base="xs:anyType"><xs:sequence maxOccurs="3">
            <xs:element name="X"/></xs:sequence></xs:extension></xs:complexContent>)",
         "1", false, true},
    };
    // Appended to each row's schema, though only two rows refer to them. They show that the
    // repetition of a sequence inside a group counts, as in Repeating, while maxOccurs on the
    // reference to G does not.
    const char* groups = R"(<xs:group name="G"><xs:sequence><xs:element name="X"/></xs:sequence>
        </xs:group><xs:group name="Repeating"><xs:sequence maxOccurs="2"><xs:element name="X"/>
        </xs:sequence></xs:group>)";
    TempDir dir;
    for (const auto& row : rows) {
        auto document = loadBody(dir, std::string("<xs:element name=\"E\"><xs:complexType>") +
                                          row.content + "</xs:complexType></xs:element>" + groups);
        // Looks X up by name in the flattened children of E, so the rows may place it at different
        // depths.
        const SchemaElement& x = child(document->GlobalElements().item(0), "X");
        EXPECT_EQ(x.MaxOccurs(), row.maxOccurs) << row.content;
        EXPECT_EQ(x.IsUnbounded(), row.unbounded) << row.content;
        EXPECT_EQ(x.AllowsMany(), row.allowsMany) << row.content;
    }
}

TEST(SchemaElement, DeepContentWithinTheParserLimit) {
    // 200 nested sequences, the innermost repeating: well within what the parser accepts.
    std::string open, close;
    for (int i = 0; i < 200; ++i) {
        // The last sequence opened is the direct parent of X and the only one that repeats. X has
        // to be found through all 200 levels before its repetition can be asked about.
        open += i == 199 ? "<xs:sequence maxOccurs=\"unbounded\">" : "<xs:sequence>";
        close += "</xs:sequence>";
    }
    TempDir dir;
    auto document =
        loadBody(dir, "<xs:element name=\"E\"><xs:complexType>" + open +
                          "<xs:element name=\"X\"/>" + close + "</xs:complexType></xs:element>");
    const SchemaElement& x = child(document->GlobalElements().item(0), "X");
    EXPECT_TRUE(x.AllowsMany());
}

}  // namespace
}  // namespace qpt::schema::test
