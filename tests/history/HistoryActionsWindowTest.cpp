// What the window does with recorded calls, driven through the real window: "Save as test
// case …" (then the runner repeats the suite it wrote against a server giving the same answer)
// and "Compare" (two calls side by side, the differences listed by path).
#include <QItemSelectionModel>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QTextBlock>
#include <QTreeView>
#include <filesystem>

#include "core/AppPaths.h"
#include "core/TextFile.h"
#include "gui/history/ComparisonWindow.h"
#include "gui/history/HistoryActions.h"
#include "gui/history/HistoryDialog.h"
#include "gui/history/HistoryRecorder.h"
#include "gui/history/TestCaseDialog.h"
#include "history/HistoryStore.h"
#include "response/SendCycleTestSupport.h"
#include "support/LoopbackHttpServer.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"

namespace qpt::test {
namespace {

namespace fs = std::filesystem;

const char* const Answer =
    "<?xml version=\"1.0\"?>\n<OrderResponse><Customer><Name>Ana</Name></Customer></OrderResponse>";

response::SendOutcome call(int second, response::Outcome outcome, int status,
                           const std::string& answer = Answer) {
    response::SendOutcome o;
    o.started = std::chrono::system_clock::time_point(std::chrono::seconds(1'800'000'000 + second));
    o.url = "http://127.0.0.1:9/soap/IQuarnPortal";
    o.operation = "GetCustomer";
    o.requestText =
        "<?xml version=\"1.0\"?>\r\n<OrderRequest><GetCustomer><CustomerId>C-1"
        "</CustomerId></GetCustomer></OrderRequest>\r\n";
    o.requestEnvelope = std::make_shared<const std::string>("<env/>");
    o.responseEnvelope = std::make_shared<const std::string>("<answer/>");
    o.answerDocument = std::make_shared<const std::string>(answer);
    o.httpStatus = status;
    o.outcome = outcome;
    return o;
}

class HistoryActionsWindowTest : public SendCycleFixture {
protected:
    void record(const response::SendOutcome& outcome) {
        QSignalSpy written(form->historyRecorder, &HistoryRecorder::recorded);
        form->recordCall(outcome);
        ASSERT_TRUE(written.wait(10000));
    }
    // Opens the history, selects the newest call and presses "Save as test case …".
    void saveNewestFromHistory() {
        form->showHistory();
        auto* dialog = form->findChild<HistoryDialog*>(QStringLiteral("dlgHistory"));
        ASSERT_NE(dialog, nullptr);
        dialog->view()->setCurrentIndex(dialog->view()->model()->index(0, 0));
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("btnHistorySaveTestCase")),
                          Qt::LeftButton);
        dialog->close();
        // Gone now, so that the next look finds the next dialog.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    std::string suite() const { return suiteDir.dir().string(); }

    TempDir suiteDir{"qpt-testcase"};
};

TEST_F(HistoryActionsWindowTest, ASavedCallPassesInTheRunnerAndNothingIsReplacedUnasked) {
    record(call(0, response::Outcome::Ok, 200));
    TestCaseDialog::queueAnswerForTesting(
        TestCaseDialog::Answer{QString::fromStdString(suite()), QStringLiteral("01-get")});
    saveNewestFromHistory();
    ASSERT_TRUE(errors.empty()) << errors.front();
    EXPECT_EQ(readFileBytes(suite() + "/01-get.xml"), call(0, {}, 0).requestText);
    EXPECT_EQ(readFileBytes(suite() + "/01-get.expected.xml"), Answer);
    EXPECT_EQ(readFileBytes(suite() + "/01-get.checks").rfind("no-fault\n# ", 0), 0u);

    LoopbackHttpServer server;
    server.enqueue(ScriptedResponse::answer("HTTP/1.1 200 OK", {"Content-Type: text/xml"},
                                            answerEnvelope(Answer)));
    const ProgramRun run =
        runProgram(QPT_BIN_DIR "/quarnportal-run", {"suite", suite(), "--url", server.url()});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    ASSERT_EQ(server.requests().size(), 1u);

    // The same name again: refused once, replaced when allowed.
    writeFileBytes(suite() + "/01-get.checks", "status 200\n");
    TestCaseDialog::queueAnswerForTesting(
        TestCaseDialog::Answer{QString::fromStdString(suite()), QStringLiteral("01-get")});
    TestCaseDialog::queueOverwriteAnswerForTesting(false);
    saveNewestFromHistory();
    EXPECT_EQ(readFileBytes(suite() + "/01-get.checks"), "status 200\n");

    // From the "Response" pane's menu, after a restore: the restored call.
    record(call(5, response::Outcome::SoapFault, 500));
    // The older, answered call; the newest one is the fault.
    form->restoreCall(history::HistoryStore(AppPaths::historyDir(), {}).list().front());
    TestCaseDialog::queueAnswerForTesting(
        TestCaseDialog::Answer{QString::fromStdString(suite()), QStringLiteral("01-get")});
    TestCaseDialog::queueOverwriteAnswerForTesting(true);
    saveShownCallAsTestCase(*form);
    EXPECT_EQ(readFileBytes(suite() + "/01-get.checks").rfind("no-fault\n", 0), 0u);
    EXPECT_TRUE(errors.empty());
}

TEST_F(HistoryActionsWindowTest, RefusesACallWithoutAnAnswerAndABadName) {
    record(call(0, response::Outcome::Error, 0));
    saveNewestFromHistory();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("no HTTP answer"), std::string::npos) << errors[0];

    record(call(5, response::Outcome::SoapFault, 500));
    for (const char* name : {"../up", "a/b"}) {
        TestCaseDialog::queueAnswerForTesting(
            TestCaseDialog::Answer{QString::fromStdString(suite()), QString::fromUtf8(name)});
        saveNewestFromHistory();
    }
    ASSERT_EQ(errors.size(), 3u);
    EXPECT_NE(errors[1].find("may not hold"), std::string::npos) << errors[1];
    EXPECT_TRUE(fs::is_empty(suite()));

    TestCaseDialog::queueAnswerForTesting(
        TestCaseDialog::Answer{QString::fromStdString(suite()), QStringLiteral("fault")});
    saveNewestFromHistory();
    EXPECT_EQ(readFileBytes(suite() + "/fault.checks").rfind("fault\n# ", 0), 0u);
}

TEST_F(HistoryActionsWindowTest, CompareShowsTwoCallsSideBySideWithTheirDifferencesByPath) {
    std::string orders = "<OrderResponse><Customer><Name>Ana Novak</Name></Customer><Orders>";
    for (int i = 1; i <= 6; ++i)
        orders += "<Order status=\"open\">" + std::to_string(i) + "</Order>";
    orders += "</Orders></OrderResponse>";
    std::string changed = orders;
    changed.replace(changed.find("Novak"), 5, "Nowak");
    const std::string third = "<Order status=\"open\">3</Order>";
    changed.erase(changed.find(third), third.size());
    changed.replace(changed.find("\"open\">5"), 6, "\"closed\"");
    record(call(0, response::Outcome::Ok, 200, orders));
    auto later = call(5, response::Outcome::Ok, 200, changed);
    later.requestText =
        "<OrderRequest><GetCustomer><CustomerId>C-2</CustomerId></GetCustomer>"
        "</OrderRequest>";
    record(later);

    form->showHistory();
    auto* dialog = form->findChild<HistoryDialog*>(QStringLiteral("dlgHistory"));
    ASSERT_NE(dialog, nullptr);
    auto* compare = dialog->findChild<QPushButton*>(QStringLiteral("btnHistoryCompare"));
    EXPECT_FALSE(compare->isEnabled());
    dialog->view()->selectAll();
    ASSERT_TRUE(compare->isEnabled());
    QTest::mouseClick(compare, Qt::LeftButton);
    auto* window = form->findChild<ComparisonWindow*>(QStringLiteral("frmCompare"));
    ASSERT_NE(window, nullptr);
    QSignalSpy compared(window, &ComparisonWindow::compared);
    ASSERT_TRUE(compared.wait(10000));

    ComparisonPane* answers = window->answers();
    QStringList listed;
    for (int i = 0; i < answers->differences()->count(); ++i)
        listed << answers->differences()->item(i)->text();
    // The older call on the left.
    EXPECT_EQ(listed,
              (QStringList{
                  QStringLiteral("/OrderResponse/Customer/Name: \"Ana Novak\" → \"Ana Nowak\""),
                  QStringLiteral("/OrderResponse/Orders/Order[3]: removed"),
                  QStringLiteral("/OrderResponse/Orders/Order[5]/@status: \"open\" → \"closed\""),
              }));
    EXPECT_EQ(answers->summary()->text(), QStringLiteral("3 differences"));
    EXPECT_EQ(answers->left()->document()->blockCount(), 13);

    // A click on a path brings both sides to its lines.
    answers->differences()->setCurrentRow(2);
    EXPECT_EQ(answers->left()->textCursor().blockNumber(), 9);
    EXPECT_EQ(answers->left()->textCursor().block().text().trimmed(),
              QStringLiteral("<Order status=\"open\">5</Order>"));
    EXPECT_EQ(answers->right()->textCursor().block().text().trimmed(),
              QStringLiteral("<Order status=\"closed\">5</Order>"));

    // The second tab compares the requests.
    ComparisonPane* requests = window->requests();
    ASSERT_EQ(requests->differences()->count(), 1);
    EXPECT_EQ(requests->differences()->item(0)->text(),
              QStringLiteral("/OrderRequest/GetCustomer/CustomerId: \"C-1\" → \"C-2\""));
    window->close();
    EXPECT_TRUE(errors.empty());
}

}  // namespace
}  // namespace qpt::test
