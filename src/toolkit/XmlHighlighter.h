#pragma once

// Colours XML in a text box: element names, attribute names and values, comments, CDATA,
// declarations and entity references. It only paints: the text itself is never touched.

#include <QSyntaxHighlighter>
#include <QTextCharFormat>

class QTextDocument;

namespace qpt {

class XmlHighlighter : public QSyntaxHighlighter {
    Q_OBJECT
public:
    explicit XmlHighlighter(QTextDocument* document);

    // Beyond this many characters a document stays plain: colouring an answer of hundreds of
    // megabytes would hold up the window for minutes.
    static constexpr int MaxCharacters = 4 * 1024 * 1024;

protected:
    void highlightBlock(const QString& text) override;

private:
    QTextCharFormat tagFormat_, attributeFormat_, valueFormat_, commentFormat_, cdataFormat_,
        declarationFormat_, entityFormat_;
};

}  // namespace qpt
