/*
 * Draws a label's text as one elided line, with the whole text as tool tip when it is cut.
 * Painting, resizing and tool tip requests go through updateTip, which compares text() with what
 * shownText fits into the width. The size hints are capped, so a long text does not stretch the
 * layout.
 */
#include "gui/send/StatusLabel.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <algorithm>

namespace qpt {

namespace {

// Characters a label asks for at most; the rest of a longer text is elided.
constexpr int WidthInCharacters = 12;

}  // namespace

StatusLabel::StatusLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

QSize StatusLabel::minimumSizeHint() const {
    const QSize natural = QLabel::minimumSizeHint();
    // With an average character 7 pixels wide the cap is 84: a text 300 wide asks for 84, one 50
    // wide for 50.
    return {std::min(natural.width(), fontMetrics().averageCharWidth() * WidthInCharacters),
            natural.height()};
}

QSize StatusLabel::sizeHint() const {
    const QSize natural = QLabel::sizeHint();
    return {std::min(natural.width(), fontMetrics().averageCharWidth() * WidthInCharacters * 6),
            natural.height()};
}

QString StatusLabel::shownText() const {
    const QRect room = contentsRect();
    // One line: the status bar has no room for a second.
    QString line = text();
    // A text with a line break thus differs from text() and counts as elided even where it fits.
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return fontMetrics().elidedText(line, Qt::ElideRight, room.width());
}

void StatusLabel::updateTip() {
    const QString tip = isElided() ? text() : QString();
    // A tip set from outside is replaced here.
    if (toolTip() != tip) setToolTip(tip);
}

void StatusLabel::paintEvent(QPaintEvent*) {
    updateTip();
    QPainter painter(this);
    QStyleOption option;
    option.initFrom(this);
    style()->drawItemText(&painter, contentsRect(), static_cast<int>(alignment()), option.palette,
                          isEnabled(), shownText(), foregroundRole());
}

void StatusLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    updateTip();
}

void StatusLabel::mouseReleaseEvent(QMouseEvent* event) {
    QLabel::mouseReleaseEvent(event);
    // A press dragged off the label and released outside is no click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
}

bool StatusLabel::event(QEvent* event) {
    // The text may have changed since the last paint.
    if (event->type() == QEvent::ToolTip) updateTip();
    return QLabel::event(event);
}

}  // namespace qpt
