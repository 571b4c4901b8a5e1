/*
 * Colours XML line by line with a small state machine. Each line starts in the state the line
 * above ended in and stores its own end state, so comments, CDATA, tags and quoted values can span
 * lines. Colours come from the application palette and are taken again when it changes. Setting a
 * memo's text goes with this: for a text over the size limit the highlighter is detached first,
 * and a later text within the limit attaches it again.
 */
#include "gui/toolkit/XmlHighlighter.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QTextDocument>

#include "gui/toolkit/Controls.h"
#include "gui/toolkit/Palette.h"

namespace qpt {

namespace {

// Where a line ends, carried into the next line.
enum State {
    // Qt reports -1 for the line before the first, so a document starts in Text without a special
    // case.
    Text = -1,  // the highlighter's "no state"
    InComment = 1,
    InCData,
    InDeclaration,  // <? ... ?> or <! ... >
    InTag,
    InDoubleQuoted,
    InSingleQuoted,
};

bool isNameChar(QChar c) {
    return c.isLetterOrNumber() || c == u'_' || c == u':' || c == u'-' || c == u'.';
}

}  // namespace

XmlHighlighter::XmlHighlighter(QTextDocument* document, int maxCharacters)
    : QSyntaxHighlighter(document), maxCharacters_(maxCharacters) {
    tagFormat_.setFontWeight(QFont::Bold);
    commentFormat_.setFontItalic(true);
    takeColours(QGuiApplication::palette());
    // The desktop may switch between light and dark while the window is open.
    qApp->installEventFilter(this);
}

// Sets only the foregrounds, so the bold and italic given in the constructor survive a palette
// change.
void XmlHighlighter::takeColours(const QPalette& palette) {
    const XmlColours c = markupColours(palette);
    tagFormat_.setForeground(c.tag);
    attributeFormat_.setForeground(c.attribute);
    valueFormat_.setForeground(c.value);
    commentFormat_.setForeground(c.comment);
    cdataFormat_.setForeground(c.cdata);
    declarationFormat_.setForeground(c.declaration);
    entityFormat_.setForeground(c.entity);
}

bool XmlHighlighter::eventFilter(QObject* watched, QEvent* event) {
    if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange) {
        takeColours(QGuiApplication::palette());
        // The document is null while setColouredMemoText keeps the highlighter detached; the new
        // colours are then used once it is attached again.
        if (document() && document()->characterCount() <= maxCharacters_) rehighlight();
    }
    return QSyntaxHighlighter::eventFilter(watched, event);
}

void XmlHighlighter::highlightBlock(const QString& text) {
    if (document()->characterCount() > maxCharacters_) return;
    int state = previousBlockState();
    const int n = static_cast<int>(text.size());
    int i = 0;
    while (i < n) {
        switch (state) {
            case InComment:
            case InCData:
            case InDeclaration: {
                const QStringView end = state == InComment ? u"-->"
                                        : state == InCData ? u"]]>"
                                                           : u">";
                // The search starts behind the opener, so the dashes of "<!--" can't count towards
                // "-->". Without an end, the rest of the line is coloured and the state carries
                // on.
                const qsizetype at = text.indexOf(end, i);
                const int stop = at < 0 ? n : static_cast<int>(at + end.size());
                setFormat(i, stop - i,
                          state == InComment ? commentFormat_
                          : state == InCData ? cdataFormat_
                                             : declarationFormat_);
                if (at >= 0) state = Text;
                i = stop;
                break;
            }
            case InDoubleQuoted:
            case InSingleQuoted: {
                const QChar quote = state == InDoubleQuoted ? u'"' : u'\'';
                // Only the same kind of quote ends the value: a ">" or the other quote inside it
                // is plain content.
                const qsizetype at = text.indexOf(quote, i);
                const int stop = at < 0 ? n : static_cast<int>(at + 1);
                setFormat(i, stop - i, valueFormat_);
                if (at >= 0) state = InTag;
                i = stop;
                break;
            }
            case InTag: {
                const QChar c = text[i];
                if (c == u'>' || (c == u'/' && i + 1 < n && text[i + 1] == u'>')) {
                    const int len = c == u'>' ? 1 : 2;
                    setFormat(i, len, tagFormat_);
                    i += len;
                    state = Text;
                } else if (c == u'"' || c == u'\'') {
                    // The opening quote is coloured and passed here, or the search for the closing
                    // quote would find it at once.
                    setFormat(i, 1, valueFormat_);
                    state = c == u'"' ? InDoubleQuoted : InSingleQuoted;
                    ++i;
                } else if (isNameChar(c)) {
                    const int start = i;
                    while (i < n && isNameChar(text[i])) ++i;
                    setFormat(start, i - start, attributeFormat_);
                } else {
                    ++i;
                }
                break;
            }
            default: {  // Text
                const QChar c = text[i];
                if (c == u'&') {
                    const qsizetype semi = text.indexOf(u';', i);
                    // In "&amp;" at 0 the semicolon is at 4, so stop is 5. With no semicolon
                    // within 32 characters, only the "&" is coloured.
                    const int stop = semi < 0 || semi - i > 32 ? i + 1 : static_cast<int>(semi + 1);
                    setFormat(i, stop - i, entityFormat_);
                    i = stop;
                } else if (c != u'<') {
                    ++i;
                } else if (text.mid(i, 4) == u"<!--") {
                    state = InComment;
                    setFormat(i, 4, commentFormat_);
                    i += 4;
                } else if (text.mid(i, 9) == u"<![CDATA[") {
                    state = InCData;
                    setFormat(i, 9, cdataFormat_);
                    i += 9;
                } else if (i + 1 < n && (text[i + 1] == u'?' || text[i + 1] == u'!')) {
                    // Comments and CDATA also begin with "<!", so this test must come after
                    // theirs.
                    state = InDeclaration;
                    setFormat(i, 2, declarationFormat_);
                    i += 2;
                } else {
                    // "<", "</" and the element's name.
                    const int start = i;
                    ++i;
                    if (i < n && text[i] == u'/') ++i;
                    while (i < n && isNameChar(text[i])) ++i;
                    // For "</a>" at 0 this colours three characters, "</a"; the ">" is left to
                    // InTag.
                    setFormat(start, i - start, tagFormat_);
                    state = InTag;
                }
                break;
            }
        }
    }
    // An empty line skips the loop and passes the state on unchanged. When the stored value
    // changes, Qt highlights the next line too, so opening a comment recolours what follows.
    setCurrentBlockState(state);
}

void setColouredMemoText(QPlainTextEdit* memo, std::string_view text) {
    QTextDocument* document = memo->document();
    auto* highlighter = document->findChild<XmlHighlighter*>(QString(), Qt::FindDirectChildrenOnly);
    if (!highlighter) {
        setMemoText(memo, text);
        return;
    }
    // Bytes are at least as many as characters: a text this long may still fit, but is never
    // coloured when it does not.
    if (text.size() > static_cast<std::size_t>(highlighter->maxCharacters())) {
        // Must precede setting the text, or the highlighter would still process it. It stays a
        // child of the document, so the next call finds it again.
        highlighter->setDocument(nullptr);
        setMemoText(memo, text);
        return;
    }
    setMemoText(memo, text);
    // Attaching makes Qt highlight the whole document, including the text just set.
    if (!highlighter->document()) highlighter->setDocument(document);
}

}  // namespace qpt
