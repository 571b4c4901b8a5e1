// The window as a keyboard user and a screen reader meet it: the order Tab takes, the name each
// control is announced by, and the keys that stand in for the mouse.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/AppPaths.h"
#include "gui/toolkit/Components.h"
#include "gui/toolkit/Controls.h"
#include "gui/toolkit/ErrorDialog.h"
#include "gui/toolkit/FileDialog.h"
#include "gui/window/MainForm.h"
#include "support/QtPrinters.h"

namespace {

// One operation with one field of every kind, the first with documentation (which only a
// reference carries).
constexpr const char* ShopSchema = R"(<?xml version="1.0"?>
<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema">
  <xs:element name="ShopRequest"><xs:complexType><xs:sequence>
    <xs:element name="Find"><xs:complexType><xs:sequence>
      <xs:element ref="Name"/>
      <xs:element name="Since" type="xs:date" minOccurs="0"/>
      <xs:element name="Kind"><xs:simpleType><xs:restriction base="xs:string">
        <xs:enumeration value="A"/><xs:enumeration value="B"/>
      </xs:restriction></xs:simpleType></xs:element>
      <xs:element name="Lines" type="xs:string" maxOccurs="unbounded"/>
    </xs:sequence></xs:complexType></xs:element>
  </xs:sequence></xs:complexType></xs:element>
  <xs:element name="Name" type="xs:string">
    <xs:annotation><xs:documentation>Customer name</xs:documentation></xs:annotation>
  </xs:element>
</xs:schema>
)";

// The answer half of the pair: loadShopSchema writes it as ShopResponse.xsd beside
// ShopRequest.xsd.
constexpr const char* ShopAnswerSchema = R"(<?xml version="1.0"?>
<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema">
  <xs:element name="ShopResponse"><xs:complexType><xs:sequence>
    <xs:element name="Found" type="xs:string"/>
  </xs:sequence></xs:complexType></xs:element>
</xs:schema>
)";

// Gives each test a main window of its own, with the executable path pointed into a scratch
// directory. Error messages are collected in errors through the hook, and file dialogs take their
// answers from a queue, so a test can run without anyone at the screen.
class AccessTest : public testing::Test {
protected:
    // The window is built last, so that its constructor already runs under the error hook, the
    // emptied dialog queue and the scratch path.
    void SetUp() override {
        qpt::setErrorDialogHookForTesting([this](const std::string& m) { errors.push_back(m); });
        TFileDialog::clearAnswersForTesting();
        ASSERT_TRUE(dir.isValid());
        qpt::AppPaths::setExecutablePathForTesting(
            dir.filePath(QStringLiteral("QuarnPortalTester")).toStdString());
        form = std::make_unique<TfrmMain>(qpt::plainBrowserPaneFactory());
    }
    // The window goes first, while the path and the hook it was built under still hold. The hook
    // captures this fixture, so it has to be removed before the fixture is destroyed. An answer
    // left in the queue fails the test, since it was meant for a dialog that did not open.
    void TearDown() override {
        form.reset();
        qpt::AppPaths::setExecutablePathForTesting({});
        EXPECT_EQ(TFileDialog::queuedAnswersForTesting(), 0) << "an expected dialog never opened";
        TFileDialog::clearAnswersForTesting();
        qpt::setErrorDialogHookForTesting({});
    }

    // Writes both schemas into the scratch directory and opens the request one in the window. The
    // tests that use the edtFind_ and lblFind_ controls call this first, because those controls
    // are generated from the schema.
    void loadShopSchema() {
        const QString path = dir.filePath(QStringLiteral("ShopRequest.xsd"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(ShopSchema);
        file.close();
        // The answer schema is on disk before the request schema is opened, so the pair is
        // complete when the window starts reading.
        QFile answers(dir.filePath(QStringLiteral("ShopResponse.xsd")));
        ASSERT_TRUE(answers.open(QIODevice::WriteOnly));
        answers.write(ShopAnswerSchema);
        answers.close();
        form->openSchemaFile(path);
        ASSERT_TRUE(errors.empty()) << errors.front();
        // Two pages: "Poljubno", which is there without a schema, and one for the schema's single
        // operation, Find.
        ASSERT_EQ(form->pcRequest->count(), 2);
    }

    // The tests send their keys to QApplication::focusWidget(), which is null unless a window of
    // the application is active, so this waits for the activation instead of assuming it.
    void showActive() {
        form->show();
        QApplication::setActiveWindow(form.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }

    // The component a focused widget belongs to (a part of a date picker counts as the picker);
    // the two tab rows by their page set.
    QString stopName(QWidget* w) const {
        // The tab rows are recognised by pointer before the climb through the parents begins, so
        // each gets a name that tells it from the other.
        if (w == form->pcRequest->tabBar()) return QStringLiteral("pcRequest tabs");
        if (w == form->pcResponse->tabBar()) return QStringLiteral("pcResponse tabs");
        while (w && !qpt::componentOwner(w) && w != form.get()) w = w->parentWidget();
        // Without a focused widget, or when the climb runs out of parents, the name is empty. The
        // climb also ends at the form, which then gives its own name.
        return w ? w->objectName() : QString();
    }

    // Asks the interface a screen reader would ask, so a name that Qt derives from a button's text
    // or a label counts as well as one set on the widget. A widget without an interface gives an
    // empty text.
    static QString accessibleText(QWidget* w, QAccessible::Text which) {
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(w);
        return face ? face->text(which) : QString();
    }

    std::vector<std::string> errors;
    // Holds the two schema files and the pretended executable, of which only the path is used: no
    // such file is created.
    QTemporaryDir dir;
    std::unique_ptr<TfrmMain> form;
};

TEST_F(AccessTest, TabGoesThroughToolRowPagesFieldsThenAnswers) {
    loadShopSchema();
    // Tab passes over widgets on hidden pages, so the operation's page has to be the current one
    // for its fields to be among the stops.
    form->pcRequest->setCurrentIndex(1);
    showActive();
    form->eServer->setFocus();
    QStringList stops;
    // The walk normally ends when focus comes round to eServer. The limit of 40 ends it when focus
    // never returns there, and the comparison below then shows where it went.
    for (int i = 0; i < 40; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        const QString stop = stopName(QApplication::focusWidget());
        if (stop == QStringLiteral("eServer")) break;
        // A picker takes several stops (its check box, each part of its date) under one name.
        if (stops.isEmpty() || stops.back() != stop) stops.append(stop);
    }
    // eServer is missing because the loop breaks before adding it. edtFind_Since stands once
    // although the picker takes several key presses.
    EXPECT_EQ(stops, (QStringList{"btnOpenSchema", "btnRequest", "cbCopyRequest", "pcRequest tabs",
                                  "edtFind_Name", "edtFind_Since", "edtFind_Kind", "edtFind_Lines",
                                  "pcResponse tabs", "wbXML"}));

    // Shift+Tab walks the same road back.
    form->eServer->setFocus();
    // Qt reports Shift+Tab as Key_Backtab with the Shift modifier. One step back from the first
    // stop has to wrap round to the last.
    QTest::keyClick(form->eServer, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(stopName(QApplication::focusWidget()), QStringLiteral("wbXML"));
}

TEST_F(AccessTest, FindBarAndXPathQueryAreNamedAndTakeTheirStopsBesideTheirPane) {
    showActive();
    form->pcResponse->setCurrentWidget(form->tsXML);
    form->showXPathQuery();
    form->showFindBar();
    // Focus may land on a widget inside the pane, which then counts as the pane. Repeats are not
    // merged here, unlike in the walk over the whole window, so the pane has to take exactly one
    // stop.
    const auto stopOf = [this](QWidget* w) {
        return form->wbXML->isAncestorOf(w) || w == form->wbXML ? QStringLiteral("wbXML")
                                                                : w->objectName();
    };
    // Starting at the response tab row leaves the request side out of the list; the walk ends at
    // eServer, the first stop of the window.
    form->pcResponse->tabBar()->setFocus();
    QStringList stops;
    for (int i = 0; i < 20; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* w = QApplication::focusWidget();
        if (w == form->eServer) break;
        stops.append(stopOf(w));
        const QString name = accessibleText(w, QAccessible::Name);
        EXPECT_FALSE(name.isEmpty()) << stops.back().toStdString();
        // A name equal to the object name would mean that the reader announces an internal
        // identifier such as btnFindNext.
        EXPECT_NE(name, w->objectName());
    }
    // The query stands above the pane ("Copy as check" is off until something is found); the
    // find bar below it.
    EXPECT_EQ(stops, (QStringList{"mXPath", "btnXPathEvaluate", "btnXPathClose", "tvXPathResults",
                                  "wbXML", "edtFind", "btnFindPrevious", "btnFindNext",
                                  "cbFindMatchCase", "btnFindXPath", "btnFindClose"}));
    // The two texts are named by the labels before them.
    for (const auto& [name, label] : {std::pair{"edtFind", "Find:"}, {"mXPath", "XPath:"}}) {
        auto* w = form->findChild<QWidget*>(QString::fromLatin1(name));
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(accessibleText(w, QAccessible::Name), QString::fromLatin1(label));
        // Only the presence of a description is required, so its wording can change without
        // touching this test.
        EXPECT_FALSE(accessibleText(w, QAccessible::Description).isEmpty()) << name;
    }
}

TEST_F(AccessTest, EveryControlIsNamedByWhatTheUserReads) {
    loadShopSchema();
    // The optional date is one component made of two focusable widgets, a check box and a date
    // editor. Both are looked up through the picker, and each must announce the field's name by
    // itself.
    auto* picker = form->findChild<TDateTimePicker*>(QStringLiteral("edtFind_Since"));
    ASSERT_NE(picker, nullptr);
    // An empty description is a requirement, not a gap: it demands that the control has none. Of
    // the fields checked, only Name has documentation in the schema, so only Name expects a text.
    struct Case {
        QWidget* widget;
        const char* name;
        const char* description;  // nullptr: not checked
    };
    // The names are UTF-8 bytes: C5 A1 is the one letter U+0161, which is why the comparison below
    // goes through fromUtf8.
    const Case cases[] = {
        {form->eServer, "Server URL", nullptr},
        {form->btnOpenSchema, "Schema ...", nullptr},
        {form->btnRequest, "Po\xC5\xA1lji", nullptr},
        {form->cbCopyRequest, "Shrani v Poljubno", nullptr},
        {form->btnOpenRequest, "Open", nullptr},
        {form->mCustom, "Poljubno", nullptr},
        {form->MemoResponse, "Response", nullptr},
        {form->MemoRequest, "Request", nullptr},
        {form->findChild<QWidget*>(QStringLiteral("edtFind_Name")), "Name", "Customer name"},
        {picker->checkBox(), "Since", ""},
        {picker->dateEdit(), "Since", ""},
        {form->findChild<QWidget*>(QStringLiteral("edtFind_Lines")), "Lines", ""},
    };
    for (const Case& c : cases) {
        ASSERT_NE(c.widget, nullptr);
        SCOPED_TRACE(c.widget->objectName().toStdString());
        EXPECT_EQ(accessibleText(c.widget, QAccessible::Name), QString::fromUtf8(c.name));
        if (c.description) {
            EXPECT_EQ(accessibleText(c.widget, QAccessible::Description),
                      QString::fromUtf8(c.description));
        }
    }
    // A generated label stands for its field; a drop-down list, which a reader on this desktop
    // announces by its value, is named by its label through that relation.
    for (const char* field : {"Name", "Kind", "Lines"}) {
        SCOPED_TRACE(field);
        // Label and control share the operation and field name after their prefixes, as in
        // lblFind_Kind and edtFind_Kind, so one field name finds both.
        auto* label = form->findChild<QLabel*>(QStringLiteral("lblFind_") + field);
        auto* control = form->findChild<QWidget*>(QStringLiteral("edtFind_") + field);
        ASSERT_TRUE(label && control);
        EXPECT_EQ(label->buddy(), control);
        EXPECT_EQ(control->accessibleName(), QString::fromLatin1(field));
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(control);
        // A control can have several relations, so one label whose text equals the field name is
        // enough.
        bool labelled = false;
        for (const auto& [other, relation] : face->relations(QAccessible::Label))
            labelled = labelled || other->text(QAccessible::Name) == QString::fromLatin1(field);
        EXPECT_TRUE(labelled);
    }

    // No control the keyboard reaches goes by its internal name or by none.
    for (QWidget* w : form->findChildren<QWidget*>()) {
        // Visibility is not asked for, so controls on pages not showing now are checked too; those
        // that Tab cannot reach and disabled ones are left out.
        if (!(w->focusPolicy() & Qt::TabFocus) || !w->isEnabled()) continue;
        const QString name = accessibleText(w, QAccessible::Name);
        SCOPED_TRACE(stopName(w).toStdString() + " " + w->metaObject()->className());
        EXPECT_FALSE(name.isEmpty());
        EXPECT_NE(name, w->objectName());
    }
}

TEST_F(AccessTest, KeysStandInForTheMouse) {
    showActive();
    // Ctrl+Shift+O is "Schema ...": its dialog opens (and is cancelled).
    TFileDialog::queueAnswerForTesting(std::nullopt);
    // The queued nullopt stands for a cancelled dialog. The count falling back to 0 shows that the
    // shortcut opened the dialog and used up the answer; the unchanged button text then shows that
    // cancelling chose nothing.
    QTest::keyClick(form->eServer, Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(TFileDialog::queuedAnswersForTesting(), 0);
    EXPECT_EQ(form->btnOpenSchema->text(), QStringLiteral("Schema ..."));

    // Shift+F10 opens the focused control's context menu, with its own items.
    for (QWidget* target : std::vector<QWidget*>{form->mCustom, form->btnOpenSchema}) {
        SCOPED_TRACE(target->objectName().toStdString());
        target->setFocus();
        QStringList items;
        // Whenever the menu opens, its items are read and it is closed again.
        QTimer closer;
        // The timer runs before the key is sent, because a menu with an event loop of its own
        // would keep keyClick from returning until something closes it.
        closer.setInterval(10);
        QObject::connect(&closer, &QTimer::timeout, [&items, &closer] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            // No menu is open yet: the timer keeps running and looks again 10 ms later.
            if (!menu) return;
            for (QAction* a : menu->actions()) items.append(a->text());
            menu->close();
            // Stopping after the first menu keeps its items from being collected twice.
            closer.stop();
        });
        closer.start();
        QTest::keyClick(target, Qt::Key_F10, Qt::ShiftModifier);
        // Covers a menu that opens only after keyClick has returned: events are processed for up
        // to two seconds until the timer has read some items.
        EXPECT_TRUE(QTest::qWaitFor([&items] { return !items.isEmpty(); }, 2000));
        // This test opens no schema, so the button's menu holds just its placeholder. For mCustom
        // it is enough that the menu has items.
        if (target == form->btnOpenSchema) {
            EXPECT_EQ(items, QStringList{QStringLiteral("No recent schemas")});
        }
    }
    EXPECT_TRUE(errors.empty());
}

}  // namespace

namespace {

// An installed copy (its stylesheet and samples under ../share) with its user's directories in
// a scratch folder.
class InstalledCopy : public testing::Test {
protected:
    // Lays out bin and share/quarnportaltester side by side under the scratch root, then names a
    // program in bin as the executable, so that the application finds its data relative to it. The
    // directories are made first because QFile::copy does not create them.
    void SetUp() override {
        qpt::setErrorDialogHookForTesting([this](const std::string& m) { errors.push_back(m); });
        ASSERT_TRUE(root.isValid());
        const QString data = root.filePath(QStringLiteral("share/quarnportaltester/"));
        ASSERT_TRUE(QDir().mkpath(data + QStringLiteral("examples")));
        ASSERT_TRUE(QDir().mkpath(root.filePath(QStringLiteral("bin"))));
        ASSERT_TRUE(QFile::copy(QStringLiteral(QPT_SOURCE_DIR "/resources/quarnportal.xslt"),
                                data + QStringLiteral("quarnportal.xslt")));
        for (const char* name : {"OrderRequest.xsd", "OrderResponse.xsd", "OrderTypes.xsd"}) {
            ASSERT_TRUE(QFile::copy(QStringLiteral(QPT_SOURCE_DIR "/examples/") + name,
                                    data + QStringLiteral("examples/") + name));
        }
        for (const char* variable : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
            // qgetenv gives a null array for a variable that is not set and an empty one for a
            // variable set to nothing. TearDown needs that difference to restore the environment
            // as it was.
            saved.emplace_back(variable, qgetenv(variable));
            // Each variable gets a directory under the scratch root, so the test neither reads nor
            // changes the settings of the user running it.
            qputenv(variable, root.filePath(QString::fromLatin1(variable)).toUtf8());
        }
        qpt::AppPaths::setExecutablePathForTesting(
            root.filePath(QStringLiteral("bin/QuarnPortalTester")).toStdString());
    }
    void TearDown() override {
        qpt::AppPaths::setExecutablePathForTesting({});
        for (const auto& [variable, value] : saved) {
            // Null means the variable did not exist before, so it is removed, not set to an empty
            // value.
            if (value.isNull())
                qunsetenv(variable);
            else
                qputenv(variable, value);
        }
        qpt::setErrorDialogHookForTesting({});
    }

    std::vector<std::string> errors;
    // The names point to the string literals in SetUp, which live as long as the program, so
    // keeping bare pointers is enough.
    std::vector<std::pair<const char*, QByteArray>> saved;
    QTemporaryDir root;
};

// Follows one user through two starts: the first window offers the sample and leaves no settings
// file, following the link opens the schema and withdraws the offer, and a second window finds the
// choice saved.
TEST_F(InstalledCopy, FirstStartOffersTheSampleSchemaAndWritesNothingUntilAsked) {
    auto form = std::make_unique<TfrmMain>(qpt::plainBrowserPaneFactory());
    // Confirms that the scratch layout is taken for an installed copy, which the rest of the test
    // relies on.
    ASSERT_TRUE(qpt::AppPaths::isInstalled());
    ASSERT_NE(form->lblSampleSchema, nullptr);
    // The test never shows the window, so isVisibleTo is used: it tells whether the label would
    // appear if the form did.
    EXPECT_TRUE(form->lblSampleSchema->isVisibleTo(form.get()));
    EXPECT_EQ(form->lblSampleSchema->accessibleName(), QStringLiteral("Open the sample schema"));
    // The first start as it always was: no schema, no page but "Poljubno", no file written.
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Quarn Portal Tester"));
    EXPECT_EQ(form->pcRequest->count(), 1);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(qpt::AppPaths::settingsFilePath())));

    // Raises the label's signal directly, as following the link would, without a shown window or a
    // mouse position.
    emit form->lblSampleSchema->linkActivated(QStringLiteral("sample"));
    EXPECT_TRUE(errors.empty()) << errors.front();
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Quarn Portal Tester --> OrderRequest.xsd"));
    EXPECT_GT(form->pcRequest->count(), 1);
    EXPECT_TRUE(form->btnRequest->isEnabled());
    EXPECT_FALSE(form->lblSampleSchema->isVisibleTo(form.get()));
    // Chosen now, the schema is kept, as "Schema ..." keeps it.
    form.reset();
    QFile settings(QString::fromStdString(qpt::AppPaths::settingsFilePath()));
    // The file did not exist before the link was followed; it has to be there once the window is
    // destroyed, which is why the form is reset before this read.
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    EXPECT_TRUE(settings.readAll().contains("OrderRequest.xsd"));

    // The same scratch directories serve this second window, so it starts from the settings the
    // first one left.
    TfrmMain again(qpt::plainBrowserPaneFactory());
    EXPECT_FALSE(again.lblSampleSchema->isVisibleTo(&again));
    EXPECT_TRUE(errors.empty());
}

}  // namespace
