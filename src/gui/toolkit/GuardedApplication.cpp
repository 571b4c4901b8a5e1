/*
 * Passes events on to QApplication and turns an exception that escapes a handler into an error
 * dialog, reporting the event as not handled.
 */
#include "gui/toolkit/GuardedApplication.h"

#include <exception>

#include "gui/toolkit/ErrorDialog.h"

namespace qpt {

GuardedApplication::GuardedApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool GuardedApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        showErrorDialog(e.what());
    } catch (...) {
        showErrorDialog("Unknown error");
    }
    return false;
}

}  // namespace qpt
