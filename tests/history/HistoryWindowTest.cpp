// The history of calls through the window, driven as a user would: calls recorded off the
// window's thread, Ctrl+H, the filter, double-click and "Resend".
#include <QDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QLineEdit>
#include <QSignalSpy>
#include <QSortFilterProxyModel>
#include <QTest>
#include <QTreeView>
#include <filesystem>

#include "core/AppPaths.h"
#include "gui/history/HistoryDialog.h"
#include "gui/history/HistoryRecorder.h"
#include "gui/send/ValidationStatus.h"
#include "history/HistoryStore.h"
#include "response/SendCycleTestSupport.h"
#include "support/LoopbackHttpServer.h"
#include "gui/toolkit/BrowserPane.h"

namespace qpt::test {
namespace {

response::SendOutcome recordedOutcome(int second, const std::string& operation,
                                      const std::string& customer) {
    response::SendOutcome o;
    o.started = std::chrono::system_clock::time_point(std::chrono::seconds(1'800'000'000 + second));
    o.url = "http://127.0.0.1:9/soap/IQuarnPortal";
    o.operation = operation;
    o.requestText = "<OrderRequest><" + operation + "/></OrderRequest>";
    o.requestEnvelope = std::make_shared<const std::string>("<env>" + operation + "</env>");
    o.responseEnvelope = std::make_shared<const std::string>("<answer>\n" + customer + "</answer>");
    o.answerDocument = std::make_shared<const std::string>(
        "<?xml version=\"1.0\"?><Response><Customer>" + customer + "</Customer></Response>");
    o.httpStatus = 200;
    return o;
}

class HistoryWindowTest : public SendCycleFixture {
protected:
    // Records a call through the window's recorder and waits until it is on disk.
    void record(const response::SendOutcome& outcome) {
        QSignalSpy written(form->historyRecorder, &HistoryRecorder::recorded);
        form->recordCall(outcome);
        ASSERT_TRUE(written.wait(10000));
    }

    HistoryDialog* openHistory() {
        form->show();
        QApplication::setActiveWindow(form.get());
        EXPECT_TRUE(QTest::qWaitForWindowActive(form.get()));
        QTest::keyClick(form.get(), Qt::Key_H, Qt::ControlModifier);
        auto* dialog = form->findChild<HistoryDialog*>(QStringLiteral("dlgHistory"));
        EXPECT_NE(dialog, nullptr) << "Ctrl+H opened no history";
        return dialog;
    }

    static void doubleClickRow(HistoryDialog* dialog, int row) {
        QTreeView* view = dialog->view();
        const QRect cell = view->visualRect(view->model()->index(row, 0));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell.center());
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, cell.center());
    }

    std::string shown(BrowserPane* pane) const {
        return static_cast<PlainBrowserPane*>(pane)->text().toStdString();
    }
};

TEST_F(HistoryWindowTest, CtrlHListsTheCallsAndDoubleClickShowsOneWithoutCallingTheService) {
    record(recordedOutcome(0, "GetCustomer", "Ana"));
    record(recordedOutcome(5, "PlaceOrder", "Bor"));
    LoopbackHttpServer server;
    form->eServer->setText(QString::fromStdString(server.url()));
    setMemoText(form->mCustom, "typed before");

    HistoryDialog* dialog = openHistory();
    ASSERT_NE(dialog, nullptr);
    ASSERT_EQ(dialog->view()->model()->rowCount(), 2);
    // Newest first.
    EXPECT_EQ(dialog->entryAt(0)->operation, "PlaceOrder");
    QTest::keyClicks(dialog->filterBox(), QStringLiteral("getcust"));
    ASSERT_EQ(dialog->view()->model()->rowCount(), 1);
    doubleClickRow(dialog, 0);

    EXPECT_EQ(memoText(form->mCustom), "<OrderRequest><GetCustomer/></OrderRequest>");
    EXPECT_EQ(form->pcRequest->currentWidget(), form->tsCustom);
    EXPECT_EQ(memoText(form->MemoRequest), "<env>GetCustomer</env>");
    EXPECT_EQ(memoText(form->MemoResponse), "<answer>\r\nAna</answer>");
    EXPECT_EQ(form->wbXML->lastUrl().toStdString(), address("tmp.xml"));
    EXPECT_NE(shown(form->wbXML).find("<Customer>Ana</Customer>"), std::string::npos);
    EXPECT_EQ(form->wbHTML->lastUrl().toStdString(), address("tmp.html"));
    EXPECT_NE(shown(form->wbHTML).find("Ana"), std::string::npos);
    EXPECT_TRUE(server.requests().empty()) << "restoring a call must not call the service";
    EXPECT_TRUE(errors.empty());

    // What "Poljubno" held before is one Ctrl+Z away.
    form->mCustom->setFocus();
    QTest::keyClick(form->mCustom, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(memoText(form->mCustom), "typed before");
}

// A folder edited by hand: an answer linked to a device is refused with the file and the
// reason in the error dialog, and what the panes showed stays.
TEST_F(HistoryWindowTest, RestoringAFolderWhoseAnswerIsNoRegularFileSaysSo) {
    record(recordedOutcome(0, "GetCustomer", "Ana"));
    const std::string folder =
        history::HistoryStore(AppPaths::historyDir(), {}).list().at(0).folder;
    std::filesystem::remove(folder + history::AnswerFile);
    std::filesystem::create_symlink("/dev/zero", folder + history::AnswerFile);
    setMemoText(form->mCustom, "typed before");

    HistoryDialog* dialog = openHistory();
    ASSERT_NE(dialog, nullptr);
    doubleClickRow(dialog, 0);
    // Said in the history dialog, which stays open; no error dialog over it.
    EXPECT_TRUE(errors.empty()) << errors.front();
    EXPECT_EQ(dialog->problemLabel()->text().toStdString(),
              "Cannot open file \"" + folder + history::AnswerFile + "\". Not a regular file.");
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(memoText(form->mCustom), "typed before");
}

TEST_F(HistoryWindowTest, ResendSendsTheRecordedRequestFromPoljubno) {
    record(recordedOutcome(0, "GetCustomer", "Ana"));
    LoopbackHttpServer server;
    server.enqueue(ScriptedResponse::answer("HTTP/1.1 200 OK", {"Content-Type: text/xml"},
                                            answerEnvelope("<Response><Customer>Cid</Customer></Response>")));
    form->eServer->setText(QString::fromStdString(server.url()));

    HistoryDialog* dialog = openHistory();
    ASSERT_NE(dialog, nullptr);
    dialog->view()->setCurrentIndex(dialog->view()->model()->index(0, 0));
    ASSERT_TRUE(sendAndWait(*form, [dialog] {
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("btnHistoryResend")),
                          Qt::LeftButton);
    }));

    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_NE(server.requests()[0].body.find("&lt;GetCustomer/&gt;"), std::string::npos);
    EXPECT_NE(shown(form->wbXML).find("Cid"), std::string::npos);
}

TEST_F(HistoryWindowTest, EverySendIsRecordedWithItsTextsAndVerdict) {
    form->openSchemaFile(QStringLiteral(QPT_SOURCE_DIR "/examples/OrderRequest.xsd"));
    ASSERT_TRUE(errors.empty()) << errors.front();
    // A phone that holds markup instead of text breaks the response schema on line 4.
    const std::string answer =
        "<?xml version=\"1.0\"?>\n<OrderResponse><Customer><CustomerId>C-1</CustomerId>\n"
        "<Name>Ana</Name><City>Kranj</City>\n<Phone><b/></Phone></Customer></OrderResponse>\n";
    LoopbackHttpServer server;
    server.enqueue(ScriptedResponse::answer("HTTP/1.1 200 OK", {"Content-Type: text/xml"},
                                            answerEnvelope(answer)));
    const std::string request =
        "<OrderRequest><GetCustomer><CustomerId>C-1</CustomerId></GetCustomer></OrderRequest>";
    QSignalSpy written(form->historyRecorder, &HistoryRecorder::recorded);
    send(server.url(), request);
    ASSERT_TRUE(errors.empty()) << errors.front();
    // The verdict is part of the outcome the cycle reports, not a later guess.
    EXPECT_EQ(lastOutcome.validation, "request valid · answer: 1 error");
    EXPECT_NE(lastOutcome.validationDetails.find("Answer:\nLine 4: "), std::string::npos)
        << lastOutcome.validationDetails;
    ASSERT_TRUE(written.count() > 0 || written.wait(10000)) << "the call was not recorded";

    const std::vector<history::Entry> calls =
        history::HistoryStore(path("history"), {}).list();
    ASSERT_EQ(calls.size(), 1u);
    const history::Entry& e = calls[0];
    EXPECT_EQ(written.first().at(0).toString().toStdString(), e.folder);
    EXPECT_EQ(e.url, server.url());
    EXPECT_EQ(e.operation, "GetCustomer");
    EXPECT_EQ(e.httpStatus, 200);
    EXPECT_EQ(e.outcome, "ok");
    EXPECT_EQ(e.validation, "request valid · answer: 1 error");
    EXPECT_EQ(e.durationMs, lastOutcome.duration.count());
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(e.requestBytes, server.requests()[0].body.size());
    EXPECT_EQ(e.responseBytes, answerEnvelope(answer).size());
    EXPECT_EQ(e.answerBytes, answer.size());

    const history::RecordedCall call = history::HistoryStore::load(e);
    EXPECT_EQ(call.requestText, request);
    EXPECT_EQ(call.requestEnvelope, server.requests()[0].body);
    EXPECT_EQ(call.responseEnvelope, answerEnvelope(answer));
    EXPECT_EQ(call.answerDocument, answer);

    // Restored after another verdict, the call shows its own, and a click lists its errors.
    EXPECT_EQ(e.validationDetails, lastOutcome.validationDetails);
    response::showValidation(*form, "request valid", "Request: valid");
    form->restoreCall(e);
    QLabel* verdict = response::validationLabel(*form->StatusBar1);
    EXPECT_EQ(verdict->text().toStdString(), e.validation);
    QTest::mouseClick(verdict, Qt::LeftButton);
    auto* listed = form->findChild<QDialog*>(QStringLiteral("dlgValidationErrors"));
    ASSERT_NE(listed, nullptr) << "the click listed nothing";
    EXPECT_EQ(listed->findChild<QPlainTextEdit*>()->toPlainText().toStdString(),
              lastOutcome.validationDetails);
}

TEST_F(HistoryWindowTest, ASendWhoseHistoryCannotBeWrittenStillSucceedsWithAWarning) {
    writeFileBytes(path("history"), "in the way");
    LoopbackHttpServer server;
    server.enqueue(ScriptedResponse::answer("HTTP/1.1 200 OK", {"Content-Type: text/xml"},
                                            answerEnvelope("<Response><Customer>Ana</Customer></Response>")));
    QSignalSpy failed(form->historyRecorder, &HistoryRecorder::failed);
    send(server.url(), "<OrderRequest><GetCustomer/></OrderRequest>");
    EXPECT_EQ(lastOutcome.outcome, response::Outcome::Ok);
    EXPECT_NE(fileText("tmp.html").find("Ana"), std::string::npos);
    ASSERT_TRUE(failed.count() > 0 || failed.wait(10000));
    auto* notice = form->findChild<QLabel*>(QStringLiteral("lblNotice"));
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(notice->text().startsWith(QStringLiteral("History not written: ")))
        << notice->text().toStdString();
    EXPECT_TRUE(errors.empty()) << errors.front();
}

TEST_F(HistoryWindowTest, AHistoryThatCannotBeWrittenIsAWarningNotAFailure) {
    // The history's place is taken by a file.
    writeFileBytes(path("history"), "in the way");
    QSignalSpy failed(form->historyRecorder, &HistoryRecorder::failed);
    form->recordCall(recordedOutcome(0, "GetCustomer", "Ana"));
    ASSERT_TRUE(failed.wait(10000));
    auto* notice = form->findChild<QLabel*>(QStringLiteral("lblNotice"));
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(notice->text().startsWith(QStringLiteral("History not written: Cannot create file")))
        << notice->text().toStdString();
    EXPECT_TRUE(errors.empty()) << "no error dialog for the history";
}

// A call whose files cannot be read is refused in the dialog itself, which stays open for
// another choice; nothing of the window changes and no error dialog opens over it.
TEST_F(HistoryWindowTest, ACallWhoseFilesCannotBeReadIsRefusedInTheDialog) {
    record(recordedOutcome(0, "GetCustomer", "Ana"));
    const std::vector<history::Entry> entries =
        history::HistoryStore(AppPaths::historyDir(), form->FComforts.historyLimits).list();
    ASSERT_EQ(entries.size(), 1u);
    const std::string answer = entries[0].folder + history::AnswerFile;
    std::filesystem::remove(answer);
    std::filesystem::create_directory(answer);
    setMemoText(form->mCustom, "typed before");

    HistoryDialog* dialog = openHistory();
    ASSERT_NE(dialog, nullptr);
    QPointer<HistoryDialog> open(dialog);
    for (bool resend : {false, true}) {
        SCOPED_TRACE(resend ? "Resend" : "Show");
        dialog->showProblem(QString());
        if (resend)
            dialog->findChild<QPushButton*>(QStringLiteral("btnHistoryResend"))->click();
        else
            doubleClickRow(dialog, 0);
        ASSERT_FALSE(open.isNull());
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_TRUE(dialog->problemLabel()->text().contains(QString::fromStdString(answer)))
            << dialog->problemLabel()->text().toStdString();
    }
    EXPECT_EQ(memoText(form->mCustom), "typed before");
    EXPECT_TRUE(errors.empty()) << errors.front();
}

}  // namespace
}  // namespace qpt::test
