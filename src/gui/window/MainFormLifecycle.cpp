// The window's creation and destruction handlers: start-up restores the settings, shutdown
// writes them, while every component exists.
#include <QApplication>
#include <QDialog>

#include "gui/toolkit/ErrorDialog.h"
#include "gui/window/MainForm.h"

void TfrmMain::FormCreate() {
    LoadSettings();
}

void TfrmMain::FormDestroy() {
    SaveSettings();
}

void TfrmMain::closeForTermination() {
    qpt::sendErrorsToStandardError();
    // An open dialog or menu runs an event loop of its own; each is dismissed as a user would,
    // a credentials dialog then cancels its call.
    while (QWidget* popup = QApplication::activePopupWidget()) popup->close();
    for (QWidget* top : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QDialog*>(top);
        if (dialog && dialog->isVisible()) dialog->reject();
    }
    close();
    // Every event loop ends, the dialogs' included; the settings are saved as the window goes.
    QCoreApplication::exit(0);
}
