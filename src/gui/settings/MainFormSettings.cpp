// The window's settings: the handlers that read and write them, moving the stored values into
// and out of the widgets.
#include <QByteArray>
#include <QGuiApplication>
#include <QLayout>
#include <QScreen>
#include <QTabWidget>
#include <string>

#include "core/AppPaths.h"
#include "core/Text.h"
#include "gui/settings/ControlValues.h"
#include "gui/toolkit/Controls.h"
#include "gui/toolkit/FileDialog.h"
#include "gui/window/MainForm.h"
#include "settings/ComfortSettings.h"
#include "settings/IniFile.h"
#include "settings/WindowSettings.h"

using namespace qpt;

namespace {

std::string toText(const QString& s) {
    return s.toStdString();
}

QString fromText(const std::string& s) {
    return QString::fromStdString(s);
}

// The stored geometry, moved onto the screen only when its title bar would be out of reach there.
WindowGeometry onScreen(const WindowGeometry& stored) {
    const QPoint titleBar(stored.left + stored.width / 2, stored.top);
    QScreen* screen = QGuiApplication::screenAt(titleBar);
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return stored;
    const QRect area = screen->availableGeometry();
    // The frame is not known before the window is first shown; a usual title bar's height
    // stands in for it.
    constexpr int TitleBarHeight = 24;
    return reachableGeometry(stored, {area.left(), area.top(), area.width(), area.height()},
                             TitleBarHeight);
}

StoredWindowState storedWindowState(Qt::WindowStates state) {
    return windowStateOf(state.testFlag(Qt::WindowMinimized),
                         (state & (Qt::WindowMaximized | Qt::WindowFullScreen)) != 0);
}

Qt::WindowState toQt(StoredWindowState state) {
    switch (state) {
        case StoredWindowState::Minimized:
            return Qt::WindowMinimized;
        case StoredWindowState::Maximized:
            return Qt::WindowMaximized;
        case StoredWindowState::Normal:
            break;
    }
    return Qt::WindowNoState;
}

WindowGeometry fromRect(const QRect& r) {
    return {r.left(), r.top(), r.width(), r.height()};
}

// Calls visit(control, kind) for the controls placed directly on page, in the order they were
// put on it. Only controls whose own visible flag is set count; whether the page itself is shown
// right now does not matter.
template <typename Visit>
void forEachStoredControl(const QWidget* page, Visit&& visit) {
    for (QObject* child : page->children()) {
        const ControlKind kind = controlKindOf(child);
        if (kind == ControlKind::None) continue;
        auto* control = static_cast<QWidget*>(child);
        if (control->isHidden()) continue;
        visit(control, kind);
    }
}

void selectStoredPage(QTabWidget* pages, std::int32_t storedIndex) {
    if (const std::optional<int> index = pageToSelect(storedIndex, pages->count()))
        pages->setCurrentIndex(*index);
}

}  // namespace

void TfrmMain::btnOpenSchemaClick() {
    if (refuseWhileCalling()) return;
    if (!odSchema->execute()) return;
    openSchemaFile(odSchema->fileName());
}

void TfrmMain::LoadSettings() {
    IniFile ini(AppPaths::settingsFilePath());
    const std::string exeDir = AppPaths::executableDir();
    const SetupSettings setup = readSetup(ini, exeDir, AppPaths::defaultStylesheetPath());

    eServer->setText(fromText(setup.serverCall));
    odRequest->setInitialDir(fromText(setup.customFileDir));
    FXSLFile = setup.xslFile;
    FCertificateExceptions = setup.certificateExceptions;
    FNetworkChoices = setup.network;
    updateCertificateWarning();
    FComforts = settings::readComfortSettings(ini);
    setCustomHighlighting(FComforts.highlightCustom);

    if (const std::optional<StoredWindowState> state = readWindowState(ini))
        setWindowState(toQt(*state));

    if (!(windowState() & Qt::WindowMaximized)) {
        const WindowGeometry stored = readWindowGeometry(ini, fromRect(outerGeometry()));
        const WindowGeometry g = onScreen(stored);
        setOuterGeometry(QRect(g.left, g.top, g.width, g.height));
        // Lay the panes out in the new size, so the request pane height below is kept.
        layout()->activate();
        centralWidget()->layout()->activate();
        Panel4->layout()->activate();
    }

    setRequestPaneHeight(readRequestHeight(ini, requestPaneHeight()));

    odSchema->setFileName(fromText(setup.schemaFile));
    odSchema->setInitialDir(fromText(AppPaths::schemaDialogStartDir(setup.schemaFile)));
    if (!setup.schemaFile.empty()) {
        BuildRequestPages();
        BuildResponseTables();
    }

    selectStoredPage(pcRequest, setup.requestPageIndex);
    selectStoredPage(pcResponse, setup.responsePageIndex);

    const DateTimeParts today = todayParts();
    for (int i = 0; i < pcRequest->count(); ++i) {
        QWidget* page = pcRequest->widget(i);
        const std::string section = pageSectionForLoading(toText(page->objectName()));
        // A page still waiting for its controls takes the values into its model, by the same
        // rules and stopping at the same value.
        if (const auto waiting = pendingPages_.find(page); waiting != pendingPages_.end()) {
            for (request::FieldModel& field : waiting->second.fields) {
                if (!field.description) continue;
                request::restoreField(
                    field, ini.readString(section, field.description->controlName, ""), today);
                field.value =
                    keptByControl(request::storedKind(field.description->kind), field.value);
            }
            continue;
        }
        forEachStoredControl(page, [&](QWidget* control, ControlKind kind) {
            restoreControlValue(control, kind,
                                ini.readString(section, toText(control->objectName()), ""));
        });
    }

    ini.release();
}

void TfrmMain::SaveSettings() {
    // A failing write ends the save; the store's destructor then still makes the values
    // written before it durable.
    IniFile ini(AppPaths::settingsFilePath());

    SetupSettings setup;
    setup.serverCall = toText(eServer->text());
    setup.requestPageIndex = pcRequest->currentIndex();
    setup.responsePageIndex = pcResponse->currentIndex();
    setup.schemaFile = toText(odSchema->fileName());
    setup.customFileDir = toText(odRequest->initialDir());
    setup.xslFile = FXSLFile;
    setup.certificateExceptions = FCertificateExceptions;
    setup.network = FNetworkChoices;
    writeSetup(ini, setup);
    writeWindow(ini, storedWindowState(windowState()), fromRect(outerGeometry()),
                requestPaneHeight());
    // The comforts' keys follow the window's own, before the pages' values.
    settings::writeComfortSettings(ini, FComforts);

    for (int i = 0; i < pcRequest->count(); ++i) {
        QWidget* page = pcRequest->widget(i);
        const std::string section = pageSectionForSaving(toText(page->objectName()));
        // A page still waiting for its controls saves what they would hold.
        if (const auto waiting = pendingPages_.find(page); waiting != pendingPages_.end()) {
            for (const request::FieldModel& field : waiting->second.fields)
                if (field.description)
                    ini.writeString(section, field.description->controlName,
                                    request::storedValue(field));
            continue;
        }
        forEachStoredControl(page, [&](QWidget* control, ControlKind kind) {
            ini.writeString(section, toText(control->objectName()),
                            encodeValue(kind, controlValue(control, kind)));
        });
    }

    ini.release();
}
