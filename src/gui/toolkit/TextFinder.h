#pragma once

// Find in a text box: every match of a text, counted off the window's thread so that a pane of
// many megabytes never holds the window up, the current one selected and the others marked where
// they are in view.

#include <QObject>
#include <QString>
#include <QTextCharFormat>
#include <functional>
#include <memory>
#include <vector>

#include "gui/toolkit/HandOff.h"

class QPalette;
class QPlainTextEdit;

namespace qpt {

// Where a search goes from the current match.
enum class FindStep {
    Here,      // the first match at or after the cursor: searching as one types
    Next,      // the one after the current match, round to the first
    Previous,  // the one before, round to the last
};

// What a search found: the current match (1 for the first) and how many there are; current is 0
// when there are none. A count over MaxMatches is shown as MaxMatches, with more flagged.
struct FindCount {
    int current = 0;
    int count = 0;
    bool more = false;
};

// The look of the matches that are not the current one (the current one is the selection).
QTextCharFormat findMarkFormat(const QPalette& palette);

class TextFinder : public QObject {
    Q_OBJECT
public:
    static constexpr int MaxMatches = 1'000'000;
    // At most this many matches are marked at once: those in view.
    static constexpr int MaxMarked = 2000;

    explicit TextFinder(QPlainTextEdit* view);
    ~TextFinder() override;

    // Looks for text and selects the match that step leads to; reported() follows on the
    // window's thread once the text has been searched. An empty text clears the marks.
    void find(const QString& text, bool matchCase, FindStep step);
    // Removes the marks and forgets the matches.
    void clear();
    QPlainTextEdit* view() const { return view_; }
    const FindCount& lastCount() const { return count_; }
    // Whether a search is still running.
    bool searching() const { return searching_; }

signals:
    void reported(const qpt::FindCount& count);

private:
    struct Search;
    void finished(quint64 generation, const QString& text, bool matchCase,
                  std::shared_ptr<const std::vector<int>> matches, bool more, FindStep step);
    void select(FindStep step);
    void markVisible();
    // Takes a changed text a few blocks at a time, then searches it: a copy of many megabytes
    // made at once would hold the window up.
    void takeSome();
    void search(quint64 generation, const QString& text, bool matchCase, FindStep step);

    QPlainTextEdit* view_;
    // The text as last searched, kept until the document changes.
    QString text_;
    bool textValid_ = false;
    struct Taking;
    std::unique_ptr<Taking> taking_;
    // The matches of the last finished search, by character position.
    std::shared_ptr<const std::vector<int>> matches_;
    int length_ = 0;
    int current_ = -1;
    QString needle_;
    bool matchCase_ = false;
    FindCount count_;
    quint64 generation_ = 0;
    bool searching_ = false;
    // Last: cut first, before the finder's QObject part drops what was queued for it.
    Lifeline lifeline_;
};

}  // namespace qpt

Q_DECLARE_METATYPE(qpt::FindCount)
