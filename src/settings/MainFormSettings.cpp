// The window's settings: what it remembers between runs and the handlers that read and write it.
#include <QByteArray>
#include <QFileInfo>
#include <QLayout>
#include <QTabWidget>
#include <algorithm>
#include <chrono>
#include <string>
#include <string_view>

#include "app/MainForm.h"
#include "core/AppPaths.h"
#include "core/Error.h"
#include "core/TextEncoding.h"
#include "settings/ComfortSettings.h"
#include "settings/DateValue.h"
#include "settings/IniFile.h"
#include "settings/MemoCodec.h"
#include "toolkit/Controls.h"
#include "toolkit/FileDialog.h"

using namespace qpt;

namespace {

constexpr char Setup[] = "SETUP";
constexpr char FrmMain[] = "FRMMAIN";

// A stored geometry is not checked against the screens, so that a window may lie partly off
// them; only values no window system can show are brought back into range, since a window of
// absurd size takes the drawing memory with it when shown.
constexpr int MaxCoordinate = 32767;
constexpr int MaxWindowExtent = 16384;

// Stored window states.
constexpr int StateNormal = 0;
constexpr int StateMinimized = 1;
constexpr int StateMaximized = 2;

std::string toText(const QString& s) {
    return s.toStdString();
}

QString fromText(const std::string& s) {
    return QString::fromStdString(s);
}

std::string_view view(const QByteArray& bytes) {
    return {bytes.constData(), static_cast<std::size_t>(bytes.size())};
}

QString directoryOf(const QString& path) {
    return QFileInfo(path).absolutePath();
}

int storedWindowState(Qt::WindowStates state) {
    if (state & Qt::WindowMinimized) return StateMinimized;
    if (state & (Qt::WindowMaximized | Qt::WindowFullScreen)) return StateMaximized;
    return StateNormal;
}

// The four kinds of input control whose values are remembered. A control qualifies only by its
// exact class name, so a specialised kind with a name of its own keeps out of the file.
enum class Kind { None, Edit, ComboBox, DatePicker, Memo };

Kind kindOf(const QObject* o) {
    // The same meta-object is the same class name: a subclass with a name of its own has its
    // own meta-object.
    const QMetaObject* meta = o->metaObject();
    if (meta == &TEdit::staticMetaObject) return Kind::Edit;
    if (meta == &TComboBox::staticMetaObject) return Kind::ComboBox;
    if (meta == &TDateTimePicker::staticMetaObject) return Kind::DatePicker;
    if (meta == &TMemo::staticMetaObject) return Kind::Memo;
    return Kind::None;
}

// Calls visit(control, kind) for the controls placed directly on page, in the order they were
// put on it. Only controls whose own visible flag is set count; whether the page itself is shown
// right now does not matter.
template <typename Visit>
void forEachStoredControl(const QWidget* page, Visit&& visit) {
    for (QObject* child : page->children()) {
        const Kind kind = kindOf(child);
        if (kind == Kind::None) continue;
        auto* control = static_cast<QWidget*>(child);
        if (control->isHidden()) continue;
        visit(control, kind);
    }
}

double pickerValue(const TDateTimePicker* picker) {
    const QDateTime value = picker->dateTime();
    const QDate d = value.date();
    const std::chrono::year_month_day ymd{std::chrono::year{d.year()},
                                          std::chrono::month{static_cast<unsigned>(d.month())},
                                          std::chrono::day{static_cast<unsigned>(d.day())}};
    const QTime t = value.time().isValid() ? value.time() : QTime(0, 0);
    return dateValue(ymd, std::chrono::milliseconds{t.msecsSinceStartOfDay()});
}

std::string storedValue(QWidget* control, Kind kind) {
    switch (kind) {
        case Kind::Edit:
            return toText(static_cast<TEdit*>(control)->text());
        case Kind::ComboBox:
            return std::to_string(static_cast<TComboBox*>(control)->currentIndex());
        case Kind::DatePicker:
            return storedDateText(pickerValue(static_cast<TDateTimePicker*>(control)));
        case Kind::Memo:
            return EncodeMemoText(memoText(static_cast<TMemo*>(control)));
        case Kind::None:
            break;
    }
    return {};
}

// A stored date as the picker's value: a missing, unreadable or zero value means today at
// midnight. A date the picker cannot show raises its own error.
QDateTime restoredDate(const std::string& stored) {
    const std::optional<double> value = parseStoredDate(stored);
    if (!value) return QDateTime(QDate::currentDate(), QTime(0, 0));
    const std::optional<DateTimeParts> p = dateTimeFromValue(*value);
    if (!p) raise(kFailedToSetCalendarDate);
    return QDateTime(QDate(p->year, p->month, p->day),
                     QTime(p->hour, p->minute, p->second, p->millisecond));
}

// A stored memo text as characters: a file of an earlier build may hold it in its system's 8-bit
// code page, which must not turn into replacement characters unseen.
std::string storedMemoText(const QWidget* control, const std::string& stored) {
    const std::string bytes = DecodeMemoText(stored);
    try {
        return textOfStoredBytes(bytes);
    } catch (const Error& e) {
        raise("The stored text of %s cannot be read. %s", control->objectName().toStdString(),
              e.message());
    }
}

void restoreValue(QWidget* control, Kind kind, const std::string& stored) {
    switch (kind) {
        case Kind::Edit:
            static_cast<TEdit*>(control)->setText(fromText(stored));
            break;
        case Kind::ComboBox: {
            auto* combo = static_cast<TComboBox*>(control);
            const int index = parseProfileInteger(stored).value_or(0);
            combo->setCurrentIndex(index >= 0 && index < combo->count() ? index : -1);
            break;
        }
        case Kind::DatePicker:
            // Setting the value ticks an optional date's check box.
            static_cast<TDateTimePicker*>(control)->setDateTime(restoredDate(stored));
            break;
        case Kind::Memo:
            setMemoText(static_cast<TMemo*>(control), storedMemoText(control, stored));
            break;
        case Kind::None:
            break;
    }
}

// Selects a page by a stored index: one past the last page falls back to the first. A page set
// with pages always shows one of them, so a negative index keeps the page shown now.
void selectStoredPage(QTabWidget* pages, int index) {
    if (index >= pages->count()) index = 0;
    if (index >= 0) pages->setCurrentIndex(index);
}

}  // namespace

void TfrmMain::btnOpenSchemaClick() {
    if (!odSchema->execute()) return;
    openSchemaFile(odSchema->fileName());
}

void TfrmMain::LoadSettings() {
    IniFile ini(AppPaths::settingsFilePath());
    const std::string exeDir = AppPaths::executableDir();

    eServer->setText(fromText(ini.readString(Setup, "ServerCall", DefaultServiceURL)));
    odRequest->setInitialDir(fromText(ini.readString(Setup, "CustomFileDir", exeDir)));
    FXSLFile = ini.readString(Setup, "XSLFile", AppPaths::defaultStylesheetPath());
    FCertificateExceptions = service::CertificateExceptions::fromSettings(
        ini.readString(Setup, service::CertificateExceptions::ListKey, ""),
        ini.readInteger(Setup, service::CertificateExceptions::LegacyKey, 0),
        toText(eServer->text()));
    updateCertificateWarning();
    FComforts = settings::readComfortSettings(ini);
    setCustomHighlighting(FComforts.highlightCustom);

    // A state outside the three known ones reads like a missing key: the window keeps its own.
    const int state = ini.readInteger(FrmMain, "WindowState", storedWindowState(windowState()));
    if (state == StateNormal) {
        setWindowState(Qt::WindowNoState);
    } else if (state == StateMinimized) {
        setWindowState(Qt::WindowMinimized);
    } else if (state == StateMaximized) {
        setWindowState(Qt::WindowMaximized);
    }

    if (!(windowState() & Qt::WindowMaximized)) {
        const QRect current = outerGeometry();
        auto read = [&ini](const char* key, int current, int low, int high) {
            return std::clamp(ini.readInteger(FrmMain, key, current), low, high);
        };
        const int left = read("Left", current.left(), -MaxCoordinate, MaxCoordinate);
        const int top = read("Top", current.top(), -MaxCoordinate, MaxCoordinate);
        const int height = read("Height", current.height(), 0, MaxWindowExtent);
        const int width = read("Width", current.width(), 0, MaxWindowExtent);
        setOuterGeometry(QRect(left, top, width, height));
        // Lay the panes out in the new size, so the request pane height below is kept.
        layout()->activate();
        centralWidget()->layout()->activate();
        Panel4->layout()->activate();
    }

    setRequestPaneHeight(
        std::min(ini.readInteger(FrmMain, "RequestHeight", requestPaneHeight()), MaxWindowExtent));

    odSchema->setFileName(fromText(ini.readString(Setup, "SchemaFile", "")));
    if (!odSchema->fileName().isEmpty()) {
        odSchema->setInitialDir(directoryOf(odSchema->fileName()));
        BuildRequestPages();
        BuildResponseTables();
    } else {
        // An installed copy starts where its sample schemas are.
        const std::string examples = AppPaths::installedExamplesDir();
        odSchema->setInitialDir(fromText(examples.empty() ? exeDir : examples));
    }

    selectStoredPage(pcRequest, ini.readInteger(Setup, "RequestPageIndex", 0));
    selectStoredPage(pcResponse, ini.readInteger(Setup, "ResponsePageIndex", 0));

    for (int i = 0; i < pcRequest->count(); ++i) {
        QWidget* page = pcRequest->widget(i);
        const QByteArray section = page->objectName().toUtf8();
        forEachStoredControl(page, [&](QWidget* control, Kind kind) {
            const QByteArray key = control->objectName().toUtf8();
            restoreValue(control, kind, ini.readString(view(section), view(key), ""));
        });
    }

    ini.release();
}

void TfrmMain::SaveSettings() {
    // A failing write ends the save; the store's destructor then still makes the values
    // written before it durable.
    IniFile ini(AppPaths::settingsFilePath());

    ini.writeString(Setup, "ServerCall", toText(eServer->text()));
    ini.writeInteger(Setup, "RequestPageIndex", pcRequest->currentIndex());
    ini.writeInteger(Setup, "ResponsePageIndex", pcResponse->currentIndex());
    ini.writeString(Setup, "SchemaFile", toText(odSchema->fileName()));
    ini.writeString(Setup, "CustomFileDir", toText(odRequest->initialDir()));
    ini.writeString(Setup, "XSLFile", FXSLFile);
    ini.writeInteger(Setup, service::CertificateExceptions::LegacyKey,
                     service::CertificateExceptions::LegacyValueWritten);
    ini.writeString(Setup, service::CertificateExceptions::ListKey,
                    FCertificateExceptions.toSettings());

    const int state = storedWindowState(windowState());
    if (state == StateNormal) {
        const QRect outer = outerGeometry();
        ini.writeInteger(FrmMain, "Left", outer.left());
        ini.writeInteger(FrmMain, "Top", outer.top());
        ini.writeInteger(FrmMain, "Height", outer.height());
        ini.writeInteger(FrmMain, "Width", outer.width());
    }
    ini.writeInteger(FrmMain, "WindowState", state);
    ini.writeInteger(FrmMain, "RequestHeight", requestPaneHeight());
    // The comforts' keys follow the window's own, before the pages' values.
    settings::writeComfortSettings(ini, FComforts);

    for (int i = 0; i < pcRequest->count(); ++i) {
        QWidget* page = pcRequest->widget(i);
        const QByteArray section = page->objectName().toUpper().toUtf8();
        forEachStoredControl(page, [&](QWidget* control, Kind kind) {
            const QByteArray key = control->objectName().toUtf8();
            ini.writeString(view(section), view(key), storedValue(control, kind));
        });
    }

    ini.release();
}
