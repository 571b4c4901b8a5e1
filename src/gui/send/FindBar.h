#pragma once

// The find bar under a pane: the text searched as it is typed, Enter / F3 for the next match and
// Shift+Enter / Shift+F3 for the one before, "Match case", and the count ("3 of 17"). Esc closes
// it (and, while the bar has the focus, cancels nothing else).

#include <QWidget>

#include "gui/toolkit/TextFinder.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace qpt {

class FindBar : public QWidget {
    Q_OBJECT
public:
    // withXPath: the bar of the XML pane, which also offers the XPath query.
    explicit FindBar(QWidget* parent, bool withXPath = false);

    QLineEdit* textBox() const { return text_; }
    QCheckBox* matchCaseBox() const { return matchCase_; }
    QLabel* countLabel() const { return count_; }
    QLabel* noteLabel() const { return note_; }

    // Shows the bar with the focus in its text, all of it selected for typing over.
    void open();
    // Hides the bar and clears the marks; the focus goes back to the pane.
    void close();
    // A line under the text, e.g. that the pane shows only part of its document; empty hides it.
    void setNote(const QString& note);
    // Runs the search again, as after a change of the pane's content.
    void refresh();
    // Goes to the next or the previous match (F3, Shift+F3).
    void step(FindStep step);

public slots:
    void showCount(const qpt::FindCount& count);

signals:
    // The pane searches; it reports back through showCount.
    void findRequested(const QString& text, bool matchCase, qpt::FindStep step);
    void closed();
    void xpathRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLineEdit* text_;
    QCheckBox* matchCase_;
    QLabel* count_;
    QLabel* note_;
    QPushButton* previous_;
    QPushButton* next_;
};

// "3 of 17", "1000000+ matches", "No matches"; empty for no text.
QString findCountText(const FindCount& count, bool anyText);

}  // namespace qpt
