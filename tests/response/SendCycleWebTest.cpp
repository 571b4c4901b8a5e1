/*
 * Sends scripted answers through the main window with real web views in its panes, then reads back
 * the text the loaded pages show. The fixture's SetUp calls the overridden makeForm, so each test
 * starts with a visible window of its own. sendAndLook carries an answer the whole way: queued on
 * the loopback server, fetched by a send, loaded by both views, returned as plain text. The tests
 * build on it to check repeated sends, a page with active content, and searching in the HTML pane.
 */
#include <QApplication>
#include <QHostAddress>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <optional>

#include "gui/send/FindBar.h"
#include "gui/toolkit/WebBrowserPane.h"
#include "response/SendCycleTestSupport.h"
#include "support/LoopbackHttpServer.h"
#include "support/QtPrinters.h"

namespace qpt::test {
namespace {

class SendCycleWebTest : public SendCycleFixture {
protected:
    std::unique_ptr<TfrmMain> makeForm() override {
        auto f = std::make_unique<TfrmMain>(webBrowserPaneFactory());
        f->FXSLFile = stylesheet;
        // The find bar test asks isVisible(), which is true for a child widget only while its
        // window is shown.
        f->show();
        return f;
    }

    // The static_cast holds only because makeForm builds the window with webBrowserPaneFactory();
    // panes from another factory must not be passed here.
    static QWebEngineView* viewOf(BrowserPane* pane) {
        return static_cast<WebBrowserPane*>(pane)->view();
    }

    static QString pageText(QWebEngineView* view) {
        std::optional<QString> text;
        // toPlainText answers later through its callback, so the event loop has to run until it
        // does. The optional tells an empty page, which has a value, from an answer that has not
        // come yet.
        view->page()->toPlainText([&](const QString& t) { text = t; });
        if (!QTest::qWaitFor([&] { return text.has_value(); }, 10000))
            return QStringLiteral("<no text>");
        return *text;
    }

    // Both texts stay empty when a pane does not finish loading in time, so a check that expects
    // words in them fails.
    struct Shown {
        QString xml;
        QString html;
    };

    // Sends an answer carrying result and returns what both panes show once they have loaded.
    Shown sendAndLook(const std::string& result) {
        server.enqueue(ScriptedResponse::answer("HTTP/1.1 200 OK", {"Content-Type: text/xml"},
                                                answerEnvelope(result)));
        // The spies must exist before send(), which runs the event loop itself: a page may finish
        // loading before send() returns. That is why the count is looked at first, as wait()
        // notices only signals emitted after it starts.
        QSignalSpy xmlLoaded(viewOf(form->wbXML), &QWebEngineView::loadFinished);
        QSignalSpy htmlLoaded(viewOf(form->wbHTML), &QWebEngineView::loadFinished);
        send(server.url(), "<Q/>");
        const auto loaded = [](QSignalSpy& spy) { return spy.count() > 0 || spy.wait(20000); };
        if (!loaded(xmlLoaded) || !loaded(htmlLoaded)) return {};
        return {pageText(viewOf(form->wbXML)), pageText(viewOf(form->wbHTML))};
    }

    LoopbackHttpServer server;
};

TEST_F(SendCycleWebTest, EverySendShowsTheNewAnswer) {
    // Both rounds use the same window, so a pane still showing the first page fails the second
    // round.
    for (const char* words : {"first answer", "second answer"}) {
        SCOPED_TRACE(words);
        const Shown shown = sendAndLook(std::string("<A>") + words + "</A>");
        EXPECT_TRUE(shown.xml.contains(QString::fromUtf8(words))) << shown.xml.toStdString();
        EXPECT_TRUE(shown.html.contains(QString::fromUtf8(words))) << shown.html.toStdString();
    }
    EXPECT_TRUE(errors.empty());
}

TEST_F(SendCycleWebTest, HostileAnswerFetchesNothingAndRunsNoScript) {
    QTcpServer remote;
    ASSERT_TRUE(remote.listen(QHostAddress::LocalHost));
    const std::string there = "http://127.0.0.1:" + std::to_string(remote.serverPort());
    // A stylesheet that copies the answer into the page as it is, markup and all.
    form->FXSLFile = path("copy.xslt");
    writeFileBytes(form->FXSLFile,
                   "<xsl:stylesheet version=\"1.0\" "
                   "xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\"><xsl:output "
                   "method=\"html\"/><xsl:template match=\"/\"><xsl:copy-of "
                   "select=\"*\"/></xsl:template></xsl:stylesheet>");
    const std::string hostile =
        "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><link rel=\"stylesheet\" href=\"" +
        there + "/s.css\"/></head><body><p id=\"p\">static text</p><img src=\"" + there +
        "/x.png\"/><script>document.getElementById('p').textContent='script ran';</script>"
        "</body></html>";

    QSignalSpy connections(&remote, &QTcpServer::newConnection);
    const Shown shown = sendAndLook(hostile);
    EXPECT_TRUE(errors.empty());
    // The static text proves that the page was really rendered; without it, the missing "script
    // ran" would also hold for an empty page.
    for (const QString& text : {shown.xml, shown.html}) {
        EXPECT_TRUE(text.contains(QStringLiteral("static text"))) << text.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("script ran")));
    }
    // Loading has finished; give a late request a moment to arrive all the same.
    EXPECT_FALSE(connections.wait(1500));
    // Nothing takes connections from this server, so one made during the send would still be
    // pending here, though the wait above sees only new ones.
    EXPECT_FALSE(remote.hasPendingConnections());
}

TEST_F(SendCycleWebTest, CtrlFInTheHtmlPaneFindsAnOrderNumberWithTheEnginesCount) {
    const Shown shown = sendAndLook(
        "<OrderResponse><Order><Number>ORD-4711</Number></Order><Order><Number>ORD-4712</Number>"
        "</Order></OrderResponse>");
    ASSERT_TRUE(shown.html.contains(QStringLiteral("ORD-4711"))) << shown.html.toStdString();
    QApplication::setActiveWindow(form.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    form->pcResponse->setCurrentWidget(form->tsHTML);
    viewOf(form->wbHTML)->setFocus();
    QTest::keyClick(form.get(), Qt::Key_F, Qt::ControlModifier);
    auto* bar = form->tsHTML->findChild<FindBar*>();
    ASSERT_NE(bar, nullptr);
    ASSERT_TRUE(bar->isVisible());
    QTest::keyClicks(bar->textBox(), QStringLiteral("ORD-4711"));
    // The count arrives some time after the typing, so the label is polled rather than read once.
    EXPECT_TRUE(QTest::qWaitFor(
        [bar] { return bar->countLabel()->text() == QStringLiteral("1 of 1"); }, 20000))
        << bar->countLabel()->text().toStdString();
    // The shorter text is a prefix of both ORD-4711 and ORD-4712, hence two matches; F3 then moves
    // from the first to the second.
    bar->textBox()->setText(QStringLiteral("ORD-471"));
    EXPECT_TRUE(QTest::qWaitFor(
        [bar] { return bar->countLabel()->text() == QStringLiteral("1 of 2"); }, 20000))
        << bar->countLabel()->text().toStdString();
    QTest::keyClick(bar->textBox(), Qt::Key_F3);
    EXPECT_TRUE(QTest::qWaitFor(
        [bar] { return bar->countLabel()->text() == QStringLiteral("2 of 2"); }, 20000))
        << bar->countLabel()->text().toStdString();
}

}  // namespace
}  // namespace qpt::test
