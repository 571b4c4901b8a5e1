/*
 * Checks the request text that ComposeRequest returns for the selected page, and what the call
 * leaves in the free-text memo mCustom. A form is built from ShopRequest.xsd for each test, a page
 * is selected, its controls are set by page and component name, and the request is composed.
 * cbCopyRequest decides whether an operation's request also goes to the memo, so tests about the
 * memo tick it first.
 */
#include <QCheckBox>
#include <QDate>

#include "request/RequestFormSupport.h"
#include "xml/Xml.h"

namespace {

using namespace qpt::request::test;
using qpt::memoText;
using qpt::setMemoText;

// Composed requests end this line with CR LF. The dump of xdRequest further down has the same
// declaration but ends it with a bare LF, so the two cannot share this constant.
const std::string Declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n";

class ComposeRequestTest : public RequestFormTest {
public:
    // A failed ASSERT here keeps the test body from running, so no test works on a form whose
    // schema did not build.
    void SetUp() override {
        RequestFormTest::SetUp();
        ASSERT_EQ(build(fixture("ShopRequest.xsd")), "");
    }

    // Fills every field of the order page.
    void fillOrder() {
        // The outer blanks are deliberate: an edit's text reaches the request untrimmed.
        control<TEdit>("tsOrder", "edtOrder_Customer")->setText(" C-1 ");
        control<TComboBox>("tsOrder", "edtOrder_Colour")->setCurrentIndex(2);
        control<TComboBox>("tsOrder", "edtOrder_Level")->setCurrentIndex(1);
        control<TDateTimePicker>("tsOrder", "edtOrder_From")->setDate(QDate(2024, 12, 31));
        control<TDateTimePicker>("tsOrder", "edtOrder_Day")->setDate(QDate(2024, 1, 2));
        // Three lines go in and two Article elements come out: the blank line gives none, and " b
        // <&>" is trimmed and escaped to "b &lt;&amp;&gt;".
        setMemoText(control<TMemo>("tsOrder", "edtOrder_Article"), "a\r\n   \r\n b <&>");
    }
    // A new date picker shows the current day, so a case with a fixed expected text must set the
    // date itself.
    void setDay(int y, int m, int d) {
        control<TDateTimePicker>("tsOrder", "edtOrder_Day")->setDate(QDate(y, m, d));
    }

    // Uses EXPECT because ASSERT only works in functions returning void. If ComposeRequest throws,
    // the failure is recorded and the empty text is returned.
    std::string compose() {
        std::string text;
        const std::string error = errorOf([&] { text = form->ComposeRequest(); });
        EXPECT_EQ(error, "");
        return text;
    }
};

struct ComposeCase {
    const char* name;
    const char* page;
    // Takes the fixture as an argument because the case table is built before any fixture exists.
    // May be null, which leaves the page as built.
    std::function<void(ComposeRequestTest&)> fill;
    const char* body;  // the request after the declaration, without the final CR LF
};

void PrintTo(const ComposeCase& c, std::ostream* os) {
    *os << c.name;
}

// The fixture already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class ComposePage : public ComposeRequestTest, public testing::WithParamInterface<ComposeCase> {};

TEST_P(ComposePage, GivesTheRequestText) {
    const ComposeCase& c = GetParam();
    selectPage(c.page);
    if (c.fill) c.fill(*this);
    EXPECT_EQ(compose(), Declaration + c.body + "\r\n");
    // The copy box is not ticked in these cases, so composing must leave the memo empty.
    EXPECT_EQ(memoText(form->mCustom), "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ComposePage,
    testing::Values(
        // As built: a required edit gives an empty element, the required list its first value, a
        // required repeated field nothing once an earlier field wrote an element.
        ComposeCase{"OrderAsBuilt", "tsOrder", [](ComposeRequestTest& t) { t.setDay(2024, 3, 5); },
                    "<ShopRequest><Order><Customer/><Level>Low</Level><Day>2024-03-05</Day>"
                    "</Order></ShopRequest>"},
        ComposeCase{"OrderFilled", "tsOrder", [](ComposeRequestTest& t) { t.fillOrder(); },
                    "<ShopRequest><Order><Customer> C-1 </Customer><Colour>B</Colour>"
                    "<Level>High</Level><From>2024-12-31</From><Day>2024-01-02</Day>"
                    "<Article>a</Article><Article>b &lt;&amp;&gt;</Article></Order></ShopRequest>"},
        ComposeCase{"OperationWithoutFields", "tsEmpty", nullptr,
                    "<ShopRequest><Empty/></ShopRequest>"},
        ComposeCase{"RequiredRepeatedFieldFirst", "tsLines", nullptr,
                    "<ShopRequest><Lines><Item/></Lines></ShopRequest>"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ComposeRequestTest, FreeTextPageGivesTheMemoUnchanged) {
    form->cbCopyRequest->setChecked(true);
    for (const char* text : {"", "not XML at all", "<a>\r\n  x \r\n</a>\r\n", "  \r\n\r\n"}) {
        setMemoText(form->mCustom, text);
        selectPage("tsCustom");
        EXPECT_EQ(compose(), text);
        EXPECT_EQ(memoText(form->mCustom), text);
    }
}

TEST_F(ComposeRequestTest, TickedCopyPutsTheIndentedRequestIntoTheFreeTextPage) {
    selectPage("tsOrder");
    fillOrder();
    // Composed once before ticking, to show that the box changes the memo and not the returned
    // text. The memo's copy is indented and its declaration lacks the encoding.
    const std::string plain = compose();
    form->cbCopyRequest->setChecked(true);
    EXPECT_EQ(compose(), plain);
    EXPECT_EQ(memoText(form->mCustom),
              "<?xml version=\"1.0\" standalone=\"yes\"?>\r\n"
              "<ShopRequest>\r\n"
              "  <Order>\r\n"
              "    <Customer> C-1 </Customer>\r\n"
              "    <Colour>B</Colour>\r\n"
              "    <Level>High</Level>\r\n"
              "    <From>2024-12-31</From>\r\n"
              "    <Day>2024-01-02</Day>\r\n"
              "    <Article>a</Article>\r\n"
              "    <Article>b &lt;&amp;&gt;</Article>\r\n"
              "  </Order>\r\n"
              "</ShopRequest>\r\n");
}

TEST_F(ComposeRequestTest, PageOfNoOperationGivesNothing) {
    // Pages match operations by their exact name, case included.
    auto* stray = new TTabSheet;
    stray->setObjectName(QStringLiteral("tsorder"));
    qpt::attachPage(form->pcRequest, stray);
    form->pcRequest->setCurrentWidget(stray);
    form->cbCopyRequest->setChecked(true);
    // Text that is already there shows that the memo is not even cleared when nothing is composed.
    setMemoText(form->mCustom, "kept");

    EXPECT_EQ(compose(), "");
    EXPECT_EQ(qpt::xml::toText(form->xdRequest.get()),
              "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<ShopRequest/>\n");
    EXPECT_EQ(memoText(form->mCustom), "kept");
}

TEST_F(ComposeRequestTest, ControlsAreFoundIgnoringCase) {
    selectPage("tsOrder");
    auto* customer = control<TEdit>("tsOrder", "edtOrder_Customer");
    qpt::setComponentName(customer, QStringLiteral("EDTORDER_CUSTOMER"));
    customer->setText("x");
    EXPECT_NE(compose().find("<Customer>x</Customer>"), std::string::npos);
}

TEST_F(ComposeRequestTest, MissingControlIsAnError) {
    selectPage("tsOrder");
    delete control<TEdit>("tsOrder", "edtOrder_Comment");
    form->cbCopyRequest->setChecked(true);
    setMemoText(form->mCustom, "kept");
    // Calls the form directly, since compose() would count the expected error as a failure. The
    // error comes before the copy step, so the memo keeps its text.
    EXPECT_EQ(errorOf([this] { form->ComposeRequest(); }),
              "The page tsOrder has no TEdit named edtOrder_Comment");
    EXPECT_EQ(memoText(form->mCustom), "kept");
}

}  // namespace
