/*
 * Checks the exact text of composed requests and of their indented copies. Small builders fill
 * FieldInput values, composed passes them in order through appendField under the elements R and O,
 * and the result is compared as one whole string. The copy tests hand XML text, composed or
 * written out here, to indentedCopy, so changes in line ends, escaping or indentation show up as
 * differences. The last tests cover entity expansion, its size bound and parse errors.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/Error.h"
#include "request/RequestDocument.h"
#include "support/ErrorOf.h"
#include "xml/Xml.h"

namespace {

using namespace qpt::request;

// A composed request names its encoding and ends the declaration with CR LF. CopyDeclaration
// further down differs by having no encoding.
const std::string Declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n";

using qpt::test::errorOf;

// The other builders start from this one and then overwrite the kind, so members they do not set
// keep the values of a default FieldInput.
FieldInput edit(const char* name, bool required, const char* text) {
    FieldInput f;
    f.name = name;
    f.kind = FieldKind::Edit;
    f.required = required;
    f.text = text;
    return f;
}
// The index counts from 0, and -1 stands for a list without items. In an optional list position 0
// is the no-selection entry, so the index decides whether the text is written.
FieldInput combo(const char* name, bool required, int index, const char* text) {
    FieldInput f = edit(name, required, text);
    f.kind = FieldKind::ComboBox;
    f.itemIndex = index;
    return f;
}
FieldInput memo(const char* name, bool required, const char* text) {
    FieldInput f = edit(name, required, text);
    f.kind = FieldKind::Memo;
    return f;
}
// The text stays empty because the value comes from year, month and day. They are filled even when
// unchecked, so a case can show that the tick, not a missing date, suppresses the output.
FieldInput date(const char* name, bool required, bool checked, int y, int m, int d) {
    FieldInput f = edit(name, required, "");
    f.kind = FieldKind::DatePicker;
    f.checked = checked;
    f.year = y;
    f.month = m;
    f.day = d;
    return f;
}

// The request text of root R holding operation O with the given fields.
std::string composed(const std::vector<FieldInput>& fields) {
    qpt::xml::DocPtr doc = newRequestDocument();
    // The operation pointer refers to a node inside the tree held by doc, so doc has to stay alive
    // until requestText has run.
    xmlNode* operation = qpt::xml::appendElement(qpt::xml::setRootElement(doc.get(), "R"), "O");
    for (const FieldInput& f : fields) appendField(operation, f);
    return requestText(doc.get());
}

struct ComposeCase {
    const char* name;
    std::vector<FieldInput> fields;
    const char* body;  // what stands between the declaration and the final CR LF
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name on a
// failure instead of the raw bytes of the struct.
void PrintTo(const ComposeCase& c, std::ostream* os) {
    *os << c.name;
}

class Compose : public testing::TestWithParam<ComposeCase> {};

TEST_P(Compose, WritesTheFieldsElements) {
    EXPECT_EQ(composed(GetParam().fields), Declaration + GetParam().body + "\r\n");
}

// An optional field without a value writes nothing, a required one an empty element. Memos write
// one element per non-blank line with blanks and control characters trimmed at both ends, so "a",
// a blank line and " b " give two M elements, while an edit keeps its spaces. A required blank
// memo writes its empty element just when the operation has no element yet: first in the list it
// gives M, after A, even an empty A, it gives nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, Compose,
    testing::Values(
        ComposeCase{"NoFields", {}, "<R><O/></R>"},
        ComposeCase{"RequiredEmptyEdit", {edit("A", true, "")}, "<R><O><A/></O></R>"},
        ComposeCase{"OptionalEmptyEdit", {edit("A", false, "")}, "<R><O/></R>"},
        ComposeCase{"EditKeepsSpaces", {edit("A", false, "  x y ")}, "<R><O><A>  x y </A></O></R>"},
        ComposeCase{"MarkupEscaped",
                    {edit("A", true, "a<b&c>\"")},
                    "<R><O><A>a&lt;b&amp;c&gt;\"</A></O></R>"},
        ComposeCase{"Utf8Bytes", {edit("A", true, "Pošlji")}, "<R><O><A>Pošlji</A></O></R>"},
        ComposeCase{"OptionalComboOnNoSelection",
                    {combo("A", false, 0, "( no selection )")},
                    "<R><O/></R>"},
        ComposeCase{"OptionalComboOnItem", {combo("A", false, 2, "B")}, "<R><O><A>B</A></O></R>"},
        ComposeCase{
            "RequiredComboOnFirstItem", {combo("A", true, 0, "Low")}, "<R><O><A>Low</A></O></R>"},
        ComposeCase{"RequiredComboWithoutItems", {combo("A", true, -1, "")}, "<R><O><A/></O></R>"},
        ComposeCase{"OptionalComboWithoutItems", {combo("A", false, -1, "")}, "<R><O/></R>"},
        ComposeCase{
            "DateTicked", {date("D", false, true, 2024, 3, 5)}, "<R><O><D>2024-03-05</D></O></R>"},
        ComposeCase{"DateUnticked", {date("D", false, false, 2024, 3, 5)}, "<R><O/></R>"},
        ComposeCase{"RequiredDateUntickedWritesEmpty",
                    {date("D", true, false, 2024, 3, 5)},
                    "<R><O><D/></O></R>"},
        ComposeCase{"MemoLinesTrimmed",
                    {memo("M", true, "a\r\n   \r\n b ")},
                    "<R><O><M>a</M><M>b</M></O></R>"},
        ComposeCase{"MemoControlCharsTrimmed",
                    {memo("M", false, "\t\x01q r\x1f\n\n\rč ")},
                    "<R><O><M>q r</M><M>č</M></O></R>"},
        ComposeCase{"RequiredBlankMemoFirst",
                    {memo("M", true, "  \r\n"), edit("A", false, "x")},
                    "<R><O><M/><A>x</A></O></R>"},
        ComposeCase{"RequiredBlankMemoAfterAnElement",
                    {edit("A", false, "x"), memo("M", true, "")},
                    "<R><O><A>x</A></O></R>"},
        ComposeCase{"RequiredBlankMemoAfterAnEmptyElement",
                    {edit("A", true, ""), memo("M", true, "")},
                    "<R><O><A/></O></R>"},
        ComposeCase{"OptionalBlankMemo", {memo("M", false, " ")}, "<R><O/></R>"},
        ComposeCase{"FieldsInOrder",
                    {edit("A", true, "1"), memo("M", false, "x\ny"), edit("B", true, "2")},
                    "<R><O><A>1</A><M>x</M><M>y</M><B>2</B></O></R>"}),
    [](const auto& info) { return std::string(info.param.name); });

// The copy keeps standalone from the composed declaration and drops the UTF-8 encoding.
const std::string CopyDeclaration = "<?xml version=\"1.0\" standalone=\"yes\"?>\r\n";

TEST(IndentedCopy, ComposedRequestIndentsByTwoSpacesWithoutEncoding) {
    const std::string text = composed({edit("A", true, "x"), edit("B", true, "y z"),
                                       edit("C", true, ""), memo("M", false, "1\n2")});
    // R is at depth 0, O at 1 and the fields at 2, which gives 0, 2 and 4 spaces. An element
    // holding just text stays on one line.
    EXPECT_EQ(indentedCopy(text), CopyDeclaration +
                                      "<R>\r\n"
                                      "  <O>\r\n"
                                      "    <A>x</A>\r\n"
                                      "    <B>y z</B>\r\n"
                                      "    <C/>\r\n"
                                      "    <M>1</M>\r\n"
                                      "    <M>2</M>\r\n"
                                      "  </O>\r\n"
                                      "</R>\r\n");
    EXPECT_EQ(indentedCopy(composed({})), CopyDeclaration + "<R>\r\n  <O/>\r\n</R>\r\n");
}

// Text is written where it stands. Another kind of child gets two spaces before it and, after it,
// CR LF plus its parent's indentation. In B, at two spaces, "mixed" is thus followed by two spaces
// and C, then a line end, two spaces and "tail".
TEST(IndentedCopy, KeepsEveryKindOfNode) {
    const std::string text =
        "<?xml version=\"1.0\" encoding=\"ISO-8859-2\"?>"
        "<!--top--><?pi top?>"
        "<p:R xmlns:p=\"urn:p\" b=\"2\" a=\"&lt;1&amp;\">"
        "<p:A>t<![CDATA[<c>]]></p:A><!--c--><?go x?><B>mixed<C/>tail</B><D>č</D>"
        "</p:R>";
    // The ISO-8859-2 declaration is dropped while the bytes of the letter in D come out unchanged.
    // Attributes keep their source order, b before a.
    EXPECT_EQ(indentedCopy(text),
              "<?xml version=\"1.0\"?>\r\n"
              "<!--top-->\r\n"
              "<?pi top?>\r\n"
              "<p:R xmlns:p=\"urn:p\" b=\"2\" a=\"&lt;1&amp;\">\r\n"
              "  <p:A>t  <![CDATA[<c>]]>\r\n"
              "  </p:A>\r\n"
              "  <!--c-->\r\n"
              "  <?go x?>\r\n"
              "  <B>mixed  <C/>\r\n"
              "  tail</B>\r\n"
              "  <D>č</D>\r\n"
              "</p:R>\r\n");
}

// The encoding survives for utf-16, Unicode and UCS-2, spelled as in the input, and is dropped for
// windows-1250. Standalone is carried over independently, quotes become double, and a text without
// a declaration gains one.
TEST(IndentedCopy, KeepsASixteenBitEncodingOnly) {
    const struct {
        const char* declaration;
        const char* copied;
    } cases[] = {
        {"<?xml version=\"1.0\" encoding=\"utf-16\" standalone=\"no\"?>",
         "<?xml version=\"1.0\" encoding=\"utf-16\" standalone=\"no\"?>"},
        {"<?xml version='1.0' encoding = 'Unicode'?>",
         "<?xml version=\"1.0\" encoding=\"Unicode\"?>"},
        {"<?xml version=\"1.0\" encoding=\"UCS-2\"?>",
         "<?xml version=\"1.0\" encoding=\"UCS-2\"?>"},
        {"<?xml version=\"1.0\" encoding=\"windows-1250\" standalone='yes'?>",
         "<?xml version=\"1.0\" standalone=\"yes\"?>"},
        {"", "<?xml version=\"1.0\"?>"},
    };
    // The cases have no names, so the declaration is added to the failure message to tell them
    // apart.
    for (const auto& c : cases)
        EXPECT_EQ(indentedCopy(std::string(c.declaration) + "<R/>"),
                  std::string(c.copied) + "\r\n<R/>\r\n")
            << c.declaration;
}

// References are expanded through nesting: n is e twice, and e is x&y, so 1&n;2 becomes 1x&yx&y2,
// with each ampersand escaped again on output. The DOCTYPE is not copied, which is why no
// reference may remain.
TEST(IndentedCopy, EntityReferencesBecomeTheTextTheyStandFor) {
    EXPECT_EQ(indentedCopy("<!DOCTYPE R [<!ENTITY e \"x&amp;y\"><!ENTITY n \"&e;&e;\">]>"
                           "<R a=\"&n;\" b='&#60;'><A>1&n;2</A>&e;<B/></R>"),
              "<?xml version=\"1.0\"?>\r\n"
              "<R a=\"x&amp;yx&amp;y\" b=\"&lt;\">\r\n"
              "  <A>1x&amp;yx&amp;y2</A>\r\n"
              "x&amp;y  <B/>\r\n"
              "</R>\r\n");
}

// A namespace value is written escaped as an attribute value is, so the copy reads back as XML
// with the same value whatever characters it holds, entity references included.
TEST(IndentedCopy, NamespaceValuesAreEscapedLikeAttributeValues) {
    const std::string text =
        "<!DOCTYPE p:R [<!ENTITY e \"e-v\">]>"
        "<p:R xmlns:p=\"&lt;1&#38;&quot;'&e;\" xmlns=\"a&#9;b&#10;&gt;&amp;\"><A/></p:R>";
    const std::string copy = indentedCopy(text);
    // Within a namespace value an ampersand is written as a numeric reference, unlike the named
    // one used for ordinary attributes. Tab and line feed stay numeric references too, because a
    // parser would turn the bare characters into spaces.
    EXPECT_EQ(copy, "<?xml version=\"1.0\"?>\r\n"
                    "<p:R xmlns:p=\"&lt;1&#38;&quot;'e-v\" xmlns=\"a&#9;b&#10;&gt;&#38;\">\r\n"
                    "  <A/>\r\n"
                    "</p:R>\r\n");
    const qpt::xml::DocPtr original = qpt::xml::parseText(text);
    const qpt::xml::DocPtr back = qpt::xml::parseText(copy);
    const xmlNode* root = qpt::xml::rootElement(back.get());
    // The parsed value of p itself contains the characters of the numeric reference, so the
    // expected string spells them out. The default namespace is compared with what the original
    // text parses to.
    EXPECT_EQ(qpt::xml::lookupNamespace(root, "p"), "<1&#38;\"'e-v");
    EXPECT_EQ(qpt::xml::lookupNamespace(root, ""),
              qpt::xml::lookupNamespace(qpt::xml::rootElement(original.get()), ""));
}

// References may not stand for more than the parser would let one text node hold: a few bytes
// of them could otherwise take gigabytes, and the time to copy them.
TEST(IndentedCopy, EntityExpansionIsBounded) {
    // 2000 references to 10000 bytes stand for 20000000 bytes, twice the bound, although the text
    // itself is only about 16 KB.
    const std::string entity(10000, 'e');
    std::string text = "<!DOCTYPE R [<!ENTITY t \"" + entity + "\">]><R>";
    for (int i = 0; i < 2000; ++i) text += "&t;";
    EXPECT_EQ(errorOf([&] { indentedCopy(text + "</R>"); }),
              "Entity references in the document stand for more than 10000000 bytes");
    // The same amount inside an attribute value must hit the same bound as in element content.
    std::string attribute = "<!DOCTYPE R [<!ENTITY t \"" + entity + "\">]><R a=\"";
    for (int i = 0; i < 2000; ++i) attribute += "&t;";
    EXPECT_EQ(errorOf([&] { indentedCopy(attribute + "\"/>"); }),
              "Entity references in the document stand for more than 10000000 bytes");
    // Up to the bound they are copied whole.
    std::string within = "<!DOCTYPE R [<!ENTITY t \"" + entity + "\">]><R>";
    // 900 references give 9000000 bytes, below the bound. The 32 further bytes are the declaration
    // with CR LF (23), the two R tags (7) and the final CR LF (2).
    for (int i = 0; i < 900; ++i) within += "&t;";
    EXPECT_EQ(indentedCopy(within + "</R>").size(), 900 * entity.size() + 32);
}

TEST(IndentedCopy, ParseErrorsPropagate) {
    // The wrong end tag is on the second line of the input, and the message has to give that
    // line's number and quote the line after a CR LF.
    const std::string message = errorOf([] { indentedCopy("<R>\r\n<O></R>\r\n"); });
    EXPECT_NE(message, "<no error>");
    EXPECT_NE(message.find("\r\nLine: 2\r\n<O></R>"), std::string::npos) << message;
}

}  // namespace
