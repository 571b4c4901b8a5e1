/*
 * Carries values between input widgets and the plain ControlValue, where the ControlKind decides
 * which field counts: text for edits and memos, itemIndex for combo boxes, dateTime for date
 * pickers. Callers find the kind first, then read with controlValue, write with setControlValue or
 * decode a stored string with restoreControlValue. The casts are unchecked, so the kind has to
 * match the widget. keptByControl works out what an edit or memo would keep, without building one.
 */
#include "gui/settings/ControlValues.h"

#include <QDate>
#include <QDateTime>
#include <QTextDocument>

#include "gui/toolkit/Controls.h"

namespace qpt {

namespace {

DateTimeParts partsOf(const QDateTime& value) {
    const QDate d = value.date();
    // An invalid time would give -1 for its parts; midnight takes its place.
    const QTime t = value.time().isValid() ? value.time() : QTime(0, 0);
    return {d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second(), t.msec()};
}

QDateTime dateTimeOf(const DateTimeParts& p) {
    return {QDate(p.year, p.month, p.day), QTime(p.hour, p.minute, p.second, p.millisecond)};
}

}  // namespace

DateTimeParts todayParts() {
    return partsOf(QDate::currentDate().startOfDay());
}

ControlValue keptByControl(ControlKind kind, ControlValue value) {
    switch (kind) {
        case ControlKind::Edit: {
            // A single-line edit's own limit, which its text is cut to when set.
            constexpr qsizetype EditMaxLength = 32767;
            // The cut counts UTF-16 units, not the bytes of the UTF-8 string, so it is made on the
            // QString.
            value.text = QString::fromStdString(value.text).left(EditMaxLength).toStdString();
            break;
        }
        case ControlKind::Memo: {
            if (value.text.empty()) break;
            // The memo's own document, without its widget: it splits lines as the memo does.
            QTextDocument document;
            document.setPlainText(QString::fromStdString(value.text));
            // toRawText keeps non-breaking spaces, which toPlainText would turn into plain ones. A
            // text "a\nb" becomes two blocks here and leaves as "a\r\nb".
            QString text = document.toRawText();
            text.replace(QChar::ParagraphSeparator, QLatin1String("\r\n"));
            value.text = text.toStdString();
            break;
        }
        case ControlKind::ComboBox:
        case ControlKind::DatePicker:
        case ControlKind::None:
            break;
    }
    return value;
}

void setControlValue(QWidget* control, ControlKind kind, const ControlValue& value, bool ticked) {
    switch (kind) {
        case ControlKind::Edit:
            static_cast<TEdit*>(control)->setText(QString::fromStdString(value.text));
            break;
        case ControlKind::ComboBox:
            static_cast<TComboBox*>(control)->setCurrentIndex(value.itemIndex);
            break;
        case ControlKind::DatePicker: {
            auto* picker = static_cast<TDateTimePicker*>(control);
            picker->setDateTime(dateTimeOf(value.dateTime));
            // Comes after the date, since setting a date ticks the check box and would undo a
            // false ticked.
            picker->setChecked(ticked);
            break;
        }
        case ControlKind::Memo:
            setMemoText(static_cast<TMemo*>(control), value.text);
            break;
        case ControlKind::None:
            break;
    }
}

ControlKind controlKindOf(const QObject* control) {
    // The run-time class counts, so a subclass with its own Q_OBJECT is looked up under its own
    // name.
    return controlKindOf(control->metaObject()->className());
}

ControlValue controlValue(const QWidget* control, ControlKind kind) {
    // Only the field of the given kind is filled; the others keep their defaults.
    ControlValue value;
    switch (kind) {
        case ControlKind::Edit:
            value.text = static_cast<const TEdit*>(control)->text().toStdString();
            break;
        case ControlKind::ComboBox:
            value.itemIndex = static_cast<const TComboBox*>(control)->currentIndex();
            break;
        case ControlKind::DatePicker:
            value.dateTime = partsOf(static_cast<const TDateTimePicker*>(control)->dateTime());
            break;
        case ControlKind::Memo:
            value.text = memoText(static_cast<const TMemo*>(control));
            break;
        case ControlKind::None:
            break;
    }
    return value;
}

void restoreControlValue(QWidget* control, ControlKind kind, std::string_view stored) {
    const auto* combo = kind == ControlKind::ComboBox ? static_cast<TComboBox*>(control) : nullptr;
    // Decoding comes before the setters, so an error raised by it leaves the widget untouched. A
    // combo box passes its item count, other kinds pass 0.
    const ControlValue value = decodeValue(kind, control->objectName().toStdString(), stored,
                                           combo ? combo->count() : 0, todayParts());
    switch (kind) {
        case ControlKind::Edit:
            static_cast<TEdit*>(control)->setText(QString::fromStdString(value.text));
            break;
        case ControlKind::ComboBox:
            static_cast<TComboBox*>(control)->setCurrentIndex(value.itemIndex);
            break;
        case ControlKind::DatePicker:
            static_cast<TDateTimePicker*>(control)->setDateTime(dateTimeOf(value.dateTime));
            break;
        case ControlKind::Memo:
            setMemoText(static_cast<TMemo*>(control), value.text);
            break;
        case ControlKind::None:
            break;
    }
}

}  // namespace qpt
