#include "gui/toolkit/Controls.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTextCursor>
#include <QTextDocument>

#include "core/Error.h"
#include "settings/DateValue.h"

namespace {
// One line of text in the control's own font, as the toolkit sizes single-line controls.
int lineHeight(const QWidget* w) {
    return w->sizeHint().height();
}
}  // namespace

TEdit::TEdit(QWidget* parent) : QLineEdit(parent) {
    resize(121, lineHeight(this));
}

TComboBox::TComboBox(QWidget* parent) : QComboBox(parent) {
    setEditable(false);
    resize(145, lineHeight(this));
}

TDateTimePicker::TDateTimePicker(QWidget* parent)
    : QWidget(parent), checkBox_(new QCheckBox(this)), dateEdit_(new QDateEdit(this)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    row->addWidget(checkBox_);
    row->addWidget(dateEdit_, 1);
    checkBox_->setChecked(false);
    checkBox_->hide();
    dateEdit_->setCalendarPopup(true);
    // The days a picker shows, as the settings rules know them, so a stored date is judged the
    // same whether its page is built yet or not.
    using qpt::FirstPickerDay;
    using qpt::LastPickerDay;
    dateEdit_->setDateRange(QDate(FirstPickerDay.year, FirstPickerDay.month, FirstPickerDay.day),
                            QDate(LastPickerDay.year, LastPickerDay.month, LastPickerDay.day));
    dateEdit_->setDate(QDate::currentDate());
    setFocusProxy(dateEdit_);
    connect(checkBox_, &QCheckBox::toggled, this, [this] { updateEnabled(); });
    resize(186, dateEdit_->sizeHint().height());
}

void TDateTimePicker::setShowCheckbox(bool show) {
    showCheckbox_ = show;
    checkBox_->setVisible(show);
    updateEnabled();
}

bool TDateTimePicker::checked() const {
    return !showCheckbox_ || checkBox_->isChecked();
}

void TDateTimePicker::setChecked(bool checked) {
    checkBox_->setChecked(checked);
    updateEnabled();
}

QDateTime TDateTimePicker::dateTime() const {
    return QDateTime(dateEdit_->date(), time_);
}

void TDateTimePicker::setDateTime(const QDateTime& value) {
    const QDate d = value.date();
    if (!value.isValid() || d < dateEdit_->minimumDate() || d > dateEdit_->maximumDate())
        qpt::raise("Failed to set calendar date or time");
    dateEdit_->setDate(d);
    time_ = value.time();
    checkBox_->setChecked(true);
    updateEnabled();
}

QDate TDateTimePicker::date() const {
    return dateEdit_->date();
}

void TDateTimePicker::setDate(const QDate& date) {
    setDateTime(QDateTime(date, QTime(0, 0)));
}

void TDateTimePicker::updateEnabled() {
    dateEdit_->setEnabled(checked());
}

TMemo::TMemo(QWidget* parent) : QPlainTextEdit(parent) {
    setTabChangesFocus(true);
    resize(185, 89);
}

void TMemo::keyPressEvent(QKeyEvent* event) {
    // Shift+Enter would put a line separator character into the text instead of a line break.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !isReadOnly()) {
        textCursor().insertText(QStringLiteral("\n"));
        ensureCursorVisible();
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

TLabel::TLabel(QWidget* parent) : QLabel(parent) {
    adjustSize();
}

void TLabel::setText(const QString& text) {
    QLabel::setText(text);
    adjustSize();
}

TTabSheet::TTabSheet(QWidget* parent) : QWidget(parent) {}

QTabWidget* TTabSheet::pageControl() const {
    auto* stack = qobject_cast<QStackedWidget*>(parentWidget());
    auto* pages = stack ? qobject_cast<QTabWidget*>(stack->parentWidget()) : nullptr;
    return pages && pages->indexOf(const_cast<TTabSheet*>(this)) >= 0 ? pages : nullptr;
}

int TTabSheet::pageIndex() const {
    QTabWidget* pages = pageControl();
    return pages ? pages->indexOf(const_cast<TTabSheet*>(this)) : -1;
}

void TTabSheet::setCaption(const QString& caption) {
    caption_ = caption;
    if (QTabWidget* pages = pageControl()) pages->setTabText(pages->indexOf(this), caption);
}

void TTabSheet::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    emit resized();
}

namespace qpt {

void attachPage(QTabWidget* pages, TTabSheet* page) {
    pages->addTab(page, page->caption());
}

std::string memoText(const QPlainTextEdit* memo) {
    // toPlainText() would turn no-break spaces into blanks; the raw text keeps them and only
    // marks the line breaks between blocks.
    QString text = memo->document()->toRawText();
    text.replace(QChar::ParagraphSeparator, QLatin1String("\r\n"));
    return text.toStdString();
}

void setMemoText(QPlainTextEdit* memo, std::string_view text) {
    // The document splits lines at CR, LF and CR LF alike.
    memo->setPlainText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

void replaceMemoText(QPlainTextEdit* memo, std::string_view text) {
    // A cursor edit keeps the undo history that setPlainText would clear; its line breaks
    // are made plain first, as the cursor would keep a CR as a character.
    QString t = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    t.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QTextCursor cursor(memo->document());
    cursor.beginEditBlock();
    cursor.select(QTextCursor::Document);
    cursor.insertText(t);
    cursor.endEditBlock();
    memo->moveCursor(QTextCursor::Start);
}

}  // namespace qpt
