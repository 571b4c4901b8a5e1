#pragma once

// The validation verdict on the main window's status bar: a short text such as
// "request valid · answer: 2 errors"; hovering or clicking it shows the first errors, each with
// its line and the validator's message. The send cycle checks on its own thread and shows the
// verdict as it ends.

#include <optional>
#include <string>

class QLabel;
class QStatusBar;
class TfrmMain;

namespace qpt::response {

// The label "lblValidation" on the status bar, made on first use.
QLabel* validationLabel(QStatusBar& statusBar);

// Shows a verdict and its details; an empty verdict hides the label.
void showValidation(QStatusBar& statusBar, const std::string& verdict, const std::string& details);
// The same on the window's StatusBar1 (defined with the window's glue).
void showValidation(TfrmMain& form, const std::string& verdict, const std::string& details);

}  // namespace qpt::response
