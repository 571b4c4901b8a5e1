#pragma once

// A text in the status bar that never widens the window: a text longer than its room is elided,
// with the whole of it in the tool tip. A click on it is reported.

#include <QLabel>

namespace qpt {

class StatusLabel : public QLabel {
    Q_OBJECT
public:
    explicit StatusLabel(QWidget* parent = nullptr);

    // Room for a few words, whatever the text: the status bar's own width never follows it.
    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;
    // The text as it is drawn in the label's present width.
    QString shownText() const;
    bool isElided() const { return shownText() != text(); }

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;

private:
    // The tool tip a text had of its own, before elision put the whole text there.
    void updateTip();
};

}  // namespace qpt
