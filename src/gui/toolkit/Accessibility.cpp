#include "gui/toolkit/Accessibility.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QWidget>

namespace qpt {

namespace {

void nameWithParts(QWidget* control, const QString& name, const QString& description) {
    control->setAccessibleName(name);
    control->setAccessibleDescription(description);
    // The parts of a compound control that take the focus are what the reader announces.
    for (QWidget* part : control->findChildren<QWidget*>()) {
        if (part->focusPolicy() == Qt::NoFocus || !part->accessibleName().isEmpty()) continue;
        part->setAccessibleName(name);
        part->setAccessibleDescription(description);
    }
}

}  // namespace

void nameFromLabel(QWidget* control, QLabel* label) {
    label->setBuddy(control);
    nameWithParts(control, label->text(), label->toolTip());
}

void setAccessibleText(QWidget* control, const QString& name) {
    nameWithParts(control, name, control->toolTip());
}

void nameFromToolTip(QWidget* control) {
    control->setAccessibleName(control->toolTip());
}

ContextMenuKeys::ContextMenuKeys(QObject* parent) : QObject(parent) {
    qApp->installEventFilter(this);
}

bool ContextMenuKeys::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_F10 || key->modifiers() != Qt::ShiftModifier)
        return QObject::eventFilter(watched, event);
    // The key reaches the focused control first; the window that carries it to the control
    // is passed by.
    auto* target = qobject_cast<QWidget*>(watched);
    if (!target) return QObject::eventFilter(watched, event);
    // At the text cursor in a text box, in the middle of any other control.
    QPoint at = target->rect().center();
    if (auto* text = qobject_cast<QPlainTextEdit*>(target))
        at = text->viewport()->mapTo(text, text->cursorRect().center());
    QContextMenuEvent menu(QContextMenuEvent::Keyboard, at, target->mapToGlobal(at),
                           key->modifiers());
    QApplication::sendEvent(target, &menu);
    return true;
}

}  // namespace qpt
