#pragma once

// The validation verdict on the main window's status bar: a short text such as
// "request valid · answer: 2 errors"; hovering shows the first errors, each with its line and the
// validator's message, and a click lists them in a window where they can be copied. The send cycle
// checks on its own thread and shows the verdict as it ends.

#include <optional>
#include <string>

class QDialog;
class QLabel;
class QString;
class QWidget;
class QStatusBar;
class TfrmMain;

namespace qpt::response {

// The window that lists the errors behind a verdict, selectable, with "Copy"; it closes itself.
QDialog* showValidationErrors(QWidget* parent, const QString& verdict, const QString& details);

// The label "lblValidation" on the status bar, made on first use.
QLabel* validationLabel(QStatusBar& statusBar);

// Shows a verdict and its details; an empty verdict hides the label.
void showValidation(QStatusBar& statusBar, const std::string& verdict, const std::string& details);
// The same on the window's StatusBar1 (defined with the window's glue).
void showValidation(TfrmMain& form, const std::string& verdict, const std::string& details);

}  // namespace qpt::response
