// Operations of the main window whose behaviour is not built yet. Each is replaced by its real
// definition in the area that owns it.
#include "app/MainForm.h"

void TfrmMain::FormCreate() {
    LoadSettings();
}

void TfrmMain::FormDestroy() {
    SaveSettings();
}

void TfrmMain::btnRequestClick() {}

void TfrmMain::BuildRequestPages() {}

void TfrmMain::BuildResponseTables() {}

std::string TfrmMain::ComposeRequest() {
    return {};
}
