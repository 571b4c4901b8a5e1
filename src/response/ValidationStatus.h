#pragma once

// The validation verdict on the main window's status bar: a short text such as
// "request valid · answer: 2 errors"; hovering or clicking it shows the first errors, each with
// its line and the validator's message.

#include <optional>
#include <string>

class QLabel;
class TfrmMain;

namespace qpt::response {

// The label "lblValidation" on StatusBar1, made on first use.
QLabel* validationLabel(TfrmMain& form);

// Shows a verdict and its details; an empty verdict hides the label.
void showValidation(TfrmMain& form, const std::string& verdict, const std::string& details);

// Checks the request and the answer (unset when the call brought none) against the schemas of
// the loaded request schema on a pool thread, and shows the verdict when it is ready. Only the
// latest send's verdict is shown; nothing of the send itself waits for it.
void validateInBackground(TfrmMain& form, std::string requestText,
                          std::optional<std::string> answerText);

}  // namespace qpt::response
