#pragma once

// The XPath query over the answer, above the XML pane: "ns p=URI" lines and an expression,
// evaluated off the window's thread; the nodes found with their paths and values, and their
// count. A click on a row copies its value; "Copy as check" copies a line for a checks file.

#include <QWidget>
#include <memory>
#include <string>

#include "gui/toolkit/HandOff.h"
#include "response/AnswerFile.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;

namespace qpt {

class XPathPanel : public QWidget {
    Q_OBJECT
public:
    // Rows listed at most; the count still tells how many nodes there are.
    static constexpr int MaxRows = 10000;
    // Steps one query may take before it is stopped.
    static constexpr unsigned long OpLimit = 100'000'000;

    explicit XPathPanel(QWidget* parent);
    ~XPathPanel() override;

    // The answer the next queries run over. Shared: a send that replaces it while a query runs
    // leaves that query its own.
    void setAnswer(response::KeptText answer);
    // Evaluates the query as typed, off the window's thread; finished() follows.
    void run();
    bool running() const { return running_; }

    QPlainTextEdit* queryBox() const { return query_; }
    QTreeWidget* results() const { return results_; }
    QLabel* countLabel() const { return count_; }
    QLabel* errorLabel() const { return error_; }

signals:
    void finished();
    void closed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Cache;
    struct Outcome;
    void showOutcome(const Outcome& outcome);
    void copyAsCheck();

    QPlainTextEdit* query_;
    QTreeWidget* results_;
    QLabel* count_;
    QLabel* error_;
    QPushButton* copyCheck_;
    response::KeptText answer_;
    std::shared_ptr<Cache> cache_;
    // The count of the results shown, kept while an error or a copy note stands in its place.
    QString lastCount_;
    quint64 generation_ = 0;
    bool running_ = false;
    // The namespaces of the results shown, for "Copy as check".
    struct Shown;
    std::unique_ptr<Shown> shown_;
    // Last: cut first, before the panel's QObject part drops what was queued for it.
    Lifeline lifeline_;
};

}  // namespace qpt
