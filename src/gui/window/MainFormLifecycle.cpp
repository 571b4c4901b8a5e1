// The window's creation and destruction handlers: start-up restores the settings, shutdown
// writes them, while every component exists.
#include "gui/window/MainForm.h"

void TfrmMain::FormCreate() {
    LoadSettings();
}

void TfrmMain::FormDestroy() {
    SaveSettings();
}
