#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <optional>

#include "support/QtPrinters.h"
#include "gui/toolkit/WebBrowserPane.h"
#include "response/XmlTextView.h"
#include "xml/Xml.h"

namespace qpt {
namespace {

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

class WebBrowserPaneTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // Characters that a URL parser would take apart must reach the file all the same.
        ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("out #1 %20")));
        folder = dir.filePath(QStringLiteral("out #1 %20"));
        pane.resize(600, 400);
        pane.show();
    }

    // Navigates and returns the text the page shows once it has loaded.
    QString show(const QString& url) {
        QSignalSpy loaded(pane.view(), &QWebEngineView::loadFinished);
        pane.navigate(url);
        if (!loaded.wait(20000)) return QStringLiteral("<no load>");
        std::optional<QString> text;
        pane.view()->page()->toPlainText([&](const QString& t) { text = t; });
        if (!QTest::qWaitFor([&] { return text.has_value(); }, 10000))
            return QStringLiteral("<no text>");
        return *text;
    }

    QTemporaryDir dir;
    QString folder;
    WebBrowserPane pane;
};

TEST_F(WebBrowserPaneTest, ShowsTheFilesCurrentContentAtTheSameAddress) {
    const QString path = folder + QStringLiteral("/tmp.html");
    const QString url = QStringLiteral("file://") + path;
    writeFile(path, "<html><body>first answer</body></html>");
    EXPECT_TRUE(show(url).contains(QStringLiteral("first answer")));
    writeFile(path, "<html><body>second answer</body></html>");
    EXPECT_TRUE(show(url).contains(QStringLiteral("second answer")));
    EXPECT_EQ(pane.lastUrl(), url);

    const QString xml = folder + QStringLiteral("/tmp.xml");
    writeFile(xml, "<Response><ErrorCode>2000</ErrorCode></Response>");
    EXPECT_TRUE(show(QStringLiteral("file://") + xml).contains(QStringLiteral("2000")));
}

// The light page of a large answer is laid out a block of lines at a time, only while a block
// is on screen: it shows from its top, and the blocks far off screen are still found.
TEST_F(WebBrowserPaneTest, ThePageOfALargeAnswerShowsItsTopAndIsFoundWhole) {
    std::string text = "<All>";
    for (int i = 0; i < 20000; ++i) text += "<Row>r" + std::to_string(i) + "</Row>";
    text += "<Last>the very end</Last></All>";
    const xml::DocPtr doc = xml::parseText(text);
    const std::string xmlPath = (folder + QStringLiteral("/tmp.xml")).toStdString();
    xml::saveToFile(doc.get(), xmlPath);
    const QString page = folder + QStringLiteral("/") + QString::fromUtf8(response::XmlTextViewName);
    response::writeXmlTextView(doc.get(), xmlPath, page.toStdString());

    const QString shown = show(QStringLiteral("file://") + page);
    EXPECT_TRUE(shown.contains(QStringLiteral("<All>\n  <Row>r0</Row>\n  <Row>r1</Row>\n")))
        << shown.left(200).toStdString();

    const auto count = [&](const QString& what) {
        QSignalSpy reported(&pane, &BrowserPane::findReported);
        pane.findText(what, false, FindStep::Next);
        if (!reported.wait(60000)) return -1;
        return reported.last().at(0).value<FindCount>().count;
    };
    EXPECT_EQ(count(QStringLiteral("the very end")), 1);
    EXPECT_EQ(count(QStringLiteral("</Row>")), 20000);
}

TEST_F(WebBrowserPaneTest, EveryNewDocumentIsShownFromItsTop) {
    const QString path = folder + QStringLiteral("/tmp.html");
    const QString url = QStringLiteral("file://") + path;
    QByteArray page = "<html><body>";
    for (int i = 0; i < 2000; ++i) page += "<p>row " + QByteArray::number(i) + "</p>";
    writeFile(path, page + "</body></html>");
    ASSERT_TRUE(show(url).contains(QStringLiteral("row 1999")));

    // The user scrolls to the end of the answer.
    QWebEnginePage* web = pane.view()->page();
    pane.view()->setFocus();
    QTest::keyClick(pane.view()->focusProxy(), Qt::Key_End);
    ASSERT_TRUE(QTest::qWaitFor([&] { return web->scrollPosition().y() > 100; }, 10000));

    writeFile(path, page + "<p>next answer</p></body></html>");
    ASSERT_TRUE(show(url).contains(QStringLiteral("next answer")));
    // The view learns the new document's position from the renderer some time after the load
    // has finished; until then it still reports the old one. A restored position never comes
    // back to 0, so this wait also fails when the next answer opens where the last one ended.
    ASSERT_TRUE(QTest::qWaitFor([&] { return web->scrollPosition().y() == 0; }, 10000))
        << "the next answer opened at " << web->scrollPosition().y();
    EXPECT_FALSE(QTest::qWaitFor([&] { return web->scrollPosition().y() > 0; }, 1500))
        << "the next answer opened at " << web->scrollPosition().y();
}

TEST_F(WebBrowserPaneTest, FetchesNothingFromTheNetworkAndRunsNoScript) {
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    const QByteArray remote = "http://127.0.0.1:" + QByteArray::number(server.serverPort());
    const QString path = folder + QStringLiteral("/tmp.html");
    writeFile(path, "<html><head><link rel=\"stylesheet\" href=\"" + remote +
                        "/s.css\"></head><body><p id=\"p\">static text</p><img src=\"" + remote +
                        "/x\"><iframe src=\"" + remote +
                        "/f\"></iframe><script>document.getElementById('p').textContent="
                        "'script ran';</script></body></html>");

    QSignalSpy connections(&server, &QTcpServer::newConnection);
    const QString text = show(QStringLiteral("file://") + path);
    EXPECT_TRUE(text.contains(QStringLiteral("static text"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("script ran")));
    // Loading has finished; give a late request a moment to arrive all the same.
    EXPECT_FALSE(connections.wait(1500));
    EXPECT_FALSE(server.hasPendingConnections());
}

}  // namespace
}  // namespace qpt
