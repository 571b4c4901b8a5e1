// Operations of the main window whose behaviour is not built yet. Each is replaced by its real
// definition in the area that owns it.
#include <QTabWidget>

#include "app/MainForm.h"
#include "toolkit/Controls.h"

void TfrmMain::FormCreate() {
    LoadSettings();
}

void TfrmMain::FormDestroy() {
    SaveSettings();
}

void TfrmMain::btnOpenSchemaClick() {}

void TfrmMain::LoadSettings() {}

void TfrmMain::SaveSettings() {}

void TfrmMain::BuildRequestPages() {}

// Until the request pages compose their own requests, only "Poljubno" yields a request: the
// memo's text, unchanged.
std::string TfrmMain::ComposeRequest() {
    if (pcRequest->currentWidget() != tsCustom) return {};
    return qpt::memoText(mCustom);
}
