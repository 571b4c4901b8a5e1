/*
 * Compares two pairs of documents on a worker thread and shows each pair in a tab of its own. The
 * window moves the documents into the thread, which computes both comparisons and posts them back
 * together; only then do the panes fill and compared() goes out. Within a pane, the line numbers
 * of a comparison serve as text block numbers, and a row of the difference list is an index into
 * lines_. Both mappings have to hold for the marks and the jumps to land on the right lines.
 */
#include "gui/history/ComparisonWindow.h"

#include <QApplication>
#include <QFontDatabase>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QTabWidget>
#include <QTextBlock>
#include <QVBoxLayout>
#include <set>

#include "gui/toolkit/HandOff.h"

namespace qpt {

namespace {

QPlainTextEdit* sidePane(const QString& name, QWidget* parent) {
    auto* edit = new QPlainTextEdit(parent);
    edit->setObjectName(name);
    edit->setReadOnly(true);
    // Without wrapping, a document line stays one visual row however long it is.
    edit->setLineWrapMode(QPlainTextEdit::NoWrap);
    edit->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    edit->setAccessibleName(name == QLatin1String("mLeft") ? QStringLiteral("Left document")
                                                           : QStringLiteral("Right document"));
    return edit;
}

// Puts the separator only between lines, so that line i becomes text block i: "a" and "b" give
// "a\nb", blocks 0 and 1. A newline inside an element would shift the blocks after it.
QString joined(const std::vector<std::string>& lines) {
    QString text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i) text += QLatin1Char('\n');
        text += QString::fromStdString(lines[i]);
    }
    return text;
}

// Marks the lines with the palette's highlight, softened, so that a dark desktop stays dark.
void markLines(QPlainTextEdit* edit, const std::set<std::size_t>& lines) {
    QList<QTextEdit::ExtraSelection> marks;
    QColor colour = edit->palette().color(QPalette::Highlight);
    colour.setAlpha(70);
    for (std::size_t line : lines) {
        QTextEdit::ExtraSelection mark;
        mark.cursor = QTextCursor(edit->document()->findBlockByNumber(static_cast<int>(line)));
        mark.format.setBackground(colour);
        // The cursor selects no text, so the format has to cover the full width of the row; this
        // way an empty line shows its mark too.
        mark.format.setProperty(QTextFormat::FullWidthSelection, true);
        marks.append(mark);
    }
    edit->setExtraSelections(marks);
}

// centerCursor scrolls to wherever the text cursor is, so the cursor has to be moved first.
void showLine(QPlainTextEdit* edit, std::size_t line) {
    QTextCursor cursor(edit->document()->findBlockByNumber(static_cast<int>(line)));
    edit->setTextCursor(cursor);
    edit->centerCursor();
}

}  // namespace

ComparisonPane::ComparisonPane(QWidget* parent) : QWidget(parent) {
    auto* sides = new QSplitter(Qt::Horizontal, this);
    left_ = sidePane(QStringLiteral("mLeft"), sides);
    right_ = sidePane(QStringLiteral("mRight"), sides);
    sides->addWidget(left_);
    sides->addWidget(right_);
    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("lvDifferences"));
    list_->setAccessibleName(QStringLiteral("Differences by path"));
    summary_ = new QLabel(QStringLiteral("Comparing \u2026"), this);
    summary_->setObjectName(QStringLiteral("lblSummary"));
    auto* split = new QSplitter(Qt::Vertical, this);
    split->addWidget(sides);
    split->addWidget(list_);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(split, 1);
    layout->addWidget(summary_);
    // Fires for the keyboard as well as the mouse, and with row -1 when no row is current.
    connect(list_, &QListWidget::currentRowChanged, this, &ComparisonPane::goTo);
}

void ComparisonPane::show(const response::Comparison& comparison) {
    left_->setPlainText(joined(comparison.left));
    right_->setPlainText(joined(comparison.right));
    // Kept in the order in which the list items are added below, because goTo uses the row number
    // as an index into it.
    lines_ = comparison.differences;
    // Several differences may name the same line; a set marks it once.
    std::set<std::size_t> leftMarks, rightMarks;
    for (const response::ComparedLine& line : lines_) {
        list_->addItem(QString::fromStdString(line.description));
        leftMarks.insert(line.leftLine);
        rightMarks.insert(line.rightLine);
    }
    markLines(left_, leftMarks);
    markLines(right_, rightMarks);
    // A problem takes precedence over the counts. The count may exceed what is listed: 1500 found
    // with 1000 kept reads "1500 differences, the first 1000 listed".
    if (!comparison.problem.empty()) {
        summary_->setText(QString::fromStdString(comparison.problem));
    } else if (comparison.count == 0) {
        summary_->setText(QStringLiteral("The two documents are the same"));
    } else if (comparison.count > lines_.size()) {
        summary_->setText(QStringLiteral("%1 differences, the first %2 listed")
                              .arg(comparison.count)
                              .arg(lines_.size()));
    } else {
        summary_->setText(QStringLiteral("%1 differences").arg(comparison.count));
    }
}

void ComparisonPane::goTo(int row) {
    if (row < 0 || static_cast<std::size_t>(row) >= lines_.size()) return;
    showLine(left_, lines_[static_cast<std::size_t>(row)].leftLine);
    showLine(right_, lines_[static_cast<std::size_t>(row)].rightLine);
}

ComparisonWindow::ComparisonWindow(Side left, Side right, QWidget* parent)
    : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("frmCompare"));
    // Closing deletes the window, so it has to be created with new.
    setAttribute(Qt::WA_DeleteOnClose);
    // The titles are read here, before left and right are moved into the thread's closure.
    setWindowTitle(QStringLiteral("Compare %1 with %2").arg(left.title, right.title));
    tabs_ = new QTabWidget(this);
    answers_ = new ComparisonPane(tabs_);
    requests_ = new ComparisonPane(tabs_);
    tabs_->addTab(answers_, QStringLiteral("Answers"));
    tabs_->addTab(requests_, QStringLiteral("Requests"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs_);
    resize(1100, 750);

    // The work runs on a thread of its own; its result is dropped when the window has gone
    // meanwhile.
    worker_ = std::thread(
        [this, link = lifeline_.link(), left = std::move(left), right = std::move(right)] {
            // Shared pointers let the posted closure keep the results after this thread has ended,
            // without copying the documents.
            auto answers = std::make_shared<response::Comparison>(
                response::compareDocuments(left.answer, right.answer));
            auto requests = std::make_shared<response::Comparison>(
                response::compareDocuments(left.request, right.request));
            // Widgets may be touched only on the GUI thread, so this thread merely passes the
            // window's pointer on and leaves filling the panes to the posted call.
            postTo(link, [this, answers, requests] {
                answers_->show(*answers);
                requests_->show(*requests);
                emit compared();
            });
        });
}

ComparisonWindow::~ComparisonWindow() {
    // Destroying a std::thread that is still joinable ends the program. Nothing cancels the
    // comparisons, so closing the window early blocks here until both are done.
    if (worker_.joinable()) worker_.join();
}

}  // namespace qpt
