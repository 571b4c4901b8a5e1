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

