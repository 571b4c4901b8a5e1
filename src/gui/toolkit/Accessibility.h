#pragma once

// What a screen reader hears for a control, and the keys that reach what the mouse reaches.
// A control is named by what a sighted user reads beside it: its caption, the label that stands
// for it, or its tool tip, never by its internal component name.

#include <QObject>
#include <QString>

class QLabel;
class QWidget;

namespace qpt {

// The label stands for the control: it becomes the label's buddy, the label's caption its
// accessible name, and the label's hint its description. A compound control (a date picker with
// its check box) passes the name on to every part that takes the focus.
void nameFromLabel(QWidget* control, QLabel* label);

// A control without a caption or label of its own: name is what the user reads for it (the
// caption of the page it fills, say); its tool tip, when it has one, becomes its description.
void setAccessibleText(QWidget* control, const QString& name);

// A control named by its tool tip alone (an edit with no label).
void nameFromToolTip(QWidget* control);

// Shift+F10 opens the focused control's context menu, as the Menu key and the right button do.
// Watches the application's key presses; made once, owned by parent.
class ContextMenuKeys : public QObject {
    Q_OBJECT
public:
    explicit ContextMenuKeys(QObject* parent);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace qpt
