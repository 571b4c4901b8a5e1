/*
 * Tests the toolkit's controls as the user and calling code meet them: default sizes, the date
 * picker's check box, page captions and the text of memos. Controls are set through their own
 * methods or by simulated clicks and keys, and then read back. Expected sizes that depend on the
 * font are measured from a real control at run time instead of being written down.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDateEdit>
#include <QTabWidget>
#include <QTest>
#include <functional>
#include <memory>

#include "core/Error.h"
#include "support/QtPrinters.h"
#include "gui/toolkit/Controls.h"

namespace qpt {
namespace {

struct KindCase {
    const char* className;
    std::function<QWidget*(QWidget*)> make;
    int width;   // 0: not fixed
    int height;  // 0: not fixed; -1: one text line
};

TEST(ControlKinds, ClassNamesAndDefaultSizes) {
    const KindCase cases[] = {
        {"TEdit", [](QWidget* p) { return new TEdit(p); }, 121, -1},
        {"TComboBox", [](QWidget* p) { return new TComboBox(p); }, 145, -1},
        {"TDateTimePicker", [](QWidget* p) { return new TDateTimePicker(p); }, 186, -1},
        {"TMemo", [](QWidget* p) { return new TMemo(p); }, 185, 89},
        {"TLabel", [](QWidget* p) { return new TLabel(p); }, 0, 0},
        {"TTabSheet", [](QWidget* p) { return new TTabSheet(p); }, 0, 0},
    };
    QWidget page;
    // The height of one text line varies with font and style, so an edit field serves as the
    // measure; the two checks below only rule out absurd values.
    const int lineHeight = TEdit(&page).height();
    EXPECT_GT(lineHeight, 10);
    EXPECT_LT(lineHeight, 40);
    for (const KindCase& c : cases) {
        SCOPED_TRACE(c.className);
        QWidget* w = c.make(&page);
        EXPECT_STREQ(w->metaObject()->className(), c.className);
        if (c.width) {
            EXPECT_EQ(w->width(), c.width);
        }
        if (c.height > 0) {
            EXPECT_EQ(w->height(), c.height);
        } else if (c.height < 0) {
            // Frames and buttons differ between the kinds, hence the margin of 6 pixels.
            EXPECT_NEAR(w->height(), lineHeight, 6);
        }
    }
    EXPECT_FALSE(TComboBox(&page).isEditable());
}

TEST(ControlKinds, LabelSizesToItsCaption) {
    QWidget page;
    TLabel label(&page);
    label.setText(QStringLiteral("x"));
    const int narrow = label.width();
    label.setText(QStringLiteral("a considerably longer caption"));
    // The second caption has 29 characters against one, so five times the width is a cautious
    // bound even in a proportional font.
    EXPECT_GT(label.width(), narrow * 5);
    EXPECT_EQ(label.size(), label.sizeHint());
}

TEST(DateTimePicker, CheckBoxDecidesWhetherTheDateCounts) {
    QWidget page;
    TDateTimePicker picker(&page);
    // isVisible is true only when the parents are shown too, so the page must be on screen before
    // the check box is tested.
    page.show();
    // Without check box the date always counts.
    EXPECT_FALSE(picker.showCheckbox());
    EXPECT_FALSE(picker.checkBox()->isVisible());
    picker.setChecked(false);
    // The call to untick has no effect while the box is hidden.
    EXPECT_TRUE(picker.checked());
    EXPECT_EQ(picker.date(), QDate::currentDate());
    EXPECT_TRUE(picker.dateEdit()->calendarPopup());

    // An optional date: the box shows and its state counts.
    picker.setShowCheckbox(true);
    EXPECT_TRUE(picker.checkBox()->isVisible());
    // Going off, on and off again shows that each call takes effect and ends in the unticked state
    // that the click needs.
    picker.setChecked(false);
    picker.setChecked(true);
    picker.setChecked(false);
    EXPECT_FALSE(picker.checked());
    QTest::mouseClick(picker.checkBox(), Qt::LeftButton);
    EXPECT_TRUE(picker.checked());
    // Unticked again, so that the tick seen after setDateTime can come only from that call.
    picker.setChecked(false);

    // Giving it a date ticks it; date and time are kept.
    const QDateTime value(QDate(2009, 9, 21), QTime(13, 30));
    picker.setDateTime(value);
    EXPECT_TRUE(picker.checked());
    EXPECT_EQ(picker.dateTime(), value);
}

TEST(DateTimePicker, RefusesDatesOutsideTheCalendar) {
    TDateTimePicker picker;
    picker.setShowCheckbox(true);
    const QDate before = picker.date();
    // One date is valid but too early, the other is a null value; both must give the same error.
    for (const QDateTime& bad : {QDateTime(QDate(1700, 1, 1), QTime(0, 0)), QDateTime()}) {
        try {
            picker.setDateTime(bad);
            ADD_FAILURE() << "accepted " << bad.toString().toStdString();
        } catch (const Error& e) {
            EXPECT_EQ(e.message(), "Failed to set calendar date or time");
        }
    }
    EXPECT_EQ(picker.date(), before);
    // The refusal must come before the tick: a rejected value changes neither the date nor the
    // box.
    EXPECT_FALSE(picker.checked());
}

TEST(TabSheet, KeepsItsCaptionBeforeAndAfterAttaching) {
    QTabWidget pages;
    auto* page = new TTabSheet(&pages);
    page->setCaption(QStringLiteral("Before"));
    // -1 means not attached to a page set yet; the caption is kept in the page until attachPage
    // hands it to the tab.
    EXPECT_EQ(page->pageIndex(), -1);
    attachPage(&pages, page);
    EXPECT_EQ(page->pageIndex(), 0);
    EXPECT_EQ(pages.tabText(0), QStringLiteral("Before"));
    page->setCaption(QStringLiteral("After"));
    EXPECT_EQ(pages.tabText(0), QStringLiteral("After"));
}

struct MemoCase {
    const char* what;
    std::string in;
    std::string out;
};

// Each kind of break counts as one: in "a\rb\nc\r\nd" the lone CR, the lone LF and the pair each
// become one CR LF, giving four lines. A pair must not turn into two breaks.
TEST(MemoText, LineBreaksBecomeCrLfAndCharactersStay) {
    const MemoCase cases[] = {
        {"crlf_round_trip", "a\r\nb\r\n", "a\r\nb\r\n"},
        {"mixed_breaks", "a\rb\nc\r\nd", "a\r\nb\r\nc\r\nd"},
        {"empty_lines", "\r\n\r\nx", "\r\n\r\nx"},
        {"no_break_space_and_letters",
         "Po\xC5\xA1lji\xC2\xA0"
         "x",
         "Po\xC5\xA1lji\xC2\xA0"
         "x"},
        {"empty", "", ""},
    };
    TMemo memo;
    // One memo serves all cases, so each text must fully replace the one before; the empty case
    // comes last and shows that nothing remains.
    for (const MemoCase& c : cases) {
        SCOPED_TRACE(c.what);
        setMemoText(&memo, c.in);
        EXPECT_EQ(memoText(&memo), c.out);
    }
}

TEST(MemoText, EnterWithOrWithoutShiftStartsALine) {
    TMemo memo;
    memo.show();
    QTest::keyClicks(&memo, QStringLiteral("ab"));
    QTest::keyClick(&memo, Qt::Key_Return);
    QTest::keyClicks(&memo, QStringLiteral("c"));
    // In Qt's text editors Shift+Enter inserts a line separator character instead of a new
    // paragraph, so it needs its own conversion to CR LF.
    QTest::keyClick(&memo, Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(&memo, QStringLiteral("d"));
    EXPECT_EQ(memoText(&memo), "ab\r\nc\r\nd");
}

}  // namespace
}  // namespace qpt
