// Nothing the window shows is cut off, at the scale the test runs at (1x here, 2x in the
// run that sets QT_SCALE_FACTOR=2 on a 2560 x 1600 screen).
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionFrame>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "core/AppPaths.h"
#include "gui/toolkit/ErrorDialog.h"
#include "gui/toolkit/Palette.h"
#include "gui/window/MainForm.h"

namespace {

// What does not fit in one control: empty when everything does.
std::string cutOff(QWidget* w) {
    const QFontMetrics fm = w->fontMetrics();
    auto fault = [w](const std::string& what, int need, int have) {
        return w->objectName().toStdString() + " (" + w->metaObject()->className() + "): " + what +
               " needs " + std::to_string(need) + ", has " + std::to_string(have);
    };
    QStyle* style = w->style();
    if (auto* b = qobject_cast<QPushButton*>(w)) {
        QStyleOptionButton o;
        o.initFrom(b);
        const QRect area = style->subElementRect(QStyle::SE_PushButtonContents, &o, b);
        if (fm.horizontalAdvance(b->text()) > area.width())
            return fault("text width", fm.horizontalAdvance(b->text()), area.width());
        if (fm.height() > area.height()) return fault("text height", fm.height(), area.height());
    } else if (auto* c = qobject_cast<QCheckBox*>(w); c && !c->text().isEmpty()) {
        QStyleOptionButton o;
        o.initFrom(c);
        o.text = c->text();
        const QRect area = style->subElementRect(QStyle::SE_CheckBoxContents, &o, c);
        if (fm.horizontalAdvance(c->text()) > area.width())
            return fault("text width", fm.horizontalAdvance(c->text()), area.width());
        if (fm.height() > area.height()) return fault("text height", fm.height(), area.height());
    } else if (auto* l = qobject_cast<QLabel*>(w)) {
        if (l->text().isEmpty() || l->textFormat() == Qt::RichText || l->wordWrap()) return {};
        const QRect area = l->contentsRect();
        const QRect text = fm.boundingRect(area, l->alignment().toInt(), l->text());
        if (text.width() > area.width()) return fault("text width", text.width(), area.width());
        if (fm.height() > area.height()) return fault("text height", fm.height(), area.height());
    } else if (auto* e = qobject_cast<QLineEdit*>(w)) {
        QStyleOptionFrame o;
        o.initFrom(e);
        const QRect area = style->subElementRect(QStyle::SE_LineEditContents, &o, e);
        if (fm.height() > area.height()) return fault("text height", fm.height(), area.height());
    } else if (auto* box = qobject_cast<QComboBox*>(w)) {
        QStyleOptionComboBox o;
        o.initFrom(box);
        const QRect area =
            style->subControlRect(QStyle::CC_ComboBox, &o, QStyle::SC_ComboBoxEditField, box);
        if (fm.height() > area.height()) return fault("text height", fm.height(), area.height());
    } else if (auto* tabs = qobject_cast<QTabBar*>(w)) {
        for (int i = 0; i < tabs->count(); ++i) {
            const int need = fm.horizontalAdvance(tabs->tabText(i));
            if (need > tabs->tabRect(i).width())
                return fault("tab " + tabs->tabText(i).toStdString(), need,
                             tabs->tabRect(i).width());
        }
    }
    return {};
}

TEST(TextFits, EveryCaptionLabelAndFieldShowsWhole) {
    qpt::setErrorDialogHookForTesting([](const std::string& m) { ADD_FAILURE() << m; });
    QTemporaryDir dir;
    qpt::AppPaths::setExecutablePathForTesting(
        dir.filePath(QStringLiteral("QuarnPortalTester")).toStdString());
    {
        TfrmMain form(qpt::plainBrowserPaneFactory());
        form.openSchemaFile(QStringLiteral(QPT_SOURCE_DIR "/examples/OrderRequest.xsd"));
        ASSERT_GT(form.pcRequest->count(), 1);
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        std::vector<std::string> faults;
        int checked = 0;
        for (int page = 0; page < form.pcRequest->count(); ++page) {
            form.pcRequest->setCurrentIndex(page);
            QApplication::processEvents();
            for (QWidget* w : form.findChildren<QWidget*>()) {
                if (!w->isVisible()) continue;
                ++checked;
                const std::string fault = cutOff(w);
                if (!fault.empty()) faults.push_back(fault);
            }
        }
        EXPECT_GT(checked, 20);
        // Pictures of the window at this scale, light and dark, for whoever looks at the run.
        const QString shots = qEnvironmentVariable("QPT_SHOTS");
        if (!shots.isEmpty()) {
            form.pcRequest->setCurrentIndex(1);
            QApplication::processEvents();
            const QString scale = QString::number(form.devicePixelRatio());
            form.grab().save(shots + QStringLiteral("/window-%1x-light.png").arg(scale));
            const QPalette before = QApplication::palette();
            QPalette dark = before;
            for (auto [role, colour] : {std::pair{QPalette::Window, 0x353535},
                                        {QPalette::WindowText, 0xeeeeee},
                                        {QPalette::Base, 0x2a2a2a},
                                        {QPalette::AlternateBase, 0x353535},
                                        {QPalette::Text, 0xeeeeee},
                                        {QPalette::Button, 0x353535},
                                        {QPalette::ButtonText, 0xeeeeee},
                                        {QPalette::Highlight, 0x2a82da},
                                        {QPalette::HighlightedText, 0x000000}})
                dark.setColor(role, QColor(QRgb(colour)));
            QApplication::setPalette(qpt::withReadableText(dark));
            QApplication::processEvents();
            form.grab().save(shots + QStringLiteral("/window-%1x-dark.png").arg(scale));
            QApplication::setPalette(before);
        }
        for (const std::string& f : faults) ADD_FAILURE() << f;
        std::printf("scale %.1f, window %dx%d device pixels\n", form.devicePixelRatio(),
                    int(form.width() * form.devicePixelRatio()),
                    int(form.height() * form.devicePixelRatio()));
    }
    qpt::AppPaths::setExecutablePathForTesting({});
    qpt::setErrorDialogHookForTesting({});
}

}  // namespace
