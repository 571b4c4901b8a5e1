#pragma once

// Colours XML in a text box: element names, attribute names and values, comments, CDATA,
// declarations and entity references, in the colours of the light or dark palette. It only
// paints: the text itself is never touched.

#include <QSyntaxHighlighter>
#include <QTextCharFormat>
#include <string_view>

class QPalette;
class QPlainTextEdit;
class QTextDocument;

namespace qpt {

class XmlHighlighter : public QSyntaxHighlighter {
    Q_OBJECT
public:
    // Beyond maxCharacters a document stays plain: colouring an answer of hundreds of megabytes
    // would hold up the window for minutes.
    explicit XmlHighlighter(QTextDocument* document, int maxCharacters = MaxCharacters);

    static constexpr int MaxCharacters = 4 * 1024 * 1024;
    int maxCharacters() const { return maxCharacters_; }

protected:
    void highlightBlock(const QString& text) override;
    // Takes the colours of a new application palette.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void takeColours(const QPalette& palette);

    int maxCharacters_;
    QTextCharFormat tagFormat_, attributeFormat_, valueFormat_, commentFormat_, cdataFormat_,
        declarationFormat_, entityFormat_;
};

// Sets the text of a memo, as setMemoText does, when an XmlHighlighter made for its document
// colours it. A text beyond the highlighter's limit is set with the highlighter detached: even
// when it colours nothing, an attached highlighter keeps a format for every character of a
// changed line, which for a long one-line envelope costs the window more than its layout.
void setColouredMemoText(QPlainTextEdit* memo, std::string_view text);

}  // namespace qpt
