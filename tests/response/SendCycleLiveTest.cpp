// The window while a cycle runs: live, guarded against a second send, cancellable, and able to
// close mid-call.

#include <QLabel>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTimer>
#include <chrono>
#include <thread>

#include "core/Text.h"
#include "history/HistoryStore.h"
#include "response/SendCycleTestSupport.h"
#include "response/EnvelopeText.h"
#include "response/SendStatus.h"
#include "service/SoapMessages.h"
#include "support/LoopbackHttpServer.h"

namespace qpt::test {
namespace {

using namespace std::chrono_literals;

class LiveSendTest : public SendCycleFixture {
protected:
    // Presses "Pošlji" against a server that holds the call, and waits until the call waits.
    void startStalledSend(const std::string& request) {
        server.enqueue(ScriptedResponse::hang(30s));
        form->eServer->setText(QString::fromStdString(server.url()));
        form->pcRequest->setCurrentWidget(form->tsCustom);
        setMemoText(form->mCustom, request);
        form->btnRequest->click();
        ASSERT_TRUE(QTest::qWaitFor(
            [this] { return form->lblStatus->text().startsWith(QStringLiteral("Waiting")); },
            30000))
            << form->lblStatus->text().toStdString();
    }

    LoopbackHttpServer server;
};

TEST_F(LiveSendTest, StalledCallKeepsTheWindowLiveAndEscCancelsIt) {
    server.enqueue(ScriptedResponse::answer("HTTP/1.1 200 OK", {"Content-Type: text/xml"},
                                            answerEnvelope("<A>before</A>")));
    send(server.url(), "<Q>one</Q>");
    const std::string previousResponse = memoText(form->MemoResponse);
    EXPECT_TRUE(form->lblStatus->text().contains(QStringLiteral("HTTP 200")));
    EXPECT_TRUE(form->lblStatus->text().endsWith(QStringLiteral("OK")));
    EXPECT_FALSE(form->btnCancel->isVisible());

    QSignalSpy finished(form.get(), &TfrmMain::sendCycleFinished);
    startStalledSend("<Q>two</Q>");
    EXPECT_TRUE(form->sendCycleRunning());
    // What would change the request or send again is off; the request pane already shows
    // what went out.
    for (QWidget* w : {static_cast<QWidget*>(form->btnRequest),
                       static_cast<QWidget*>(form->btnOpenSchema),
                       static_cast<QWidget*>(form->btnOpenRequest),
                       static_cast<QWidget*>(form->mCustom)})
        EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
    EXPECT_EQ(form->pcRequest->cursor().shape(), Qt::BusyCursor);
    EXPECT_FALSE(form->btnCancel->isHidden());
    EXPECT_EQ(memoText(form->MemoRequest),
              withCrLfLineBreaks(service::buildRequestEnvelope("<Q>two</Q>")));

    // A second press, by the button or by Enter, sends nothing more.
    form->btnRequestClick();
    QTest::keyClick(form->eServer, Qt::Key_Return);
    // The status line counts the time.
    const QString before = form->lblStatus->text();
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->lblStatus->text() != before; }, 5000));
    EXPECT_EQ(finished.count(), 0);

    QTest::keyClick(form.get(), Qt::Key_Escape);
    ASSERT_TRUE(finished.count() == 1 || finished.wait(10000));
    const auto outcome = qvariant_cast<response::SendOutcome>(finished.at(0).at(0));
    EXPECT_EQ(outcome.outcome, response::Outcome::Cancelled);
    EXPECT_EQ(shownErrorMessage(), "The call was cancelled");
    EXPECT_EQ(form->wbHTML->lastUrl().toStdString(), address("tmp.html"));
    EXPECT_NE(fileText("tmp.html").find("The call was cancelled"), std::string::npos);
    // As for a transport failure: the request pane shows the new request, the response pane
    // the previous answer.
    EXPECT_EQ(memoText(form->MemoResponse), previousResponse);
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(server.requests().size(), 2u);

    EXPECT_FALSE(form->sendCycleRunning());
    EXPECT_TRUE(form->btnRequest->isEnabled());
    EXPECT_TRUE(form->mCustom->isEnabled());
    EXPECT_TRUE(form->btnCancel->isHidden());
    EXPECT_TRUE(form->lblStatus->text().endsWith(QStringLiteral("cancelled")));
}

// A long envelope would hold up the window while its pane lays it out and colours it: the pane
// shows its first part, uncoloured, and says where the rest is.
TEST_F(LiveSendTest, ALongEnvelopeIsShownByItsFirstPartAndAShortOneWholeAndColoured) {
    const auto colours = [this] {
        return !form->MemoResponse->document()->firstBlock().layout()->formats().isEmpty();
    };
    const std::string longEnvelope =
        answerEnvelope("<A>" + std::string(response::EnvelopeShownWhole, 'x') + "</A>");
    server.enqueue(ScriptedResponse::answer("HTTP/1.1 200 OK", {"Content-Type: text/xml"},
                                            longEnvelope));
    send(server.url(), "<Q/>");
    EXPECT_EQ(lastOutcome.outcome, response::Outcome::Ok);
    const std::string shown = memoText(form->MemoResponse);
    const std::string note = "\xE2\x80\xA6 " + response::groupedNumber(longEnvelope.size()) +
                             " bytes; the first 1 MiB is shown.";
    EXPECT_LT(shown.size(), response::EnvelopeShownWhole + 200);
    EXPECT_EQ(shown.substr(0, 200), withCrLfLineBreaks(longEnvelope.substr(0, 200)).substr(0, 200));
    EXPECT_NE(shown.find(note), std::string::npos) << shown.substr(shown.size() - 200);
    EXPECT_FALSE(colours());
    EXPECT_TRUE(errors.empty());

    const std::string shortEnvelope = answerEnvelope("<A>short</A>");
    server.enqueue(ScriptedResponse::answer("HTTP/1.1 200 OK", {"Content-Type: text/xml"},
                                            shortEnvelope));
    send(server.url(), "<Q/>");
    EXPECT_EQ(memoText(form->MemoResponse), withCrLfLineBreaks(shortEnvelope));
    EXPECT_TRUE(colours());
}

TEST_F(LiveSendTest, CancelButtonEndsTheCallToo) {
    startStalledSend("<Q/>");
    form->btnCancel->click();
    QSignalSpy finished(form.get(), &TfrmMain::sendCycleFinished);
    ASSERT_TRUE(finished.wait(10000));
    EXPECT_EQ(shownErrorMessage(), "The call was cancelled");
}

TEST_F(LiveSendTest, ClosingDuringACallEndsItAndSavesTheSettings) {
    startStalledSend("<Q>closing</Q>");
    QSignalSpy finished(form.get(), &TfrmMain::sendCycleFinished);
    form->close();
    EXPECT_FALSE(form->sendCycleRunning());
    form.reset();
    EXPECT_EQ(finished.count(), 0);
    const std::string settings = fileText("QuarnPortalTester.boot");
    EXPECT_NE(settings.find("ServerCall=" + server.url()), std::string::npos) << settings;
    // The close cut the call short: there is no call to keep.
    EXPECT_TRUE(history::HistoryStore(AppPaths::historyDir(), {}).list().empty());
}

// A call that had ended by itself when the window closed, before its end was shown, is kept in
// the history all the same, and the window waits for that to be written.
class ClosingAfterTheAnswer : public LiveSendTest, public testing::WithParamInterface<bool> {};

TEST_P(ClosingAfterTheAnswer, KeepsTheCallInTheHistory) {
    const bool whileHtmlIsHandedOver = GetParam();
    const std::string envelope = answerEnvelope("<A>kept after the close</A>");
    server.enqueue(
        ScriptedResponse::answer("HTTP/1.1 200 OK", {"Content-Type: text/xml"}, envelope));
    form->eServer->setText(QString::fromStdString(server.url()));
    form->pcRequest->setCurrentWidget(form->tsCustom);
    setMemoText(form->mCustom, "<Q>answered</Q>");
    QSignalSpy finished(form.get(), &TfrmMain::sendCycleFinished);
    bool closed = false;
    const auto closeSoon = [this, &closed] {
        QTimer::singleShot(0, form.get(), [this, &closed] {
            form->close();
            closed = true;
        });
    };
    if (whileHtmlIsHandedOver) {
        // Once "tmp.xml" is shown, the window stops taking events until "tmp.html" is written,
        // so the close comes while the HTML pane waits to be shown.
        QObject::connect(form->wbXML, &BrowserPane::navigated, form.get(), [this, closeSoon] {
            QTimer::singleShot(0, form.get(), [this] {
                const auto until = std::chrono::steady_clock::now() + 30s;
                while (fileText("tmp.html").find("</html>") == std::string::npos &&
                       std::chrono::steady_clock::now() < until)
                    std::this_thread::sleep_for(5ms);
            });
            closeSoon();
        });
    } else {
        QObject::connect(form->wbHTML, &BrowserPane::navigated, form.get(), closeSoon);
    }
    form->btnRequest->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return closed; }, 30000));
    form.reset();

    EXPECT_EQ(finished.count(), 0);
    const auto calls = history::HistoryStore(AppPaths::historyDir(), {}).list();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].outcome, "ok");
    const history::RecordedCall call = history::HistoryStore::load(calls[0]);
    EXPECT_EQ(call.requestText, "<Q>answered</Q>");
    EXPECT_EQ(call.responseEnvelope, envelope);
    EXPECT_EQ(call.answerDocument, "<A>kept after the close</A>");
}

INSTANTIATE_TEST_SUITE_P(WhileTheEndIsShown, ClosingAfterTheAnswer, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "HtmlPaneNotYetShown" : "HtmlPaneJustShown";
                         });

}  // namespace
}  // namespace qpt::test
