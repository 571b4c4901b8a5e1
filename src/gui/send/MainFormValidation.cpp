/*
 * Passes a validation verdict and its details on to the form's own StatusBar1.
 */
#include "gui/send/ValidationStatus.h"
#include "gui/window/MainForm.h"

namespace qpt::response {

void showValidation(TfrmMain& form, const std::string& verdict, const std::string& details) {
    showValidation(*form.StatusBar1, verdict, details);
}

}  // namespace qpt::response
