// The window's comforts, driven as a user would: shortcuts, dropped files, recent schemas,
// "Format XML", XML colours, the undoable copy into "Poljubno" and the check of what it sends.
#include <QCheckBox>
#include <filesystem>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QShortcut>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QUrl>

#include "response/SendCycleTestSupport.h"
#include "support/LoopbackHttpServer.h"
#include "gui/toolkit/FileDialog.h"

namespace qpt::test {
namespace {

// Drives the main window with synthetic keys, drops and menu actions, then checks what a loopback
// server received and what the window shows. Most tests share a fixture that points the window at
// that server, which has one fallback answer, and they read reported errors from a list. The last
// test builds its own windows over a directory tree laid out like an installed copy, with the
// user's directories redirected through the environment, and opens a second window to see what the
// first one saved.
const std::string Answer = answerEnvelope("<Response><Customer>Ana</Customer></Response>");
// Used in place from the source tree. Tests that need a second schema, or one without its
// companions, copy it into their temporary directory under another name.
const QString OrderSchema = QStringLiteral(QPT_SOURCE_DIR "/examples/OrderRequest.xsd");

class ComfortsTest : public SendCycleFixture {
protected:
    // The base fixture goes first because the form used below comes from it. The window must be
    // active before a test starts, since shortcuts and keyboard focus depend on it.
    void SetUp() override {
        SendCycleFixture::SetUp();
        LoopbackHttpServer::Options options;
        // A fallback instead of a queued answer, because the tests send different numbers of
        // requests.
        options.fallback =
            ScriptedResponse::answer("HTTP/1.1 200 OK", {"Content-Type: text/xml"}, Answer);
        server = std::make_unique<LoopbackHttpServer>(options);
        form->eServer->setText(QString::fromStdString(server->url()));
        form->show();
        QApplication::setActiveWindow(form.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }

    // Gives an empty string when the label does not exist as well as when it is blank, so an empty
    // result means only that no notice is shown.
    QString notice() const {
        auto* label = form->findChild<QLabel*>(QStringLiteral("lblNotice"));
        return label ? label->text() : QString();
    }

    // Drags one local file onto target and drops it there.
    static void dropFile(QWidget* target, const std::string& file) {
        // Both events go straight to the target, with no real drag from the window system.
        // sendEvent returns after the event has been handled, so the mime data can live on the
        // stack.
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(file))});
        const QPoint at = target->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &drop);
    }

    std::unique_ptr<LoopbackHttpServer> server;
};

TEST_F(ComfortsTest, CtrlEnterSendsFromInsideTheFreeTextWhereEnterBreaksTheLine) {
    form->pcRequest->setCurrentWidget(form->tsCustom);
    setMemoText(form->mCustom, "<a/>");
    form->mCustom->setFocus();
    form->mCustom->moveCursor(QTextCursor::End);
    QTest::keyClick(form->mCustom, Qt::Key_Return);
    // The plain Return key adds one break, which memoText reports as CR LF, and sends nothing.
    EXPECT_EQ(memoText(form->mCustom), "<a/>\r\n");
    EXPECT_TRUE(server->requests().empty());

    ASSERT_TRUE(sendAndWait(
        *form, [this] { QTest::keyClick(form->mCustom, Qt::Key_Return, Qt::ControlModifier); }));
    EXPECT_EQ(server->requests().size(), 1u);
    EXPECT_EQ(memoText(form->mCustom), "<a/>\r\n") << "Ctrl+Enter must not add a line";
    ASSERT_TRUE(sendAndWait(*form, [this] {
        // The keypad's Enter is a key code of its own and carries the keypad modifier, so it needs
        // its own check next to Return.
        QTest::keyClick(form->mCustom, Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier);
    }));
    EXPECT_EQ(server->requests().size(), 2u);

    // F5 sends again from the page last sent from, wherever the user went since.
    form->pcResponse->setFocus();
    ASSERT_TRUE(sendAndWait(*form, [this] { QTest::keyClick(form.get(), Qt::Key_F5); }));
    EXPECT_EQ(server->requests().size(), 3u);
    EXPECT_TRUE(form->btnRequest->toolTip().startsWith(QStringLiteral("Pošlji (Enter, Ctrl+Enter)")));
}

TEST_F(ComfortsTest, DroppedFilesOpenAsOpenAndSchemaDo) {
    // Written with bare LF, so the CR LF expected after the drop can only come from a conversion.
    writeFileBytes(path("order.xml"), "<OrderRequest>\n<GetCustomer/>\n</OrderRequest>");
    writeFileBytes(path("other.txt"), "not a request");
    form->pcRequest->setCurrentWidget(form->tsCustom);

    // A request file on "Poljubno": its text with CR LF breaks, its folder remembered.
    dropFile(form->mCustom->viewport(), path("order.xml"));
    EXPECT_EQ(memoText(form->mCustom), "<OrderRequest>\r\n<GetCustomer/>\r\n</OrderRequest>");
    // The file lies directly in the temporary directory, so that directory is what the open dialog
    // should start in next time.
    EXPECT_EQ(form->odRequest->initialDir().toStdString(), dir.path().toStdString());
    // Anywhere else it is not a request file, and other files are not either.
    dropFile(form->pcResponse, path("order.xml"));
    // The two drops fail for different reasons: the first is a request file in the wrong place,
    // the second a file of the wrong kind. The text must survive both.
    dropFile(form->btnOpenRequest, path("other.txt"));
    EXPECT_EQ(memoText(form->mCustom), "<OrderRequest>\r\n<GetCustomer/>\r\n</OrderRequest>");

    // A schema anywhere on the window loads as "Schema ..." does, and becomes a recent one.
    dropFile(form->pcResponse, OrderSchema.toStdString());
    EXPECT_TRUE(errors.empty()) << errors.front();
    EXPECT_EQ(form->odSchema->fileName(), OrderSchema);
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Quarn Portal Tester --> OrderRequest.xsd"));
    // More than one page means that pages were built from the schema beside the free-text page.
    EXPECT_GT(form->pcRequest->count(), 1);
    // The test owns the menu it gets back, so it is held in a unique_ptr.
    std::unique_ptr<QMenu> recent(form->createRecentSchemaMenu());
    ASSERT_EQ(recent->actions().size(), 1);
    EXPECT_EQ(recent->actions()[0]->text(), OrderSchema);
}

TEST_F(ComfortsTest, RecentSchemasComeBackAfterARestartNewestFirst) {
    const std::string other = path("OtherRequest.xsd");
    std::filesystem::copy_file(OrderSchema.toStdString(), other);
    // The companion files go beside the renamed schema, because a request schema without its
    // response schema reports an error and is not remembered. The names pair up: OtherRequest.xsd
    // with OtherResponse.xsd.
    std::filesystem::copy_file(QPT_SOURCE_DIR "/examples/OrderResponse.xsd",
                               path("OtherResponse.xsd"));
    std::filesystem::copy_file(QPT_SOURCE_DIR "/examples/OrderTypes.xsd", path("OrderTypes.xsd"));
    // Queued before the click, since the click opens the file dialog that takes the answer.
    TFileDialog::queueAnswerForTesting(OrderSchema);
    form->btnOpenSchema->click();
    form->openSchemaFile(QString::fromStdString(other));
    // Opened a second time on purpose. The order Order, Other, Order must leave two entries with
    // Order first: a repeated schema moves to the front and is not listed twice.
    form->openSchemaFile(OrderSchema);
    ASSERT_TRUE(errors.empty()) << errors.front();

    // The old window is destroyed before the new one is made, so the new one starts from what was
    // saved and not from shared state.
    form.reset();
    form = makeForm();
    std::unique_ptr<QMenu> recent(form->createRecentSchemaMenu());
    ASSERT_EQ(recent->actions().size(), 2);
    EXPECT_EQ(recent->actions()[0]->text(), OrderSchema);
    EXPECT_EQ(recent->actions()[1]->text().toStdString(), other);
    // Choosing one loads it.
    recent->actions()[1]->trigger();
    EXPECT_EQ(form->odSchema->fileName().toStdString(), other);
}

TEST_F(ComfortsTest, OnlyASchemaThatLoadedBecomesARecentOne) {
    // Its request pages build, but it has no response schema beside it.
    const std::string lone = path("LoneRequest.xsd");
    // The types schema is supplied, so the missing response schema is what makes this one fail.
    std::filesystem::copy_file(OrderSchema.toStdString(), lone);
    std::filesystem::copy_file(QPT_SOURCE_DIR "/examples/OrderTypes.xsd", path("OrderTypes.xsd"));
    const std::string broken = path("BrokenRequest.xsd");
    writeFileBytes(broken, "<xs:schema");
    for (const std::string& schema : {lone, broken}) {
        // Cleared on every pass, so the count of one belongs to this schema alone.
        errors.clear();
        guarded([&] { form->openSchemaFile(QString::fromStdString(schema)); });
        EXPECT_EQ(errors.size(), 1u) << schema;
    }
    // Checked in the running window and again after a restart, so a failed load must leave nothing
    // in the saved settings either.
    EXPECT_TRUE(form->FComforts.recentSchemas.empty());
    form.reset();
    form = makeForm();
    EXPECT_TRUE(form->FComforts.recentSchemas.empty());
}

TEST_F(ComfortsTest, CtrlZAfterTheCopyIntoPoljubnoBringsTheOldTextBack) {
    form->openSchemaFile(OrderSchema);
    ASSERT_TRUE(errors.empty()) << errors.front();
    // The user's own text, which the copy will replace and undo must bring back.
    setMemoText(form->mCustom, "my own request");
    form->cbCopyRequest->setChecked(true);
    // Sends from a page other than "Poljubno", so there is a request to copy into it.
    form->pcRequest->setCurrentIndex(1);
    pressSend();
    EXPECT_EQ(server->requests().size(), 1u);
    const std::string copied = memoText(form->mCustom);
    EXPECT_NE(copied, "my own request");
    EXPECT_NE(copied.find("\r\n  <"), std::string::npos) << "the copy is indented";

    form->pcRequest->setCurrentWidget(form->tsCustom);
    form->mCustom->setFocus();
    // A single undo must restore the whole old text, so the copy has to be one step in the
    // editor's history. Replacing the document outright would clear that history.
    QTest::keyClick(form->mCustom, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(memoText(form->mCustom), "my own request");
    form->mCustom->redo();
    EXPECT_EQ(memoText(form->mCustom), copied);
}

TEST_F(ComfortsTest, FormatXmlIndentsWellFormedTextAndLeavesTheRestAlone) {
    setMemoText(form->mCustom, "<a><b>x</b></a>");
    form->formatCustomXml();
    // The text x stays on the line of its element, because white space around it would become part
    // of the value. A declaration is added at the top.
    EXPECT_EQ(memoText(form->mCustom), "<?xml version=\"1.0\"?>\r\n<a>\r\n  <b>x</b>\r\n</a>\r\n");
    form->mCustom->undo();
    EXPECT_EQ(memoText(form->mCustom), "<a><b>x</b></a>");

    // The element b is never closed, which shows only at the closing tag of a, on the second line;
    // hence the line number in the notice.
    setMemoText(form->mCustom, "<a>\r\n<b></a>");
    form->formatCustomXml();
    EXPECT_EQ(memoText(form->mCustom), "<a>\r\n<b></a>");
    EXPECT_TRUE(notice().startsWith(QStringLiteral("Format XML: not well-formed")));
    EXPECT_TRUE(notice().contains(QStringLiteral("Line: 2"))) << notice().toStdString();
    // Ill-formed text is reported in the notice and not as an error.
    EXPECT_TRUE(errors.empty());

    // The menu offers it beside the editor's own items.
    std::unique_ptr<QMenu> menu(form->createCustomContextMenu());
    EXPECT_NE(menu->findChild<QAction*>(QStringLiteral("acFormatXml")), nullptr);
}

TEST_F(ComfortsTest, XmlColoursPaintButNeverChangeTheText) {
    const std::string text = "<?xml version=\"1.0\"?>\r\n<!-- note -->\r\n<a x=\"1\">&amp;<![CDATA[<]]></a>";
    for (TMemo* memo : {form->mCustom, form->MemoResponse, form->MemoRequest}) {
        setMemoText(memo, text);
        // Lets pending events run first, since highlighting may be applied from the event loop.
        QApplication::processEvents();
        EXPECT_EQ(memoText(memo), text);
        // The colours are looked for in the block's layout, which keeps them apart from the
        // document's text. The last block holds an attribute, an entity and a CDATA section.
        EXPECT_FALSE(memo->document()->lastBlock().layout()->formats().isEmpty())
            << memo->objectName().toStdString() << " is not coloured";
    }
    // In "Poljubno" the colours are an option of its menu.
    std::unique_ptr<QMenu> menu(form->createCustomContextMenu());
    auto* colours = menu->findChild<QAction*>(QStringLiteral("acHighlightCustom"));
    ASSERT_NE(colours, nullptr);
    EXPECT_TRUE(colours->isChecked());
    // The option starts checked, so triggering it once turns the colours off.
    colours->trigger();
    setMemoText(form->mCustom, text);
    EXPECT_TRUE(form->mCustom->document()->lastBlock().layout()->formats().isEmpty());
    EXPECT_EQ(memoText(form->mCustom), text);
}

TEST_F(ComfortsTest, PoljubnoIsCheckedAsItIsSentAndSentUnchanged) {
    send(server->url(), "<OrderRequest>\r\n<GetCustomer>\r\n</OrderRequest>");
    QTRY_COMPARE_WITH_TIMEOUT(server->requests().size(), 1u, 10000);
    // The envelope carries the request as escaped text, which is why even an ill-formed document
    // can be sent unchanged.
    EXPECT_NE(server->requests()[0].body.find("&lt;GetCustomer&gt;"), std::string::npos)
        << server->requests()[0].body;
    // Polled, because the notice may appear later than the request reaches the server.
    QTRY_VERIFY_WITH_TIMEOUT(notice().contains(QStringLiteral("Line: 3")), 10000);
    EXPECT_TRUE(notice().startsWith(QStringLiteral("\"Poljubno\" is not well-formed XML")));

    // The next send clears the notice.
    send(server->url(), "<OrderRequest><GetCustomer/></OrderRequest>");
    QTRY_COMPARE_WITH_TIMEOUT(server->requests().size(), 2u, 10000);
    // An empty notice could simply be one that has not arrived yet, so the test gives a late check
    // 300 ms to show itself.
    QTest::qWait(300);
    EXPECT_TRUE(notice().isEmpty()) << notice().toStdString();

    // With a request schema, a text the schema is about is also checked against it.
    form->openSchemaFile(OrderSchema);
    send(server->url(), "<OrderRequest>\r\n<GetCustomer/>\r\n</OrderRequest>");
    QTRY_COMPARE_WITH_TIMEOUT(server->requests().size(), 3u, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!notice().isEmpty(), 10000);
    // The text is well-formed, but its empty GetCustomer on the second line breaks the schema. It
    // is sent all the same.
    EXPECT_TRUE(notice().startsWith(
        QStringLiteral("\"Poljubno\" does not follow the request schema (sent as it is): Line 2:")))
        << notice().toStdString();
    // Some other service's request is not this schema's business.
    send(server->url(), "<Ping/>");
    QTRY_COMPARE_WITH_TIMEOUT(server->requests().size(), 4u, 10000);
    QTest::qWait(300);
    EXPECT_TRUE(notice().isEmpty()) << notice().toStdString();
}

}  // namespace
}  // namespace qpt::test

namespace qpt::test {
namespace {

// A copy installed the way the package lays it out: the program in usr/bin, its stylesheet in
// usr/share/quarnportaltester, the user's files in the XDG directories.
class InstalledCopyTest : public testing::Test {
protected:
    // Puts only the stylesheet into the tree. usr/bin stays empty, because the program's path is
    // merely set for the test, and the check for files written beside the program relies on that.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        root = dir.path().toStdString();
        std::filesystem::create_directories(root + "/usr/bin");
        std::filesystem::create_directories(root + "/usr/share/quarnportaltester");
        std::filesystem::copy_file(QPT_SOURCE_DIR "/resources/quarnportal.xslt",
                                   root + "/usr/share/quarnportaltester/quarnportal.xslt");
        // The old values are saved before they are overwritten, so TearDown can put them back.
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
            saved.emplace_back(name, qgetenv(name));
        }
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(root + "/home/config"));
        qputenv("XDG_CACHE_HOME", QByteArray::fromStdString(root + "/home/cache"));
        qputenv("XDG_STATE_HOME", QByteArray::fromStdString(root + "/home/state"));
        AppPaths::setExecutablePathForTesting(root + "/usr/bin/QuarnPortalTester");
        service::registerQuarnPortalInterface();
        setErrorDialogHookForTesting([this](const std::string& m) { errors.push_back(m); });
    }
    // Paths, environment and error hook are global to the process and would leak into later tests.
    // The hook also captures this fixture and must be gone before the fixture is.
    void TearDown() override {
        setErrorDialogHookForTesting({});
        AppPaths::setExecutablePathForTesting({});
        for (const auto& [name, value] : saved) {
            // qgetenv returns a null array for a variable that was not set, as opposed to an empty
            // one, so such a variable is removed again instead of being set to nothing.
            if (value.isNull())
                qunsetenv(name);
            else
                qputenv(name, value);
        }
    }

    QTemporaryDir dir;
    std::string root;
    std::vector<std::pair<const char*, QByteArray>> saved;
    std::vector<std::string> errors;
};

TEST_F(InstalledCopyTest, KeepsSettingsAndAnswersInTheUsersDirectories) {
    LoopbackHttpServer server;
    server.enqueue(ScriptedResponse::answer("HTTP/1.1 200 OK", {"Content-Type: text/xml"},
                                            Answer));
    {
        // Lives in its own block, so the window is destroyed before the saved settings are looked
        // at and before the second window reads them.
        TfrmMain form(plainBrowserPaneFactory());
        form.eServer->setText(QString::fromStdString(server.url()));
        form.pcRequest->setCurrentWidget(form.tsCustom);
        setMemoText(form.mCustom, "<OrderRequest><GetCustomer/></OrderRequest>");
        ASSERT_TRUE(sendAndWait(form, [&form] { form.btnRequest->click(); }));
        EXPECT_TRUE(std::filesystem::exists(root + "/home/cache/QuarnPortalTester/tmp.html"));
    }
    ASSERT_TRUE(errors.empty()) << errors.front();
    const std::string settings = root + "/home/config/QuarnPortalTester/QuarnPortalTester.boot";
    ASSERT_TRUE(std::filesystem::exists(settings));
    EXPECT_NE(readFileBytes(root + "/home/cache/QuarnPortalTester/tmp.html").find("Ana"),
              std::string::npos)
        << "the stylesheet was not found or not applied: "
        << readFileBytes(root + "/home/cache/QuarnPortalTester/tmp.html");
    // Nothing of the user's lands beside the program.
    for (const auto& e : std::filesystem::directory_iterator(root + "/usr/bin"))
        ADD_FAILURE() << "written beside the program: " << e.path();

    // The next start reads the same settings.
    TfrmMain again(plainBrowserPaneFactory());
    EXPECT_EQ(again.eServer->text().toStdString(), server.url());
    EXPECT_EQ(memoText(again.mCustom), "<OrderRequest><GetCustomer/></OrderRequest>");
    // The stylesheet was installed under usr/share, but the window works with a path in the user's
    // cache directory.
    EXPECT_EQ(again.FXSLFile, root + "/home/cache/QuarnPortalTester/quarnportal.xslt");
}

}  // namespace
}  // namespace qpt::test
