#pragma once

#include <functional>
#include <string>

namespace qpt {

// The standard error dialog: title "QuarnPortalTester", error icon, OK button, the message with
// the full-stop rule applied.
void showErrorDialog(const std::string& message);

// From now on errors go to the standard error stream as "QuarnPortalTester: <message>" and open
// no dialog: the program is ending on its own (a logout, a shutdown) and nobody may be there to
// close one.
void sendErrorsToStandardError();

// Tests answer the dialog through this hook instead of a modal box; it receives the message as
// shown (full stop included). An empty function restores the real dialog.
void setErrorDialogHookForTesting(std::function<void(const std::string&)> hook);

// Runs an event handler so that no exception crosses the event loop: an error is shown in the
// standard error dialog and the program carries on.
void guarded(const std::function<void()>& handler);

}  // namespace qpt
