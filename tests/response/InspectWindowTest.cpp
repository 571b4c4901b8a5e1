// Finding and inspecting an answer through the real window, driven by keys and clicks: the find
// bar of every text pane, "Exchange …" with the heads of a real call, and a status line that
// tells the truth (faults, restored calls, long messages, the verdict's errors).
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>
#include <QTreeWidget>
#include <filesystem>

#include "gui/history/HistoryRecorder.h"
#include "gui/send/ExchangeDialog.h"
#include "gui/send/FindBar.h"
#include "gui/send/StatusLabel.h"
#include "gui/send/ValidationStatus.h"
#include "gui/send/XPathPanel.h"
#include "gui/toolkit/FileDialog.h"
#include "history/HistoryStore.h"
#include "response/EnvelopeText.h"
#include "response/SendCycleTestSupport.h"
#include "support/LoopbackHttpServer.h"

namespace qpt::test {
namespace {

// Every test here drives the shown window with synthetic keys and clicks, then reads its widgets.
// The helpers report a missing bar or dialog as a null pointer, so a test asserts on the result
// before using it.
class InspectWindowTest : public SendCycleFixture {
protected:
    // The base set-up has to come first, since the lines after it already use form. Key events and
    // focus depend on an active window, which is why the test waits for activation; if that fails,
    // the fatal assertion keeps the test body from running.
    void SetUp() override {
        SendCycleFixture::SetUp();
        form->show();
        QApplication::setActiveWindow(form.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }

    // Sends Ctrl+F to whichever widget really holds the focus after setFocus, then looks for the
    // bar among the descendants of the pane's parent. ASSERT macros can't be used in a function
    // that returns a value, so a missing bar is recorded as a failure and null goes back to the
    // caller.
    FindBar* openFind(QWidget* pane) {
        pane->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F, Qt::ControlModifier);
        auto* bar = pane->parentWidget()->findChild<FindBar*>();
        EXPECT_NE(bar, nullptr) << "Ctrl+F opened no find bar";
        if (bar) {
            EXPECT_TRUE(bar->isVisible());
        }
        return bar;
    }

    // Keeps the event loop turning until the label reads exactly this text, because the count need
    // not be there when the key event returns. After ten seconds it gives false, and callers then
    // print what the label did show. The text is taken as UTF-8.
    static bool countShows(FindBar* bar, const char* text) {
        return QTest::qWaitFor([&] { return bar->countLabel()->text() == QString::fromUtf8(text); },
                               10000);
    }

    // Looks for the dialog right after the click without waiting, so it must open at once and must
    // not block the click. The search goes by object name and returns one match: a test that opens
    // the dialog twice deletes the first, or it could be handed the old one again.
    ExchangeDialog* openExchangeByClick() {
        QTest::mouseClick(form->lblStatus, Qt::LeftButton, {}, QPoint(5, 5));
        return form->findChild<ExchangeDialog*>(QStringLiteral("dlgExchange"));
    }

    // The view's text with plain line feeds.
    static std::string textOf(QPlainTextEdit* view) {
        // Carriage returns are dropped so that expected fragments can be written with "\n" alone,
        // whatever line ends the view gives back.
        return view->toPlainText().remove(QLatin1Char('\r')).toStdString();
    }

    // Each test has a fixture object of its own, so the scripted answers and the recorded requests
    // start empty every time.
    LoopbackHttpServer server;
};

// Walks one bar through its whole life: typing, stepping, match case, no match, a changed text,
// closing. The steps build on each other, as the match case box stays checked once set and the
// current match carries over from one step to the next.
TEST_F(InspectWindowTest, FindInATextPaneCountsStepsMatchesCaseAndClosesWithEsc) {
    form->pcResponse->setCurrentWidget(form->TabSheet1);
    setMemoText(
        form->MemoResponse,
        "<Order>17</Order>\n<order>17</order>\n<Note>see Order 17</Note>\n<Order>1</Order>");
    FindBar* bar = openFind(form->MemoResponse);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(QApplication::focusWidget(), bar->textBox());

    // As it is typed; the cursor is at the start, so the first match is the current one.
    QTest::keyClicks(bar->textBox(), QStringLiteral("order>1"));
    ASSERT_TRUE(countShows(bar, "1 of 3")) << bar->countLabel()->text().toStdString();
    // The selection holds the document's own spelling, with a capital O, although a small one was
    // typed.
    EXPECT_EQ(form->MemoResponse->textCursor().selectedText(), QStringLiteral("Order>1"));
    // Every match in view is marked, the current one by the selection.
    EXPECT_EQ(form->MemoResponse->extraSelections().size(), 3);

    struct Step {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char* count;
    };
    // Starting from match 1 the position goes 2, 3, 2, 1 and then 3: F3 and Return step forward,
    // Shift turns either round, and the last step wraps from the first match to the last.
    for (const Step& s : {Step{Qt::Key_F3, {}, "2 of 3"}, Step{Qt::Key_Return, {}, "3 of 3"},
                          Step{Qt::Key_F3, Qt::ShiftModifier, "2 of 3"},
                          Step{Qt::Key_Return, Qt::ShiftModifier, "1 of 3"},
                          Step{Qt::Key_Return, Qt::ShiftModifier, "3 of 3"}}) {
        // The keys go to the text box, so stepping has to work without the focus leaving the bar.
        QTest::keyClick(bar->textBox(), s.key, s.modifiers);
        EXPECT_TRUE(countShows(bar, s.count))
            << s.count << " shown: " << bar->countLabel()->text().toStdString();
    }
    bar->matchCaseBox()->setChecked(true);
    EXPECT_TRUE(countShows(bar, "1 of 1")) << bar->countLabel()->text().toStdString();
    EXPECT_EQ(form->MemoResponse->textCursor().selectedText(), QStringLiteral("order>1"));
    // A search without a match must also take away the marks of the one before it.
    bar->textBox()->setText(QStringLiteral("absent"));
    EXPECT_TRUE(countShows(bar, "No matches"));
    EXPECT_TRUE(form->MemoResponse->extraSelections().isEmpty());

    // A changed text is searched again.
    form->MemoResponse->moveCursor(QTextCursor::Start);
    bar->textBox()->setText(QStringLiteral("Order"));
    ASSERT_TRUE(countShows(bar, "1 of 5")) << bar->countLabel()->text().toStdString();
    // The new line brings an opening and a closing tag, so five becomes seven without a key in the
    // bar, and the current match stays the first.
    form->MemoResponse->appendPlainText(QStringLiteral("<Order>2</Order>"));
    EXPECT_TRUE(countShows(bar, "1 of 7")) << bar->countLabel()->text().toStdString();

    // Closing hides the bar and has to clear the marks in the pane as well.
    QTest::keyClick(bar->textBox(), Qt::Key_Escape);
    EXPECT_FALSE(bar->isVisible());
    EXPECT_TRUE(form->MemoResponse->extraSelections().isEmpty());
    EXPECT_TRUE(errors.empty());
}

// The same key means two things: inside the bar it closes the bar, elsewhere in the window it
// cancels the running call. Both are tried on one call, so the first Esc must leave it running for
// the second.
TEST_F(InspectWindowTest, EscInTheFindBarClosesItWithoutCancellingTheCall) {
    // The answer hangs far longer than the steps need, so the call is still open when Esc is
    // pressed.
    server.enqueue(ScriptedResponse::hang(std::chrono::seconds(30)));
    form->eServer->setText(QString::fromStdString(server.url()));
    form->pcRequest->setCurrentWidget(form->tsCustom);
    setMemoText(form->mCustom, "<OrderRequest><GetCustomer/></OrderRequest>");
    // The spy is set up before the click, so the end of the cycle is caught however early it
    // comes.
    QSignalSpy finished(form.get(), &TfrmMain::sendCycleFinished);
    form->btnRequest->click();
    ASSERT_TRUE(form->sendCycleRunning());
    // Waits until the server has the request, so that Esc meets a call that is really under way.
    ASSERT_TRUE(QTest::qWaitFor([this] { return !server.requests().empty(); }, 10000));

    form->pcResponse->setCurrentWidget(form->TabSheet2);
    FindBar* bar = openFind(form->MemoRequest);
    ASSERT_NE(bar, nullptr);
    QTest::keyClicks(bar->textBox(), QStringLiteral("GetCustomer"));
    ASSERT_TRUE(countShows(bar, "1 of 1")) << bar->countLabel()->text().toStdString();
    QTest::keyClick(bar->textBox(), Qt::Key_Escape);
    EXPECT_FALSE(bar->isVisible());
    // Gives a wrongly started cancel time to take effect; checked at once, the call might still
    // look as if it were running.
    QTest::qWait(50);
    EXPECT_TRUE(form->sendCycleRunning()) << "Esc in the find bar cancelled the call";

    // Outside the bar Esc cancels as before.
    form->MemoRequest->setFocus();
    QTest::keyClick(form->MemoRequest, Qt::Key_Escape);
    // QSignalSpy::wait only notices signals that arrive while it waits, hence the look at the
    // count first. Its 20 seconds are shorter than the server's 30, so an end seen here comes from
    // the cancel and not from the server letting go.
    ASSERT_TRUE(finished.count() > 0 || finished.wait(20000));
    EXPECT_EQ(qvariant_cast<response::SendOutcome>(finished.first().at(0)).outcome,
              response::Outcome::Cancelled);
}

// Takes one document from file to pane and back to another file, using the keyboard from a button,
// from the pane and from the find bar.
TEST_F(InspectWindowTest, FindInPoljubnoAndCtrlOAndCtrlSOpenAndSaveIt) {
    const std::string opened = path("order.xml");
    writeFileBytes(opened, "<OrderRequest>\n<GetCustomer/>\n</OrderRequest>");
    form->btnRequest->setFocus();
    // The answer must be queued before the key is sent, because the dialog asks for it while the
    // key is being handled.
    TFileDialog::queueAnswerForTesting(QString::fromStdString(opened));
    QTest::keyClick(form->btnRequest, Qt::Key_O, Qt::ControlModifier);
    // The file has plain line feeds, the memo's text has CR LF. Opening also brings the tab with
    // the memo to the front.
    EXPECT_EQ(memoText(form->mCustom), "<OrderRequest>\r\n<GetCustomer/>\r\n</OrderRequest>");
    EXPECT_EQ(form->pcRequest->currentWidget(), form->tsCustom);

    FindBar* bar = openFind(form->mCustom);
    ASSERT_NE(bar, nullptr);
    // The bar belongs to this pane's own tab, not to the window as a whole.
    EXPECT_EQ(bar->parentWidget(), form->tsCustom);
    // Typed in small letters, "request" is found in the opening and in the closing OrderRequest
    // tag, and nowhere in GetCustomer.
    QTest::keyClicks(bar->textBox(), QStringLiteral("request"));
    EXPECT_TRUE(countShows(bar, "1 of 2")) << bar->countLabel()->text().toStdString();

    const std::string saved = path("saved.xml");
    TFileDialog::queueAnswerForTesting(QString::fromStdString(saved));
    // The focus is in the bar's text box here, so this also shows that Ctrl+S still reaches the
    // window from there. The saved bytes have the memo's CR LF, not the line feeds of the file
    // that was opened.
    QTest::keyClick(bar->textBox(), Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(fileText("saved.xml"), "<OrderRequest>\r\n<GetCustomer/>\r\n</OrderRequest>");
    EXPECT_TRUE(errors.empty()) << errors.front();
}

// Looks at the exchange three times: straight after the call, restored from history after another
// call, and restored once its stored heads are gone.
TEST_F(InspectWindowTest, TheExchangeShowsTheHeadsOfARealCallAndARestoredOne) {
    const std::string answer =
        "<?xml version=\"1.0\"?><OrderResponse><Order><Id>7</Id></Order></OrderResponse>";
    server.enqueue(ScriptedResponse::answer("HTTP/1.1 200 OK",
                                            {"Content-Type: text/xml", "X-Portal-Node: n7"},
                                            answerEnvelope(answer)));
    // Recording may finish after send has returned. The spy is ready before the call, so the test
    // can wait for the entry before it reads the history.
    QSignalSpy written(form->historyRecorder, &HistoryRecorder::recorded);
    send(server.url(),
         "<OrderRequest><GetCustomer><CustomerId>C-1</CustomerId></GetCustomer>"
         "</OrderRequest>");
    ASSERT_TRUE(errors.empty()) << errors.front();

    ExchangeDialog* dialog = openExchangeByClick();
    ASSERT_NE(dialog, nullptr) << "a click on the status line opened nothing";
    const std::string sent = textOf(dialog->requestView());
    EXPECT_NE(sent.find("POST /soap/IQuarnPortal HTTP/1.1\n"), std::string::npos) << sent;
    EXPECT_NE(sent.find("\nSOAPAction: \"urn:UQuarnPortalIntf-IQuarnPortal#PrepareResponse\"\n"),
              std::string::npos)
        << sent;
    // The envelope indented, the request inside it as XML again.
    EXPECT_NE(sent.find("\n  <SOAP-ENV:Body "), std::string::npos) << sent;
    // The request is indented from its own root, not from the envelope around it: GetCustomer is
    // one level down at two spaces, CustomerId two levels down at four.
    EXPECT_NE(sent.find("<GetCustomer>\n    <CustomerId>C-1</CustomerId>"), std::string::npos)
        << sent;
    const std::string received = textOf(dialog->responseView());
    // Position 0 is required, not merely a match: the response view must begin with the HTTP
    // heading and the status line.
    EXPECT_EQ(
        received.find("\xE2\x94\x80\xE2\x94\x80 HTTP \xE2\x94\x80\xE2\x94\x80\nHTTP/1.1 200 OK\n"),
        0u)
        << received;
    EXPECT_NE(received.find("\nX-Portal-Node: n7\n"), std::string::npos) << received;
    EXPECT_NE(received.find("<Order>\n    <Id>7</Id>\n  </Order>"), std::string::npos) << received;
    // Makes room for the next lookup by name, which must not find this dialog again.
    delete dialog;
    // The entry has to be in the history before the second call is made and the list is read.
    ASSERT_TRUE(written.count() > 0 || written.wait(10000));

    // Another call, then the first one restored: its own heads and its own status line.
    server.enqueue(ScriptedResponse::answer("HTTP/1.1 404 Not Found", {}, "gone"));
    send(server.url(), "<OrderRequest/>");
    EXPECT_TRUE(form->lblStatus->text().endsWith(QStringLiteral("error")));
    const std::vector<history::Entry> calls = history::HistoryStore(path("history"), {}).list();
    ASSERT_FALSE(calls.empty());
    form->restoreCall(calls.front());
    // The call before this one ended in an error, so a line that begins with HTTP 200 can only
    // come from the restored entry. The ending tells the user that it was not sent just now.
    EXPECT_TRUE(form->lblStatus->text().startsWith(QStringLiteral("HTTP 200 \u00B7 ")))
        << form->lblStatus->text().toStdString();
    EXPECT_TRUE(form->lblStatus->text().endsWith(QStringLiteral(" \u00B7 OK \u00B7 from history")))
        << form->lblStatus->text().toStdString();
    dialog = openExchangeByClick();
    ASSERT_NE(dialog, nullptr);
    EXPECT_NE(textOf(dialog->responseView()).find("X-Portal-Node: n7"), std::string::npos);
    delete dialog;

    // A call recorded before the heads were kept shows none, and no error.
    std::filesystem::remove(calls.front().folder + history::RequestHeadFile);
    // The folder and the file name are joined as they are, so the separator has to be part of one
    // of them.
    std::filesystem::remove(calls.front().folder + history::ResponseHeadFile);
    form->restoreCall(calls.front());
    dialog = openExchangeByClick();
    ASSERT_NE(dialog, nullptr);
    // Without stored heads there is no request line to show, but the envelope is still there.
    EXPECT_EQ(textOf(dialog->requestView()).find("POST "), std::string::npos);
    EXPECT_NE(textOf(dialog->requestView()).find("<CustomerId>C-1</CustomerId>"),
              std::string::npos);
    EXPECT_TRUE(errors.empty());
}

// A fault arrives with HTTP 500 and yet is read as a SOAP answer. The status line drops the prefix
// of the code, so "SOAP-ENV:Client" becomes "Client", while the error document carries the fault
// string alone.
TEST_F(InspectWindowTest, AFaultPutsItsCodeAndStringInTheStatusLine) {
    const std::string fault =
        "<?xml version=\"1.0\"?>\n"
        "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\">"
        "<SOAP-ENV:Body><SOAP-ENV:Fault><faultcode>SOAP-ENV:Client</faultcode>"
        "<faultstring>CustomerId is required</faultstring></SOAP-ENV:Fault></SOAP-ENV:Body>"
        "</SOAP-ENV:Envelope>\n";
    server.enqueue(ScriptedResponse::answer("HTTP/1.1 500 Internal Server Error",
                                            {"Content-Type: text/xml"}, fault));
    send(server.url(), "<OrderRequest><GetCustomer/></OrderRequest>");
    EXPECT_TRUE(form->lblStatus->text().endsWith(
        QStringLiteral(" \u00B7 SOAP fault Client: CustomerId is required")))
        << form->lblStatus->text().toStdString();
    // The error document is as it always was.
    EXPECT_EQ(shownErrorMessage(), "CustomerId is required");
}

TEST_F(InspectWindowTest, ALongStatusIsElidedAndNeverWidensTheWindow) {
    // Taken before any long text is set, as the measure for the comparison below.
    const QRect before = form->outerGeometry();
    const QString longText =
        QStringLiteral("History not written: ") + QString(600, QLatin1Char('x'));
    form->showNotice(longText);
    form->lblStatus->setText(QStringLiteral("HTTP 200 \u00B7 ") + QString(600, QLatin1Char('y')));
    // All three places get a long text at once: the notice, the status and the verdict.
    response::showValidation(*form, std::string(300, 'v'), "Line 1: too long");
    QApplication::processEvents();
    // Rendering the window makes pending layout happen, so the geometry is compared after the
    // texts have had their chance to widen it.
    form->grab();
    EXPECT_EQ(form->outerGeometry(), before);
    for (QLabel* label : {form->lblNotice, form->lblStatus}) {
        auto* status = qobject_cast<StatusLabel*>(label);
        ASSERT_NE(status, nullptr) << label->objectName().toStdString();
        // Only the painting is shortened: text() keeps the full string, and the tool tip offers
        // the same string to read.
        EXPECT_TRUE(status->isElided());
        EXPECT_EQ(status->toolTip(), status->text());
    }
    EXPECT_EQ(form->lblNotice->text(), longText);
}

TEST_F(InspectWindowTest, AClickOnTheVerdictListsItsErrorsToCopy) {
    const std::string details =
        "Answer:\nLine 4: Element 'Phone': Element content is not allowed.\n"
        "Line 9: Element 'City': This element is not expected.";
    // The short text is what the label shows, the details are what a click on it lists.
    response::showValidation(*form, "request valid \xC2\xB7 answer: 2 errors", details);
    QLabel* verdict = response::validationLabel(*form->StatusBar1);
    QTest::mouseClick(verdict, Qt::LeftButton);
    auto* dialog = form->findChild<QDialog*>(QStringLiteral("dlgValidationErrors"));
    ASSERT_NE(dialog, nullptr) << "the click listed nothing";
    auto* list = dialog->findChild<QPlainTextEdit*>(QStringLiteral("mValidationErrors"));
    ASSERT_NE(list, nullptr);
    // The list holds the details word for word, with the "Answer:" heading, and the copy button
    // puts the same text on the clipboard.
    EXPECT_EQ(list->toPlainText().toStdString(), details);
    QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("btnCopyValidationErrors")),
                      Qt::LeftButton);
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), details);
}

// Only the response is made too large, so one call shows both cases: a note in the bar of the
// response pane and none in that of the request pane.
TEST_F(InspectWindowTest, APaneShowingPartOfItsEnvelopeSaysSoInTheFindBar) {
    // The outcome is put together by hand and recorded directly, so no server has to deliver the
    // large answer.
    response::SendOutcome large;
    large.started = std::chrono::system_clock::now();
    large.url = server.url();
    large.requestEnvelope = std::make_shared<const std::string>("<Envelope/>");
    std::string orders = "<Envelope>\n";
    while (orders.size() <= response::EnvelopeShownWhole) orders += "<Order>ORD-1</Order>\n";
    // The loop stops at the first size above the limit, so with the closing tag the envelope is
    // just too large to be shown whole.
    large.responseEnvelope = std::make_shared<const std::string>(orders + "</Envelope>");
    large.answerDocument = std::make_shared<const std::string>("<Response/>");
    QSignalSpy written(form->historyRecorder, &HistoryRecorder::recorded);
    form->recordCall(large);
    // Unlike the waits that check the count first, this one needs the signal to come after
    // recordCall has returned.
    ASSERT_TRUE(written.wait(10000));
    // at(0) throws on an empty history, so a call that was not recorded fails the test here.
    form->restoreCall(history::HistoryStore(path("history"), {}).list().at(0));

    form->pcResponse->setCurrentWidget(form->TabSheet1);
    FindBar* bar = openFind(form->MemoResponse);
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->noteLabel()->isVisible());
    EXPECT_EQ(
        bar->noteLabel()->text(),
        QStringLiteral("searching the first 1 MiB shown; the whole envelope: Save as \u2026"));
    QTest::keyClick(bar->textBox(), Qt::Key_Escape);
    form->pcResponse->setCurrentWidget(form->TabSheet2);
    bar = openFind(form->MemoRequest);
    ASSERT_NE(bar, nullptr);
    // The request envelope is a single short tag and is shown whole, so there is nothing to point
    // out.
    EXPECT_FALSE(bar->noteLabel()->isVisible());
}

// The queries run one after another in the same panel, since part of what is checked is what stays
// from the query before.
TEST_F(InspectWindowTest, TheXPathQueryListsWhatItFindsAndKeepsItWhenAnExpressionFails) {
    const std::string answer =
        "<?xml version=\"1.0\"?><o:OrderResponse xmlns:o=\"urn:orders\">"
        "<o:Order><o:Id>ORD-1</o:Id></o:Order><o:Order><o:Id>ORD-2</o:Id></o:Order>"
        "<o:Order><o:Id>ORD-3</o:Id></o:Order></o:OrderResponse>";
    server.enqueue(ScriptedResponse::answer("HTTP/1.1 200 OK", {"Content-Type: text/xml"},
                                            answerEnvelope(answer)));
    send(server.url(), "<OrderRequest><ListOrders/></OrderRequest>");
    ASSERT_TRUE(errors.empty()) << errors.front();

    // The focus is put in the server field, away from the answer, to show that the shortcut works
    // from elsewhere in the window and brings both the tab and the focus to the query.
    form->eServer->setFocus();
    QTest::keyClick(form->eServer, Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
    auto* panel = form->tsXML->findChild<XPathPanel*>();
    ASSERT_NE(panel, nullptr) << "Ctrl+Shift+F opened no query";
    EXPECT_EQ(form->pcResponse->currentWidget(), form->tsXML);
    EXPECT_EQ(QApplication::focusWidget(), panel->queryBox());

    // Enters a query and runs it with Return, then tells whether the panel reported an end in
    // time. True does not mean that the expression was good: one that fails to compile finishes
    // too, so the checks after it must look at the results and the error label.
    const auto evaluate = [panel](const QString& query) {
        panel->queryBox()->setPlainText(query);
        QSignalSpy finished(panel, &XPathPanel::finished);
        QTest::keyClick(panel->queryBox(), Qt::Key_Return);
        return finished.count() > 0 || finished.wait(20000);
    };
    // The root's prefix is declared without being asked for.
    ASSERT_TRUE(evaluate(QStringLiteral("//o:Order")));
    EXPECT_EQ(panel->countLabel()->text(), QStringLiteral("3 results"));
    ASSERT_EQ(panel->results()->topLevelItemCount(), 3);
    // Column 0 is the path to the node, with its position counted from 1 as XPath does, so row 1
    // is Order[2]. Column 1 is its value.
    EXPECT_EQ(panel->results()->topLevelItem(1)->text(0),
              QStringLiteral("/o:OrderResponse/o:Order[2]"));
    EXPECT_EQ(panel->results()->topLevelItem(1)->text(1), QStringLiteral("ORD-2"));

    // A click copies a value; "Copy as check" a line for a checks file.
    QTreeWidget* list = panel->results();
    // Item views take mouse events on their viewport, and visualItemRect is measured in the
    // viewport's coordinates, so the click goes there.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->topLevelItem(2)).center());
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("ORD-3"));
    // Uses the row clicked just before, the third. The namespace line comes first because the path
    // after it needs the prefix o.
    QTest::mouseClick(panel->findChild<QPushButton*>(QStringLiteral("btnXPathCopyCheck")),
                      Qt::LeftButton);
    EXPECT_EQ(QApplication::clipboard()->text(),
              QStringLiteral("ns o urn:orders\nxpath /o:OrderResponse/o:Order[3] = ORD-3"));

    // An expression that does not compile shows why and changes nothing.
    ASSERT_TRUE(evaluate(QStringLiteral("//o:Order[")));
    EXPECT_TRUE(panel->errorLabel()->isVisible());
    EXPECT_FALSE(panel->errorLabel()->text().isEmpty());
    // The rows and the count of the last good query stay, so a slip while typing doesn't cost the
    // user the list.
    EXPECT_EQ(panel->results()->topLevelItemCount(), 3);
    EXPECT_EQ(panel->countLabel()->text(), QStringLiteral("3 results"));

    // "ns" lines bind more prefixes; a scalar is one row.
    ASSERT_TRUE(evaluate(QStringLiteral("ns q=urn:orders\ncount(//q:Id[. != 'ORD-2'])")));
    // The next good query takes the error away again. Prefix q is bound to the same namespace as
    // o, so it finds the same three Ids; leaving out ORD-2 gives 2.
    EXPECT_FALSE(panel->errorLabel()->isVisible());
    ASSERT_EQ(panel->results()->topLevelItemCount(), 1);
    EXPECT_EQ(panel->results()->topLevelItem(0)->text(1), QStringLiteral("2"));

    // The next answer is the one queried next.
    server.enqueue(ScriptedResponse::answer("HTTP/1.1 200 OK", {"Content-Type: text/xml"},
                                            answerEnvelope("<OrderResponse/>")));
    send(server.url(), "<OrderRequest><ListOrders/></OrderRequest>");
    ASSERT_TRUE(evaluate(QStringLiteral("count(/*)")));
    EXPECT_EQ(panel->results()->topLevelItem(0)->text(1), QStringLiteral("1"));
    // Finding nothing is a result and not an error, so the count reads 0 and the old rows don't
    // count.
    ASSERT_TRUE(evaluate(QStringLiteral("//Order")));
    EXPECT_EQ(panel->countLabel()->text(), QStringLiteral("0 results"));
    EXPECT_TRUE(errors.empty());
}

}  // namespace
}  // namespace qpt::test
