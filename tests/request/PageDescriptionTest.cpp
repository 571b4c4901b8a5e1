/*
 * Checks how a request schema is turned into the description of a form: page names and captions
 * per operation, and label, control, kind, items and hint per field. Each test builds a small
 * schema as text, writes it to a temporary directory, loads it and passes the resulting elements
 * to the functions under test. No form is created, so the expectations concern plain values. The
 * way back, from a page name to its operation, and the window caption are covered at the end.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "request/RequestPages.h"
#include "schema/Schema.h"
#include "support/ErrorOf.h"
#include "support/TempDir.h"

namespace {

using namespace qpt::request;
using qpt::schema::LoadSchema;
using qpt::schema::SchemaDocumentPtr;
using qpt::schema::SchemaElement;
using qpt::test::errorOf;

// A request schema whose first global element R holds the given operation declarations, with
// the types every case may use.
std::string requestSchema(const std::string& operations, const std::string& globals = "") {
    // The extra globals go behind R because root() takes item 0 of the global elements. The two
    // simple types in front of R do not count there.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\">"
           "<xs:simpleType name='Pattern'><xs:restriction base='xs:string'>"
           "<xs:pattern value='[0-9]+'/></xs:restriction></xs:simpleType>"
           "<xs:simpleType name='ABC'><xs:restriction base='xs:string'><xs:enumeration value='A'/>"
           "<xs:enumeration value='B'/><xs:enumeration value='C'/></xs:restriction></xs:simpleType>"
           "<xs:element name='R'><xs:complexType><xs:sequence>" +
           operations + "</xs:sequence></xs:complexType></xs:element>" + globals + "</xs:schema>";
}

// One operation O holding the one field declaration.
std::string operationWith(const std::string& field) {
    return "<xs:element name='O'><xs:complexType><xs:sequence>" + field +
           "</xs:sequence></xs:complexType></xs:element>";
}

class PageDescription : public testing::Test {
protected:
    // The returned element belongs to document_, which the next call replaces. A test must
    // therefore load its schema once and take all its references from that one load; a second call
    // would leave the earlier ones dangling.
    const SchemaElement& root(const std::string& schema) {
        document_ = LoadSchema(dir_.write("Request.xsd", schema));
        return document_->GlobalElements().item(0);
    }
    // Loads the schema anew on each call, so it suits tests that need a single operation. Tests
    // that compare several take root() and pick the children themselves.
    const SchemaElement& operation(const std::string& schema, std::size_t index = 0) {
        return root(schema).Children().item(index);
    }

    // Declared before document_, so the directory is destroyed after the document that was loaded
    // from it.
    qpt::test::TempDir dir_{"qpt-pages"};
    SchemaDocumentPtr document_;
};

struct FieldCase {
    const char* name;
    const char* declaration;  // the field element F of operation O
    FieldKind kind;
    std::vector<std::string> items;
    // Index into items, or -1 where nothing is selected, as for an empty list or a kind that has
    // no list.
    int selected;
    bool showCheckbox;
};

// GoogleTest calls this when it prints a parameter; without it the struct would appear as raw
// bytes.
void PrintTo(const FieldCase& c, std::ostream* os) {
    *os << c.name;
}

class DescribeField : public PageDescription, public testing::WithParamInterface<FieldCase> {};

TEST_P(DescribeField, FollowsTheFieldsDeclaration) {
    const FieldCase& c = GetParam();
    // op refers into the fixture's document, which stays loaded to the end of the test, so the
    // field can be taken from it on the next line.
    const SchemaElement& op = operation(requestSchema(operationWith(c.declaration)));
    const FieldSpec described = describeField(op, op.Children().item(0));
    // Both names join a prefix, the operation and the field: lbl or edt, then O, an underscore and
    // F.
    EXPECT_EQ(described.labelName, "lblO_F");
    EXPECT_EQ(described.controlName, "edtO_F");
    EXPECT_EQ(described.caption, "F");
    EXPECT_EQ(described.kind, c.kind);
    EXPECT_EQ(described.items, c.items);
    EXPECT_EQ(described.selectedItem, c.selected);
    EXPECT_EQ(described.showCheckbox, c.showCheckbox);
}

// An enumeration stays a list even when unbounded, while an unbounded date turns into a memo and a
// string allowed five times stays an edit. An optional list gets "( no selection )" in front,
// which moves B from index 1 to 2. A restriction with only a pattern still gives a list: empty
// with -1 selected when required, or just the "( no selection )" entry at index 0 when optional.
// The checkbox belongs to the optional date alone.
INSTANTIATE_TEST_SUITE_P(
    Cases, DescribeField,
    testing::Values(FieldCase{"OptionalEnum",
                              "<xs:element name='F' type='ABC' minOccurs='0'/>",
                              FieldKind::ComboBox,
                              {"( no selection )", "A", "B", "C"},
                              0,
                              false},
                    FieldCase{"RequiredEnum",
                              "<xs:element name='F' type='ABC'/>",
                              FieldKind::ComboBox,
                              {"A", "B", "C"},
                              0,
                              false},
                    FieldCase{"UnboundedEnum",
                              "<xs:element name='F' type='ABC' maxOccurs='unbounded'/>",
                              FieldKind::ComboBox,
                              {"A", "B", "C"},
                              0,
                              false},
                    FieldCase{"RequiredPatternOnly",
                              "<xs:element name='F' type='Pattern'/>",
                              FieldKind::ComboBox,
                              {},
                              -1,
                              false},
                    FieldCase{"OptionalPatternOnly",
                              "<xs:element name='F' type='Pattern' minOccurs='0'/>",
                              FieldKind::ComboBox,
                              {"( no selection )"},
                              0,
                              false},
                    FieldCase{"OptionalDate",
                              "<xs:element name='F' type='xs:date' minOccurs='0'/>",
                              FieldKind::DatePicker,
                              {},
                              -1,
                              true},
                    FieldCase{"RequiredDate",
                              "<xs:element name='F' type='xs:date'/>",
                              FieldKind::DatePicker,
                              {},
                              -1,
                              false},
                    FieldCase{"UnboundedDate",
                              "<xs:element name='F' type='xs:date' maxOccurs='unbounded'/>",
                              FieldKind::Memo,
                              {},
                              -1,
                              false},
                    FieldCase{"FiveTimes",
                              "<xs:element name='F' type='xs:string' maxOccurs='5'/>",
                              FieldKind::Edit,
                              {},
                              -1,
                              false},
                    FieldCase{"DateTimeIsNoDate",
                              "<xs:element name='F' type='xs:dateTime'/>",
                              FieldKind::Edit,
                              {},
                              -1,
                              false},
                    FieldCase{"Untyped", "<xs:element name='F'/>", FieldKind::Edit, {}, -1, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PageDescription, CaptionsAndHintsComeFromTheDocumentation) {
    // Documentation comes with a reference: that of the global element it names.
    const SchemaElement& r = root(requestSchema(
        "<xs:element ref='Documented'/><xs:element name='Plain'><xs:complexType><xs:sequence>"
        "<xs:element ref='Id'/><xs:element name='Note'/>"
        "</xs:sequence></xs:complexType></xs:element>",
        "<xs:element name='Documented'><xs:annotation><xs:documentation>New order"
        "</xs:documentation></xs:annotation></xs:element>"
        "<xs:element name='Id'><xs:annotation><xs:documentation>Customer number"
        "</xs:documentation></xs:annotation></xs:element>"));
    const SchemaElement& documented = r.Children().item(0);
    const SchemaElement& plain = r.Children().item(1);
    EXPECT_EQ(pageName(documented), "tsDocumented");
    // The documentation replaces the name as caption; Plain has none, so its own name is used.
    EXPECT_EQ(pageCaption(documented), "New order");
    EXPECT_EQ(pageCaption(plain), "Plain");
    const FieldSpec id = describeField(plain, plain.Children().item(0));
    EXPECT_EQ(id.caption, "Id") << "a label shows the name, never the documentation";
    EXPECT_EQ(id.hint, "Customer number");
    // A field without documentation gets an empty hint and not its name, unlike a page caption.
    EXPECT_EQ(describeField(plain, plain.Children().item(1)).hint, "");
    EXPECT_EQ(fieldLabelName(plain, plain.Children().item(1)), "lblPlain_Note");
    EXPECT_EQ(fieldControlName(plain, plain.Children().item(1)), "edtPlain_Note");
}

TEST_F(PageDescription, DescribingStopsAtTheFieldsOwnError) {
    // The schema loads although two of its fields are faulty: the errors appear only when the
    // field concerned is described. Markup fails because its documentation holds text and an
    // element, Unknown because its type is declared nowhere.
    const SchemaElement& op = operation(requestSchema(
        "<xs:element name='O'><xs:complexType><xs:sequence><xs:element name='Ok'/>"
        "<xs:element ref='Markup'/><xs:element name='Unknown' type='Nowhere'/>"
        "</xs:sequence></xs:complexType></xs:element>",
        "<xs:element name='Markup'><xs:annotation><xs:documentation>a<b/></xs:documentation>"
        "</xs:annotation></xs:element>"));
    // The sound field comes first to show that faulty neighbours do not affect it.
    EXPECT_EQ(describeField(op, op.Children().item(0)).kind, FieldKind::Edit);
    EXPECT_EQ(errorOf([&] { describeField(op, op.Children().item(1)); }),
              "Element does not contain a single text node");
    EXPECT_EQ(errorOf([&] { describeField(op, op.Children().item(2)); }),
              "Unknown datatype \"Nowhere\"");
}

TEST_F(PageDescription, APageNamesItsOperationExactly) {
    // OrderList begins with Order, so a lookup by prefix instead of the whole name could return
    // the wrong operation.
    const SchemaElement& r = root(requestSchema(
        "<xs:element name='Order'/><xs:element name='OrderList'/><xs:element name='s'/>"));
    // The "ts" prefix is removed once: "tss" leaves "s", which is an operation, while "ts" leaves
    // an empty name that matches none. "Order" fails because it lacks the prefix.
    const struct {
        const char* page;
        const char* operation;  // nullptr: none
    } cases[] = {
        {"tsOrder", "Order"}, {"tsOrderList", "OrderList"},
        {"tsorder", nullptr}, {"tsOrde", nullptr},
        {"Order", nullptr},   {"tss", "s"},
        {"ts", nullptr},      {"", nullptr},
    };
    for (const auto& c : cases) {
        const SchemaElement* found = operationOfPage(r, c.page);
        if (c.operation) {
            // Must be an ASSERT, since the next line dereferences the pointer.
            ASSERT_NE(found, nullptr) << c.page;
            EXPECT_EQ(found->Name(), c.operation);
        } else {
            EXPECT_EQ(found, nullptr) << c.page;
        }
    }
}

TEST(SchemaWindowCaption, NamesTheFileWithoutItsDirectory) {
    EXPECT_EQ(schemaWindowCaption("/a/b/OrderRequest.xsd"),
              "Quarn Portal Tester --> OrderRequest.xsd");
    // A path without a directory part is used whole.
    EXPECT_EQ(schemaWindowCaption("Plain.xsd"), "Quarn Portal Tester --> Plain.xsd");
}

}  // namespace
