// Hand-offs from the window: "Copy as curl" from the "Request" pane run in a shell, and the
// history dialog's "Copy as curl", "Export as HAR …" and "Serve as mock …".
#include <QApplication>
#include <QClipboard>
#include <QInputDialog>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <algorithm>
#include <nlohmann/json.hpp>

#include "core/TextFile.h"
#include "gui/history/HistoryDialog.h"
#include "gui/history/HistoryRecorder.h"
#include "gui/toolkit/FileDialog.h"
#include "response/SendCycleTestSupport.h"
#include "service/QuarnPortalClient.h"
#include "service/SoapMessages.h"
#include "support/ChildProcess.h"
#include "support/LoopbackHttpServer.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"

namespace qpt::test {
namespace {

// Checks that a call made or recorded in the window can be handed to other tools and still carries
// the same data. One test runs the copied curl command in a shell and compares what the server
// received both times. The other records a made-up call, picks it in the history dialog, and
// follows it into a curl command, a HAR file and a mock that a client then calls. The clipboard
// and the queued file dialog answers are shared by the whole process, so each is used right around
// the click that needs it.
std::vector<std::string> sorted(std::vector<std::string> lines) {
    std::sort(lines.begin(), lines.end());
    return lines;
}

class HandoffWindowTest : public SendCycleFixture {
protected:
    // QSignalSpy::wait counts only signals that arrive while it is waiting, so this relies on the
    // recorder reporting through the event loop after recordCall has returned.
    void record(const response::SendOutcome& outcome) {
        QSignalSpy written(form->historyRecorder, &HistoryRecorder::recorded);
        form->recordCall(outcome);
        ASSERT_TRUE(written.wait(10000));
    }

    // Returns null when the shortcut opened no dialog, so callers must check. EXPECT is used
    // because ASSERT cannot return from a function that has a result.
    HistoryDialog* openHistory() {
        form->show();
        QApplication::setActiveWindow(form.get());
        EXPECT_TRUE(QTest::qWaitForWindowActive(form.get()));
        QTest::keyClick(form.get(), Qt::Key_H, Qt::ControlModifier);
        return form->findChild<HistoryDialog*>(QStringLiteral("dlgHistory"));
    }

    // A failed ASSERT here leaves only this helper; the calling test goes on.
    void click(QWidget* parent, const char* name) {
        auto* button = parent->findChild<QPushButton*>(QString::fromLatin1(name));
        ASSERT_NE(button, nullptr) << name;
        QTest::mouseClick(button, Qt::LeftButton);
    }
};

TEST_F(HandoffWindowTest, CopyAsCurlFromTheRequestPaneSendsTheSameBytes) {
    LoopbackHttpServer server;
    server.enqueue(ScriptedResponse::answer("HTTP/1.1 200 OK", {"Content-Type: text/xml"},
                                            answerEnvelope("<Response/>")));
    form->eServer->setText(QString::fromStdString(server.url()));
    setMemoText(form->mCustom, "<OrderRequest><GetCustomer>'č'</GetCustomer></OrderRequest>");
    ASSERT_TRUE(sendAndWait(*form, [this] { form->btnRequest->click(); }));
    // The user may edit the pane; the command still sends what was sent.
    setMemoText(form->MemoRequest, "edited");

    // Scheduled before the menu is opened, because an open menu runs its own event loop and the
    // test would not get past the signal below. The callback runs inside that loop, finds the
    // popup, makes the curl entry active and presses Return.
    QTimer::singleShot(0, [] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) return;
        for (QAction* action : menu->actions())
            if (action->objectName() == QLatin1String("actCopyAsCurl"))
                menu->setActiveAction(action);
        QTest::keyClick(menu, Qt::Key_Return);
    });
    emit form->MemoRequest->customContextMenuRequested(QPoint(5, 5));
    const std::string command = QApplication::clipboard()->text().toStdString();
    // The body travels as base64 in a quoted here-document, so the quotes and the non-ASCII letter
    // in the request need no shell escaping.
    ASSERT_EQ(command.rfind("base64 -d <<'EOF' | curl ", 0), 0u) << command;

    const ProgramRun run = runProgram("/bin/bash", {"-c", command + " >/dev/null"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<RecordedRequest> received = server.requests();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[1].requestLine, received[0].requestLine);
    // Index 0 is the window's own request and index 1 is curl's. Header lines are sorted first,
    // since their order may differ.
    EXPECT_EQ(sorted(received[1].headerLines), sorted(received[0].headerLines));
    EXPECT_EQ(received[1].body, received[0].body);
}

TEST_F(HandoffWindowTest, HistoryCallsGoToCurlHarAndAMock) {
    service::registerQuarnPortalInterface();
    response::SendOutcome o;
    o.started = std::chrono::system_clock::time_point(std::chrono::seconds(1'800'000'000));
    // The call is never sent, only recorded, so nothing has to listen at this address.
    o.url = "http://127.0.0.1:9/soap/IQuarnPortal";
    o.operation = "GetCustomer";
    o.requestText =
        "<OrderRequest><GetCustomer><CustomerId>C-1</CustomerId></GetCustomer>"
        "</OrderRequest>";
    o.requestEnvelope =
        std::make_shared<const std::string>(service::buildRequestEnvelope(o.requestText));
    o.responseEnvelope = std::make_shared<const std::string>(
        service::buildAnswerEnvelope("<Response><Customer>Ana</Customer></Response>"));
    // Deliberately differs from the document in the envelope. The mock must later answer with Ana,
    // which shows that it serves the recorded envelope and not this field.
    o.answerDocument = std::make_shared<const std::string>("<Response/>");
    o.httpStatus = 200;
    record(o);

    HistoryDialog* dialog = openHistory();
    ASSERT_NE(dialog, nullptr);
    // The dialog's buttons work on the selected entries, so the one recorded call is selected
    // first.
    dialog->view()->setCurrentIndex(dialog->view()->model()->index(0, 0));

    // The command takes what the window chose for that server.
    form->FNetworkChoices.setProxy(o.url, service::ProxyChoice{"http://ana@proxy.test:3128", "ex"});
    click(dialog, "btnHistoryCurl");
    const std::string command = QApplication::clipboard()->text().toStdString();
    // The user name is taken out of the proxy address and passed with -U. It has no password, so
    // curl asks for one and the command holds none.
    EXPECT_NE(command.find(" --proxy 'http://proxy.test:3128' --noproxy 'ex' --proxy-anyauth -U "
                           "'ana' 'http://127.0.0.1:9/soap/IQuarnPortal'\n"),
              std::string::npos)
        << command;

    TempDir dir("qpt-har-window");
    const QString har = QString::fromStdString(dir.path() + "/calls.har");
    TFileDialog::queueAnswerForTesting(har);
    click(dialog, "btnHistoryHar");
    ASSERT_EQ(dialog->selectedEntries().size(), 1u);
    ASSERT_TRUE(errors.empty()) << errors.front();
    // Zero answers left proves that the export really went through the file dialog.
    ASSERT_EQ(TFileDialog::queuedAnswersForTesting(), 0);
    const nlohmann::json log = nlohmann::json::parse(readFileBytes(har.toStdString()))["log"];
    ASSERT_EQ(log["entries"].size(), 1u);
    EXPECT_EQ(log["entries"][0]["request"]["postData"]["text"], *o.requestEnvelope);

    click(dialog, "btnHistoryMock");
    auto* ask = form->findChild<QInputDialog*>(QStringLiteral("dlgMockPort"));
    ASSERT_NE(ask, nullptr);
    // A port that is free now, so the mock does not collide with another listener.
    const int port = freeLoopbackPort();
    ask->setIntValue(port);
    ask->accept();
    auto* label = form->findChild<QLabel*>(QStringLiteral("lblMock"));
    ASSERT_NE(label, nullptr);
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/soap/IQuarnPortal";
    EXPECT_EQ(label->text().toStdString(), "Mock: " + url);

    service::ServiceClient client;
    client.transport().setUrl(url);
    EXPECT_EQ(client.PrepareResponse(o.requestText),
              "<Response><Customer>Ana</Customer></Response>");

    click(form.get(), "btnStopMock");
    EXPECT_FALSE(form->mock_);
    // The same client and request that just succeeded must now fail, which shows that the port was
    // really released and not only the window's state cleared.
    EXPECT_ANY_THROW(client.PrepareResponse(o.requestText));
    EXPECT_TRUE(errors.empty());
}

}  // namespace
}  // namespace qpt::test
