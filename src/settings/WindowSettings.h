#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "service/CertificateExceptions.h"
#include "service/NetworkChoices.h"
#include "service/QuarnPortalIntf.h"
#include "settings/DateValue.h"

namespace qpt {

class IniFile;

// What the window remembers between runs, as plain values: the sections "SETUP" and "FRMMAIN"
// of the settings file, the page sections of the request pages, and the stored form of each
// kind of input control. The window moves these values into and out of its widgets.

// The "SETUP" section.
struct SetupSettings {
    std::string serverCall;
    std::int32_t requestPageIndex = 0;
    std::int32_t responsePageIndex = 0;
    std::string schemaFile;
    std::string customFileDir;
    std::string xslFile;
    // The servers whose certificates are accepted although they fail the checks.
    service::CertificateExceptions certificateExceptions;
    // Client certificates, private authorities and proxies, per server.
    service::NetworkChoices network;
};

// The per-server network choices: the list keys of "SETUP" name the servers, a section named by
// each server's authority holds its files and proxy. Passphrases are never stored.
service::NetworkChoices readNetworkChoices(const IniFile& ini);
void writeNetworkChoices(IniFile& ini, const service::NetworkChoices& choices);

// Reads "SETUP"; exeDir (with its trailing "/") is the default of CustomFileDir, defaultXslFile
// that of XSLFile. The older on/off certificate key, when set, names the server stored with it.
SetupSettings readSetup(const IniFile& ini, const std::string& exeDir,
                        const std::string& defaultXslFile);
// Writes every key of "SETUP" in the file's order. Raises "Unable to write to %s" at the first
// key that cannot be written.
void writeSetup(IniFile& ini, const SetupSettings& setup);

// The three stored window states.
enum class StoredWindowState : std::int32_t { Normal = 0, Minimized = 1, Maximized = 2 };

// The state stored for a window: minimized wins, and full screen counts as maximized.
StoredWindowState windowStateOf(bool minimized, bool maximizedOrFullScreen);

// The window's outer position and size, frame included.
struct WindowGeometry {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    friend bool operator==(const WindowGeometry&, const WindowGeometry&) = default;
};

// A stored geometry is not checked against the screens, so a window may lie partly off them;
// only values no window system can show are brought back into range, since a window of absurd
// size takes the drawing memory with it when shown.
inline constexpr int MaxCoordinate = 32767;
inline constexpr int MaxWindowExtent = 16384;
// Neither page set is ever lower than this.
inline constexpr int MinPaneHeight = 110;

// How the splitter shares its height: the request pages get the height asked for, the response
// pages the rest; neither is lower than MinPaneHeight.
struct PaneHeights {
    int request;
    int response;
};
PaneHeights splitPaneHeights(int requested, int total);

// The stored window state; nullopt when the key is missing or holds no known state, and the
// window then keeps its own.
std::optional<StoredWindowState> readWindowState(const IniFile& ini);
// The stored geometry, each value defaulting to the current one, brought into range.
WindowGeometry readWindowGeometry(const IniFile& ini, const WindowGeometry& current);
// A window whose title bar cannot be reached cannot be moved by the user, so such a stored
// geometry (one saved at another scale or on a larger screen, say) is brought onto the available
// area of the screen: shrunk to fit it and moved inside it. The title bar counts as reachable
// when its top strip of titleBarHeight lies within the area from top to bottom and at least
// MinReachableTitleBar pixels of its width (all of it when narrower) lie inside. Any other
// geometry is kept as stored, off-screen parts included.
inline constexpr int MinReachableTitleBar = 100;
WindowGeometry reachableGeometry(const WindowGeometry& outer, const WindowGeometry& available,
                                 int titleBarHeight);
// The stored height of the request pages, defaulting to the current one, brought into range.
int readRequestHeight(const IniFile& ini, int current);
// Writes the geometry only for a normal window, so that a maximized or minimized window keeps
// the place it will be restored to; then the state and the request height.
void writeWindow(IniFile& ini, StoredWindowState state, const WindowGeometry& outer,
                 int requestHeight);

// The page to select for a stored page index among pageCount pages: an index past the last page
// falls back to the first. A page set with pages always shows one of them, so a negative index
// gives nullopt: the page shown now stays.
std::optional<int> pageToSelect(std::int32_t storedIndex, int pageCount);

// A request page's section: loading looks it up by the page's name as it is, saving writes it
// in upper case; section names match without regard to case, so the two meet.
std::string pageSectionForLoading(std::string_view pageName);
std::string pageSectionForSaving(std::string_view pageName);

// The kinds of input control whose values are remembered, told apart by their exact class
// names: a specialised kind with a class name of its own keeps out of the file.
enum class ControlKind { None, Edit, ComboBox, DatePicker, Memo };
ControlKind controlKindOf(std::string_view className);

// What an input control holds, in plain form; each kind uses its own member.
struct ControlValue {
    std::string text;        // Edit, Memo: the whole text
    int itemIndex = -1;      // ComboBox: the selected item, -1 for none
    DateTimeParts dateTime;  // DatePicker: its date and time of day
};

// The stored form of a control's value: an edit's text, a list's selected index, a date's whole
// days since 30 December 1899, a memo's encoded text.
std::string encodeValue(ControlKind kind, const ControlValue& value);

// A control's value from its stored form. A list of itemCount items selects the stored index
// (0 when missing or unreadable, none when outside the list); a picker takes today (with no time
// of day) when nothing usable is stored. A memo's text is UTF-8 as this tool keeps it; bytes that
// are not come from an earlier build, which kept its system's 8-bit code page as the text's XML
// declaration names it, and are read as such. Raises the memo decoding errors, "The stored text of
// %s cannot be read. %s" with the control's name for bytes of no known code page, and "Failed to
// set calendar date or time" for a date no picker can show.
ControlValue decodeValue(ControlKind kind, std::string_view controlName, std::string_view stored,
                         int itemCount, const DateTimeParts& today);

}  // namespace qpt
