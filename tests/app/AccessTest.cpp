// The window as a keyboard user and a screen reader meet it: the order Tab takes, the name each
// control is announced by, and the keys that stand in for the mouse.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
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

// One operation with one field of every kind, the first with documentation.
constexpr const char* ShopSchema = R"(<?xml version="1.0"?>
<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema">
  <xs:element name="ShopRequest"><xs:complexType><xs:sequence>
    <xs:element name="Find"><xs:complexType><xs:sequence>
      <xs:element name="Name" type="xs:string">
        <xs:annotation><xs:documentation>Customer name</xs:documentation></xs:annotation>
      </xs:element>
      <xs:element name="Since" type="xs:date" minOccurs="0"/>
      <xs:element name="Kind"><xs:simpleType><xs:restriction base="xs:string">
        <xs:enumeration value="A"/><xs:enumeration value="B"/>
      </xs:restriction></xs:simpleType></xs:element>
      <xs:element name="Lines" type="xs:string" maxOccurs="unbounded"/>
    </xs:sequence></xs:complexType></xs:element>
  </xs:sequence></xs:complexType></xs:element>
</xs:schema>
)";

class AccessTest : public testing::Test {
protected:
    void SetUp() override {
        qpt::setErrorDialogHookForTesting([this](const std::string& m) { errors.push_back(m); });
        TFileDialog::clearAnswersForTesting();
        ASSERT_TRUE(dir.isValid());
        qpt::AppPaths::setExecutablePathForTesting(
            dir.filePath(QStringLiteral("QuarnPortalTester")).toStdString());
        form = std::make_unique<TfrmMain>(qpt::plainBrowserPaneFactory());
    }
    void TearDown() override {
        form.reset();
        qpt::AppPaths::setExecutablePathForTesting({});
        EXPECT_EQ(TFileDialog::queuedAnswersForTesting(), 0) << "an expected dialog never opened";
        TFileDialog::clearAnswersForTesting();
        qpt::setErrorDialogHookForTesting({});
    }

    void loadShopSchema() {
        const QString path = dir.filePath(QStringLiteral("ShopRequest.xsd"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(ShopSchema);
        file.close();
        form->openSchemaFile(path);
        ASSERT_TRUE(errors.empty()) << errors.front();
        ASSERT_EQ(form->pcRequest->count(), 2);
    }

    void showActive() {
        form->show();
        QApplication::setActiveWindow(form.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }

    // The component a focused widget belongs to (a part of a date picker counts as the picker);
    // the two tab rows by their page set.
    QString stopName(QWidget* w) const {
        if (w == form->pcRequest->tabBar()) return QStringLiteral("pcRequest tabs");
        if (w == form->pcResponse->tabBar()) return QStringLiteral("pcResponse tabs");
        while (w && !qpt::componentOwner(w) && w != form.get()) w = w->parentWidget();
        return w ? w->objectName() : QString();
    }

    static QString accessibleText(QWidget* w, QAccessible::Text which) {
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(w);
        return face ? face->text(which) : QString();
    }

    std::vector<std::string> errors;
    QTemporaryDir dir;
    std::unique_ptr<TfrmMain> form;
};

TEST_F(AccessTest, TabGoesThroughToolRowPagesFieldsThenAnswers) {
    loadShopSchema();
    form->pcRequest->setCurrentIndex(1);
    showActive();
    form->eServer->setFocus();
    QStringList stops;
    for (int i = 0; i < 40; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        const QString stop = stopName(QApplication::focusWidget());
        if (stop == QStringLiteral("eServer")) break;
        // A picker takes two stops (its check box, its date) under one name.
        if (stops.isEmpty() || stops.back() != stop) stops.append(stop);
    }
    EXPECT_EQ(stops, (QStringList{"btnOpenSchema", "btnRequest", "cbCopyRequest", "pcRequest tabs",
                                  "edtFind_Name", "edtFind_Since", "edtFind_Kind", "edtFind_Lines",
                                  "pcResponse tabs", "wbXML"}));

    // Shift+Tab walks the same road back.
    form->eServer->setFocus();
    QTest::keyClick(form->eServer, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(stopName(QApplication::focusWidget()), QStringLiteral("wbXML"));
}

TEST_F(AccessTest, EveryControlIsNamedByWhatTheUserReads) {
    loadShopSchema();
    auto* picker = form->findChild<TDateTimePicker*>(QStringLiteral("edtFind_Since"));
    ASSERT_NE(picker, nullptr);
    struct Case {
        QWidget* widget;
        const char* name;
        const char* description;  // nullptr: not checked
    };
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
        {form->findChild<QWidget*>(QStringLiteral("edtFind_Kind")), "Kind", ""},
        {form->findChild<QWidget*>(QStringLiteral("edtFind_Lines")), "Lines", ""},
    };
    for (const Case& c : cases) {
        ASSERT_NE(c.widget, nullptr);
        SCOPED_TRACE(c.widget->objectName().toStdString());
        EXPECT_EQ(accessibleText(c.widget, QAccessible::Name), QString::fromUtf8(c.name));
        if (c.description)
            EXPECT_EQ(accessibleText(c.widget, QAccessible::Description),
                      QString::fromUtf8(c.description));
    }
    // A generated label stands for its field.
    auto* label = form->findChild<QLabel*>(QStringLiteral("lblFind_Name"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->buddy(), form->findChild<QWidget*>(QStringLiteral("edtFind_Name")));

    // No control the keyboard reaches goes by its internal name or by none.
    for (QWidget* w : form->findChildren<QWidget*>()) {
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
    QTest::keyClick(form->eServer, Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(TFileDialog::queuedAnswersForTesting(), 0);
    EXPECT_EQ(form->btnOpenSchema->text(), QStringLiteral("Schema ..."));

    // Shift+F10 opens the focused control's context menu, with its own items.
    for (QWidget* target : std::vector<QWidget*>{form->mCustom, form->btnOpenSchema}) {
        SCOPED_TRACE(target->objectName().toStdString());
        target->setFocus();
        QStringList items;
        QTimer::singleShot(0, [&items] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu) return;
            for (QAction* a : menu->actions()) items.append(a->text());
            menu->close();
        });
        QTest::keyClick(target, Qt::Key_F10, Qt::ShiftModifier);
        EXPECT_FALSE(items.isEmpty());
        if (target == form->btnOpenSchema)
            EXPECT_EQ(items, QStringList{QStringLiteral("No recent schemas")});
    }
    EXPECT_TRUE(errors.empty());
}

}  // namespace
