#pragma once

// The control kinds of the form toolkit, as thin Qt subclasses. Their class names (as
// metaObject()->className() reports them) are the names the settings file and the request pages
// go by, so each kind is its own Q_OBJECT class. Constructors give each kind the toolkit's
// default size, so controls created at run time need no sizing of their own.

#include <QComboBox>
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QWidget>
#include <string>
#include <string_view>

class QCheckBox;
class QDateEdit;
class QTabWidget;

// The kinds live outside any namespace: a namespace would become part of their class names.

// Single-line edit, 121 wide and one text line high.
class TEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit TEdit(QWidget* parent = nullptr);
};

// Drop-down list: items can be chosen, no text typed. 145 wide, one text line high.
class TComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit TComboBox(QWidget* parent = nullptr);
};

// Date picker: a date field with a calendar popup and, when switched on, a check box in front
// that says whether the date counts. A picker without check box always counts as checked.
// 186 wide, one text line high. Starts at today's date, unchecked box hidden.
class TDateTimePicker : public QWidget {
    Q_OBJECT
public:
    explicit TDateTimePicker(QWidget* parent = nullptr);

    void setShowCheckbox(bool show);
    bool showCheckbox() const { return showCheckbox_; }
    // Without check box: always true.
    bool checked() const;
    void setChecked(bool checked);

    QDateTime dateTime() const;
    // Setting a value ticks the check box, as a picker does when given a date. A value outside
    // the range the calendar can show (or an invalid one) raises
    // "Failed to set calendar date or time" and leaves the picker as it was.
    void setDateTime(const QDateTime& value);
    QDate date() const;
    void setDate(const QDate& date);

    QCheckBox* checkBox() const { return checkBox_; }
    QDateEdit* dateEdit() const { return dateEdit_; }

private:
    void updateEnabled();

    QCheckBox* checkBox_;
    QDateEdit* dateEdit_;
    QTime time_;
    bool showCheckbox_ = false;
};

// Multi-line edit, 185 x 89. Tab moves the focus on; Enter (also with Shift) starts a new line.
class TMemo : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit TMemo(QWidget* parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

// Label that sizes itself to its caption. Set the caption through TLabel::setText (or the
// constructor) for the size to follow it.
class TLabel : public QLabel {
    Q_OBJECT
public:
    explicit TLabel(QWidget* parent = nullptr);
    void setText(const QString& text);
};

// A page of a tabbed page set. It keeps its caption itself, so a page can be named and given
// its caption before it is attached to a page set; attaching shows that caption on the tab.
class TTabSheet : public QWidget {
    Q_OBJECT
public:
    explicit TTabSheet(QWidget* parent = nullptr);

    QString caption() const { return caption_; }
    void setCaption(const QString& caption);
    // The page set it is attached to, nullptr while it is not.
    QTabWidget* pageControl() const;
    // Its index in that page set, -1 while not attached.
    int pageIndex() const;

signals:
    void resized();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QString caption_;
};

namespace qpt {

// Appends page as the last page of pages, with the page's caption on its tab.
void attachPage(QTabWidget* pages, TTabSheet* page);

// The whole text of a multi-line text box as 8-bit (UTF-8) text with CR LF line breaks, and the
// way back. Every character is kept as it is (including no-break spaces); a CR, LF or CR LF in
// the text set becomes a line break, so text with CR LF breaks survives a round trip byte for
// byte.
std::string memoText(const QPlainTextEdit* memo);
void setMemoText(QPlainTextEdit* memo, std::string_view text);
// The same as setMemoText, as one edit the user can undo (Ctrl+Z brings the old text back).
void replaceMemoText(QPlainTextEdit* memo, std::string_view text);

}  // namespace qpt
