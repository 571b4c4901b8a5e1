// Start-up builds only the request page it shows; the others wait as models of their stored
// values. Whatever waits, the window must show, compose and save exactly what it would have
// with every page built at once.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "core/AppPaths.h"
#include "core/Error.h"
#include "gui/settings/ControlValues.h"
#include "gui/toolkit/Components.h"
#include "gui/toolkit/Controls.h"
#include "gui/toolkit/ErrorDialog.h"
#include "gui/window/MainForm.h"
#include "settings/SettingsTestSupport.h"
#include "support/QtPrinters.h"

namespace {

namespace AppPaths = qpt::AppPaths;

// Operation A has a field of every kind, B a few, C an optional date and a memo; "Broken" stands
// for a field the toolkit cannot name.
std::string requestSchema(const std::string& brokenField = "") {
    const std::string everyKind =
        "<xs:element name='Req' type='ABC'/>"
        "<xs:element name='Opt' type='ABC' minOccurs='0'/>"
        "<xs:element name='Day' type='xs:date'/>"
        "<xs:element name='Maybe' type='xs:date' minOccurs='0'/>"
        "<xs:element name='Text' type='xs:string'/>"
        "<xs:element name='Lines' type='xs:string' maxOccurs='unbounded'/>";
    return "<?xml version='1.0'?><xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema'>"
           "<xs:simpleType name='ABC'><xs:restriction base='xs:string'><xs:enumeration value='A'/>"
           "<xs:enumeration value='B'/><xs:enumeration value='C'/></xs:restriction></xs:simpleType>"
           "<xs:element name='R'><xs:complexType><xs:sequence>"
           "<xs:element name='A'><xs:complexType><xs:sequence>" +
           everyKind +
           "</xs:sequence></xs:complexType></xs:element>"
           "<xs:element name='B'><xs:complexType><xs:sequence>"
           "<xs:element name='Text' type='xs:string'/>" +
           brokenField +
           "<xs:element name='Opt' type='ABC' minOccurs='0'/>"
           "</xs:sequence></xs:complexType></xs:element>"
           "<xs:element name='C'><xs:complexType><xs:sequence>"
           "<xs:element name='Maybe' type='xs:date' minOccurs='0'/>"
           "<xs:element name='Lines' type='xs:string' maxOccurs='unbounded'/>"
           "</xs:sequence></xs:complexType></xs:element>"
           "</xs:sequence></xs:complexType></xs:element></xs:schema>";
}

const char* const ResponseSchema =
    "<?xml version='1.0'?><xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema'>"
    "<xs:element name='RResponse'><xs:complexType><xs:sequence>"
    "<xs:element name='Found' type='xs:string'/>"
    "</xs:sequence></xs:complexType></xs:element></xs:schema>";

struct Session {
    std::string saved;                  // the settings file after the window closed
    std::vector<std::string> dialogs;   // the error dialogs shown
    std::vector<std::string> composed;  // each generated page's request, when asked
};

class WaitingPagesTest : public qpt::test::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        AppPaths::setExecutablePathForTesting(file("QuarnPortalTester"));
        qpt::setErrorDialogHookForTesting([this](const std::string& m) { dialogs_.push_back(m); });
        writeBytes(file("RResponse.xsd"), ResponseSchema);
    }
    void TearDown() override {
        form.reset();
        TfrmMain::setPagesWaitAtStartForTesting(true);
        qpt::setErrorDialogHookForTesting({});
        AppPaths::setExecutablePathForTesting("");
        TempDirTest::TearDown();
    }

    // Writes the schema and the settings naming it, with the page sections given.
    void prepare(const std::string& schema, const std::string& setup, const std::string& pages) {
        writeBytes(file("RRequest.xsd"), schema);
        writeBytes(file("QuarnPortalTester.boot"),
                   "[SETUP]\nSchemaFile=" + file("RRequest.xsd") + "\n" + setup + pages);
    }

    void open(bool pagesWait) {
        TfrmMain::setPagesWaitAtStartForTesting(pagesWait);
        dialogs_.clear();
        form = std::make_unique<TfrmMain>(qpt::plainBrowserPaneFactory());
    }
    Session close(bool compose) {
        Session run;
        if (compose) {
            const int shown = form->pcRequest->currentIndex();
            for (int i = 1; i < form->pcRequest->count(); ++i) {
                form->pcRequest->setCurrentIndex(i);
                try {
                    run.composed.push_back(form->ComposeRequest());
                } catch (const qpt::Error& e) {
                    run.composed.push_back("error: " + e.message());
                }
            }
            form->pcRequest->setCurrentIndex(shown);
        }
        form.reset();
        run.saved = readBytes(file("QuarnPortalTester.boot"));
        run.dialogs = dialogs_;
        return run;
    }
    Session startAndClose(bool pagesWait, bool compose) {
        open(pagesWait);
        return close(compose);
    }

    int waitingPages() const {
        int waiting = 0;
        for (int i = 1; i < form->pcRequest->count(); ++i)
            if (form->pageControlsPending(form->pcRequest->widget(i))) ++waiting;
        return waiting;
    }

    std::unique_ptr<TfrmMain> form;

private:
    std::vector<std::string> dialogs_;
};

TEST_F(WaitingPagesTest, WaitingPagesSaveAndComposeWhatBuiltPagesWould) {
    // A memo holding a CR, an LF, a CR LF and a line separator; an edit longer than an edit
    // keeps, and one holding bytes that are not UTF-8.
    const auto values = [](const std::string& aMaybe, const std::string& cLines) {
        return "[tsA]\nedtA_Req=2\nedtA_Opt=9\nedtA_Day=40077.9\nedtA_Maybe=" + aMaybe +
               "\nedtA_Text=" + std::string(40000, 'x') +
               "\xC4\x8D\nedtA_Lines=a%0Db%0Ac%0D%0Ad%E2%80%A8e%0D%0A\n"
               "[tsB]\nedtB_Text=\xFF\xFE ok\nedtB_Opt=$2\n"
               "[tsC]\nedtC_Maybe=-1.5\nedtC_Lines=" +
               cLines + "\n";
    };
    struct Case {
        const char* name;
        std::string schema;
        std::string setup;
        std::string pages;
        const char* dialog;  // the one error start-up shows, nullptr for none
        int waiting;         // the pages left without controls at start
    };
    const Case cases[] = {
        {"values restored, page B shown", requestSchema(), "RequestPageIndex=2\n",
         values("", "one+%25"), nullptr, 2},
        {"no stored values, a page index past the pages", requestSchema(), "RequestPageIndex=7\n",
         "", nullptr, 3},
        {"a memo that cannot be decoded stops the restore on a waiting page", requestSchema(),
         "RequestPageIndex=2\n", values("36925", "ok%4"),
         "Error decoding URL style (%XX) encoded string at position 3.", 2},
        {"a date no picker shows", requestSchema(), "RequestPageIndex=3\n",
         values("-100000", "one"), "Failed to set calendar date or time.", 2},
        {"a field that cannot be built stops the build at its page",
         requestSchema("<xs:element name='x-y' type='xs:string'/>"), "RequestPageIndex=1\n",
         values("36925", "one"), "''lblB_x-y'' is not a valid component name.", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::string> dialogs =
            c.dialog ? std::vector<std::string>{c.dialog} : std::vector<std::string>{};
        prepare(c.schema, c.setup, c.pages);
        const Session full = startAndClose(false, false);
        EXPECT_EQ(full.dialogs, dialogs);

        prepare(c.schema, c.setup, c.pages);
        open(true);
        EXPECT_EQ(waitingPages(), c.waiting) << "only the shown page is built";
        const Session waiting = close(false);
        EXPECT_EQ(waiting.dialogs, dialogs);
        EXPECT_EQ(waiting.saved, full.saved);

        // Built later from their models, the pages hold the same; an optional date restored
        // while its page waited is ticked, so it is composed.
        prepare(c.schema, c.setup, c.pages);
        const Session fullComposed = startAndClose(false, true);
        prepare(c.schema, c.setup, c.pages);
        const Session waitingComposed = startAndClose(true, true);
        EXPECT_EQ(waitingComposed.composed, fullComposed.composed);
        EXPECT_EQ(waitingComposed.saved, fullComposed.saved);
    }
}

TEST_F(WaitingPagesTest, AWaitingPageIsBuiltWhenShownLookedIntoOrTheWindowIsIdle) {
    prepare(requestSchema(), "RequestPageIndex=0\n",
            "[tsA]\nedtA_Text=stored\n[tsC]\nedtC_Lines=x\n");
    open(true);
    QTabWidget* pages = form->pcRequest;
    ASSERT_EQ(pages->count(), 4);
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Quarn Portal Tester --> RRequest.xsd"));
    EXPECT_TRUE(form->btnRequest->isEnabled());
    EXPECT_EQ(pages->tabText(1), QStringLiteral("A")) << "captions are there from the start";
    QWidget* a = pages->widget(1);
    QWidget* c = pages->widget(3);
    ASSERT_TRUE(form->pageControlsPending(a));
    EXPECT_TRUE(a->children().isEmpty());

    // Looking a component up makes the page first.
    auto* text = qobject_cast<TEdit*>(qpt::findComponent(a, QStringLiteral("edtA_Text")));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(), QStringLiteral("stored"));
    EXPECT_FALSE(form->pageControlsPending(a));

    // Shown, a page's fields join the keyboard's order behind its tab.
    ASSERT_TRUE(form->pageControlsPending(c));
    pages->setCurrentWidget(c);
    EXPECT_FALSE(form->pageControlsPending(c));
    EXPECT_EQ(waitingPages(), 1);
    form->show();
    QApplication::setActiveWindow(form.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    pages->tabBar()->setFocus();
    QTest::keyClick(pages->tabBar(), Qt::Key_Tab);
    QWidget* focused = QApplication::focusWidget();
    ASSERT_NE(focused, nullptr);
    EXPECT_TRUE(c->isAncestorOf(focused)) << focused->objectName().toStdString();
    auto* lines = qobject_cast<TMemo*>(qpt::findComponent(c, QStringLiteral("edtC_Lines")));
    ASSERT_NE(lines, nullptr);
    EXPECT_TRUE(lines->isVisible());
    EXPECT_EQ(qpt::memoText(lines), "x");
    auto* first = qobject_cast<QWidget*>(qpt::findComponent(c, QStringLiteral("lblC_Maybe")));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->pos(), QPoint(10, 10)) << "the page is arranged";

    // What is left is built while the window is idle.
    EXPECT_TRUE(QTest::qWaitFor([this] { return waitingPages() == 0; }));
}

// A waiting page keeps its texts as the widgets would; the real widgets are the judge.
TEST(KeptByControl, TextsAreKeptAsTheWidgetsKeepThem) {
    using namespace std::string_literals;
    const std::string texts[] = {
        "",
        "plain \xC4\x8D",
        "a\rb\nc\r\nd\xE2\x80\xA8"s + "e\xE2\x80\xA9"s + "f\r\n",
        "\r\n\r\n",
        "tab\tform\fnul\0end"s,
        "\xFF\xFE not UTF-8 \xC4",
        std::string(40000, 'x'),
        // A character of two UTF-16 units across the edit's limit.
        std::string(32766, 'x') + "\xF0\x9F\x98\x80tail",
    };
    TEdit edit;
    TMemo memo;
    for (const std::string& text : texts) {
        SCOPED_TRACE(text.substr(0, 40));
        qpt::ControlValue value;
        value.text = text;
        qpt::setControlValue(&edit, qpt::ControlKind::Edit, value, false);
        EXPECT_EQ(qpt::keptByControl(qpt::ControlKind::Edit, value).text,
                  qpt::controlValue(&edit, qpt::ControlKind::Edit).text);
        qpt::setControlValue(&memo, qpt::ControlKind::Memo, value, false);
        EXPECT_EQ(qpt::keptByControl(qpt::ControlKind::Memo, value).text,
                  qpt::controlValue(&memo, qpt::ControlKind::Memo).text);
    }
}

}  // namespace
