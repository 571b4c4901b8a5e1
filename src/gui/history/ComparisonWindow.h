#pragma once

// Two calls side by side: their answers (and, on a second tab, their requests) laid out one node
// per line, the differing lines marked, and the list of differences by path; a click on a path
// brings both sides there. The comparison runs off the window's thread.

#include <QWidget>
#include <memory>
#include <string>
#include <thread>

#include "gui/toolkit/HandOff.h"
#include "response/Comparison.h"

class QLabel;
class QListWidget;
class QPlainTextEdit;
class QTabWidget;

namespace qpt {

// One pair of documents: the two sides, the list of differences and a summary line.
class ComparisonPane : public QWidget {
    Q_OBJECT
public:
    explicit ComparisonPane(QWidget* parent);

    void show(const response::Comparison& comparison);
    QPlainTextEdit* left() const { return left_; }
    QPlainTextEdit* right() const { return right_; }
    QListWidget* differences() const { return list_; }
    QLabel* summary() const { return summary_; }

private:
    void goTo(int row);

    QPlainTextEdit* left_;
    QPlainTextEdit* right_;
    QListWidget* list_;
    QLabel* summary_;
    std::vector<response::ComparedLine> lines_;
};

class ComparisonWindow : public QWidget {
    Q_OBJECT
public:
    struct Side {
        QString title;
        std::string answer;
        std::string request;
    };
    ComparisonWindow(Side left, Side right, QWidget* parent);
    // Waits for a comparison still running, so that its thread never outlives the window.
    ~ComparisonWindow() override;

    ComparisonPane* answers() const { return answers_; }
    ComparisonPane* requests() const { return requests_; }
    QTabWidget* tabs() const { return tabs_; }

signals:
    // Both panes show their comparison.
    void compared();

private:
    QTabWidget* tabs_;
    ComparisonPane* answers_;
    ComparisonPane* requests_;
    std::thread worker_;
    Lifeline lifeline_;
};

}  // namespace qpt
