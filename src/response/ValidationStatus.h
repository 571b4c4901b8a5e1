#pragma once

// The validation verdict on the main window's status bar: a short text such as
// "request valid · answer: 2 errors"; hovering or clicking it shows the first errors, each with
// its line and the validator's message. The send cycle checks on its own thread and shows the
// verdict as it ends.

#include <optional>
#include <string>

class QLabel;
class TfrmMain;

namespace qpt::response {

// The label "lblValidation" on StatusBar1, made on first use.
QLabel* validationLabel(TfrmMain& form);

// Shows a verdict and its details; an empty verdict hides the label.
void showValidation(TfrmMain& form, const std::string& verdict, const std::string& details);

}  // namespace qpt::response
