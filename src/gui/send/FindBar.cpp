/*
 * Provides the find bar's controls and keyboard handling, but does no searching itself. Typing,
 * the buttons and the keys end in step(), which emits findRequested with the text, the case
 * setting and a direction; whoever is connected does the search and can report back through
 * showCount() and setNote(). The bar starts hidden, open() shows it and repeats the last search,
 * and close() sends an empty search before it emits closed. The event filter on the child controls
 * keeps Esc, F3 and Enter from being taken elsewhere.
 */
#include "gui/send/FindBar.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "gui/toolkit/Accessibility.h"

namespace qpt {

// With 17 matches and the third one current this gives "3 of 17", and "3 of 17+" if there are more
// than were counted. A current of 0 means that no match is selected, which gives "17 matches". An
// empty search field gives an empty text instead of "No matches".
QString findCountText(const FindCount& count, bool anyText) {
    if (!anyText) return {};
    if (count.count == 0) return QStringLiteral("No matches");
    const QString total = QString::number(count.count) + (count.more ? QStringLiteral("+") : "");
    if (count.current == 0) return total + QStringLiteral(" matches");
    return QStringLiteral("%1 of %2").arg(count.current).arg(total);
}

FindBar::FindBar(QWidget* parent, bool withXPath) : QWidget(parent) {
    setObjectName(QStringLiteral("findBar"));
    auto* rows = new QVBoxLayout(this);
    rows->setContentsMargins(2, 2, 2, 2);
    rows->setSpacing(2);
    auto* row = new QHBoxLayout;
    row->setSpacing(4);
    rows->addLayout(row);

    auto* caption = new QLabel(QStringLiteral("Find:"), this);
    text_ = new QLineEdit(this);
    text_->setObjectName(QStringLiteral("edtFind"));
    text_->setClearButtonEnabled(true);
    caption->setToolTip(QStringLiteral("Searched as you type"));
    nameFromLabel(text_, caption);
    previous_ = new QPushButton(QStringLiteral("Previous"), this);
    previous_->setObjectName(QStringLiteral("btnFindPrevious"));
    previous_->setToolTip(QStringLiteral("Previous match (Shift+F3, Shift+Enter)"));
    next_ = new QPushButton(QStringLiteral("Next"), this);
    next_->setObjectName(QStringLiteral("btnFindNext"));
    next_->setToolTip(QStringLiteral("Next match (F3, Enter)"));
    matchCase_ = new QCheckBox(QStringLiteral("Match case"), this);
    matchCase_->setObjectName(QStringLiteral("cbFindMatchCase"));
    count_ = new QLabel(this);
    count_->setObjectName(QStringLiteral("lblFindCount"));
    // Read out as it reads ("3 of 17"), so no fixed name of its own.

    row->addWidget(caption);
    row->addWidget(text_, 1);
    row->addWidget(previous_);
    row->addWidget(next_);
    row->addWidget(matchCase_);
    row->addWidget(count_);
    if (withXPath) {
        auto* xpath = new QPushButton(QStringLiteral("XPath \u2026"), this);
        xpath->setObjectName(QStringLiteral("btnFindXPath"));
        xpath->setToolTip(QStringLiteral("Query the answer with XPath (Ctrl+Shift+F)"));
        row->addWidget(xpath);
        connect(xpath, &QPushButton::clicked, this, &FindBar::xpathRequested);
    }
    // Made after the others, so that Tab reaches it last, as it stands.
    auto* closeButton = new QToolButton(this);
    closeButton->setObjectName(QStringLiteral("btnFindClose"));
    closeButton->setText(QStringLiteral("Close"));
    closeButton->setToolTip(QStringLiteral("Close the find bar (Esc)"));
    row->addWidget(closeButton);
    // A reader announces each button by its caption and what its tool tip says of it.
    for (QAbstractButton* button :
         findChildren<QAbstractButton*>(QString(), Qt::FindDirectChildrenOnly))
        setAccessibleText(button, button->text());
    count_->setAccessibleDescription(QStringLiteral("The current match and how many there are"));

    note_ = new QLabel(this);
    note_->setObjectName(QStringLiteral("lblFindNote"));
    note_->setWordWrap(true);
    note_->hide();
    rows->addWidget(note_);

    // A changed text or case setting searches again from Here, so the search does not move on to
    // the next match with each letter typed.
    connect(text_, &QLineEdit::textChanged, this, [this] { step(FindStep::Here); });
    connect(matchCase_, &QCheckBox::toggled, this, [this] { step(FindStep::Here); });
    connect(next_, &QPushButton::clicked, this, [this] { step(FindStep::Next); });
    connect(previous_, &QPushButton::clicked, this, [this] { step(FindStep::Previous); });
    connect(closeButton, &QToolButton::clicked, this, &FindBar::close);
    // Key events go to the child that has the focus, not to the bar, so the bar has to watch its
    // children to see them first.
    for (QWidget* w : {static_cast<QWidget*>(text_), static_cast<QWidget*>(previous_),
                       static_cast<QWidget*>(next_), static_cast<QWidget*>(matchCase_),
                       static_cast<QWidget*>(closeButton)})
        w->installEventFilter(this);
    // Hidden explicitly, or the bar would appear together with its parent.
    hide();
}

void FindBar::open() {
    show();
    text_->setFocus(Qt::ShortcutFocusReason);
    text_->selectAll();
    // The text survives close(), but its search was cleared there, so it is requested anew.
    // Selecting the text does not emit textChanged and would not start it.
    if (!text_->text().isEmpty()) step(FindStep::Here);
}

void FindBar::close() {
    // Asked before hide(), because hiding the bar moves the focus away from its children.
    const bool hadFocus = isAncestorOf(QApplication::focusWidget());
    hide();
    // The empty text asks the receiver to drop the current search, while the field keeps its words
    // for the next open().
    emit findRequested({}, matchCase_->isChecked(), FindStep::Here);
    emit closed();
    // The focus goes back to the parent only if the bar had it; closing the bar from elsewhere
    // leaves the focus where it is.
    if (hadFocus && parentWidget()) parentWidget()->setFocus(Qt::OtherFocusReason);
}

void FindBar::setNote(const QString& note) {
    note_->setText(note);
    note_->setVisible(!note.isEmpty());
}

void FindBar::refresh() {
    // A hidden bar or an empty field has no search to repeat, so a call at any time is harmless to
    // the view.
    if (isVisible() && !text_->text().isEmpty()) step(FindStep::Here);
}

void FindBar::step(FindStep step) {
    emit findRequested(text_->text(), matchCase_->isChecked(), step);
}

void FindBar::showCount(const FindCount& count) {
    // The label depends on the text in the field now, so a count that arrives after the field was
    // emptied shows nothing.
    count_->setText(findCountText(count, !text_->text().isEmpty()));
}

bool FindBar::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::ShortcutOverride) {
        // Esc belongs to the bar while it has the focus: the window's Esc (which cancels a call)
        // must not take it. Enter and F3 are the bar's too.
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape || key->key() == Qt::Key_F3 ||
            (watched == text_ && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter))) {
            // Accepting the override makes Qt deliver the key as an ordinary KeyPress instead of
            // firing a shortcut. Shift+F3 therefore comes through here twice: first to be claimed,
            // then below as a step to the previous match.
            event->accept();
            return true;
        }
    }
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool back = key->modifiers() & Qt::ShiftModifier;
        switch (key->key()) {
            case Qt::Key_Escape:
                close();
                return true;
            case Qt::Key_F3:
                step(back ? FindStep::Previous : FindStep::Next);
                return true;
            case Qt::Key_Return:
            case Qt::Key_Enter:
                // Enter on a button or the check box is left to that control; in the text field it
                // steps like F3.
                if (watched != text_) break;
                step(back ? FindStep::Previous : FindStep::Next);
                return true;
            default:
                break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace qpt
