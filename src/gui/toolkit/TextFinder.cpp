#include "gui/toolkit/TextFinder.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPalette>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QThreadPool>
#include <QTimer>
#include <algorithm>

#include "gui/toolkit/HandOff.h"
#include "gui/toolkit/Palette.h"

namespace qpt {

namespace {

// The longest the window's thread spends taking a changed text at one go.
constexpr qint64 TakeStepMillis = 8;

}  // namespace

struct TextFinder::Taking {
    // The next block to take; from the document's first when restart is set.
    QTextBlock next;
    bool restart = true;
    QString text;
    // The search that waits for the text: the latest asked for.
    quint64 generation = 0;
    QString needle;
    bool matchCase = false;
    FindStep step = FindStep::Here;
};

QTextCharFormat findMarkFormat(const QPalette& palette) {
    // The window's mark colours, readable in either colour scheme; the current match is the
    // selection and stands out among them.
    const MarkColours colours = findMarkColours(palette);
    QTextCharFormat format;
    format.setBackground(colours.background);
    format.setForeground(colours.text);
    return format;
}

TextFinder::TextFinder(QPlainTextEdit* view) : QObject(view), view_(view) {
    qRegisterMetaType<FindCount>();
    connect(view_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { markVisible(); });
    connect(view_->horizontalScrollBar(), &QScrollBar::valueChanged, this,
            [this] { markVisible(); });
    connect(view_->document(), &QTextDocument::contentsChanged, this, [this] {
        textValid_ = false;
        // A text half taken is taken again from its start: the blocks it stepped through may
        // be gone.
        if (taking_) taking_->restart = true;
        // Positions of the old text mean nothing in the new one.
        if (matches_) {
            matches_.reset();
            current_ = -1;
            view_->setExtraSelections({});
        }
    });
}

TextFinder::~TextFinder() = default;

void TextFinder::takeSome() {
    if (!taking_) return;
    Taking& t = *taking_;
    const QTextDocument* document = view_->document();
    if (t.restart) {
        t.restart = false;
        t.next = document->begin();
        t.text.clear();
        t.text.reserve(document->characterCount());
    }
    QElapsedTimer clock;
    clock.start();
    int blocks = 0;
    while (t.next.isValid()) {
        const qsizetype from = t.text.size();
        t.text += t.next.text();
        // As the document's plain text has them, character for character, so that positions
        // match the document's.
        for (QChar* c = t.text.data() + from; c != t.text.data() + t.text.size(); ++c) {
            switch (c->unicode()) {
                case 0xfdd0:  // a frame's beginning
                case 0xfdd1:  // a frame's end
                case QChar::ParagraphSeparator:
                case QChar::LineSeparator:
                    *c = QLatin1Char('\n');
                    break;
                case QChar::Nbsp:
                    *c = QLatin1Char(' ');
                    break;
                default:
                    break;
            }
        }
        t.next = t.next.next();
        if (t.next.isValid()) t.text += QLatin1Char('\n');
        if (++blocks % 64 == 0 && clock.elapsed() >= TakeStepMillis) break;
    }
    if (t.next.isValid()) {
        QTimer::singleShot(0, this, [this] { takeSome(); });
        return;
    }
    text_ = std::move(t.text);
    textValid_ = true;
    const Taking done = std::move(t);
    taking_.reset();
    search(done.generation, done.needle, done.matchCase, done.step);
}

void TextFinder::clear() {
    ++generation_;
    taking_.reset();
    searching_ = false;
    matches_.reset();
    current_ = -1;
    needle_.clear();
    count_ = {};
    view_->setExtraSelections({});
}

void TextFinder::find(const QString& text, bool matchCase, FindStep step) {
    if (text.isEmpty()) {
        clear();
        emit reported(count_);
        return;
    }
    // Stepping through the matches of the text already searched needs no new search.
    if (step != FindStep::Here && matches_ && text == needle_ && matchCase == matchCase_ &&
        !searching_) {
        select(step);
        return;
    }
    const quint64 generation = ++generation_;
    searching_ = true;
    if (textValid_) {
        search(generation, text, matchCase, step);
        return;
    }
    // The text changed since it was last taken. A taking under way goes on, for this search.
    const bool begun = taking_ != nullptr;
    if (!begun) taking_ = std::make_unique<Taking>();
    taking_->generation = generation;
    taking_->needle = text;
    taking_->matchCase = matchCase;
    taking_->step = step;
    if (!begun) takeSome();
}

void TextFinder::search(quint64 generation, const QString& text, bool matchCase, FindStep step) {
    // A later search (or a clear) has taken this one's place while the text was taken.
    if (generation != generation_) return;
    // The text is shared, not copied: the search reads it while the window goes on.
    const QString haystack = text_;
    startInPool(*QThreadPool::globalInstance(), [this, link = lifeline_.link(), generation,
                                                 haystack, text, matchCase, step] {
        auto found = std::make_shared<std::vector<int>>();
        const Qt::CaseSensitivity cs = matchCase ? Qt::CaseSensitive : Qt::CaseInsensitive;
        bool more = false;
        for (qsizetype at = haystack.indexOf(text, 0, cs); at >= 0;
             at = haystack.indexOf(text, at + text.size(), cs)) {
            if (found->size() == static_cast<std::size_t>(MaxMatches)) {
                more = true;
                break;
            }
            found->push_back(static_cast<int>(at));
        }
        // Back on the window's thread, if the finder is still there.
        postTo(link, [this, generation, text, matchCase, found = std::move(found), more, step] {
            finished(generation, text, matchCase, found, more, step);
        });
    });
}

void TextFinder::finished(quint64 generation, const QString& text, bool matchCase,
                          std::shared_ptr<const std::vector<int>> matches, bool more,
                          FindStep step) {
    // A later search (or a clear) has taken this one's place.
    if (generation != generation_) return;
    searching_ = false;
    // The text changed while it was searched: search it again.
    if (!textValid_) {
        find(text, matchCase, step);
        return;
    }
    matches_ = std::move(matches);
    needle_ = text;
    matchCase_ = matchCase;
    length_ = static_cast<int>(text.size());
    count_.more = more;
    current_ = -1;
    select(step == FindStep::Previous ? FindStep::Previous : FindStep::Here);
}

void TextFinder::select(FindStep step) {
    const std::vector<int>& m = *matches_;
    count_.count = static_cast<int>(m.size());
    if (m.empty()) {
        current_ = -1;
        count_.current = 0;
        view_->setExtraSelections({});
        emit reported(count_);
        return;
    }
    const int n = static_cast<int>(m.size());
    if (step == FindStep::Here || current_ < 0) {
        // From the cursor: the match at or after where the cursor's selection begins.
        const int from = view_->textCursor().selectionStart();
        const auto it = std::lower_bound(m.begin(), m.end(), from);
        current_ = it == m.end() ? 0 : static_cast<int>(it - m.begin());
        if (step == FindStep::Previous) current_ = (current_ + n - 1) % n;
    } else if (step == FindStep::Next) {
        current_ = (current_ + 1) % n;
    } else {
        current_ = (current_ + n - 1) % n;
    }
    QTextCursor cursor(view_->document());
    cursor.setPosition(m[static_cast<std::size_t>(current_)]);
    cursor.setPosition(m[static_cast<std::size_t>(current_)] + length_, QTextCursor::KeepAnchor);
    view_->setTextCursor(cursor);
    view_->ensureCursorVisible();
    count_.current = current_ + 1;
    markVisible();
    emit reported(count_);
}

void TextFinder::markVisible() {
    if (!matches_ || matches_->empty()) return;
    const int first = view_->cursorForPosition(QPoint(0, 0)).position();
    const QRect area = view_->viewport()->rect();
    const QTextBlock lastBlock = view_->cursorForPosition(area.bottomRight()).block();
    const int last = lastBlock.position() + lastBlock.length();
    const std::vector<int>& m = *matches_;
    const QTextCharFormat format = findMarkFormat(view_->palette());
    QList<QTextEdit::ExtraSelection> marks;
    for (auto it = std::lower_bound(m.begin(), m.end(), std::max(0, first - length_));
         it != m.end() && *it <= last && marks.size() < MaxMarked; ++it) {
        QTextEdit::ExtraSelection mark;
        mark.cursor = QTextCursor(view_->document());
        mark.cursor.setPosition(*it);
        mark.cursor.setPosition(*it + length_, QTextCursor::KeepAnchor);
        mark.format = format;
        marks.push_back(mark);
    }
    view_->setExtraSelections(marks);
}

}  // namespace qpt
