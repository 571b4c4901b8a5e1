/*
 * Carries settings between an IniFile and plain values, and holds the rules for window state,
 * geometry, pane heights, page indexes and control values. The reading functions supply a default
 * for a missing key and limit or reject numbers that make no sense; the writing functions only put
 * values into the IniFile, whose release() is left to the caller. No window or control is touched
 * here: the caller passes in what it shows now, such as the current geometry, and applies what it
 * gets back. Network choices are spread over the file, with lists of servers under SETUP and a
 * section for each server.
 */
#include "settings/WindowSettings.h"

#include <algorithm>
#include <chrono>

#include "core/Error.h"
#include "core/Text.h"
#include "core/TextEncoding.h"
#include "settings/IniFile.h"
#include "settings/MemoCodec.h"

namespace qpt {

namespace {

constexpr char Setup[] = "SETUP";
// The window's name "frmMain" in upper case.
constexpr char FrmMain[] = "FRMMAIN";

// The time parts are added up in milliseconds, the finest unit among them, so nothing is rounded:
// 1:02:03.004 becomes 3723004.
double valueOf(const DateTimeParts& p) {
    const std::chrono::year_month_day ymd{std::chrono::year{p.year},
                                          std::chrono::month{static_cast<unsigned>(p.month)},
                                          std::chrono::day{static_cast<unsigned>(p.day)}};
    const std::chrono::milliseconds timeOfDay =
        std::chrono::hours{p.hour} + std::chrono::minutes{p.minute} +
        std::chrono::seconds{p.second} + std::chrono::milliseconds{p.millisecond};
    return dateValue(ymd, timeOfDay);
}

}  // namespace

SetupSettings readSetup(const IniFile& ini, const std::string& exeDir,
                        const std::string& defaultXslFile) {
    SetupSettings s;
    s.serverCall = ini.readString(Setup, "ServerCall", DefaultServiceURL);
    s.requestPageIndex = ini.readInteger(Setup, "RequestPageIndex", 0);
    s.responsePageIndex = ini.readInteger(Setup, "ResponsePageIndex", 0);
    s.schemaFile = ini.readString(Setup, "SchemaFile", "");
    s.customFileDir = ini.readString(Setup, "CustomFileDir", exeDir);
    s.xslFile = ini.readString(Setup, "XSLFile", defaultXslFile);
    using service::CertificateExceptions;
    // Needs serverCall, so the address has to be read before this.
    s.certificateExceptions = CertificateExceptions::fromSettings(
        ini.readString(Setup, CertificateExceptions::ListKey, ""),
        ini.readInteger(Setup, CertificateExceptions::LegacyKey, 0), s.serverCall);
    s.network = readNetworkChoices(ini);
    return s;
}

// Each list names servers, and a server's name is also the name of the section with its values.
// The lists decide what is loaded: a server section that none of them names is not looked at.
service::NetworkChoices readNetworkChoices(const IniFile& ini) {
    using service::NetworkChoices;
    NetworkChoices choices;
    for (const std::string& server : NetworkChoices::listFromSettings(
             ini.readString(Setup, NetworkChoices::ClientCertificateListKey, ""))) {
        service::ClientCertificateChoice certificate;
        // A text that gives no known kind falls back to PEM, as a missing key does, so the
        // certificate's files are still read.
        certificate.kind = service::certificateKindFromText(
                               ini.readString(server, NetworkChoices::CertificateTypeKey, "PEM"))
                               .value_or(service::CertificateKind::Pem);
        certificate.certificateFile = ini.readString(server, NetworkChoices::CertificateKey, "");
        certificate.keyFile = ini.readString(server, NetworkChoices::KeyKey, "");
        choices.setClientCertificate(server, certificate);
    }
    for (const std::string& server : NetworkChoices::listFromSettings(
             ini.readString(Setup, NetworkChoices::TrustedAuthoritiesListKey, "")))
        choices.setTrustedAuthorities(
            server, ini.readString(server, NetworkChoices::TrustedAuthoritiesKey, ""));
    for (const std::string& server : NetworkChoices::listFromSettings(
             ini.readString(Setup, NetworkChoices::ProxyListKey, ""))) {
        choices.setProxy(server, service::ProxyChoice{
                                     ini.readString(server, NetworkChoices::ProxyKey, ""),
                                     ini.readString(server, NetworkChoices::ProxyBypassKey, "")});
    }
    return choices;
}

// Keys of a choice that is no longer set stay in the server's section, as nothing here removes
// them. The lists therefore have to be written along with the values, because readNetworkChoices
// goes by them.
void writeNetworkChoices(IniFile& ini, const service::NetworkChoices& choices) {
    using service::NetworkChoices;
    // A file that never held such a choice gets no empty list keys.
    const auto writeList = [&ini](const char* key, const std::string& list) {
        // Used as the default, this tells a missing key from one with an empty value. An empty
        // list must still replace an existing one, or the servers named there would be read again
        // at the next load.
        constexpr char Missing[] = "\x01";
        if (!list.empty() || ini.readString(Setup, key, Missing) != Missing)
            ini.writeString(Setup, key, list);
    };
    writeList(NetworkChoices::ClientCertificateListKey, choices.clientCertificateList());
    writeList(NetworkChoices::TrustedAuthoritiesListKey, choices.trustedAuthoritiesList());
    writeList(NetworkChoices::ProxyListKey, choices.proxyList());
    for (const auto& [server, choice] : choices.servers()) {
        if (choice.clientCertificate) {
            ini.writeString(server, NetworkChoices::CertificateTypeKey,
                            service::certificateKindText(choice.clientCertificate->kind));
            ini.writeString(server, NetworkChoices::CertificateKey,
                            choice.clientCertificate->certificateFile);
            ini.writeString(server, NetworkChoices::KeyKey, choice.clientCertificate->keyFile);
        }
        // An empty text counts as no choice here, whereas a certificate or proxy that is present
        // is written even with empty fields.
        if (!choice.trustedAuthorities.empty())
            ini.writeString(server, NetworkChoices::TrustedAuthoritiesKey,
                            choice.trustedAuthorities);
        if (choice.proxy) {
            ini.writeString(server, NetworkChoices::ProxyKey, choice.proxy->url);
            ini.writeString(server, NetworkChoices::ProxyBypassKey, choice.proxy->bypass);
        }
    }
}

// A value the file format cannot hold makes writeString raise, which skips the remaining writes
// while the earlier ones stay pending in ini.
void writeSetup(IniFile& ini, const SetupSettings& s) {
    ini.writeString(Setup, "ServerCall", s.serverCall);
    ini.writeInteger(Setup, "RequestPageIndex", s.requestPageIndex);
    ini.writeInteger(Setup, "ResponsePageIndex", s.responsePageIndex);
    ini.writeString(Setup, "SchemaFile", s.schemaFile);
    ini.writeString(Setup, "CustomFileDir", s.customFileDir);
    ini.writeString(Setup, "XSLFile", s.xslFile);
    using service::CertificateExceptions;
    // This key gets a fixed value that does not depend on s; the exceptions themselves go into the
    // list below.
    ini.writeInteger(Setup, CertificateExceptions::LegacyKey,
                     CertificateExceptions::LegacyValueWritten);
    ini.writeString(Setup, CertificateExceptions::ListKey, s.certificateExceptions.toSettings());
    writeNetworkChoices(ini, s.network);
}

// Minimized is tested first, so a maximized window that has been minimized counts as minimized.
StoredWindowState windowStateOf(bool minimized, bool maximizedOrFullScreen) {
    if (minimized) return StoredWindowState::Minimized;
    if (maximizedOrFullScreen) return StoredWindowState::Maximized;
    return StoredWindowState::Normal;
}

std::optional<StoredWindowState> readWindowState(const IniFile& ini) {
    // -1 is no state, so it reads like a missing key.
    switch (ini.readInteger(FrmMain, "WindowState", -1)) {
        // These numbers have to match the values of StoredWindowState, because writeWindow stores
        // the enumeration by a cast.
        case 0:
            return StoredWindowState::Normal;
        case 1:
            return StoredWindowState::Minimized;
        case 2:
            return StoredWindowState::Maximized;
        default:
            return std::nullopt;
    }
}

// Each key falls back by itself, so a file holding only "Left" moves the window and keeps its
// current size. The limits apply to the fallback as well as to stored numbers, and a negative
// height or width becomes 0.
WindowGeometry readWindowGeometry(const IniFile& ini, const WindowGeometry& current) {
    auto read = [&ini](const char* key, int value, int low, int high) {
        return std::clamp(ini.readInteger(FrmMain, key, value), low, high);
    };
    WindowGeometry g;
    g.left = read("Left", current.left, -MaxCoordinate, MaxCoordinate);
    g.top = read("Top", current.top, -MaxCoordinate, MaxCoordinate);
    g.height = read("Height", current.height, 0, MaxWindowExtent);
    g.width = read("Width", current.width, 0, MaxWindowExtent);
    return g;
}

// The requested pane is served first and the other gets what remains, neither less than
// MinPaneHeight. The sum can therefore exceed total: if the minimum were 50, a request of 400 out
// of 420 would give 400 and 50.
PaneHeights splitPaneHeights(int requested, int total) {
    const int request = std::max(requested, MinPaneHeight);
    return {request, std::max(total - request, MinPaneHeight)};
}

// Keeps a window whose title bar can be reached and otherwise moves it into the available area,
// shrinking it if needed. For an area of 1920 by 1080 at 0,0, a window 800 wide at left 3000 has
// an overlap of 1920 - 3000 = -1080, so it is moved to left 1920 - 800 = 1120.
WindowGeometry reachableGeometry(const WindowGeometry& outer, const WindowGeometry& available,
                                 int titleBarHeight) {
    // The clamps below need an area at least 1 wide and high, or their lower bound would lie above
    // the upper one.
    if (available.width <= 0 || available.height <= 0) return outer;
    // Computed in long long, since the sum of two ints may not fit an int.
    const long long areaRight = static_cast<long long>(available.left) + available.width;
    const long long areaBottom = static_cast<long long>(available.top) + available.height;
    const long long overlap =
        std::min<long long>(static_cast<long long>(outer.left) + outer.width, areaRight) -
        std::max<long long>(outer.left, available.left);
    // The title bar has to lie within the area for its full height, while the window's lower part
    // may hang out. A window narrower than MinReachableTitleBar must be inside over its whole
    // width. The overlap is negative when the window lies entirely to one side.
    const bool reachable = outer.top >= available.top &&
                           static_cast<long long>(outer.top) + titleBarHeight <= areaBottom &&
                           overlap >= std::min(outer.width, MinReachableTitleBar);
    if (reachable) return outer;
    WindowGeometry fitted;
    // The size comes first because the position's upper bounds depend on it. With the size no
    // larger than the area, those bounds cannot fall below the lower ones.
    fitted.width = std::clamp(outer.width, 1, available.width);
    fitted.height = std::clamp(outer.height, 1, available.height);
    fitted.left = static_cast<int>(
        std::clamp<long long>(outer.left, available.left, areaRight - fitted.width));
    fitted.top = static_cast<int>(
        std::clamp<long long>(outer.top, available.top, areaBottom - fitted.height));
    return fitted;
}

// The minimum applies to the current height too when the key is missing.
int readRequestHeight(const IniFile& ini, int current) {
    return std::clamp(ini.readInteger(FrmMain, "RequestHeight", current), MinPaneHeight,
                      MaxWindowExtent);
}

// The geometry is written for a normal window only. In the other states the stored keys stay as
// they are, so the last normal position and size survive for a later run.
void writeWindow(IniFile& ini, StoredWindowState state, const WindowGeometry& outer,
                 int requestHeight) {
    if (state == StoredWindowState::Normal) {
        ini.writeInteger(FrmMain, "Left", outer.left);
        ini.writeInteger(FrmMain, "Top", outer.top);
        ini.writeInteger(FrmMain, "Height", outer.height);
        ini.writeInteger(FrmMain, "Width", outer.width);
    }
    ini.writeInteger(FrmMain, "WindowState", static_cast<std::int32_t>(state));
    ini.writeInteger(FrmMain, "RequestHeight", requestHeight);
}

// With three pages, 2 stays 2, 5 becomes 0 and -1 gives nullopt, which leaves the choice of page
// to the caller. With no pages, 0 and above give 0, not nullopt.
std::optional<int> pageToSelect(std::int32_t storedIndex, int pageCount) {
    if (storedIndex >= pageCount) storedIndex = 0;
    if (storedIndex < 0) return std::nullopt;
    return storedIndex;
}

// Loading and saving spell the name differently but reach the same section, because IniFile
// ignores ASCII letter case. The spelling shows only when a save has to create the section.
std::string pageSectionForLoading(std::string_view pageName) {
    return std::string(pageName);
}

std::string pageSectionForSaving(std::string_view pageName) {
    return toUpperAscii(pageName);
}

// The whole name must match, letter case included, so a class called "TEditEx" gives None.
ControlKind controlKindOf(std::string_view className) {
    if (className == "TEdit") return ControlKind::Edit;
    if (className == "TComboBox") return ControlKind::ComboBox;
    if (className == "TDateTimePicker") return ControlKind::DatePicker;
    if (className == "TMemo") return ControlKind::Memo;
    return ControlKind::None;
}

// Reads only the field that belongs to kind. Edit text goes out unchanged, while memo text has to
// be encoded because writeString refuses line breaks.
std::string encodeValue(ControlKind kind, const ControlValue& value) {
    switch (kind) {
        case ControlKind::Edit:
            return value.text;
        case ControlKind::ComboBox:
            return std::to_string(value.itemIndex);
        case ControlKind::DatePicker:
            return storedDateText(valueOf(value.dateTime));
        case ControlKind::Memo:
            return EncodeMemoText(value.text);
        case ControlKind::None:
            break;
    }
    return {};
}

// Fills the one field that belongs to kind and leaves the others at their defaults. The name
// serves only the memo's error message, itemCount only the combo box and today only the date.
ControlValue decodeValue(ControlKind kind, std::string_view controlName, std::string_view stored,
                         int itemCount, const DateTimeParts& today) {
    ControlValue value;
    switch (kind) {
        case ControlKind::Edit:
            value.text = std::string(stored);
            break;
        case ControlKind::ComboBox: {
            // Text that is not a number counts as 0, the first item, while a number outside the
            // list gives -1. With three items, "abc" gives 0, "2" gives 2 and "3" gives -1; with
            // no items even 0 becomes -1.
            const int index = parseProfileInteger(stored).value_or(0);
            value.itemIndex = index >= 0 && index < itemCount ? index : -1;
            break;
        }
        case ControlKind::DatePicker:
            if (const std::optional<double> days = parseStoredDate(stored)) {
                const std::optional<DateTimeParts> parts = dateTimeFromValue(*days);
                // A number that parsed but has no calendar date raises, so it is not silently
                // replaced by today.
                if (!parts) raise(kFailedToSetCalendarDate);
                value.dateTime = *parts;
            } else {
                // The time is set to midnight whatever time today carries.
                value.dateTime = DateTimeParts{today.year, today.month, today.day, 0, 0, 0, 0};
            }
            break;
        case ControlKind::Memo: {
            // Decoded outside the try, so a broken escape raises with its own message and
            // position; the control's name is added only when the decoded bytes cannot be turned
            // into text.
            const std::string bytes = DecodeMemoText(stored);
            try {
                value.text = textOfStoredBytes(bytes);
            } catch (const Error& e) {
                raise("The stored text of %s cannot be read. %s", std::string(controlName),
                      e.message());
            }
            break;
        }
        case ControlKind::None:
            break;
    }
    return value;
}

}  // namespace qpt
