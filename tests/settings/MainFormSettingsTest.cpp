/*
 * Drives the main window against a settings file in a temporary directory and checks what it
 * restores, writes and reports. The fixture sets the executable path there, which decides where
 * the settings file and default folders lie, and collects error messages instead of showing them.
 * Creating the window loads the settings and destroying it saves them, so tests write a file,
 * open, change controls, close and compare bytes or open again. Operation pages do not exist at
 * start-up, so tests add them by hand and call LoadSettings again to fill them.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDateTime>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/AppPaths.h"
#include "core/Error.h"
#include "gui/toolkit/Components.h"
#include "gui/toolkit/Controls.h"
#include "gui/toolkit/ErrorDialog.h"
#include "gui/toolkit/FileDialog.h"
#include "gui/window/MainForm.h"
#include "settings/HandMadePages.h"
#include "settings/SettingsTestSupport.h"
#include "support/QtPrinters.h"

namespace {

using qpt::test::addPageControl;
using qpt::test::addRequestPage;
namespace AppPaths = qpt::AppPaths;
using namespace std::string_literals;

// A single-line edit of a specialised kind: its class name is not "TEdit".
class TSpecialEdit : public TEdit {
    Q_OBJECT
public:
    using TEdit::TEdit;
};

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

QDateTime at(int y, int m, int d, int h = 0, int min = 0) {
    return QDateTime(QDate(y, m, d), QTime(h, min));
}

QDateTime todayAtMidnight() {
    return QDateTime(QDate::currentDate(), QTime(0, 0));
}

// A page "tsOp" with one control of every kind, as a schema with operation Op would give.
struct OpPage {
    TTabSheet* page;
    TLabel* label;
    TEdit* edit;
    TComboBox* combo;
    // A list that the round trip leaves without a selection, which is stored as index -1.
    TComboBox* emptyChoice;
    TDateTimePicker* date;
    // Has a check box. Setting its date ticks the box, so a test that wants it unticked must
    // untick it after setting the date.
    TDateTimePicker* optionalDate;
    TMemo* memo;
};

// The order of creation here is the order of the keys in the saved section: A, B, F, C, D, E. The
// controls belong to the page and die with the window, so after reopening, the function must be
// called again for fresh pointers.
OpPage addOpPage(TfrmMain& form) {
    OpPage p{};
    p.page = addRequestPage(form.pcRequest, QStringLiteral("tsOp"));
    p.label = addPageControl<TLabel>(p.page, QStringLiteral("lblOp_A"));
    p.label->setText(QStringLiteral("A"));
    p.edit = addPageControl<TEdit>(p.page, QStringLiteral("edtOp_A"));
    p.combo = addPageControl<TComboBox>(p.page, QStringLiteral("edtOp_B"));
    p.combo->addItems(
        {QStringLiteral("( no selection )"), QStringLiteral("red"), QStringLiteral("green")});
    p.emptyChoice = addPageControl<TComboBox>(p.page, QStringLiteral("edtOp_F"));
    p.emptyChoice->addItems({QStringLiteral("one"), QStringLiteral("two")});
    p.date = addPageControl<TDateTimePicker>(p.page, QStringLiteral("edtOp_C"));
    p.optionalDate = addPageControl<TDateTimePicker>(p.page, QStringLiteral("edtOp_D"));
    p.optionalDate->setShowCheckbox(true);
    p.optionalDate->setChecked(false);
    p.memo = addPageControl<TMemo>(p.page, QStringLiteral("edtOp_E"));
    return p;
}

// Keeps one window at a time and the messages it reported. The executable path, the error hook and
// the queued dialog answers are global state, so SetUp installs them and TearDown puts them back
// for the next test.
class MainFormSettingsTest : public qpt::test::TempDirTest {
protected:
    // The base class comes first because file() needs its directory. The path and the hook must be
    // in place before a window is created, since its construction already reads the settings and
    // may report an error.
    void SetUp() override {
        TempDirTest::SetUp();
        AppPaths::setExecutablePathForTesting(file("QuarnPortalTester"));
        qpt::setErrorDialogHookForTesting([this](const std::string& m) { errors.push_back(m); });
        TFileDialog::clearAnswersForTesting();
    }
    void TearDown() override {
        // Destroying the window saves its settings, so it has to happen while the path, the hook
        // and the directory still exist.
        form.reset();
        EXPECT_EQ(TFileDialog::queuedAnswersForTesting(), 0) << "an expected dialog never opened";
        TFileDialog::clearAnswersForTesting();
        // The hook holds a pointer to this test object and must not outlive it.
        qpt::setErrorDialogHookForTesting({});
        AppPaths::setExecutablePathForTesting("");
        TempDirTest::TearDown();
    }

    void open() { form = std::make_unique<TfrmMain>(qpt::plainBrowserPaneFactory()); }
    void close() { form.reset(); }

    std::string settingsPath() const { return file("QuarnPortalTester.boot"); }
    // The trailing slash belongs to the expected value: the window uses the folder with it, both
    // as initial directory and in front of the style sheet's name.
    std::string exeDir() const { return dir_.string() + "/"; }
    std::string settingsText() const { return readBytes(settingsPath()); }
    void writeSettings(const std::string& text) const { writeBytes(settingsPath(), text); }

    // The message LoadSettings stops with, empty when it runs through.
    std::string loadError() {
        try {
            form->LoadSettings();
        } catch (const qpt::Error& e) {
            return e.message();
        }
        return {};
    }

    std::unique_ptr<TfrmMain> form;
    // Messages that would have gone to the error dialog, oldest first. They end in a full stop,
    // unlike the text of the exception that LoadSettings or SaveSettings throws directly.
    std::vector<std::string> errors;
};

// With no file, each setting takes its default. The first save then writes them all, including
// empty ones, so the expected text below also fixes the order of sections and keys.
TEST_F(MainFormSettingsTest, FreshStartUsesDefaultsAndFirstSaveWritesEveryKey) {
    open();
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(form->eServer->text(), QString::fromLatin1(qpt::DefaultServiceURL));
    EXPECT_EQ(form->odRequest->initialDir(), q(exeDir()));
    EXPECT_EQ(form->FXSLFile, exeDir() + "quarnportal.xslt");
    EXPECT_EQ(form->odSchema->fileName(), QString());
    EXPECT_EQ(form->odSchema->initialDir(), q(exeDir()));
    EXPECT_EQ(form->windowState(), Qt::WindowNoState);
    EXPECT_EQ(form->outerGeometry(), QRect(58, 35, 950, 700));
    EXPECT_EQ(form->requestPaneHeight(), 250);
    EXPECT_EQ(form->pcRequest->currentIndex(), 0);
    EXPECT_EQ(form->pcResponse->currentIndex(), 0);
    EXPECT_FALSE(std::filesystem::exists(settingsPath())) << "reading must not create the file";

    close();
    EXPECT_TRUE(errors.empty());
    const std::string certificates =
        "IgnoreInvalidCerts=0\n"
        "IgnoreInvalidCertsFor=\n"
        "HighlightCustom=1\n";
    const std::string expected =
        "[SETUP]\n"
        "ServerCall=http://localhost:1024/soap/IQuarnPortal\n"
        "RequestPageIndex=0\n"
        "ResponsePageIndex=0\n"
        "SchemaFile=\n"
        "CustomFileDir=" +
        exeDir() +
        "\n"
        "XSLFile=" +
        exeDir() + "quarnportal.xslt\n" + certificates +
        "[FRMMAIN]\n"
        "Left=58\n"
        "Top=35\n"
        "Height=700\n"
        "Width=950\n"
        "WindowState=0\n"
        "RequestHeight=250\n"
        "[HISTORY]\n"
        "MaxCalls=500\n"
        "MaxMegabytes=500\n"
        "[TSCUSTOM]\n"
        "mCustom=\n";
    EXPECT_EQ(settingsText(), expected);
    EXPECT_EQ(entryCount(), 1u) << "no temporary file may stay behind";
}

// Saves changed values of every kind, compares the stored text, then opens a second window. The
// operation page has to be added again there, so its values and its page index come back only with
// the second LoadSettings.
TEST_F(MainFormSettingsTest, RoundTripRestoresTheWindowAndEveryKindOfValue) {
    // Holds characters that the stored form must encode: a line break becomes %0D%0A, a blank +, a
    // plus sign %2B, a percent sign %25, and the letter outside ASCII its two UTF-8 bytes %C4%8D.
    const std::string custom = "<Order>\r\n  <Item>x+y 50% \xC4\x8D</Item>\r\n</Order>";
    const QString requestDir = q(file("requests"));
    open();
    OpPage p = addOpPage(*form);
    form->eServer->setText(QStringLiteral("https://portal.example:8443/soap/IQuarnPortal"));
    form->odRequest->setInitialDir(requestDir);
    form->FXSLFile = "/opt/styles/tables.xslt";
    form->setOuterGeometry(QRect(100, 120, 800, 600));
    form->setRequestPaneHeight(300);
    form->pcRequest->setCurrentIndex(1);
    form->pcResponse->setCurrentIndex(2);
    qpt::setMemoText(form->mCustom, custom);
    // A single-line text is stored as it is, without encoding. Its equals sign does no harm
    // because the first one in the line ends the key.
    p.edit->setText(QStringLiteral("Ljubljana = center"));
    p.combo->setCurrentIndex(2);
    p.emptyChoice->setCurrentIndex(-1);
    p.date->setDateTime(at(2009, 9, 21, 15, 30));
    p.optionalDate->setDateTime(at(2001, 2, 3));
    // The date is stored even though the box is unticked, and the tick itself is not stored. That
    // is why the restored picker is ticked further down.
    p.optionalDate->setChecked(false);
    qpt::setMemoText(p.memo, "one\r\ntwo");
    close();

    const std::string text = settingsText();
    EXPECT_NE(text.find("\n[TSCUSTOM]\nmCustom=%3COrder%3E%0D%0A++%3CItem%3Ex%2By+50%25+%C4%8D%3C%"
                        "2FItem%3E%0D%0A%3C%2FOrder%3E\n"),
              std::string::npos)
        << text;
    // Lists are stored by index, so "green" is 2 and no selection is -1. The time of 15:30 is
    // dropped, which leaves day 40077, and 3 February 2001 is day 36925.
    EXPECT_NE(text.find("\n[TSOP]\nedtOp_A=Ljubljana = center\nedtOp_B=2\nedtOp_F=-1\n"
                        "edtOp_C=40077\nedtOp_D=36925\nedtOp_E=one%0D%0Atwo\n"),
              std::string::npos)
        << text;

    open();
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(form->eServer->text(),
              QStringLiteral("https://portal.example:8443/soap/IQuarnPortal"));
    EXPECT_EQ(form->odRequest->initialDir(), requestDir);
    EXPECT_EQ(form->FXSLFile, "/opt/styles/tables.xslt");
    EXPECT_EQ(form->outerGeometry(), QRect(100, 120, 800, 600));
    EXPECT_EQ(form->requestPaneHeight(), 300);
    EXPECT_EQ(form->pcResponse->currentIndex(), 2);
    EXPECT_EQ(form->pcRequest->currentIndex(), 0) << "page 1 does not exist yet at start-up";
    EXPECT_EQ(qpt::memoText(form->mCustom), custom);

    p = addOpPage(*form);
    // Nothing has been saved since the window opened, so the file still holds page index 1 and the
    // page's values, and they can now be applied.
    form->LoadSettings();
    EXPECT_EQ(form->pcRequest->currentIndex(), 1);
    EXPECT_EQ(p.edit->text(), QStringLiteral("Ljubljana = center"));
    EXPECT_EQ(p.combo->currentIndex(), 2);
    EXPECT_EQ(p.emptyChoice->currentIndex(), -1);
    EXPECT_EQ(p.date->dateTime(), at(2009, 9, 21)) << "whole days only are kept";
    EXPECT_EQ(p.optionalDate->dateTime(), at(2001, 2, 3));
    EXPECT_TRUE(p.optionalDate->checked()) << "restoring a date ticks it";
    EXPECT_EQ(qpt::memoText(p.memo), "one\r\ntwo");
    EXPECT_EQ(p.label->text(), QStringLiteral("A"));
}

// An exception covers scheme, host and port: the path is dropped, the default port 443 is written
// out, and the entries are stored in sorted order, not in the order they were set.
TEST_F(MainFormSettingsTest, TheCertificateChoiceIsKeptPerServer) {
    open();
    EXPECT_TRUE(form->FCertificateExceptions.empty());
    form->FCertificateExceptions.set("https://b.example:8443/soap", true);
    form->FCertificateExceptions.set("https://a.example/soap", true);
    close();
    EXPECT_NE(settingsText().find("\nXSLFile=" + exeDir() +
                                  "quarnportal.xslt\nIgnoreInvalidCerts=0\n"
                                  "IgnoreInvalidCertsFor=https://a.example:443 "
                                  "https://b.example:8443\n"),
              std::string::npos)
        << settingsText();
    open();
    EXPECT_EQ(form->FCertificateExceptions.toSettings(),
              "https://a.example:443 https://b.example:8443");
    close();

    // A file of an earlier build: its one switch covered every server; now it covers the server
    // it names, and once saved it no longer widens to a server stored later.
    for (const char* stored : {"0", "1", "2", "-1", "yes"}) {
        SCOPED_TRACE(stored);
        writeSettings(std::string("[SETUP]\nServerCall=https://old.example:9443/soap\n"
                                  "IgnoreInvalidCerts=") +
                      stored + "\n");
        open();
        // Exactly "1" counts as switched on; other numbers and words grant no exception.
        EXPECT_EQ(form->FCertificateExceptions.toSettings(),
                  std::string(stored) == "1" ? "https://old.example:9443" : "");
        // The exception has to stay with the old server when the address changes. If the old
        // switch were still 1 in the saved file, the next start would apply it to the new address.
        form->eServer->setText(QStringLiteral("https://new.example/soap"));
        close();
        open();
        EXPECT_FALSE(form->FCertificateExceptions.covers("https://new.example/soap"));
        EXPECT_EQ(form->FCertificateExceptions.covers("https://old.example:9443/soap"),
                  std::string(stored) == "1");
        close();
    }
}

TEST_F(MainFormSettingsTest, ARestoredDateWithoutStoredValueIsTodayAndTicked) {
    // The stored forms of every kind are read without a window; here the window's own part:
    // today's date, and the tick that setting a value gives an optional date.
    open();
    TTabSheet* page = addRequestPage(form->pcRequest, QStringLiteral("tsOp"));
    auto* date = addPageControl<TDateTimePicker>(page, QStringLiteral("edtOp_C"));
    date->setShowCheckbox(true);
    // A date far from today, so that the check below tells a fresh default from a value left
    // untouched.
    date->setDate(QDate(2000, 1, 1));
    date->setChecked(false);
    auto* combo = addPageControl<TComboBox>(page, QStringLiteral("edtOp_B"));
    combo->addItems({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    combo->setCurrentIndex(1);
    // There is no key for the date. The list has indexes 0 to 2, so 3 points just past its end.
    writeSettings("[tsOp]\nedtOp_B=3\n");
    ASSERT_EQ(loadError(), "");
    EXPECT_EQ(date->dateTime(), todayAtMidnight());
    EXPECT_TRUE(date->checked());
    EXPECT_EQ(combo->currentIndex(), -1) << "an index outside the list selects nothing";
}

// Saving and loading must pick the same controls. Left out are a hidden control, one of a derived
// class, a label, and one that sits in a box on the page instead of on the page itself.
TEST_F(MainFormSettingsTest, OnlyVisibleControlsOfTheFourKindsPlacedOnThePageAreStored) {
    open();
    TTabSheet* page = addRequestPage(form->pcRequest, QStringLiteral("tsOp"));
    // Controls on a page that is not shown count all the same.
    form->show();
    ASSERT_FALSE(page->isVisible());
    // Creation order, not name order, is the order in the file.
    auto* z = addPageControl<TEdit>(page, QStringLiteral("edtOp_Z"));
    auto* hidden = addPageControl<TEdit>(page, QStringLiteral("edtOp_H"));
    hidden->hide();
    auto* special = addPageControl<TSpecialEdit>(page, QStringLiteral("edtOp_S"));
    auto* label = addPageControl<TLabel>(page, QStringLiteral("lblOp_A"));
    auto* box = addPageControl<QWidget>(page, QStringLiteral("pnlOp"));
    // Its parent is the box but its owner is the page. Choosing controls by owner alone would
    // therefore wrongly include it.
    auto* nested = new TEdit(box);
    qpt::setOwner(nested, page);
    qpt::setComponentName(nested, QStringLiteral("edtOp_N"));
    auto* a = addPageControl<TEdit>(page, QStringLiteral("edtOp_A"));
    // Each control gets the last letter of its own name in lower case, such as "z" for edtOp_Z, so
    // a value that lands in the wrong control is noticed.
    for (QLineEdit* e : std::initializer_list<QLineEdit*>{z, hidden, special, nested, a})
        e->setText(e->objectName().right(1).toLower());
    label->setText(QStringLiteral("label"));

    form->SaveSettings();
    const std::string text = settingsText();
    // Comparing the end of the file shows that no further key follows in the section, which a
    // plain search would miss.
    EXPECT_TRUE(text.ends_with("\n[TSOP]\nedtOp_Z=z\nedtOp_A=a\n")) << text;

    // The file offers a value for every control, so those that keep their old text were skipped by
    // the load and did not merely lack a key.
    writeSettings(
        "[TSOP]\nedtOp_Z=Z2\nedtOp_H=H2\nedtOp_S=S2\nlblOp_A=L2\nedtOp_N=N2\nedtOp_A=A2\n");
    ASSERT_EQ(loadError(), "");
    EXPECT_EQ(z->text(), QStringLiteral("Z2"));
    EXPECT_EQ(a->text(), QStringLiteral("A2"));
    EXPECT_EQ(hidden->text(), QStringLiteral("h"));
    EXPECT_EQ(special->text(), QStringLiteral("s"));
    EXPECT_EQ(nested->text(), QStringLiteral("n"));
    EXPECT_EQ(label->text(), QStringLiteral("label"));
}

// Controls are restored in the order of their creation, and the first bad value ends the load:
// those before it have their new values, the bad one and those after it keep the old ones.
TEST_F(MainFormSettingsTest, ABadStoredValueStopsLoadingAtItsControl) {
    struct Case {
        const char* key;  // the control holding the bad value
        const char* stored;
        const char* message;
    };
    // Positions in the decoding messages count from 1, and the first fault wins: in "x%zzy%4" it
    // is the %zz at 2. The UTF-8 message counts bytes from 0. Of the two dates, 3000000 lies
    // beyond the year 9999, while -100000 falls in 1626 and is refused by the picker.
    const Case cases[] = {
        {"edtOp_E", "abc%4", "Error decoding URL style (%XX) encoded string at position 4"},
        {"edtOp_E", "%", "Error decoding URL style (%XX) encoded string at position 1"},
        {"edtOp_E", "x%zzy%4", "Invalid URL encoded character (%zz) at position 2"},
        {"edtOp_E", "x%E8",
         "The stored text of edtOp_E cannot be read. The byte 0xE8 at offset 1 cannot be read "
         "as UTF-8"},
        {"edtOp_D", "-100000", "Failed to set calendar date or time"},
        {"edtOp_D", "3000000", "Failed to set calendar date or time"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        open();
        TTabSheet* page = addRequestPage(form->pcRequest, QStringLiteral("tsOp"));
        auto* before = addPageControl<TEdit>(page, QStringLiteral("edtOp_A"));
        auto* optional = addPageControl<TDateTimePicker>(page, QStringLiteral("edtOp_D"));
        optional->setShowCheckbox(true);
        optional->setDate(QDate(2000, 1, 1));
        optional->setChecked(false);
        auto* memo = addPageControl<TMemo>(page, QStringLiteral("edtOp_E"));
        qpt::setMemoText(memo, "old");
        auto* after = addPageControl<TEdit>(page, QStringLiteral("edtOp_Z"));
        after->setText(QStringLiteral("old"));
        auto* laterDate = addPageControl<TDateTimePicker>(page, QStringLiteral("edtOp_Y"));
        laterDate->setShowCheckbox(true);
        laterDate->setChecked(false);
        std::string text =
            "[tsOp]\nedtOp_A=new\nedtOp_D=40077\nedtOp_E=new\nedtOp_Z=new\n"
            "edtOp_Y=40077\n";
        const std::string line = std::string(c.key) + "=";
        const auto pos = text.find(line) + line.size();
        // Replaces the good value between the equals sign and the end of its line, so that the bad
        // value is the only fault in the file.
        text.replace(pos, text.find('\n', pos) - pos, c.stored);
        // Written after the window is open, because creating the window would read the file and
        // closing it overwrites it.
        writeSettings(text);

        EXPECT_EQ(loadError(), c.message);
        EXPECT_EQ(before->text(), QStringLiteral("new"));
        EXPECT_EQ(after->text(), QStringLiteral("old"));
        EXPECT_FALSE(laterDate->checked());
        // The date precedes the memo, so when it is refused the memo is not reached either. In the
        // memo cases the date has already been restored.
        if (std::string_view(c.key) == "edtOp_D") {
            EXPECT_FALSE(optional->checked()) << "a refused date leaves the picker alone";
            EXPECT_EQ(optional->date(), QDate(2000, 1, 1));
            EXPECT_EQ(qpt::memoText(memo), "old");
        }
        close();
    }
}

// A file written by an earlier build keeps a memo in its system's 8-bit code page, named by the
// text's declaration; it comes back as the characters it stands for, not as replacement
// characters. This build's own values are UTF-8 whatever the declaration says.
TEST_F(MainFormSettingsTest, AMemoKeptInAnEarlierCodePageComesBackAsItsCharacters) {
    // Encoded form of an XML declaration that names windows-1250, followed by the start tag of R.
    const std::string declaration =
        "%3C%3Fxml+version%3D%221.0%22+encoding%3D%22windows-1250%22%3F%3E%3CR%3E";
    // Both stand for the same letter: E8 is its byte in windows-1250, C4 8D its UTF-8 form. E8
    // followed by "<" is not valid UTF-8, so the declaration decides; C4 8D is valid and must not
    // be read as two windows-1250 characters.
    for (const char* letter : {"%E8", "%C4%8D"}) {
        SCOPED_TRACE(letter);
        writeSettings("[TSCUSTOM]\nmCustom=" + declaration + letter + "%3C%2FR%3E\n");
        open();
        EXPECT_TRUE(errors.empty());
        EXPECT_EQ(qpt::memoText(form->mCustom),
                  "<?xml version=\"1.0\" encoding=\"windows-1250\"?><R>\xC4\x8D</R>");
        close();
    }
}

// The server address is read before the memo and therefore stays restored. The faulty memo is left
// empty, and the window opens in spite of the error.
TEST_F(MainFormSettingsTest, AnErrorAtStartUpIsShownAndTheWindowKeepsWhatWasRestored) {
    writeSettings("[SETUP]\nServerCall=http://portal/soap\n[tsCustom]\nmCustom=ok%4\n");
    open();
    EXPECT_EQ(errors, std::vector<std::string>{
                          "Error decoding URL style (%XX) encoded string at position 3."});
    EXPECT_EQ(form->eServer->text(), QStringLiteral("http://portal/soap"));
    EXPECT_EQ(qpt::memoText(form->mCustom), "");
}

// Maximized is the one state in which the stored place and size are not applied. The negative Left
// is allowed, since a window may stick out of the screen a little and still be within reach.
TEST_F(MainFormSettingsTest, WindowStateDecidesWhetherTheGeometryIsRead) {
    struct Case {
        const char* stored;
        Qt::WindowStates state;
        bool geometryRead;
    };
    // Every reading of the stored states is checked without a window; here each state the
    // window can take, and an unknown one that leaves it as it is.
    const Case cases[] = {
        {"0", Qt::WindowNoState, true},
        {"1", Qt::WindowMinimized, true},
        {"2", Qt::WindowMaximized, false},
        {"3", Qt::WindowNoState, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        writeSettings(std::string("[FRMMAIN]\nLeft=-20\nTop=150\nHeight=500\nWidth=640\n"
                                  "WindowState=") +
                      c.stored + "\n");
        open();
        EXPECT_TRUE(errors.empty());
        EXPECT_EQ(form->windowState(), c.state);
        if (c.geometryRead) {
            EXPECT_EQ(form->outerGeometry(), QRect(-20, 150, 640, 500));
        } else {
            // Restoring the window gives it the place it was created with.
            EXPECT_EQ(form->geometry(), QRect(58, 35, 950, 700));
        }
        close();
    }
}

// With Left and Width both at the largest int, their sum no longer fits an int, so the values have
// to be limited before any such arithmetic.
TEST_F(MainFormSettingsTest, AbsurdGeometryIsBroughtIntoRange) {
    writeSettings(
        "[FRMMAIN]\nLeft=2147483647\nTop=-2147483648\nHeight=100000\nWidth=2147483647\n"
        "RequestHeight=2147483647\n");
    open();
    EXPECT_TRUE(errors.empty());
    // Its title bar would be out of reach: the window is brought onto the screen, whole.
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(form->outerGeometry(), area);
    // Shown at a usual size, the response pages keep their share.
    form->setOuterGeometry(QRect(0, 0, 900, 600));
    form->show();
    // Lets the pending resize and layout events run; before that the pane heights would not yet
    // belong to the new window size.
    QApplication::processEvents();
    EXPECT_GE(form->requestPaneHeight(), 110);
    // The upper limit leaves at least 110 for the response pages, the same minimum that the
    // request pane has.
    EXPECT_LE(form->requestPaneHeight(), form->Panel4->height() - 110 - 5);
}

// The place and size of a maximized or minimized window are not those to return to. The save
// therefore updates the state but leaves the four stored numbers alone, even though the window was
// moved before.
TEST_F(MainFormSettingsTest, ClosingMinimizedOrMaximizedKeepsTheStoredGeometry) {
    const std::pair<Qt::WindowState, const char*> cases[] = {{Qt::WindowMaximized, "2"},
                                                             {Qt::WindowMinimized, "1"}};
    for (const auto& [state, stored] : cases) {
        SCOPED_TRACE(stored);
        writeSettings("[FRMMAIN]\nLeft=200\nTop=150\nHeight=500\nWidth=640\nWindowState=0\n");
        open();
        form->setOuterGeometry(QRect(10, 20, 700, 400));
        form->setWindowState(state);
        close();
        const std::string text = settingsText();
        // The line break and next key after the state make the match cover the whole value, and
        // show that the pane height is still written.
        EXPECT_NE(text.find("[FRMMAIN]\nLeft=200\nTop=150\nHeight=500\nWidth=640\nWindowState=" +
                            std::string(stored) + "\nRequestHeight="),
                  std::string::npos)
            << text;
    }
}

// An index within the set is selected, one past its end falls back to page 0, and -1 leaves the
// current page as it is.
TEST_F(MainFormSettingsTest, PageIndexesAndRequestHeightAreKeptInRange) {
    struct Case {
        const char* request;  // nullptr: no key
        const char* response;
        int requestPage;
        int responsePage;
    };
    // Before loading, page 1 and page 2 are selected. The rules on indexes are checked without
    // a window; here each way a page set can be left: selected, fallen back, kept.
    const Case cases[] = {
        {"1", "3", 1, 3},
        {"2", "4", 0, 0},
        {"-1", "-1", 1, 2},
    };
    open();
    // Gives the request pages an index 1; without it the first case would fall back to page 0.
    addRequestPage(form->pcRequest, QStringLiteral("tsOp"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request ? c.request : "(missing)");
        std::string text = "[SETUP]\n";
        if (c.request) text += std::string("RequestPageIndex=") + c.request + "\n";
        if (c.response) text += std::string("ResponsePageIndex=") + c.response + "\n";
        writeSettings(text);
        // The previous case may have moved both selections, so each one starts from the same
        // pages. They differ from 0, which tells "kept" from "fallen back".
        form->pcRequest->setCurrentIndex(1);
        form->pcResponse->setCurrentIndex(2);
        ASSERT_EQ(loadError(), "");
        EXPECT_EQ(form->pcRequest->currentIndex(), c.requestPage);
        EXPECT_EQ(form->pcResponse->currentIndex(), c.responsePage);
    }

    // A stored height below the minimum is raised to 110, so 50 becomes 110, while 320 passes
    // unchanged.
    const std::pair<const char*, int> heights[] = {{"50", 110}, {"320", 320}};
    for (const auto& [stored, height] : heights) {
        SCOPED_TRACE(stored);
        writeSettings(std::string("[FRMMAIN]\nRequestHeight=") + stored + "\n");
        ASSERT_EQ(loadError(), "");
        EXPECT_EQ(form->requestPaneHeight(), height);
    }
}

TEST_F(MainFormSettingsTest, CancellingTheSchemaDialogTouchesNoSettings) {
    // Opening and closing once creates the settings file that has to stay untouched.
    open();
    close();
    const std::string before = settingsText();
    // The time stamp also catches a save that writes the very same bytes again, which comparing
    // the text would miss.
    const auto stamp = std::filesystem::last_write_time(settingsPath());

    open();
    form->eServer->setText(QStringLiteral("http://changed/"));
    // An empty answer stands for pressing Cancel in the dialog.
    TFileDialog::queueAnswerForTesting(std::nullopt);
    form->btnOpenSchema->click();
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(settingsText(), before);
    EXPECT_EQ(std::filesystem::last_write_time(settingsPath()), stamp);
    EXPECT_EQ(form->odSchema->fileName(), QString());
    EXPECT_EQ(form->odSchema->initialDir(), q(exeDir()));
    // The changed address survives, which shows that the settings were not loaded again either.
    EXPECT_EQ(form->eServer->text(), QStringLiteral("http://changed/"));
}

// The save must come before the load. In the other order the old value in the file would replace
// what was typed into the page.
TEST_F(MainFormSettingsTest, ChoosingASchemaSavesThenLoadsTheSettings) {
    // A real schema pair, so that the pages built from it match the page made here.
    std::filesystem::create_directories(dir_ / "schemas");
    const std::string schema = file("schemas/OrderRequest.xsd");
    writeBytes(schema, R"(<?xml version="1.0" encoding="UTF-8"?>
<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema">
  <xs:element name="OrderRequest">
    <xs:complexType><xs:sequence>
      <xs:element name="Op">
        <xs:complexType><xs:sequence>
          <xs:element name="A" type="xs:string"/>
          <xs:element name="D" type="xs:date" minOccurs="0"/>
        </xs:sequence></xs:complexType>
      </xs:element>
    </xs:sequence></xs:complexType>
  </xs:element>
</xs:schema>
)");
    writeBytes(file("schemas/OrderResponse.xsd"), R"(<?xml version="1.0" encoding="UTF-8"?>
<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema">
  <xs:element name="OrderResponse" type="xs:string"/>
</xs:schema>
)");
    // Differs from the text in the edit below, so the final value tells which of the two steps ran
    // first.
    writeSettings("[TSOP]\nedtOp_A=stored\n");
    open();
    TTabSheet* page = addRequestPage(form->pcRequest, QStringLiteral("tsOp"));
    addPageControl<TEdit>(page, QStringLiteral("edtOp_A"))->setText(QStringLiteral("current"));
    auto* optional = addPageControl<TDateTimePicker>(page, QStringLiteral("edtOp_D"));
    optional->setShowCheckbox(true);
    optional->setChecked(false);

    TFileDialog::queueAnswerForTesting(q(schema));
    form->btnOpenSchema->click();
    // The message is evaluated only if the check fails, so front() is not called on an empty list.
    EXPECT_TRUE(errors.empty()) << errors.front();

    const std::string text = settingsText();
    EXPECT_NE(text.find("\nSchemaFile=" + schema + "\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nedtOp_A=current\n"), std::string::npos) << text;
    EXPECT_EQ(form->odSchema->fileName(), q(schema));
    // The dialog's start folder follows the chosen file, away from the program's folder.
    EXPECT_EQ(form->odSchema->initialDir(), q(file("schemas")));
    // Read back after the save: the page shows the value just saved, and restoring the date
    // ticked it.
    QObject* opPage = qpt::findComponent(form->pcRequest, QStringLiteral("tsOp"));
    // The page is looked up by name because choosing the schema builds the pages anew; pointers
    // taken before the click must not be used here. The assertions stop the test before a missing
    // control is dereferenced.
    ASSERT_NE(opPage, nullptr);
    auto* edit = qobject_cast<TEdit*>(qpt::findComponent(opPage, QStringLiteral("edtOp_A")));
    auto* date =
        qobject_cast<TDateTimePicker*>(qpt::findComponent(opPage, QStringLiteral("edtOp_D")));
    ASSERT_NE(edit, nullptr);
    ASSERT_NE(date, nullptr);
    EXPECT_EQ(edit->text(), QStringLiteral("current"));
    EXPECT_TRUE(date->checked());
}

// The save is blocked in two ways: the settings path lies below a regular file, or a directory
// already has its name. In both, the error names the settings file itself and nothing is added to
// the directory.
TEST_F(MainFormSettingsTest, AFailedSaveNamesTheFileAndLeavesNoPartialFile) {
    writeBytes(file("plain"), "not a directory");
    const std::string blocked = file("plain/QuarnPortalTester");
    std::filesystem::create_directories(dir_ / "QuarnPortalTester.boot");
    struct Case {
        std::string exe;
        std::string settings;
    };
    const Case cases[] = {{blocked, blocked + ".boot"},
                          {file("QuarnPortalTester"), settingsPath()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings);
        // Set before the window is created, so that both its load and its save use the blocked
        // path.
        AppPaths::setExecutablePathForTesting(c.exe);
        errors.clear();
        open();
        EXPECT_TRUE(errors.empty()) << "an unreadable file reads as defaults";
        try {
            form->SaveSettings();
            ADD_FAILURE() << "the save did not fail";
        } catch (const qpt::Error& e) {
            EXPECT_EQ(e.message(), "Unable to write to " + c.settings);
        }
        close();
        // SaveSettings hands its error to the caller, so the list is still empty until closing
        // tries the save again. That failure cannot be thrown from the destructor and goes to the
        // dialog once.
        EXPECT_EQ(errors, std::vector<std::string>{"Unable to write to " + c.settings + "."});
        EXPECT_EQ(readBytes(file("plain")), "not a directory");
        EXPECT_TRUE(std::filesystem::is_empty(dir_ / "QuarnPortalTester.boot"));
        // The regular file and the directory made above; a third entry would be a temporary file
        // left behind.
        EXPECT_EQ(entryCount(), 2u);
    }
}

// The unnamed page gives an empty section name, which the settings file refuses. It comes after
// the custom page, so everything up to mCustom has been written by then and must reach the disk
// despite the error.
TEST_F(MainFormSettingsTest, AWriteThatFailsKeepsTheKeysWrittenBeforeIt) {
    open();
    // A page without a name has no section to go to.
    auto* page = new TTabSheet(form->pcRequest);
    qpt::setOwner(page, form->pcRequest);
    qpt::attachPage(form->pcRequest, page);
    addPageControl<TEdit>(page, QStringLiteral("edtX_A"));
    qpt::setMemoText(form->mCustom, "kept");
    form->eServer->setText(QStringLiteral("http://kept/"));
    try {
        form->SaveSettings();
        ADD_FAILURE() << "the save did not fail";
    } catch (const qpt::Error& e) {
        EXPECT_EQ(e.message(), "Unable to write to " + settingsPath());
    }
    const std::string text = settingsText();
    EXPECT_NE(text.find("ServerCall=http://kept/\n"), std::string::npos) << text;
    EXPECT_TRUE(text.ends_with("[TSCUSTOM]\nmCustom=kept\n")) << text;
    // Gives the page a valid section name, since closing the window in TearDown saves again and
    // would otherwise be refused in the same way.
    qpt::setComponentName(page, QStringLiteral("tsX"));
}

// Neither opening over such a file nor the save on closing may report an error, and settings that
// cannot be found take their defaults.
TEST_F(MainFormSettingsTest, CorruptFilesOpenTheWindowWithoutAnError) {
    // What each corrupt file reads as is checked without a window.
    std::string garbage;
    // A fixed formula gives the same bytes on every run. The factor is odd, so each stretch of 256
    // steps yields every byte value once, line breaks and nul included.
    for (int i = 0; i < 4096; ++i) garbage += static_cast<char>((i * 7919 + 13) % 256);
    const std::string huge(10 * 1024 * 1024, 'x');
    const std::pair<const char*, std::string> cases[] = {
        {"binary garbage", garbage},
        {"10 MB value", "[SETUP]\nXSLFile=" + huge + "\n"},
    };
    for (const auto& [name, text] : cases) {
        SCOPED_TRACE(name);
        errors.clear();
        writeSettings(text);
        open();
        EXPECT_TRUE(errors.empty()) << errors.front();
        EXPECT_EQ(form->eServer->text().toStdString(), qpt::DefaultServiceURL);
        EXPECT_EQ(form->requestPaneHeight(), 250);
        close();
        EXPECT_TRUE(errors.empty()) << errors.front();
    }
}

}  // namespace

#include "MainFormSettingsTest.moc"
