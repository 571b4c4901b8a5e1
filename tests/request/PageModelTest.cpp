/*
 * Checks the page model, which holds a page's fields and their values without any controls.
 * describeFields fills a PageModel from an operation of a loaded schema, restoreField puts a
 * stored text into one field, and storedValue gives back the text to save. The tests cover the
 * starting values, where describing stops at a field that cannot be built, how stored texts are
 * normalised and how refused ones leave the field alone. Today is passed in, so results do not
 * depend on the clock.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "request/PageModel.h"
#include "schema/Schema.h"
#include "support/ErrorOf.h"
#include "support/TempDir.h"

namespace {

using namespace qpt::request;
using qpt::ControlKind;
using qpt::DateTimeParts;
using qpt::schema::LoadSchema;
using qpt::schema::SchemaDocumentPtr;
using qpt::schema::SchemaElement;
using qpt::test::errorOf;

// Dates are stored as day numbers, and this day is 46372 in the expectations below.
const DateTimeParts Today{2026, 12, 16, 0, 0, 0, 0};

std::string requestSchema(const std::string& fields) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\">"
           "<xs:simpleType name='ABC'><xs:restriction base='xs:string'><xs:enumeration value='A'/>"
           "<xs:enumeration value='B'/><xs:enumeration value='C'/></xs:restriction></xs:simpleType>"
           "<xs:element name='R'><xs:complexType><xs:sequence>"
           "<xs:element name='O'><xs:complexType><xs:sequence>" +
           fields +
           "</xs:sequence></xs:complexType></xs:element>"
           "</xs:sequence></xs:complexType></xs:element></xs:schema>";
}

// One field of every kind: a required and an optional list, a required and an optional date, an
// edit and a memo.
constexpr const char* EveryKind =
    "<xs:element name='Req' type='ABC'/>"
    "<xs:element name='Opt' type='ABC' minOccurs='0'/>"
    "<xs:element name='Day' type='xs:date'/>"
    "<xs:element name='Maybe' type='xs:date' minOccurs='0'/>"
    "<xs:element name='Text' type='xs:string'/>"
    "<xs:element name='Lines' type='xs:string' maxOccurs='unbounded'/>";

class PageModelTest : public testing::Test {
protected:
    // The element belongs to document_ and is valid until the next call, which loads another
    // schema in its place.
    const SchemaElement& operation(const std::string& fields) {
        document_ = LoadSchema(dir_.write("Request.xsd", requestSchema(fields)));
        return document_->GlobalElements().item(0).Children().item(0);
    }
    // The order of EveryKind fixes the indexes used in the case tables: 0 and 1 are the lists, 2
    // and 3 the dates, 4 the edit and 5 the memo.
    PageModel everyKind() {
        PageModel page;
        describeFields(page, operation(EveryKind), Today);
        return page;
    }

    qpt::test::TempDir dir_{"qpt-page-model"};
    SchemaDocumentPtr document_;
};

TEST_F(PageModelTest, FieldsStartAsNewControlsDo) {
    const PageModel page = everyKind();
    // Guards the loop below, which reads one expected value per field.
    ASSERT_EQ(page.fields.size(), 6u);
    // Maybe stores today's number although it is unticked: the stored value does not tell whether
    // the box is ticked.
    const std::vector<std::string> stored = {"0", "0", "46372", "46372", "", ""};
    for (std::size_t i = 0; i < page.fields.size(); ++i) {
        const FieldModel& field = page.fields[i];
        SCOPED_TRACE(field.labelName);
        ASSERT_TRUE(field.description);
        EXPECT_EQ(field.labelName, field.description->labelName);
        EXPECT_FALSE(field.ticked) << "an optional date starts unticked";
        EXPECT_EQ(storedValue(field), stored[i]);
    }
    EXPECT_EQ(page.fields[2].value.dateTime, Today) << "a new picker shows today at midnight";
}

// Where the build of a page stops, the model keeps what the build leaves on the page: every
// field before, and the failing field's label (unnamed when its name was refused).
TEST_F(PageModelTest, AFieldThatCannotBeBuiltStopsThePageWhereTheBuildWould) {
    struct Case {
        const char* fields;
        // Null where only the fact of an error matters and not its wording.
        const char* message;
        const char* failingLabel;
    };
    // The faulty field is second in each row. In the first row D follows it and must not appear,
    // so two fields remain. The third row shows that names are compared ignoring case: lblO_a
    // clashes with lblO_A.
    const Case cases[] = {
        {"<xs:element name='A'/><xs:element name='B-C'/><xs:element name='D'/>",
         "''lblO_B-C'' is not a valid component name", ""},
        {"<xs:element name='A'/><xs:element name='\xC4\x8D'/>",
         "''lblO_\xC4\x8D'' is not a valid component name", ""},
        {"<xs:element name='A'/><xs:element name='a'/>", "A component named lblO_a already exists",
         ""},
        {"<xs:element name='A'/><xs:element name='B' type='Unknown'/>", nullptr, "lblO_B"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fields);
        PageModel page;
        // The page is filled in place, so what was added before the error can still be examined
        // after it.
        const std::string error =
            errorOf([&] { describeFields(page, operation(c.fields), Today); });
        if (c.message) {
            EXPECT_EQ(error, c.message);
        } else {
            EXPECT_NE(error, "<no error>");
        }
        ASSERT_EQ(page.fields.size(), 2u);
        EXPECT_EQ(page.fields[0].labelName, "lblO_A");
        EXPECT_TRUE(page.fields[0].description);
        // A refused name leaves the label empty. An unknown type is noticed only after the label
        // was named, so lblO_B stays.
        EXPECT_EQ(page.fields[1].labelName, c.failingLabel);
        EXPECT_FALSE(page.fields[1].description);
        // A field without a description can still be asked for its value and gives an empty text.
        EXPECT_EQ(storedValue(page.fields[1]), "");
    }
}

TEST_F(PageModelTest, StoredValuesAreNormalisedByTheKindRules) {
    struct Case {
        std::size_t field;  // in EveryKind
        const char* stored;
        const char* saved;  // what the field then saves
        bool ticked;
    };
    // Req has the items 0 to 2, so 3 is outside and becomes -1; Opt has one more in front, so
    // there 3 is valid and means C. Fractions of a day are cut towards zero: 40077.75 gives 40077
    // and -1.25 gives -1.
    const Case cases[] = {
        // Lists: a missing or unreadable index selects the first item, one outside selects none.
        {0, "", "0", false},
        {0, "2", "2", false},
        {0, "$1", "1", false},
        {0, "3", "-1", false},
        {0, "-1", "-1", false},
        {1, "zwei", "0", false},
        {1, "3", "3", false},
        // Dates keep whole days; nothing usable or 0 is today; any value ticks the box.
        {2, "", "46372", true},
        {2, "0", "46372", true},
        {2, "40077.75", "40077", true},
        {3, "-1.25", "-1", true},
        {3, " 36925", "36925", true},
        // The first and last day a picker shows.
        {3, "-53797", "-53797", true},
        {3, "2958465", "2958465", true},
        // Texts.
        {4, "", "", false},
        {4, "  a = b  ", "  a = b  ", false},
        {5, "one%0D%0Atwo+%25", "one%0D%0Atwo+%25", false},
        {5, "", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.field) + " " + c.stored);
        // A fresh page per case, so no value or tick carries over from the one before.
        PageModel page = everyKind();
        FieldModel& field = page.fields[c.field];
        restoreField(field, c.stored, Today);
        EXPECT_EQ(storedValue(field), c.saved);
        EXPECT_EQ(field.ticked, c.ticked);
    }
}

TEST_F(PageModelTest, ARefusedValueLeavesTheFieldAsItWas) {
    struct Case {
        std::size_t field;
        const char* stored;
        const char* message;
    };
    // Positions in the decoding messages count from 1: the percent sign of "abc%4" is at 4. The
    // UTF-8 message counts bytes from 0 in the decoded text, so the byte after "x" is at 1.
    const Case cases[] = {
        {3, "-53798", "Failed to set calendar date or time"},
        {3, "2958466", "Failed to set calendar date or time"},
        {3, "-100000", "Failed to set calendar date or time"},
        {5, "abc%4", "Error decoding URL style (%XX) encoded string at position 4"},
        {5, "x%zzy", "Invalid URL encoded character (%zz) at position 2"},
        {5, "x%E8",
         "The stored text of edtO_Lines cannot be read. The byte 0xE8 at offset 1 cannot be read "
         "as UTF-8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        PageModel page = everyKind();
        FieldModel& field = page.fields[c.field];
        // Starts from a value other than the default, so that a field reset by mistake would show.
        restoreField(field, "1", Today);
        // Restoring a date ticks its box. It is cleared here to prove that a refused date does not
        // tick it again.
        if (c.field == 3) field.ticked = false;
        const std::string before = storedValue(field);
        EXPECT_EQ(errorOf([&] { restoreField(field, c.stored, Today); }), c.message);
        EXPECT_EQ(storedValue(field), before);
        EXPECT_FALSE(field.ticked);
    }
}

// A name starts with an ASCII letter or underscore and goes on with letters, digits or
// underscores. The empty name is refused too.
TEST(ComponentNames, FollowTheToolkitsIdentifierRule) {
    for (const char* good : {"a", "_", "tsOp", "edtO_A1", "Z9_"})
        EXPECT_TRUE(isComponentName(good));
    for (const char* bad : {"", "1a", "a-b", "a.b", "a b", "\xC4\x8D"})
        EXPECT_FALSE(isComponentName(bad)) << bad;
}

}  // namespace
