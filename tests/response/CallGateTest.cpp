// The gate of a call in flight, through the real window against loopback servers: while a call
// runs, every action that could change what it reads or writes is refused with one status line
// and nothing is queued; a window that goes mid-call is never reached by the cycle again.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "gui/history/ComparisonWindow.h"
#include "gui/history/HistoryActions.h"
#include "gui/history/HistoryRecorder.h"
#include "gui/toolkit/FileDialog.h"
#include "gui/toolkit/NetworkDialogs.h"
#include "history/HistoryStore.h"
#include "response/SendCycleTestSupport.h"
#include "response/SendStatus.h"
#include "response/XmlTextView.h"
#include "support/LoopbackHttpServer.h"
#include "support/TestPki.h"

namespace qpt::test {
namespace {

const QString OrderSchema = QStringLiteral(QPT_SOURCE_DIR "/examples/OrderRequest.xsd");
const std::string Answer = answerEnvelope("<Response><Customer>Ana</Customer></Response>");

class CallGateTest : public SendCycleFixture {
protected:
    QString notice() const {
        auto* label = form->findChild<QLabel*>(QStringLiteral("lblNotice"));
        return label ? label->text() : QString();
    }

    static void dropFile(QWidget* target, const std::string& file) {
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(file))});
        const QPoint at = target->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &drop);
    }

    std::vector<history::Entry> historyEntries() const {
        return history::HistoryStore(AppPaths::historyDir(),
                                     form ? form->FComforts.historyLimits : history::Limits{})
            .list();
    }
};

// Each action is one a user can take while the call waits; none may touch the pages, the
// request, the server or the certificate choice under it, and none may be run later.
TEST_F(CallGateTest, EveryActionOnWhatACallUsesIsRefusedWhileItRunsAndNothingIsQueued) {
    LoopbackHttpServer server;
    server.enqueue(ScriptedResponse::answer("HTTP/1.1 200 OK", {"Content-Type: text/xml"}, Answer));
    ScriptedResponse slow =
        ScriptedResponse::answer("HTTP/1.1 200 OK", {"Content-Type: text/xml"}, Answer);
    slow.delay = std::chrono::seconds(30);
    server.enqueue(slow);

    form->show();
    QApplication::setActiveWindow(form.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    form->openSchemaFile(OrderSchema);
    ASSERT_TRUE(errors.empty()) << errors.front();
    ASSERT_GT(form->pcRequest->count(), 1);
    writeFileBytes(path("other.xml"), "<OrderRequest><PlaceOrder/></OrderRequest>");

    // One call in the history to restore and resend.
    {
        QSignalSpy written(form->historyRecorder, &HistoryRecorder::recorded);
        send(server.url(), "<OrderRequest><GetCustomer/></OrderRequest>");
        ASSERT_TRUE(written.count() > 0 || written.wait(10000));
    }
    const std::vector<history::Entry> entries = historyEntries();
    ASSERT_EQ(entries.size(), 1u);

    setMemoText(form->mCustom, "<OrderRequest><GetCustomer/></OrderRequest>");
    QSignalSpy finished(form.get(), &TfrmMain::sendCycleFinished);
    form->btnRequest->click();
    QTRY_COMPARE_WITH_TIMEOUT(server.requests().size(), 2u, 10000);
    ASSERT_TRUE(form->sendCycleRunning());

    std::vector<QPointer<QWidget>> pages;
    for (int i = 0; i < form->pcRequest->count(); ++i)
        pages.emplace_back(form->pcRequest->widget(i));
    const std::string request = memoText(form->mCustom);
    const QString serverText = form->eServer->text();

    const std::vector<std::pair<const char*, std::function<void()>>> actions = {
        {"a .xsd dropped on the answer",
         [&] { dropFile(form->pcResponse, OrderSchema.toStdString()); }},
        {"a .xml dropped on \"Poljubno\"", [&] { dropFile(form->tsCustom, path("other.xml")); }},
        {"a recent schema",
         [&] {
             std::unique_ptr<QMenu> recent(form->createRecentSchemaMenu());
             recent->actions().front()->trigger();
         }},
        {"\"Schema ...\"", [&] { form->btnOpenSchemaClick(); }},
        {"\"Open\"", [&] { form->btnOpenRequestClick(); }},
        {"restore from the history", [&] { form->restoreCall(entries.front()); }},
        {"resend from the history", [&] { form->resendCall(entries.front()); }},
        {"\"Format XML\"",
         [&] {
             std::unique_ptr<QMenu> menu(form->createCustomContextMenu());
             menu->findChild<QAction*>(QStringLiteral("acFormatXml"))->trigger();
         }},
        {"F5", [&] { QTest::keyClick(form.get(), Qt::Key_F5); }},
        {"Ctrl+Enter", [&] { QTest::keyClick(form.get(), Qt::Key_Return, Qt::ControlModifier); }},
        {"typing in the server field",
         [&] { QTest::keyClicks(form->eServer, QStringLiteral("x")); }},
        {"accepting invalid certificates", [&] { form->acIgnoreInvalidCerts->trigger(); }},
    };
    for (const auto& [name, act] : actions) {
        SCOPED_TRACE(name);
        form->showNotice(QString());
        act();
        EXPECT_EQ(notice().toStdString(), response::CallRunningRefusal);
    }
    EXPECT_TRUE(errors.empty()) << errors.front();
    for (const QPointer<QWidget>& page : pages) EXPECT_FALSE(page.isNull()) << "a page was rebuilt";
    EXPECT_EQ(form->pcRequest->count(), static_cast<int>(pages.size()));
    EXPECT_EQ(memoText(form->mCustom), request);
    EXPECT_EQ(form->eServer->text(), serverText);
    EXPECT_FALSE(form->acIgnoreInvalidCerts->isChecked());

    // Esc ends the call; the controls come back, and nothing refused runs now.
    QTest::keyClick(form.get(), Qt::Key_Escape);
    ASSERT_TRUE(finished.count() > 0 || finished.wait(10000));
    for (const QPointer<QWidget>& page : pages) EXPECT_TRUE(page->isEnabled());
    EXPECT_TRUE(form->btnOpenSchema->isEnabled());
    EXPECT_TRUE(form->mCustom->isEnabled());
    EXPECT_FALSE(form->eServer->isReadOnly());
    QTest::qWait(300);
    EXPECT_EQ(server.requests().size(), 2u) << "a refused send ran after all";
    EXPECT_EQ(memoText(form->mCustom), request);
    EXPECT_EQ(finished.count(), 1);

    // The same actions go ahead once no call runs.
    dropFile(form->tsCustom, path("other.xml"));
    EXPECT_EQ(memoText(form->mCustom), "<OrderRequest><PlaceOrder/></OrderRequest>");
}

// The server field's network items and the actions on the call the panes show, while a call
// to a TLS server of a private authority waits: each is refused with the gate's line, asks
// nothing and changes nothing. A comparison of recorded calls reads its own copies and goes
// ahead.
TEST_F(CallGateTest, NetworkChoicesAndTheShownCallAreRefusedWhileACallRuns) {
    const TestPki& pki = TestPki::get();
    LoopbackHttpServer::Options options;
    options.tls = true;
    options.certificatePath = pki.serverCert;
    options.keyPath = pki.serverKey;
    LoopbackHttpServer server(options);
    server.enqueue(ScriptedResponse::answer("HTTP/1.1 200 OK", {"Content-Type: text/xml"}, Answer));
    ScriptedResponse slow =
        ScriptedResponse::answer("HTTP/1.1 200 OK", {"Content-Type: text/xml"}, Answer);
    slow.delay = std::chrono::seconds(30);
    server.enqueue(slow);

    const std::string url = server.url();
    form->FNetworkChoices.setTrustedAuthorities(url, pki.authority);
    form->FNetworkChoices.setClientCertificate(
        url, service::ClientCertificateChoice{service::CertificateKind::Pem, pki.clientCert,
                                              pki.clientKey});
    // Chosen but bypassed for the loopback server, so that the item has something to show.
    form->FNetworkChoices.setProxy(url,
                                   service::ProxyChoice{"http://proxy.invalid:3128", "127.0.0.1"});
    {
        QSignalSpy written(form->historyRecorder, &HistoryRecorder::recorded);
        send(url, "<OrderRequest><GetCustomer/></OrderRequest>");
        ASSERT_EQ(lastOutcome.outcome, response::Outcome::Ok) << lastOutcome.message;
        ASSERT_TRUE(written.count() > 0 || written.wait(10000));
    }
    const std::vector<history::Entry> entries = historyEntries();
    ASSERT_EQ(entries.size(), 1u);

    QSignalSpy finished(form.get(), &TfrmMain::sendCycleFinished);
    form->btnRequest->click();
    QTRY_COMPARE_WITH_TIMEOUT(server.requests().size(), 2u, 10000);
    ASSERT_TRUE(form->sendCycleRunning());
    const service::NetworkChoices chosen = form->FNetworkChoices;

    // Each item as the server field's menu offers it; a dialog it would open has its answer
    // queued, so that an action let through would change the choices.
    const auto item = [&](QAction* TfrmMain::*action) {
        std::unique_ptr<QMenu> menu(form->createServerContextMenu());
        QAction* a = form.get()->*action;
        ASSERT_TRUE(menu->actions().contains(a) && a->isEnabled() && a->isVisible());
        a->trigger();
    };
    struct Row {
        const char* name;
        std::string fileAnswer;  // what a file dialog would answer; empty when none opens
        std::function<void()> act;
    };
    const std::vector<Row> rows = {
        {"\"Client certificate …\"", pki.clientCombined,
         [&] { item(&TfrmMain::acClientCertificate); }},
        {"\"No client certificate\"", "", [&] { item(&TfrmMain::acNoClientCertificate); }},
        {"\"Trust certificates signed by …\"", pki.strangerCert,
         [&] { item(&TfrmMain::acTrustAuthorities); }},
        {"\"Trust only the system's authorities\"", "",
         [&] { item(&TfrmMain::acNoTrustAuthorities); }},
        {"\"Proxy …\"", "",
         [&] {
             ProxyDialog::queueAnswerForTesting(ProxyAnswer{});
             item(&TfrmMain::acProxy);
         }},
        {"\"Compare with the current answer\"", "",
         [&] { compareWithShownCall(*form, entries.front()); }},
        {"\"Save as test case …\" of the shown call", "", [&] { saveShownCallAsTestCase(*form); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        form->showNotice(QString());
        if (!row.fileAnswer.empty())
            TFileDialog::queueAnswerForTesting(QString::fromStdString(row.fileAnswer));
        row.act();
        EXPECT_EQ(notice().toStdString(), response::CallRunningRefusal);
        EXPECT_EQ(TFileDialog::queuedAnswersForTesting(), row.fileAnswer.empty() ? 0 : 1)
            << "a file dialog was asked";
        TFileDialog::clearAnswersForTesting();
        ProxyDialog::clearAnswersForTesting();
        EXPECT_TRUE(form->FNetworkChoices == chosen) << "a choice changed under the call";
    }
    EXPECT_EQ(form->findChild<ComparisonWindow*>(), nullptr);
    EXPECT_TRUE(errors.empty()) << errors.front();

    // Comparing two recorded calls reads them into its own copies, so it goes ahead.
    compareCalls(*form, entries.front(), entries.front());
    auto* comparison = form->findChild<ComparisonWindow*>();
    ASSERT_NE(comparison, nullptr);
    QTRY_COMPARE_WITH_TIMEOUT(comparison->answers()->summary()->text(),
                              QStringLiteral("The two documents are the same"), 10000);
    comparison->close();

    QTest::keyClick(form.get(), Qt::Key_Escape);
    ASSERT_TRUE(finished.count() > 0 || finished.wait(10000));
    EXPECT_TRUE(form->FNetworkChoices == chosen);
}

// The window goes while the cycle's thread is held up in its display work beyond the close's
// wait (here the light page's file is a pipe nobody reads yet). The cycle then goes on by
// itself; it must never reach the gone window, and the call, which ended by itself, is kept.
TEST_F(CallGateTest, AWindowClosedDuringTheDisplayIsNeverReachedAgainAndTheCallIsKept) {
    // Over the light page's limit, so that the page is written.
    std::string customers;
    while (customers.size() <= response::XmlTreeViewLimit + 4096)
        customers += "<Customer>Ana Novak, Ljubljana</Customer>\n";
    LoopbackHttpServer server;
    server.enqueue(
        ScriptedResponse::answer("HTTP/1.1 200 OK", {"Content-Type: text/xml"},
                                 answerEnvelope("<Response>" + customers + "</Response>")));
    const std::string page = path(response::XmlTextViewName);
    ASSERT_EQ(::mkfifo(page.c_str(), 0600), 0);

    form->eServer->setText(QString::fromStdString(server.url()));
    form->pcRequest->setCurrentWidget(form->tsCustom);
    setMemoText(form->mCustom, "<OrderRequest><GetCustomer/></OrderRequest>");
    form->btnRequest->click();
    // "tmp.xml" is written whole before its page is.
    QTRY_VERIFY_WITH_TIMEOUT(
        std::filesystem::exists(path("tmp.xml")) &&
            std::filesystem::file_size(path("tmp.xml")) > response::XmlTreeViewLimit,
        30000);
    form.reset();

    // Whatever still holds the page's pipe is let go, and the cycle's thread ends.
    std::error_code ec;
    if (std::filesystem::is_fifo(page, ec)) {
        const int fd = ::open(page.c_str(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(fd, 0);
        char buffer[65536];
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < giveUp && TfrmMain::cycleThreadLeftRunning()) {
            if (::read(fd, buffer, sizeof buffer) <= 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ::close(fd);
    }
    QTRY_VERIFY_WITH_TIMEOUT(!TfrmMain::cycleThreadLeftRunning(), 30000);

    EXPECT_EQ(historyEntries().size(), 1u) << "the answered call is not in the history once";
    // The page is whole where it is a file at all.
    if (std::filesystem::is_regular_file(page, ec)) {
        EXPECT_TRUE(readFileBytes(page).ends_with("</pre></body></html>\n"));
    }
    EXPECT_FALSE(std::filesystem::exists(page + ".part"));
    EXPECT_TRUE(errors.empty()) << errors.front();
}

}  // namespace
}  // namespace qpt::test
