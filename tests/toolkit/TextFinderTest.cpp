#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTextCursor>
#include <QTest>

#include "gui/toolkit/TextFinder.h"

namespace qpt {
namespace {

FindCount findAndWait(TextFinder& finder, const QString& text) {
    QSignalSpy reported(&finder, &TextFinder::reported);
    finder.find(text, true, FindStep::Here);
    EXPECT_TRUE(reported.count() > 0 || reported.wait(20000)) << "the search never reported";
    return finder.lastCount();
}

// The text is taken block by block; the positions found must still be the document's, with the
// characters the document's plain text turns into a blank or a line break counted as one.
TEST(TextFinder, MatchesAreSelectedWhereTheDocumentHasThem) {
    QPlainTextEdit view;
    view.setPlainText(QStringLiteral("first line\nsecond\u00a0line\nthird line"));
    TextFinder finder(&view);
    const FindCount count = findAndWait(finder, QStringLiteral("second line"));
    EXPECT_EQ(count.count, 1);
    EXPECT_EQ(view.textCursor().selectionStart(), 11);
    EXPECT_EQ(view.textCursor().selectionEnd(), 22);

    const FindCount lines = findAndWait(finder, QStringLiteral("line"));
    EXPECT_EQ(lines.count, 3);
}

// A text long enough to be taken in several steps, edited before the search could end: what is
// reported is the edited text's matches.
TEST(TextFinder, AnEditWhileTheTextIsTakenIsSearchedToo) {
    QPlainTextEdit view;
    QString text;
    for (int i = 0; i < 300000; ++i) text += QStringLiteral("line %1\n").arg(i);
    view.setPlainText(text);
    TextFinder finder(&view);
    QSignalSpy reported(&finder, &TextFinder::reported);
    finder.find(QStringLiteral("needle"), true, FindStep::Here);
    QTextCursor start(view.document());
    start.insertText(QStringLiteral("needle\n"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !finder.searching() && reported.count() > 0 && finder.lastCount().count == 1; },
        30000))
        << "found " << finder.lastCount().count;
    EXPECT_EQ(view.textCursor().selectedText(), QStringLiteral("needle"));
}

}  // namespace
}  // namespace qpt
