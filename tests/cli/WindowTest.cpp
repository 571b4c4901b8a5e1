// The runner against the window: the same values give the same bytes on the wire, and the
// window's status bar carries the validation verdict after a send.
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QTest>

#include "gui/toolkit/Controls.h"
#include "gui/toolkit/FileDialog.h"
#include "response/SendCycleTestSupport.h"
#include "support/LoopbackHttpServer.h"
#include "support/RunProgram.h"

namespace qpt::test {
namespace {

const std::string Runner = QPT_BIN_DIR "/quarnportal-run";
const QString OrderSchema = QStringLiteral(QPT_SOURCE_DIR "/examples/OrderRequest.xsd");

// Each argument is the payload only; answerEnvelope wraps it, so both servers in the byte
// comparison answer with the same envelope and neither side can differ because of the reply.
ScriptedResponse ok(const std::string& result) {
    return ScriptedResponse::answer("HTTP/1.1 200 OK", {"Content-Type: text/xml"},
                                    answerEnvelope(result));
}

// The form, the collected errors and the send helpers come from SendCycleFixture. The two helpers
// here add the schema and the lookup of generated controls by object name.
class WindowTest : public SendCycleFixture {
protected:
    // The schema name has to be set before the pages are built, and the sheet is looked up only
    // afterwards because it is found by the name the build gave it. ASSERT_NE leaves this helper
    // alone when it fails, not the calling test.
    void loadSchemaAndOpen(const char* page) {
        form->odSchema->setFileName(OrderSchema);
        form->BuildRequestPages();
        auto* sheet = form->findChild<TTabSheet*>(QString::fromLatin1(page));
        ASSERT_NE(sheet, nullptr);
        form->pcRequest->setCurrentWidget(sheet);
    }
    template <typename Kind>
    Kind* control(const char* name) {
        // ASSERT_NE needs a function that returns void, so a missing control is recorded with
        // EXPECT_NE and its name goes into the failure text.
        auto* found = form->findChild<Kind*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
};

TEST_F(WindowTest, ComposedRequestIsTheOneTheWindowSendsByteForByte) {
    loadSchemaAndOpen("tsPlaceOrder");
    control<TEdit>("edtPlaceOrder_CustomerId")->setText(QStringLiteral("C-1042"));
    control<TDateTimePicker>("edtPlaceOrder_OrderDate")->setDate(QDate(2026, 3, 14));
    auto* delivery = control<TDateTimePicker>("edtPlaceOrder_DeliveryDate");
    delivery->setChecked(true);
    delivery->setDate(QDate(2026, 4, 1));
    auto* priority = control<TComboBox>("edtPlaceOrder_Priority");
    priority->setCurrentIndex(priority->findText(QStringLiteral("High")));
    // Three memo lines stand for the three Article arguments given to the runner: "Pen", three
    // spaces, and " Ink & <paper> " with its outer spaces. The last line break ends the third line
    // and starts no fourth. The ampersand and the angle brackets bring XML escaping into the
    // comparison.
    setMemoText(control<TMemo>("edtPlaceOrder_Article"), "Pen\r\n   \r\n Ink & <paper> \r\n");
    auto* payment = control<TComboBox>("edtPlaceOrder_PaymentMethod");
    payment->setCurrentIndex(payment->findText(QStringLiteral("Card")));
    control<TEdit>("edtPlaceOrder_CardHolder")->setText(QStringLiteral("Eva Kovač"));

    // Each side gets its own server, so the recordings cannot mix. The two listen at different
    // addresses, which is why the test compares the body and chosen headers and leaves Host out.
    LoopbackHttpServer windowSide;
    windowSide.enqueue(ok("<OrderResponse/>"));
    form->eServer->setText(QString::fromStdString(windowSide.url()));
    pressSend();
    ASSERT_TRUE(errors.empty()) << errors.front();

    LoopbackHttpServer runnerSide;
    runnerSide.enqueue(ok("<OrderResponse/>"));
    const ProgramRun runner = runProgram(
        Runner, {"compose", OrderSchema.toStdString(), "PlaceOrder", "CustomerId=C-1042",
                 "OrderDate=2026-03-14", "DeliveryDate=2026-04-01", "Priority=High", "Article=Pen",
                 "Article=   ", "Article= Ink & <paper> ", "PaymentMethod=Card",
                 "CardHolder=Eva Kovač", "--send", "--url", runnerSide.url()});
    ASSERT_EQ(runner.exitCode, 0) << runner.err;

    // Exactly one request on each side is also what makes index 0 below valid.
    ASSERT_EQ(windowSide.requests().size(), 1u);
    ASSERT_EQ(runnerSide.requests().size(), 1u);
    const RecordedRequest fromWindow = windowSide.requests()[0];
    const RecordedRequest fromRunner = runnerSide.requests()[0];
    EXPECT_EQ(fromRunner.body, fromWindow.body);
    EXPECT_EQ(fromRunner.header("Content-Type"), fromWindow.header("Content-Type"));
    EXPECT_EQ(fromRunner.header("SOAPAction"), fromWindow.header("SOAPAction"));
    EXPECT_EQ(fromRunner.header("User-Agent"), fromWindow.header("User-Agent"));
    // Equal bodies could still share the same damage, so this checks that the accented name
    // arrived unchanged.
    EXPECT_NE(fromWindow.body.find("Eva Kovač"), std::string::npos);
}

TEST_F(WindowTest, StatusBarShowsTheAnswersValidationErrorsWithTheirLines) {
    loadSchemaAndOpen("tsGetCustomer");
    control<TEdit>("edtGetCustomer_CustomerId")->setText(QStringLiteral("C-1"));
    LoopbackHttpServer server;
    // A phone that holds markup instead of text, on line 7.
    server.enqueue(
        ok("<?xml version=\"1.0\"?>\n<OrderResponse>\n<Customer>\n"
           "<CustomerId>C-1</CustomerId>\n<Name>Ana</Name>\n<City>Kranj</City>\n"
           "<Phone><b/></Phone>\n</Customer>\n</OrderResponse>\n"));
    form->eServer->setText(QString::fromStdString(server.url()));
    pressSend();
    ASSERT_TRUE(errors.empty()) << errors.front();
    // The send itself went on as ever.
    EXPECT_NE(fileText("tmp.xml").find("<Phone>"), std::string::npos);

    auto* label = form->StatusBar1->findChild<QLabel*>(QStringLiteral("lblValidation"));
    ASSERT_NE(label, nullptr);
    // The verdict may come after the send has returned. qWaitFor keeps the event loop running
    // until the text matches, for ten seconds at most.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return label->text() == QStringLiteral("request valid · answer: 1 error"); }, 10000))
        << label->text().toStdString();
    // The form has not been shown yet, so isVisible() would be false here. isVisibleTo() asks
    // whether the label would appear once the form does.
    EXPECT_TRUE(label->isVisibleTo(form.get()));
    // Lines count from the answer's own XML declaration, not from the envelope around it:
    // declaration 1, OrderResponse 2, Customer 3, CustomerId 4, Name 5, City 6, Phone 7.
    EXPECT_TRUE(label->toolTip().contains(QStringLiteral("Answer:\nLine 7: ")))
        << label->toolTip().toStdString();

    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    // A click lists the same errors, each with its line, in a window the text can be copied from.
    QTest::mouseClick(label, Qt::LeftButton);
    // The list is read straight after the click, so the dialog must not block in a loop of its
    // own. It hangs below the label, where findChild searches at every depth.
    auto* list = label->findChild<QPlainTextEdit*>(QStringLiteral("mValidationErrors"));
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->toPlainText().contains(QStringLiteral("Line 7: ")))
        << list->toPlainText().toStdString();
    delete label->findChild<QDialog*>(QStringLiteral("dlgValidationErrors"));

    // A failed call has no answer to check: only the request is judged.
    server.enqueue(ScriptedResponse::answer("HTTP/1.1 404 Not Found", {}, "gone"));
    // The label still reads "request valid · answer: 1 error" from the first send. The wait
    // compares the whole text, since a match on its beginning would accept that old verdict at
    // once.
    pressSend();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return label->text() == QStringLiteral("request valid"); }, 10000))
        << label->text().toStdString();
}

TEST_F(WindowTest, NoVerdictWithoutASchema) {
    LoopbackHttpServer server;
    server.enqueue(ok("<A/>"));
    send(server.url(), "<R/>");
    // Nothing signals that a verdict will not come, so a short run of the event loop gives a late
    // one the chance to appear.
    QTest::qWait(50);
    auto* label = form->StatusBar1->findChild<QLabel*>(QStringLiteral("lblValidation"));
    // A label that was never made and one that is hidden are both accepted. isHidden() reports the
    // label's own state, whatever the state of the form around it.
    EXPECT_TRUE(!label || label->isHidden());
}

}  // namespace
}  // namespace qpt::test
