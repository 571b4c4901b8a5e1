/*
 * Drives the main window through its public widgets and checks its components, layout, splitter,
 * keyboard handling, and the opening and saving of request text. The fixture builds a new form for
 * each test and stands in for the user: an answer is queued before the click that opens a file
 * dialog, and error messages collect in a vector instead of a box. Files are real ones inside a
 * temporary directory. Tests that depend on focus or final geometry show and activate the window
 * first; the others work on the unshown form.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFontInfo>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "gui/window/MainForm.h"
#include "core/AppPaths.h"
#include "core/Error.h"
#include "core/TextFile.h"
#include "support/QtPrinters.h"
#include "gui/toolkit/Components.h"
#include "gui/toolkit/Controls.h"
#include "gui/toolkit/ErrorDialog.h"
#include "gui/toolkit/FileDialog.h"

namespace {

using qpt::memoText;
using qpt::setMemoText;

// Owns what a test needs and undoes the process-wide settings (error hook, dialog answers,
// executable path) afterwards, so that tests do not affect one another.
class MainFormTest : public testing::Test {
protected:
    void SetUp() override {
        // The hook captures this, so it must be removed before the fixture is destroyed; TearDown
        // does that last. It is set before the form exists, so errors during construction are
        // collected too.
        qpt::setErrorDialogHookForTesting([this](const std::string& m) { errors.push_back(m); });
        TFileDialog::clearAnswersForTesting();
        // A fatal failure in SetUp skips the test body, but TearDown still runs, with form still
        // null.
        ASSERT_TRUE(dir.isValid());
        // Whatever the window writes beside its executable lands in the test's directory.
        qpt::AppPaths::setExecutablePathForTesting(path("QuarnPortalTester").toStdString());
        form = std::make_unique<TfrmMain>(qpt::plainBrowserPaneFactory());
    }
    void TearDown() override {
        // The form goes first, while the path override and the error hook still stand, so whatever
        // it writes or reports on closing stays within the test.
        form.reset();
        qpt::AppPaths::setExecutablePathForTesting({});
        // Each opened dialog is expected to use up one answer, so one left over means that a
        // dialog did not appear. The queue is cleared after the check, or one failure would spill
        // into the next test.
        EXPECT_EQ(TFileDialog::queuedAnswersForTesting(), 0) << "an expected dialog never opened";
        TFileDialog::clearAnswersForTesting();
        qpt::setErrorDialogHookForTesting({});
    }

    // Only builds the path: neither the file nor a folder within it is created or checked, which
    // lets tests name missing ones on purpose.
    QString path(const char* name) const { return dir.filePath(QString::fromUtf8(name)); }

    // Key and focus checks need an active window, as QApplication::focusWidget() reports nothing
    // without one. A failed ASSERT here returns from this helper only, not from the calling test.
    void showActive() {
        form->show();
        QApplication::setActiveWindow(form.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }

    // Messages in order of arrival. Nothing clears it within a test, so the expected sizes are
    // running totals.
    std::vector<std::string> errors;
    QTemporaryDir dir;
    std::unique_ptr<TfrmMain> form;
};

// One expected component. The kind is a class name as QObject::inherits() takes it, namespace
// included; a base class matches too, so "QWidget" accepts any widget.
struct ComponentCase {
    const char* name;
    const char* kind;
    const char* parent;  // "" when not checked
    const char* text;    // nullptr when the kind has no text
};

// Tries the Qt base classes in turn, so buttons, check boxes, edits and memos need no cases of
// their own. Another kind gives a null string, which compares equal to an empty one; the table
// therefore marks such kinds with nullptr instead of "".
QString textOf(QObject* o) {
    if (auto* b = qobject_cast<QAbstractButton*>(o)) return b->text();
    if (auto* e = qobject_cast<QLineEdit*>(o)) return e->text();
    if (auto* m = qobject_cast<QPlainTextEdit*>(o)) return m->toPlainText();
    if (auto* t = qobject_cast<TTabSheet*>(o)) return t->caption();
    return {};
}

TEST_F(MainFormTest, HasEveryFixedComponent) {
    // The bytes C5 A1 are "š" in UTF-8, so the button reads "Pošlji". Pages have no parent listed:
    // QTabWidget puts them into an inner stacked widget, which would be the direct parent found.
    const ComponentCase cases[] = {
        {"Panel1", "QWidget", "", nullptr},
        {"eServer", "TEdit", "Panel1", qpt::DefaultServiceURL},
        {"btnOpenSchema", "QPushButton", "Panel1", "Schema ..."},
        {"btnRequest", "QPushButton", "Panel1", "Po\xC5\xA1lji"},
        {"cbCopyRequest", "QCheckBox", "Panel1", "Shrani v Poljubno"},
        {"StatusBar1", "QStatusBar", "frmMain", nullptr},
        {"Panel2", "QWidget", "", nullptr},
        {"Panel3", "QWidget", "", nullptr},
        {"Panel4", "QWidget", "", nullptr},
        {"spMain", "QSplitter", "Panel4", nullptr},
        {"pcRequest", "QTabWidget", "spMain", nullptr},
        {"tsCustom", "TTabSheet", "", "Poljubno"},
        {"btnOpenRequest", "QPushButton", "tsCustom", "Open"},
        {"btnSave", "QPushButton", "tsCustom", "Save"},
        {"mCustom", "TMemo", "tsCustom", ""},
        {"pcResponse", "QTabWidget", "spMain", nullptr},
        {"tsXML", "TTabSheet", "", "XML"},
        {"wbXML", "qpt::BrowserPane", "tsXML", nullptr},
        {"tsHTML", "TTabSheet", "", "HTML"},
        {"wbHTML", "qpt::BrowserPane", "tsHTML", nullptr},
        {"TabSheet1", "TTabSheet", "", "Response"},
        {"MemoResponse", "TMemo", "TabSheet1", ""},
        {"TabSheet2", "TTabSheet", "", "Request"},
        {"MemoRequest", "TMemo", "TabSheet2", ""},
        {"odRequest", "TFileDialog", "frmMain", nullptr},
        {"sdRequest", "TFileDialog", "frmMain", nullptr},
        {"odSchema", "TFileDialog", "frmMain", nullptr},
    };
    EXPECT_EQ(form->objectName(), QStringLiteral("frmMain"));
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Quarn Portal Tester"));
    for (const ComponentCase& c : cases) {
        SCOPED_TRACE(c.name);
        // findChild() searches all levels below the form. The ASSERT after it ends the test at the
        // first missing name, because the lines that follow use the pointer.
        QObject* o = form->findChild<QObject*>(QString::fromLatin1(c.name));
        ASSERT_NE(o, nullptr);
        EXPECT_TRUE(o->inherits(c.kind)) << o->metaObject()->className();
        if (*c.parent) {
            EXPECT_EQ(o->parent()->objectName(), QString::fromLatin1(c.parent));
        }
        if (c.text) {
            EXPECT_EQ(textOf(o), QString::fromUtf8(c.text));
        }
    }
    // The members are the named components.
    EXPECT_EQ(form->findChild<QObject*>(QStringLiteral("mCustom")), form->mCustom);
    EXPECT_STREQ(form->mCustom->metaObject()->className(), "TMemo");
    EXPECT_FALSE(form->cbCopyRequest->isChecked());
    EXPECT_TRUE(form->btnRequest->isEnabled());
    // Filters are label and pattern pairs, with "|" both between the two and between the pairs.
    EXPECT_EQ(form->odRequest->filter(),
              QStringLiteral("XML file (*.xml)|*.xml|Any file (*.*)|*.*"));
    EXPECT_EQ(form->sdRequest->filter(), form->odRequest->filter());
    EXPECT_EQ(form->odSchema->filter(),
              QStringLiteral("XSD Request (*Request.xsd)|*Request.xsd|XSD file (*.xsd)|*.xsd|"
                             "Any file (*.*)|*.*"));
    EXPECT_EQ(form->odRequest->mode(), TFileDialog::Mode::Open);
    EXPECT_EQ(form->sdRequest->mode(), TFileDialog::Mode::Save);
    EXPECT_EQ(form->odSchema->mode(), TFileDialog::Mode::Open);
    EXPECT_EQ(std::string(qpt::DefaultServiceURL), "http://localhost:1024/soap/IQuarnPortal");
}

TEST_F(MainFormTest, PagesInOrderWithTheirOwners) {
    ASSERT_EQ(form->pcRequest->count(), 1);
    EXPECT_EQ(form->pcRequest->widget(0), form->tsCustom);
    EXPECT_EQ(form->pcRequest->tabText(0), QStringLiteral("Poljubno"));
    const QStringList responseTabs = {QStringLiteral("XML"), QStringLiteral("HTML"),
                                      QStringLiteral("Response"), QStringLiteral("Request")};
    const std::vector<QWidget*> responsePages = {form->tsXML, form->tsHTML, form->TabSheet1,
                                                 form->TabSheet2};
    // Fatal on a wrong count, since the loop below relies on exactly four pages.
    ASSERT_EQ(form->pcResponse->count(), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(form->pcResponse->tabText(i), responseTabs[i]);
        EXPECT_EQ(form->pcResponse->widget(i), responsePages[static_cast<std::size_t>(i)]);
    }
    EXPECT_EQ(form->pcRequest->currentIndex(), 0);
    EXPECT_EQ(form->pcResponse->currentIndex(), 0);

    // The fixed page is the window's; the page set owns only the generated pages, so one of
    // them may carry the fixed page's name.
    EXPECT_EQ(qpt::componentOwner(form->tsCustom), form.get());
    EXPECT_TRUE(qpt::ownedComponents(form->pcRequest).isEmpty());
    // List equality includes the order, so the owned components must come in just this sequence.
    EXPECT_EQ(qpt::ownedComponents(form->tsCustom),
              (QList<QObject*>{form->btnOpenRequest, form->btnSave, form->mCustom}));
    // A local object with a parent is fine here: it is destroyed at the end of the test, before
    // the form, and its destructor takes it out of the parent's children.
    TTabSheet page(form->pcRequest);
    qpt::setOwner(&page, form->pcRequest);
    // Differs from the fixed page's name only in case. It must be accepted because the two pages
    // have different owners.
    EXPECT_NO_THROW(qpt::setComponentName(&page, QStringLiteral("TSCUSTOM")));
}

TEST_F(MainFormTest, TextBoxesWrapAndScrollAsDesigned) {
    TMemo* m = form->mCustom;
    EXPECT_EQ(m->lineWrapMode(), QPlainTextEdit::NoWrap);
    EXPECT_EQ(m->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(m->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    // With wrapping at the widget's width no line runs out sideways. The vertical bar is hidden
    // too, but the text can still be scrolled by keyboard and wheel.
    for (TMemo* pane : {form->MemoResponse, form->MemoRequest}) {
        EXPECT_EQ(pane->lineWrapMode(), QPlainTextEdit::WidgetWidth);
        EXPECT_EQ(pane->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        EXPECT_EQ(pane->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        EXPECT_FALSE(pane->isReadOnly());
    }
}

TEST_F(MainFormTest, GeometryAndFont) {
    // Laid out already before it is shown, as the settings read it then.
    EXPECT_EQ(form->requestPaneHeight(), 250);
    showActive();
    // Rectangles are relative to the direct parent: the first four lie in Panel1, the last three
    // on the tsCustom page.
    struct Place {
        QWidget* w;
        QRect rect;
    };
    for (const Place& p : {Place{form->eServer, QRect(109, 11, 224, 22)},
                           Place{form->btnOpenSchema, QRect(10, 10, 75, 25)},
                           Place{form->btnRequest, QRect(353, 10, 75, 25)},
                           Place{form->cbCopyRequest, QRect(450, 14, 113, 17)},
                           Place{form->btnOpenRequest, QRect(20, 7, 75, 25)},
                           Place{form->btnSave, QRect(119, 7, 75, 25)},
                           Place{form->mCustom, QRect(20, 40, 298, 142)}}) {
        SCOPED_TRACE(p.w->objectName().toStdString());
        EXPECT_EQ(p.w->geometry(), p.rect);
    }
    EXPECT_EQ(form->outerGeometry(), QRect(58, 35, 950, 700));
    EXPECT_EQ(form->Panel1->height(), 45);
    EXPECT_EQ(form->StatusBar1->height(), 19);
    // QRect::bottom() is top + height - 1, so a bar that touches the lower edge ends at height -
    // 1. For the same reason the side panel starts one below Panel1's bottom.
    EXPECT_EQ(form->StatusBar1->geometry().bottom(), form->height() - 1);
    EXPECT_EQ(form->Panel2->width(), 10);
    EXPECT_EQ(form->Panel3->width(), 10);
    EXPECT_EQ(form->Panel2->geometry().top(), form->Panel1->geometry().bottom() + 1);
    EXPECT_EQ(form->Panel4->geometry().left(), 10);
    // The 20 is the two side panels of 10 pixels each.
    EXPECT_EQ(form->Panel4->width(), form->width() - 20);
    EXPECT_EQ(form->requestPaneHeight(), 250);
    EXPECT_EQ(form->spMain->handleWidth(), 5);
    // What remains of Panel4 after the upper page set (250) and the splitter bar (5).
    EXPECT_EQ(form->pcResponse->height(), form->Panel4->height() - 250 - 5);

    EXPECT_EQ(form->font().family(), QStringLiteral("Arial"));
    EXPECT_EQ(form->font().pointSize(), 8);
    // font() returns the family asked for, QFontInfo the one really used. Liberation Sans is
    // accepted as the usual substitute where Arial is not installed.
    const QString shown = QFontInfo(form->btnRequest->font()).family();
    EXPECT_TRUE(shown == QStringLiteral("Arial") || shown == QStringLiteral("Liberation Sans"))
        << shown.toStdString();
}

// Drags the splitter bar by dy pixels with the mouse.
void dragSplitter(QSplitter* splitter, int dy) {
    // QSplitter numbers its handles from 0, but handle 0 is hidden; the bar between the first and
    // second widget is handle 1.
    QWidget* bar = splitter->handle(1);
    const QPointF from(bar->width() / 2.0, bar->height() / 2.0);
    const QPointF to = from + QPointF(0, dy);
    QMouseEvent press(QEvent::MouseButtonPress, from, bar->mapToGlobal(from), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    // sendEvent() delivers at once, so callers can read the new heights as soon as this function
    // returns.
    QApplication::sendEvent(bar, &press);
    // A move reports no button as changed but the left one as held, and the splitter follows the
    // mouse only while it is held. The release is the other way round: left changed, none held.
    QMouseEvent move(QEvent::MouseMove, to, bar->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(bar, &move);
    QMouseEvent release(QEvent::MouseButtonRelease, to, bar->mapToGlobal(to), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(bar, &release);
}

TEST_F(MainFormTest, SplitterKeepsBothPageSetsAtLeast110High) {
    // A height set before the window shows (restored settings) holds once it is shown.
    form->setRequestPaneHeight(300);
    showActive();
    EXPECT_EQ(form->requestPaneHeight(), 300);
    // Back to a known height, from which the drags below are reckoned.
    form->setRequestPaneHeight(250);
    EXPECT_EQ(form->spMain->cursor().shape(), Qt::ArrowCursor);
    EXPECT_EQ(form->spMain->handle(1)->cursor().shape(), Qt::SplitVCursor);
    // A collapsible pane would snap to zero height when dragged far past its minimum. Opaque
    // resizing makes the panes follow during the move, not just on release.
    EXPECT_FALSE(form->spMain->childrenCollapsible());
    EXPECT_TRUE(form->spMain->opaqueResize());
    const int total = form->Panel4->height();

    // 250 + 60 = 310, well inside the limits.
    dragSplitter(form->spMain, 60);
    EXPECT_EQ(form->requestPaneHeight(), 310);
    // Far beyond either end, so the result is the limit itself: first the upper set stops at 110,
    // then the lower one.
    dragSplitter(form->spMain, -5000);
    EXPECT_EQ(form->requestPaneHeight(), 110);
    dragSplitter(form->spMain, 5000);
    EXPECT_EQ(form->pcResponse->height(), 110);
    // The largest upper height leaves 110 for the lower set and 5 for the bar.
    EXPECT_EQ(form->requestPaneHeight(), total - 110 - 5);

    // Setting the height in code obeys the same limit as the mouse: 20 becomes 110, while 200 is
    // taken as it is.
    form->setRequestPaneHeight(20);
    EXPECT_EQ(form->requestPaneHeight(), 110);
    form->setRequestPaneHeight(200);
    EXPECT_EQ(form->requestPaneHeight(), 200);

    // Shrinking the window squeezes neither page set below its minimum.
    form->resize(950, 100);
    // Lets the layout settle before measuring. Both minimums and the bar need 110 + 5 + 110 = 225
    // pixels, more than the 100 asked for the whole window.
    QApplication::processEvents();
    EXPECT_GE(form->requestPaneHeight(), 110);
    EXPECT_GE(form->pcResponse->height(), 110);
}

TEST_F(MainFormTest, EnterPressesTheDefaultButtonUnlessTheControlUsesIt) {
    showActive();
    QSignalSpy sends(form->btnRequest, &QPushButton::clicked);
    QSignalSpy ended(form.get(), &TfrmMain::sendCycleFinished);
    // The sends go nowhere: an empty address fails before anything is posted. Each is waited
    // for, as the window takes no second send while one runs.
    form->eServer->clear();
    // wait() sees only signals that arrive after it is called, so the counts are compared first in
    // case the send has already ended. Otherwise it waits up to ten seconds and returns false if
    // nothing comes.
    const auto sendEnded = [&] { return ended.count() == sends.count() || ended.wait(10000); };

    form->eServer->setFocus();
    QTest::keyClick(form->eServer, Qt::Key_Return);
    EXPECT_EQ(sends.count(), 1);
    ASSERT_TRUE(sendEnded());
    // Key_Enter is the keypad key, Key_Return the main one; both must send. keyClick() goes
    // straight to the widget given, so the check box needs no focus first.
    QTest::keyClick(form->cbCopyRequest, Qt::Key_Enter);
    EXPECT_EQ(sends.count(), 2);
    ASSERT_TRUE(sendEnded());

    setMemoText(form->mCustom, "ab");
    // The cursor goes behind "ab" so that the break lands at the end. The memo keeps the key for
    // itself, and the count of sends stays at 2.
    form->mCustom->moveCursor(QTextCursor::End);
    QTest::keyClick(form->mCustom, Qt::Key_Return);
    EXPECT_EQ(memoText(form->mCustom), "ab\r\n");
    EXPECT_EQ(sends.count(), 2);

    // A focused button takes Enter itself.
    QSignalSpy schemas(form->btnOpenSchema, &QPushButton::clicked);
    form->btnOpenSchema->setFocus();
    // nullopt plays a dialog closed without a choice; it is queued before the key press that opens
    // the dialog.
    TFileDialog::queueAnswerForTesting(std::nullopt);
    QTest::keyClick(form->btnOpenSchema, Qt::Key_Return);
    TFileDialog::clearAnswersForTesting();
    EXPECT_EQ(schemas.count(), 1);
    EXPECT_EQ(sends.count(), 2);
}

// Starts from the focus the window sets by itself; the test gives none. Each Tab goes to the
// widget that has just been found to hold the focus.
TEST_F(MainFormTest, FocusOrderStartsAtTheServerField) {
    showActive();
    EXPECT_EQ(QApplication::focusWidget(), form->eServer);
    QTest::keyClick(form->eServer, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), form->btnOpenSchema);
    QTest::keyClick(form->btnOpenSchema, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), form->btnRequest);
}

void writeBytes(const QString& path, const std::string& bytes) {
    qpt::writeFileBytes(path.toStdString(), bytes);
}

TEST_F(MainFormTest, OpenTakesTheFileWithCrLfLineBreaks) {
    struct Case {
        const char* what;
        std::string bytes;
        std::string text;
    };
    // CR, LF and CR LF each count as one break and become CR LF, so an existing pair is not
    // doubled. In "\n\n\r\r" the middle LF CR is no pair, which makes four breaks in all.
    const Case cases[] = {
        {"mixed_breaks", "<a>\r<b/>\n<c/>\r\n</a>", "<a>\r\n<b/>\r\n<c/>\r\n</a>"},
        {"trailing_break_and_letters", "Po\xC5\xA1lji\n", "Po\xC5\xA1lji\r\n"},
        {"lone_breaks_in_a_row", "\n\n\r\r", "\r\n\r\n\r\n\r\n"},
        {"empty_file", "", ""},
    };
    QDir(dir.path()).mkdir(QStringLiteral("requests"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The case's label doubles as its file name, so labels must differ and contain only
        // characters that suit one.
        const QString file = path("requests/") + QString::fromLatin1(c.what) + ".xml";
        writeBytes(file, c.bytes);
        // The old text makes the empty file a real case: the memo must be emptied, not left alone.
        setMemoText(form->mCustom, "old");
        TFileDialog::queueAnswerForTesting(file);
        form->btnOpenRequest->click();
        EXPECT_EQ(memoText(form->mCustom), c.text);
        EXPECT_EQ(form->odRequest->initialDir(), path("requests"));
    }
    EXPECT_TRUE(errors.empty());
}

TEST_F(MainFormTest, OpenFailureAndCancelLeaveEverythingAlone) {
    form->odRequest->setInitialDir(dir.path());
    setMemoText(form->mCustom, "kept\r\n");
    // Neither the folder nor the file exists.
    const QString missing = path("nowhere/missing.xml");

    TFileDialog::queueAnswerForTesting(missing);
    form->btnOpenRequest->click();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0],
              "Cannot open file \"" + missing.toStdString() + "\". No such file or directory.");

    TFileDialog::queueAnswerForTesting(dir.path());  // a directory cannot be read as a file
    form->btnOpenRequest->click();
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[1], "Cannot open file \"" + dir.path().toStdString() + "\". Is a directory.");

    // Cancelling is no error: the count stays at the 2 from before.
    TFileDialog::queueAnswerForTesting(std::nullopt);
    form->btnOpenRequest->click();
    EXPECT_EQ(errors.size(), 2u);
    EXPECT_EQ(memoText(form->mCustom), "kept\r\n");
    // Still the directory set at the start, though the first answer lay in "nowhere": a failed
    // open does not move it. Saving differs, as SaveFailureReportsThePathAndCancelChangesNothing
    // shows.
    EXPECT_EQ(form->odRequest->initialDir(), dir.path());
}

TEST_F(MainFormTest, SaveWritesTheTextExactlyAndSharesTheDirectory) {
    QDir(dir.path()).mkdir(QStringLiteral("saved"));
    // A folder that does not exist is enough here, since the queued answer replaces the real
    // dialog and only the remembered string counts.
    form->odRequest->setInitialDir(path("remembered"));
    // Holds what is easily lost on the way: a CR LF break, a two-byte letter and a no-break space
    // (C2 A0), which QTextDocument::toPlainText() would turn into a plain space.
    const std::string text = "<?xml version=\"1.0\"?>\r\n<a>Po\xC5\xA1lji\xC2\xA0</a>";
    setMemoText(form->mCustom, text);
    const QString target = path("saved/request.xml");
    writeBytes(target, std::string(1000, 'x'));  // an existing, longer file is emptied first

    TFileDialog::queueAnswerForTesting(target);
    form->btnSave->click();
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(qpt::readFileBytes(target.toStdString()), text);
    // The save dialog opened in the open dialog's directory; both now remember the new one.
    EXPECT_EQ(form->sdRequest->initialDir(), path("remembered"));
    EXPECT_EQ(form->odRequest->initialDir(), path("saved"));

    // What was saved opens again unchanged.
    setMemoText(form->mCustom, "");
    TFileDialog::queueAnswerForTesting(target);
    form->btnOpenRequest->click();
    // The memo was emptied before, so this text can come only from the file.
    EXPECT_EQ(memoText(form->mCustom), text);
}

// A request in another encoding than UTF-8 opens as the characters it holds and saves back as
// the same bytes; one that cannot be read, or text that cannot be written in its encoding, is
// refused and nothing is replaced.
TEST_F(MainFormTest, OpenAndSaveKeepTheFileEncoding) {
    const std::string declaration = "<?xml version=\"1.0\" encoding=\"windows-1250\"?>\r\n";
    // In windows-1250 "č" is the single byte E8; in the memo's text, which these tests compare as
    // UTF-8, it is C4 8D.
    const std::string bytes = declaration + "<R>\xE8rka</R>";  // "črka"
    const QString original = path("cp1250.xml");
    const QString copy = path("copy.xml");
    writeBytes(original, bytes);

    TFileDialog::queueAnswerForTesting(original);
    form->btnOpenRequest->click();
    EXPECT_EQ(memoText(form->mCustom), declaration + "<R>\xC4\x8Drka</R>");
    TFileDialog::queueAnswerForTesting(copy);
    form->btnSave->click();
    // errors.front() is evaluated only when the check fails, and then the vector is not empty.
    EXPECT_TRUE(errors.empty()) << errors.front();
    EXPECT_EQ(qpt::readFileBytes(copy.toStdString()), bytes);

    // A character windows-1250 cannot hold: the file keeps what it had.
    setMemoText(form->mCustom, declaration + "<R>\xE4\xB8\xAD</R>");
    TFileDialog::queueAnswerForTesting(copy);
    form->btnSave->click();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "Cannot create file \"" + copy.toStdString() +
                             "\". The character \"\xE4\xB8\xAD\" on line 2 cannot be written "
                             "as windows-1250.");
    // To pass, the text must be converted before the file is opened for writing; emptying the file
    // first would lose the earlier copy.
    EXPECT_EQ(qpt::readFileBytes(copy.toStdString()), bytes);

    // Without its declaration the same bytes are no UTF-8: refused, the memo stays as it was.
    const QString undeclared = path("undeclared.xml");
    writeBytes(undeclared, "<R>\xE8rka</R>");
    setMemoText(form->mCustom, "kept");
    TFileDialog::queueAnswerForTesting(undeclared);
    form->btnOpenRequest->click();
    ASSERT_EQ(errors.size(), 2u);
    // The offset counts from 0, and "<R>" fills 0 to 2. E8 would begin a three-byte UTF-8
    // sequence, but the "r" after it cannot continue one.
    EXPECT_EQ(errors[1], "Cannot open file \"" + undeclared.toStdString() +
                             "\". The byte 0xE8 at offset 3 cannot be read as UTF-8.");
    EXPECT_EQ(memoText(form->mCustom), "kept");
}

TEST_F(MainFormTest, SaveFailureReportsThePathAndCancelChangesNothing) {
    form->odRequest->setInitialDir(dir.path());
    // A cancelled save must neither report an error nor move the remembered directory.
    TFileDialog::queueAnswerForTesting(std::nullopt);
    form->btnSave->click();
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(form->odRequest->initialDir(), dir.path());

    const QString unwritable = path("missing-folder/request.xml");
    TFileDialog::queueAnswerForTesting(unwritable);
    form->btnSave->click();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "Cannot create file \"" + unwritable.toStdString() +
                             "\". No such file or directory.");
    // The directory was remembered before the write failed.
    EXPECT_EQ(form->odRequest->initialDir(), path("missing-folder"));
    // A failed save leaves no file behind, and the missing folder is not created for it.
    EXPECT_FALSE(QFile::exists(unwritable));
}

}  // namespace
