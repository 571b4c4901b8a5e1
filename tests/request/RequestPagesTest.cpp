/*
 * Builds request pages from schema files in a real main window and checks the pages, captions,
 * controls, error messages, settings and layout that result. Tests call build, which sets the file
 * name and returns the error message or an empty string, and then look up generated pages and
 * controls by name. The parameterised tests write small schemas into the fixture's directory, the
 * others mostly load sample or fixture files. Errors are expected from the call itself, since the
 * fixture's TearDown fails a test that caused an error dialog.
 */
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <set>

#include "core/TextFile.h"
#include "request/RequestFormSupport.h"

namespace {

using namespace qpt::request::test;

// "kind:name" of every component a page owns, in creation order.
QStringList componentsOf(QObject* page) {
    // Owned components are listed rather than child widgets, and their order matters: the
    // expectations below read them as label and input pairs.
    QStringList out;
    for (QObject* c : qpt::ownedComponents(page))
        out << QString::fromLatin1(c->metaObject()->className()) + ":" + c->objectName();
    return out;
}

QStringList itemsOf(const QComboBox* combo) {
    QStringList items;
    for (int i = 0; i < combo->count(); ++i) items << combo->itemText(i);
    return items;
}

using RequestPagesTest = RequestFormTest;

TEST_F(RequestPagesTest, BuildsOnePagePerOperationFromTheSampleSchema) {
    // An assertion, because the checks below dereference pages and controls that exist only after
    // a successful build.
    ASSERT_EQ(build(QStringLiteral(QPT_SOURCE_DIR "/examples/OrderRequest.xsd")), "");

    EXPECT_EQ(form->windowTitle(), "Quarn Portal Tester --> OrderRequest.xsd");
    EXPECT_TRUE(form->btnRequest->isEnabled());
    EXPECT_FALSE(form->pcRequest->isHidden());
    ASSERT_TRUE(form->FRequestSchema);
    // The fixed page comes first, and the generated ones follow, each named "ts" plus the
    // operation's name.
    EXPECT_EQ(pageNames(), QStringList({"tsCustom", "tsGetCustomer", "tsPlaceOrder", "tsListOrders",
                                        "tsCancelOrder"}));
    // Documented (referenced) operations show their documentation, the others their name.
    EXPECT_EQ(tabCaptions(), QStringList({"Poljubno", "Customer details", "New order", "ListOrders",
                                          "CancelOrder"}));
    // Each field gives a label and then its input, named lbl or edt plus the operation, an
    // underscore and the field. The operation in the name keeps fields such as CustomerId apart
    // when several operations have them.
    EXPECT_EQ(
        componentsOf(page("tsPlaceOrder")),
        QStringList({"TLabel:lblPlaceOrder_CustomerId", "TEdit:edtPlaceOrder_CustomerId",
                     "TLabel:lblPlaceOrder_OrderDate", "TDateTimePicker:edtPlaceOrder_OrderDate",
                     "TLabel:lblPlaceOrder_DeliveryDate",
                     "TDateTimePicker:edtPlaceOrder_DeliveryDate", "TLabel:lblPlaceOrder_Priority",
                     "TComboBox:edtPlaceOrder_Priority", "TLabel:lblPlaceOrder_Article",
                     "TMemo:edtPlaceOrder_Article", "TLabel:lblPlaceOrder_PaymentMethod",
                     "TComboBox:edtPlaceOrder_PaymentMethod", "TLabel:lblPlaceOrder_VoucherCode",
                     "TEdit:edtPlaceOrder_VoucherCode", "TLabel:lblPlaceOrder_CardHolder",
                     "TEdit:edtPlaceOrder_CardHolder", "TLabel:lblPlaceOrder_Note",
                     "TEdit:edtPlaceOrder_Note"}));
    // The fixed page is checked just for its free-text memo, not for a complete list of
    // components.
    EXPECT_TRUE(componentsOf(page("tsCustom")).contains("TMemo:mCustom"));

    // Both components of a pair show the field's documentation; the label shows the name.
    auto* label = control<TLabel>("tsListOrders", "lblListOrders_CustomerId");
    auto* edit = control<TEdit>("tsListOrders", "edtListOrders_CustomerId");
    ASSERT_TRUE(label && edit);
    EXPECT_EQ(label->text(), "CustomerId");
    EXPECT_EQ(label->toolTip(), "Customer number, for example C-1001");
    EXPECT_EQ(edit->toolTip(), "Customer number, for example C-1001");
    // FromDate has no documentation in the schema, and its label then has an empty hint rather
    // than the field's name.
    EXPECT_EQ(control<TLabel>("tsListOrders", "lblListOrders_FromDate")->toolTip(), "");
    // A component's owner and its parent widget are separate relations. Lookup by name uses the
    // owner, while position and visibility depend on the parent, so both have to be the page.
    for (QObject* c : qpt::ownedComponents(page("tsPlaceOrder")))
        EXPECT_EQ(qobject_cast<QWidget*>(c)->parentWidget(), page("tsPlaceOrder"));
    // The window's font reaches the generated controls.
    EXPECT_EQ(label->font(), form->font());
}

// The members for lists and date pickers are read just when the control is of that kind. Other
// rows carry filler values there.
struct KindCase {
    const char* name;
    const char* declaration;  // the field element F
    const char* kind;
    const char* items;  // drop-down lists: "|"-joined items
    int selected;       // drop-down lists: the selected position
    bool showCheckbox;  // date pickers
};

void PrintTo(const KindCase& c, std::ostream* os) {
    *os << c.name;
}

// RequestFormTest already derives from testing::Test, so the parameter comes in through
// WithParamInterface. TestWithParam would bring in a second Test base.
class ControlKind : public RequestFormTest, public testing::WithParamInterface<KindCase> {};

TEST_P(ControlKind, FollowsTheFieldsDeclaration) {
    const KindCase& c = GetParam();
    // The field under test is always F in operation O, so the control is found as edtO_F whatever
    // its kind. Pattern restricts a string without listing values, ABC lists three.
    const std::string schema = xsd(
        "<xs:simpleType name='Pattern'><xs:restriction base='xs:string'>"
        "<xs:pattern value='[0-9]+'/></xs:restriction></xs:simpleType>"
        "<xs:simpleType name='ABC'><xs:restriction base='xs:string'><xs:enumeration value='A'/>"
        "<xs:enumeration value='B'/><xs:enumeration value='C'/></xs:restriction></xs:simpleType>"
        "<xs:element name='R'><xs:complexType><xs:sequence><xs:element name='O'><xs:complexType>"
        "<xs:sequence>" +
        std::string(c.declaration) + "</xs:sequence></xs:complexType></xs:element>" +
        "</xs:sequence></xs:complexType></xs:element>");
    ASSERT_EQ(build(writeSchema("KindRequest.xsd", schema)), "");

    // Looked up as a plain QObject so that a control of the wrong kind fails with its class name
    // in the message instead of a null pointer. Of the branches below, the one matching the kind
    // found does its checks.
    QObject* input = qpt::findComponent(page("tsO"), QStringLiteral("edtO_F"));
    ASSERT_TRUE(input);
    EXPECT_STREQ(input->metaObject()->className(), c.kind);
    if (auto* combo = qobject_cast<TComboBox*>(input)) {
        EXPECT_FALSE(combo->isEditable());
        EXPECT_EQ(itemsOf(combo).join('|'), QString::fromUtf8(c.items));
        // An optional list starts on the no-selection entry at position 0, and a list without
        // items has position -1.
        EXPECT_EQ(combo->currentIndex(), c.selected);
    }
    if (auto* picker = qobject_cast<TDateTimePicker*>(input)) {
        EXPECT_EQ(picker->showCheckbox(), c.showCheckbox);
        // A picker without a check box counts as checked, so a required date always has a value.
        // One with a check box starts unticked, which leaves the optional date out of the request
        // until the user ticks it.
        EXPECT_EQ(picker->checked(), !c.showCheckbox);
    }
    if (auto* edit = qobject_cast<TEdit*>(input)) {
        EXPECT_EQ(edit->text(), "");
    }
    if (auto* memo = qobject_cast<TMemo*>(input)) {
        EXPECT_EQ(memo->toPlainText(), "");
    }
}

// Every declaration's description is checked without a window; here each way a description
// becomes a control: a list with and without items, a date with and without check box, a memo
// and an edit.
INSTANTIATE_TEST_SUITE_P(
    Cases, ControlKind,
    testing::Values(
        KindCase{"OptionalEnum", "<xs:element name='F' type='ABC' minOccurs='0'/>", "TComboBox",
                 "( no selection )|A|B|C", 0, false},
        KindCase{"RequiredPatternOnly", "<xs:element name='F' type='Pattern'/>", "TComboBox", "",
                 -1, false},
        KindCase{"OptionalDate", "<xs:element name='F' type='xs:date' minOccurs='0'/>",
                 "TDateTimePicker", "", 0, true},
        KindCase{"RequiredDate", "<xs:element name='F' type='xs:date'/>", "TDateTimePicker", "", 0,
                 false},
        KindCase{"UnboundedDate", "<xs:element name='F' type='xs:date' maxOccurs='unbounded'/>",
                 "TMemo", "", 0, false},
        KindCase{"Untyped", "<xs:element name='F'/>", "TEdit", "", 0, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Each row describes one schema that loads but fails while its pages are being built.
struct FailureCase {
    const char* name;
    const char* operations;  // children of the first global element
    const char* globals;     // further global declarations
    const char* message;
    QStringList pages;  // pages left after the failure
};

void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

class BuildFailure : public RequestFormTest, public testing::WithParamInterface<FailureCase> {};

TEST_P(BuildFailure, StopsWithTheMessageAndKeepsWhatWasBuilt) {
    const FailureCase& c = GetParam();
    // R has to come first because the operations are taken from the first global element. Further
    // globals, such as a referenced operation, are therefore placed behind it.
    const std::string schema =
        xsd(std::string("<xs:element name='R'><xs:complexType><xs:sequence>") + c.operations +
            "</xs:sequence></xs:complexType></xs:element>" + c.globals);
    EXPECT_EQ(build(writeSchema("FailRequest.xsd", schema)), c.message);
    EXPECT_EQ(pageNames(), c.pages);
    // The schema itself was loaded, so the button stays enabled and the schema is kept. A file
    // that cannot be loaded leaves the button disabled instead, as AnotherSchemaReplacesEveryPage
    // checks.
    EXPECT_TRUE(form->btnRequest->isEnabled());
    EXPECT_TRUE(form->FRequestSchema);
    EXPECT_FALSE(form->pcRequest->isHidden());

    // Nothing left over from the failed build blocks a good schema with the same names.
    const std::string good =
        xsd("<xs:element name='R'><xs:complexType><xs:sequence>"
            "<xs:element name='Op1'/><xs:element name='Op2'/><xs:element name='OP1x'/>"
            "</xs:sequence></xs:complexType></xs:element>");
    // Op1 and Op2 were also used by the failed builds, so their names must be free again. OP1x
    // differs from Op1 by more than case and is no clash.
    EXPECT_EQ(build(writeSchema("GoodRequest.xsd", good)), "");
    EXPECT_EQ(pageNames(), QStringList({"tsCustom", "tsOp1", "tsOp2", "tsOP1x"}));
}

// The label is created before the input, so a bad or repeated field name is reported with the lbl
// prefix. A field that fails leaves its page in place, since the page was already complete with
// name and caption: Bad-Name in Op2 keeps tsOp1 and tsOp2. When the page's own name or caption
// fails, that page is gone, so Op-2 leaves just tsOp1. Names are compared without regard to case,
// so Op1 and OP1 clash.
INSTANTIATE_TEST_SUITE_P(
    Cases, BuildFailure,
    testing::Values(
        FailureCase{"HyphenInField",
                    "<xs:element name='Op1'/><xs:element name='Op2'><xs:complexType><xs:sequence>"
                    "<xs:element name='Ok'/><xs:element name='Bad-Name'/>"
                    "</xs:sequence></xs:complexType></xs:element>",
                    "",
                    "''lblOp2_Bad-Name'' is not a valid component name",
                    {"tsCustom", "tsOp1", "tsOp2"}},
        FailureCase{"FullStopInField",
                    "<xs:element name='Op1'><xs:complexType><xs:sequence><xs:element name='a.b'/>"
                    "</xs:sequence></xs:complexType></xs:element>",
                    "",
                    "''lblOp1_a.b'' is not a valid component name",
                    {"tsCustom", "tsOp1"}},
        FailureCase{"NonAsciiLetterInField",
                    "<xs:element name='Op1'><xs:complexType><xs:sequence><xs:element name='Šifra'/>"
                    "</xs:sequence></xs:complexType></xs:element>",
                    "",
                    "''lblOp1_Šifra'' is not a valid component name",
                    {"tsCustom", "tsOp1"}},
        FailureCase{"HyphenInOperation",
                    "<xs:element name='Op1'/><xs:element name='Op-2'/>",
                    "",
                    "''tsOp-2'' is not a valid component name",
                    {"tsCustom", "tsOp1"}},
        FailureCase{"OperationsEqualIgnoringCase",
                    "<xs:element name='Op1'/><xs:element name='OP1'/>",
                    "",
                    "A component named tsOP1 already exists",
                    {"tsCustom", "tsOp1"}},
        FailureCase{"FieldsEqualIgnoringCase",
                    "<xs:element name='Op1'><xs:complexType><xs:sequence><xs:element name='Field'/>"
                    "<xs:element name='FIELD'/></xs:sequence></xs:complexType></xs:element>",
                    "",
                    "A component named lblOp1_FIELD already exists",
                    {"tsCustom", "tsOp1"}},
        // The page is named before its caption fails; it must not outlive the failure.
        FailureCase{"CaptionWithMarkup",
                    "<xs:element name='Op1'/><xs:element ref='Op2'/>",
                    "<xs:element name='Op2'><xs:annotation><xs:documentation>a<b/>"
                    "</xs:documentation></xs:annotation></xs:element>",
                    "Element does not contain a single text node",
                    {"tsCustom", "tsOp1"}},
        FailureCase{"UnknownFieldType",
                    "<xs:element name='Op1'><xs:complexType><xs:sequence>"
                    "<xs:element name='A' type='Nowhere'/></xs:sequence></xs:complexType>"
                    "</xs:element>",
                    "",
                    "Unknown datatype \"Nowhere\"",
                    {"tsCustom", "tsOp1"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RequestPagesTest, PageUnderConstructionKeepsTheControlsMadeBeforeTheFailure) {
    // The bad name stands between two good fields to show both sides of the failure: the pair for
    // Ok stays, and nothing is made for Later.
    const std::string schema =
        xsd("<xs:element name='R'><xs:complexType><xs:sequence><xs:element name='Op'>"
            "<xs:complexType><xs:sequence><xs:element name='Ok'/><xs:element name='Bad-Name'/>"
            "<xs:element name='Later'/></xs:sequence></xs:complexType></xs:element>"
            "</xs:sequence></xs:complexType></xs:element>");
    EXPECT_EQ(build(writeSchema("PartRequest.xsd", schema)),
              "''lblOp_Bad-Name'' is not a valid component name");
    // The label whose naming failed stays on the page without a name.
    EXPECT_EQ(componentsOf(page("tsOp")),
              QStringList({"TLabel:lblOp_Ok", "TEdit:edtOp_Ok", "TLabel:"}));
}

// The rows cover schemas with few or no operations, where the message may be empty and the fixed
// page may be the only one.
struct ShapeCase {
    const char* name;
    const char* body;
    const char* message;
    QStringList pages;
    QStringList captions;
};

void PrintTo(const ShapeCase& c, std::ostream* os) {
    *os << c.name;
}

class SchemaShape : public RequestFormTest, public testing::WithParamInterface<ShapeCase> {};

TEST_P(SchemaShape, GivesThePagesOfItsOperations) {
    const ShapeCase& c = GetParam();
    EXPECT_EQ(build(writeSchema("ShapeRequest.xsd", xsd(c.body))), c.message);
    EXPECT_EQ(pageNames(), c.pages);
    EXPECT_EQ(tabCaptions(), c.captions);
    // This holds for the row with an error too: a schema without a global element still counts as
    // loaded.
    EXPECT_TRUE(form->btnRequest->isEnabled());
    EXPECT_FALSE(form->pcRequest->isHidden());
}

// An R without content is a valid request with no operations and gives no error. Without any
// global element the message comes from taking the first entry of an empty list. An operation
// without fields still gets a page, captioned from its documentation.
INSTANTIATE_TEST_SUITE_P(
    Cases, SchemaShape,
    testing::Values(
        ShapeCase{
            "RequestWithoutOperations", "<xs:element name='R'/>", "", {"tsCustom"}, {"Poljubno"}},
        ShapeCase{"NoGlobalElement",
                  "<xs:complexType name='T'/>",
                  "List index out of bounds (0)",
                  {"tsCustom"},
                  {"Poljubno"}},
        ShapeCase{"OperationWithoutFields",
                  "<xs:element name='R'><xs:complexType><xs:sequence><xs:element ref='Op'/>"
                  "</xs:sequence></xs:complexType></xs:element><xs:element name='Op'>"
                  "<xs:annotation><xs:documentation>Nothing to fill in</xs:documentation>"
                  "</xs:annotation></xs:element>",
                  "",
                  {"tsCustom", "tsOp"},
                  {"Poljubno", "Nothing to fill in"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The fixed page "Poljubno" is named tsCustom too, but it is the window's, so a generated page
// of that name is no clash; both keep their values in the one settings section of that name,
// under keys that cannot meet (mCustom and the edt-prefixed field controls).
TEST_F(RequestPagesTest, AnOperationNamedCustomGetsAPageBesidePoljubno) {
    // Loading the settings also reads the response schema, found by putting "Response" for each
    // "Request" in the whole path: a directory of its own keeps the test's directory out of that.
    QTemporaryDir schemas(QDir::tempPath() + QStringLiteral("/custom-page-XXXXXX"));
    ASSERT_TRUE(schemas.isValid());
    // Returns the path so that the request schema can be passed straight on to build.
    const auto writeIn = [&schemas](const std::string& name, const std::string& text) {
        const QString path = schemas.filePath(QString::fromStdString(name));
        qpt::writeFileBytes(path.toStdString(), text);
        return path;
    };
    // The first spelling gives exactly the fixed page's name, the other two equal it when case is
    // ignored. Neither may count as a clash.
    for (const char* operation : {"Custom", "custom", "CUSTOM"}) {
        SCOPED_TRACE(operation);
        const std::string op = operation;
        const std::string pageName = "ts" + op;
        const std::string editName = "edt" + op + "_A";
        const QString schema = writeIn(
            op + "Request.xsd",
            xsd("<xs:element name='R'><xs:complexType><xs:sequence><xs:element name='" + op +
                "'><xs:complexType><xs:sequence><xs:element name='A' type='xs:string'/>"
                "</xs:sequence></xs:complexType></xs:element><xs:element name='Op'/>"
                "</xs:sequence></xs:complexType></xs:element>"));
        // Written before LoadSettings runs, which looks for it under the request's path with the
        // word replaced: CustomRequest.xsd leads to CustomResponse.xsd.
        writeIn(op + "Response.xsd", xsd("<xs:element name='Answer'/>"));
        ASSERT_EQ(build(schema), "");
        ASSERT_EQ(pageNames(), QStringList({"tsCustom", QString::fromStdString(pageName), "tsOp"}));
        // The lookup tries the generated pages before the window's own, so with equal names it
        // returns the generated one. The comparison with form->tsCustom below confirms that.
        TTabSheet* generated = page(pageName.c_str());
        ASSERT_TRUE(generated);
        EXPECT_NE(generated, form->tsCustom);
        ASSERT_TRUE(control<TEdit>(pageName.c_str(), editName.c_str()));

        control<TEdit>(pageName.c_str(), editName.c_str())->setText(QStringLiteral("typed"));
        qpt::setMemoText(form->mCustom, "<free/>");
        // ComposeRequest works from the selected page, so the generated page has to be current.
        // The element found afterwards keeps the operation's spelling from the schema, which the
        // memo's text must not replace.
        form->pcRequest->setCurrentWidget(generated);
        EXPECT_NE(form->ComposeRequest().find("<" + op + "><A>typed</A></" + op + ">"),
                  std::string::npos);

        EXPECT_EQ(errorOf([this] { form->SaveSettings(); }), "");
        // Both values are cleared after saving, so what is read back below can come only from the
        // stored settings.
        control<TEdit>(pageName.c_str(), editName.c_str())->setText(QString());
        qpt::setMemoText(form->mCustom, "");
        EXPECT_EQ(errorOf([this] { form->LoadSettings(); }), "");
        EXPECT_EQ(qpt::memoText(form->mCustom), "<free/>");
        // The control is looked up afresh instead of reusing an earlier pointer, so the check
        // holds even if loading replaced the page's controls.
        ASSERT_TRUE(control<TEdit>(pageName.c_str(), editName.c_str()));
        EXPECT_EQ(control<TEdit>(pageName.c_str(), editName.c_str())->text(),
                  QStringLiteral("typed"));
        // Position 0 is the fixed page and 1 the generated one, so the selection has to be on the
        // generated page after loading, although both share a settings section.
        EXPECT_EQ(form->pcRequest->currentIndex(), 1);
    }
}

TEST_F(RequestPagesTest, AnotherSchemaReplacesEveryPage) {
    ASSERT_EQ(build(fixture("ShopRequest.xsd")), "");
    ASSERT_EQ(pageNames(), QStringList({"tsCustom", "tsOrder", "tsEmpty", "tsLines"}));
    // A QPointer becomes null when its object is destroyed, which lets the test tell a deleted
    // control from one that is merely no longer on a page.
    QPointer<QObject> oldControl = control<TEdit>("tsOrder", "edtOrder_Comment");
    ASSERT_TRUE(oldControl);

    ASSERT_EQ(build(QStringLiteral(QPT_SOURCE_DIR "/examples/OrderRequest.xsd")), "");
    EXPECT_EQ(pageNames(), QStringList({"tsCustom", "tsGetCustomer", "tsPlaceOrder", "tsListOrders",
                                        "tsCancelOrder"}));
    // The old control has to be gone by the time build returns, not at some later turn of the
    // event loop.
    EXPECT_TRUE(oldControl.isNull());

    // A failed load leaves only the free-text page and "Pošlji" disabled; the schema of the last
    // good load stays.
    const qpt::schema::SchemaDocumentPtr loaded = form->FRequestSchema;
    // The file does not exist. Just the presence of a message is checked, not its wording.
    const std::string message = build(dir.filePath(QStringLiteral("MissingRequest.xsd")));
    EXPECT_NE(message, "");
    // The title already names the file that failed, while FRequestSchema still holds the earlier
    // schema, so the two do not match after a failed load.
    EXPECT_EQ(form->windowTitle(), "Quarn Portal Tester --> MissingRequest.xsd");
    EXPECT_EQ(pageNames(), QStringList({"tsCustom"}));
    EXPECT_FALSE(form->btnRequest->isEnabled());
    EXPECT_EQ(form->FRequestSchema, loaded);
    EXPECT_FALSE(form->pcRequest->isHidden());

    // Well-formed XML that is not a schema ends in the same state as a missing file: the button is
    // disabled.
    EXPECT_EQ(build(writeSchema("NotRequest.xsd", "<notaschema/>")),
              "Invalid or unsupported XML Schema document");
    EXPECT_FALSE(form->btnRequest->isEnabled());

    // A good load after two failures has to restore both the button and the full set of pages.
    ASSERT_EQ(build(fixture("ShopRequest.xsd")), "");
    EXPECT_TRUE(form->btnRequest->isEnabled());
    EXPECT_EQ(pageNames(), QStringList({"tsCustom", "tsOrder", "tsEmpty", "tsLines"}));
}

// The columns of a page follow its height.
TEST_F(RequestPagesTest, PagesFlowIntoColumnsAndBackOnResize) {
    // The layout depends on real sizes, so the window has to be on screen before heights are read
    // or pages resized.
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    // Taken before the build so that the comparison afterwards shows whether rebuilding moved the
    // split.
    const int paneHeight = form->requestPaneHeight();
    ASSERT_EQ(build(QStringLiteral(QPT_SOURCE_DIR "/examples/OrderRequest.xsd")), "");
    // Rebuilding while shown keeps the split between the page sets.
    EXPECT_EQ(form->requestPaneHeight(), paneHeight);

    selectPage("tsPlaceOrder");
    TTabSheet* p = page("tsPlaceOrder");
    // Selecting a page may need a few events before it shows. Qt delivers a resize at once just to
    // a visible widget, and the checks below read positions straight after resizing.
    QTRY_VERIFY(p->isVisible());
    // Controls in one column share their left edge, so the number of distinct values is the number
    // of columns. The set is sorted, with the leftmost column first.
    auto columnLefts = [p] {
        std::set<int> lefts;
        for (QObject* c : qpt::ownedComponents(p)) lefts.insert(qobject_cast<QWidget*>(c)->x());
        return lefts;
    };
    // Steps through the components two at a time, relying on each label being created directly
    // before its input. The input has to sit 2 pixels below its label with the same left edge, so
    // a column break may never separate a pair.
    auto checkPairs = [p] {
        const QList<QObject*> list = qpt::ownedComponents(p);
        for (qsizetype i = 0; i + 1 < list.size(); i += 2) {
            auto* label = qobject_cast<QWidget*>(list[i]);
            auto* input = qobject_cast<QWidget*>(list[i + 1]);
            EXPECT_EQ(input->x(), label->x());
            EXPECT_EQ(input->y(), label->y() + label->height() + 2);
        }
        // The first label stays at the page's margin of 10 whatever the height is.
        EXPECT_EQ(qobject_cast<QWidget*>(list[0])->pos(), QPoint(10, 10));
    };

    // At 150 pixels the nine pairs of this page cannot stand below each other, and at least three
    // columns are expected.
    p->resize(p->width(), 150);
    checkPairs();
    const std::set<int> low = columnLefts();
    EXPECT_GT(low.size(), 2u);
    // The first column is as wide as the widest control (the date picker, 186) plus 10.
    EXPECT_EQ(*std::next(low.begin()), 10 + 186 + 10);

    // With 1000 pixels all pairs fit into one column again, so the single left edge is the margin,
    // 10. This shows that the layout is worked out anew and does not keep the earlier breaks.
    p->resize(p->width(), 1000);
    checkPairs();
    EXPECT_EQ(columnLefts(), std::set<int>({10}));
}

}  // namespace
