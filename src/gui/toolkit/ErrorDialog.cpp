/*
 * Sends an error message one of three ways: to standard error, to a test's hook or into a modal
 * box. They are tried in that order, so once the standard error switch is set, a hook is no longer
 * called. guarded turns exceptions from event handlers into such messages.
 */
#include "gui/toolkit/ErrorDialog.h"

#include <QApplication>
#include <QMessageBox>
#include <atomic>
#include <cstdio>
#include <exception>

#include "core/Error.h"

namespace qpt {

namespace {
std::function<void(const std::string&)>& hook() {
    static std::function<void(const std::string&)> h;
    return h;
}
// Atomic, so the switch may be set on a different thread from the one reporting an error.
std::atomic<bool> toStandardError{false};
}  // namespace

void sendErrorsToStandardError() {
    toStandardError = true;
}

void showErrorDialog(const std::string& message) {
    std::string text = withFullStop(message);
    if (toStandardError) {
        // Nothing more can be done when stderr itself fails on this path.
        (void)std::fprintf(stderr, "QuarnPortalTester: %s\n", text.c_str());
        (void)std::fflush(stderr);
        return;
    }
    if (hook()) {
        hook()(text);
        return;
    }
    QMessageBox box(QMessageBox::Critical, QStringLiteral("QuarnPortalTester"),
                    QString::fromStdString(text), QMessageBox::Ok, QApplication::activeWindow());
    box.exec();
}

void setErrorDialogHookForTesting(std::function<void(const std::string&)> h) {
    hook() = std::move(h);
}

void guarded(const std::function<void()>& handler) {
    try {
        handler();
    } catch (const std::exception& e) {
        showErrorDialog(e.what());
    } catch (...) {
        // Something thrown that is not a std::exception carries no message to read, hence the
        // fixed text.
        showErrorDialog("Unknown error");
    }
}

}  // namespace qpt
