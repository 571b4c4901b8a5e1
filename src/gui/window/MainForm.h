#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QRect>
#include <chrono>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/TextEncoding.h"
#include "gui/toolkit/BrowserPane.h"
#include "gui/toolkit/HandOff.h"
#include "request/DroppedFile.h"
#include "request/PageModel.h"
#include "response/SendOutcome.h"
#include "schema/Schema.h"
#include "service/CertificateExceptions.h"
#include "service/NetworkChoices.h"
#include "service/QuarnPortalIntf.h"
#include "settings/ComfortSettings.h"
#include "settings/WindowSettings.h"
#include "xml/Deleters.h"

// libcurl's handle type, as its header declares it.
typedef void CURL;

namespace qpt::service {
class ServiceClient;
class HttpTransport;
class PassphraseKeeper;
struct PassphraseRequest;
struct Credentials;
struct CredentialRequest;
}  // namespace qpt::service

class QAction;
class QCheckBox;
class QLabel;
class QTimer;
class QMenu;
class QPushButton;
class QSplitter;
class QStatusBar;
class QTabWidget;
class TEdit;
class TFileDialog;
class TMemo;
class TTabSheet;

Q_DECLARE_METATYPE(qpt::response::SendOutcome)

namespace qpt {
class FindBar;
class HistoryRecorder;
class XmlHighlighter;
}  // namespace qpt

namespace qpt::mock {
class MockService;
}  // namespace qpt::mock

// The tool's one window. It owns every component and all run-time state; its behaviour lives in
// the handlers and methods below, each defined beside the code of the area it belongs to.
class TfrmMain : public QMainWindow {
    Q_OBJECT
public:
    // The two browser panes come from browserPanes. Runs FormCreate once every component exists.
    explicit TfrmMain(const qpt::BrowserPaneFactory& browserPanes, QWidget* parent = nullptr);
    // Runs FormDestroy while every component still exists.
    ~TfrmMain() override;

    // --- Components -------------------------------------------------------------------------
    QWidget* Panel1;
    TEdit* eServer;
    QPushButton* btnOpenSchema;
    QPushButton* btnRequest;
    QCheckBox* cbCopyRequest;
    QStatusBar* StatusBar1;
    QWidget* Panel2;
    QWidget* Panel3;
    QWidget* Panel4;
    QTabWidget* pcRequest;
    TTabSheet* tsCustom;
    QPushButton* btnOpenRequest;
    QPushButton* btnSave;
    TMemo* mCustom;
    QSplitter* spMain;
    QTabWidget* pcResponse;
    TTabSheet* tsXML;
    qpt::BrowserPane* wbXML;
    TTabSheet* tsHTML;
    qpt::BrowserPane* wbHTML;
    TTabSheet* TabSheet1;
    TMemo* MemoResponse;
    TTabSheet* TabSheet2;
    TMemo* MemoRequest;
    TFileDialog* odRequest;
    TFileDialog* sdRequest;
    TFileDialog* odSchema;

    qpt::xml::DocPtr xdRequest;
    qpt::xml::DocPtr xdResponse;
    qpt::xml::DocPtr xdXSL;

    // --- Run-time state ---------------------------------------------------------------------
    // Full path of the XSL stylesheet.
    std::string FXSLFile;
    // How the file last opened into "Poljubno" was encoded, so that saving it gives back its
    // bytes.
    qpt::TextFileEncoding FCustomFileEncoding;
    // The response schema of the last successful response-table description.
    qpt::schema::SchemaDocumentPtr FResponseSchema;

    // --- Handlers and operations ------------------------------------------------------------
    void FormCreate();
    void FormDestroy();
    // The end of the program by a termination signal (a shutdown, a logout, Ctrl+C): the open
    // dialogs are dismissed, the window closes as by its close button (a running call is
    // cancelled, the settings are saved as it goes), and errors from then on go to the standard
    // error stream, never into a dialog.
    void closeForTermination();
    void btnOpenSchemaClick();
    void btnOpenRequestClick();
    void btnSaveClick();
    void btnRequestClick();
    void LoadSettings();
    void SaveSettings();
    void BuildRequestPages();
    void BuildResponseTables();
    std::string ComposeRequest();

    // --- Send cycle ---------------------------------------------------------------------------
    // The service client with its HTTP transport; its handlers are the methods below. A cycle
    // holds it too, as the exchange runs on a thread of its own.
    std::shared_ptr<qpt::service::ServiceClient> rioRequest;
    // The servers whose certificates the user accepts although they fail the usual checks (an
    // untrusted authority, another name, outside their dates), each by its own authority. None
    // unless the user asks for it.
    qpt::service::CertificateExceptions FCertificateExceptions;
    // The checkable item "Accept invalid certificates" of eServer's context menu; it shows and
    // sets the choice for the server in eServer.
    QAction* acIgnoreInvalidCerts = nullptr;
    // In StatusBar1 while the server in eServer is one whose certificates are not checked.
    QLabel* lblCertWarning = nullptr;
    // Client certificates, private authorities and proxies, each for one server.
    qpt::service::NetworkChoices FNetworkChoices;
    // The passphrases of client keys given since the program started; memory only.
    std::shared_ptr<qpt::service::PassphraseKeeper> FPassphrases;
    // The items of eServer's context menu for them: each speaks for the server in eServer.
    QAction* acClientCertificate = nullptr;
    QAction* acNoClientCertificate = nullptr;
    QAction* acTrustAuthorities = nullptr;
    QAction* acNoTrustAuthorities = nullptr;
    QAction* acProxy = nullptr;
    // "Client certificate …": a PEM certificate (with its key, or a key file chosen next) or a
    // PKCS#12 file for the server in eServer.
    void chooseClientCertificate();
    // "Trust certificates signed by …": a PEM bundle for the server in eServer.
    void chooseTrustedAuthorities();
    // "Proxy …": the proxy of the server in eServer.
    void chooseProxy();
    // Asks for a client key's passphrase; nullopt when cancelled.
    std::optional<std::string> rioRequestPassphraseNeeded(
        const qpt::service::PassphraseRequest& Request);
    // Hands the choices for server to the transport before a call.
    void applyNetworkChoices(qpt::service::HttpTransport& transport, const std::string& server);

    void rioRequestBeforeExecute(const std::string& MethodName, std::string& SOAPRequest);
    void rioRequestAfterExecute(const std::string& MethodName, std::stringstream& SOAPResponse);
    // Runs on the cycle's thread and reads nothing of the window, which may be gone by then.
    static void rioRequestHTTPWebNode1BeforePost(qpt::service::HttpTransport& HTTPReqResp,
                                                 CURL* Data);
    // Asks the user for the credentials a server or proxy wants; nullopt when cancelled.
    std::optional<qpt::service::Credentials> rioRequestCredentialsNeeded(
        const qpt::service::CredentialRequest& Request);
    void TransformToFile(const xmlDoc* source, const xmlDoc* stylesheet, const std::string& path);
    // eServer's standard context menu followed by the certificate item; the caller owns it.
    QMenu* createServerContextMenu();
    // Shows or hides lblCertWarning for the server now in eServer.
    void updateCertificateWarning();

    // The status line of StatusBar1: what the running cycle does, then how the last one ended.
    QLabel* lblStatus = nullptr;
    // "Cancel", in StatusBar1 while a cycle runs.
    QPushButton* btnCancel = nullptr;
    // Whether a cycle is running: from the press of "Pošlji" until sendCycleFinished.
    bool sendCycleRunning() const { return static_cast<bool>(sendRun_); }
    // The one gate for a call in flight. Every action that could change what a running call
    // reads or writes (loading a schema, opening or dropping a request, restoring or resending
    // from the history, "Format XML", the settings a send reads, a page or reader of the
    // answer) asks here first: `if (refuseWhileCalling()) return;`. While a call runs it puts
    // "A call is running: cancel it first (Esc in the main window, or Cancel)" in the status bar
    // and answers true, and the action does nothing, not even later. The call's own dialogs
    // (credentials, a passphrase) never ask; closing the window does not either, it cancels.
    bool refuseWhileCalling();
    // Ends the running cycle as soon as it can; it is then shown as "The call was cancelled".
    void cancelSendCycle();
    // Whether the thread of a cycle still runs, for instance one abandoned by a close and held
    // up below the cycle. The process then ends without tearing down what that thread may use.
    static bool cycleThreadLeftRunning();
    // "Exchange …": the last call (sent or restored) whole, both heads, both envelopes and the
    // documents they carry. Opened by a click on the status line or from an envelope pane's menu.
    void showExchange();
    // Ctrl+F: the find bar of the pane in use (the one with the focus, else the response page
    // shown), opened with the focus in its text.
    void showFindBar();
    // Ctrl+Shift+F, or "XPath …" in the XML pane's find bar: the XPath query over the answer,
    // above the XML pane.
    void showXPathQuery();
    // The pane Ctrl+F finds in, and its find bar (made on first use).
    QWidget* findPane() const;
    qpt::FindBar* findBarOf(QWidget* pane);

signals:
    // Once per cycle, on the window's thread, after the panes were navigated (and after the
    // error dialog of a failed display, when there was one).
    void sendCycleFinished(const qpt::response::SendOutcome& outcome);

public:
    // --- Request pages and composer ---------------------------------------------------------
    // The request schema of the last successful load; empty until one has been loaded.
    qpt::schema::SchemaDocumentPtr FRequestSchema;
    // The documentation text of an element declaration (empty when it has none).
    std::string ElementDocumentation(const qpt::schema::SchemaElement& element) const;
    // Creates one control of the given kind on the page being built: owned by and placed on the
    // page, and given the name.
    template <typename Kind>
    Kind* CreateFieldControl(TTabSheet* page, const std::string& name);
    // Places the labels and controls of a generated page in columns that fit its height.
    void ArrangePageControls(TTabSheet* page);
    // The resize handler of every generated page.
    void RequestPageResize(TTabSheet* sender);
    // Start-up makes the pages with their tab captions, but the controls only of the page it
    // shows; the others wait, as models holding their stored values, until first shown or first
    // needed (composing, a lookup of their components, the keyboard's order once shown), and are
    // made while the window is idle after it is shown. This makes a waiting page's controls now;
    // for any other page it does nothing.
    void buildPageControls(QWidget* page);
    // Whether a generated page's controls are still waiting.
    bool pageControlsPending(const QWidget* page) const { return pendingPages_.count(page) != 0; }
    // Whether start-up lets pages wait (the default); off, it builds every page at once.
    static void setPagesWaitAtStartForTesting(bool wait);

    // --- Geometry ---------------------------------------------------------------------------
    // The window's outer position and size, frame included.
    QRect outerGeometry() const;
    void setOuterGeometry(const QRect& outer);
    // Height of the request page set; setting it keeps it at least 110 and leaves the rest of
    // the splitter to the response pages.
    int requestPaneHeight() const;
    void setRequestPaneHeight(int height);

    // Minimum height of either page set.
    static constexpr int MinPaneHeight = qpt::MinPaneHeight;

    // --- History of calls and comforts -------------------------------------------------------
    // Notices of this area in StatusBar1 (history not written, "Format XML", the check of
    // "Poljubno" as it is sent); cleared at the next send. Made on first use.
    QLabel* lblNotice = nullptr;
    void showNotice(const QString& text);
    // History bounds, recent schemas and highlighting, read and written with the settings.
    qpt::settings::ComfortSettings FComforts;
    // Writes each finished cycle into the history, off the window's thread.
    qpt::HistoryRecorder* historyRecorder = nullptr;
    // Keeps one finished cycle in the history.
    void recordCall(const qpt::response::SendOutcome& outcome);
    // Ctrl+H: the history dialog.
    void showHistory();
    // Loads a recorded request into "Poljubno" and shows its recorded answer in the four panes,
    // without calling the service.
    void restoreCall(const qpt::history::Entry& entry);
    // Loads a recorded request into "Poljubno" and sends it.
    void resendCall(const qpt::history::Entry& entry);
    // The two above once the call's files are read.
    void showRecordedCall(const qpt::history::Entry& entry, qpt::history::RecordedCall call);
    void sendRecordedCall(const qpt::history::RecordedCall& call);
    // Shows an answer document in the XML and HTML panes, through "tmp.xml" and "tmp.html".
    void showAnswerDocument(const std::string& answer);

    // --- Hand-offs to other tools (gui/history/MainFormHandoff.cpp) --------------------------
    // "Copy as curl": a shell command that sends these bytes with these header lines.
    void copyAsCurl(const std::string& url, const std::string& body,
                    const std::vector<std::string>& headers);
    // The history dialog's "Copy as curl", "Export as HAR …" and "Serve as mock …".
    void copyCallAsCurl(const qpt::history::Entry& entry);
    void exportHar(const std::vector<qpt::history::Entry>& entries);
    void serveMock(const std::vector<qpt::history::Entry>& entries, int port);
    void askMockPort(const std::vector<qpt::history::Entry>& entries);
    void stopMock();
    // The mock serving from the window, with its own copy of the calls; null when none runs.
    std::shared_ptr<qpt::mock::MockService> mock_;
    QWidget* mockStatus_ = nullptr;
    // Where the request the "Request" pane shows went, with its header lines; and those of the
    // running cycle until it ends.
    std::string shownRequestUrl_;
    std::vector<std::string> shownRequestHeaders_;
    std::vector<std::string> sendingHeaders_;

    // "Open" without its dialog: the file's text into "Poljubno" by the same rules.
    void openRequestFile(const QString& path);
    // "Schema ..." without its dialog: stores the schema and reloads the settings.
    void openSchemaFile(const QString& path);
    // Remembers a chosen schema at the front of the recent list.
    void noteRecentSchema(const QString& path);
    // "Format XML" in mCustom's menu: the same indentation as "Shrani v Poljubno".
    void formatCustomXml();
    // Switches the XML colours of mCustom on or off.
    void setCustomHighlighting(bool on);
    // mCustom's standard context menu followed by the XML items; the caller owns it.
    QMenu* createCustomContextMenu();
    // The recent schemas, as the context menu of "Schema ..."; the caller owns it.
    QMenu* createRecentSchemaMenu();
    // Checks the text of "Poljubno" as it is sent; a problem becomes a notice, never a refusal.
    void checkCustomRequest();

    // --- Keyboard and screen readers --------------------------------------------------------
    // Puts every control into the order Tab takes: the tool row, the request pages with their
    // fields in arrangement order, the answer panes. Run again whenever the pages are rebuilt.
    void updateTabOrder();
    // "Open the sample schema" in StatusBar1 while no schema is set and the samples are
    // installed.
    QLabel* lblSampleSchema = nullptr;
    void updateSampleSchemaOffer();

protected:
    // Files dropped on the window: a .xsd loads as "Schema ...", a .xml on "Poljubno" opens there.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Enter that no control used presses the default button "Pošlji" (or the focused button).
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    // Tab and Shift+Tab go through the stops of updateTabOrder.
    bool focusNextPrevChild(bool next) override;
    // A running cycle is cancelled and waited for before the window goes.
    void closeEvent(QCloseEvent* event) override;

private:
    void createComponents(const qpt::BrowserPaneFactory& browserPanes);
    void connectHandlers();
    void connectSendCycle();
    void connectCertificateChoice();
    void connectNetworkChoices();
    void addNetworkItems(QMenu* menu);
    void connectComforts();
    void connectAccess();

    // What a file dropped on the window itself (no control took it) does where it lands.
    qpt::request::DroppedFileUse useOfDropAt(const QDropEvent* event) const;
    void connectFind();
    // Ctrl+O and Ctrl+S: "Open" and "Save" of "Poljubno".
    void connectCustomKeys();
    static QWidget* page(QWidget* pane);

    qpt::XmlHighlighter* customHighlighter_ = nullptr;
    // Where Tab stops, in order (see updateTabOrder); a generated field that is gone is null.
    std::vector<QPointer<QWidget>> tabStops_;
    // The request page "Pošlji" last sent from, for F5.
    QString lastSentPage_;

    // The running cycle (see MainFormSend.cpp); null between cycles.
    struct SendRun;
    std::shared_ptr<SendRun> sendRun_;
    QTimer* sendTicker_ = nullptr;
    // The controls a cycle disables, with the state each had before it.
    // Guarded: a page deleted in the meantime is skipped, never re-enabled.
    std::vector<std::pair<QPointer<QWidget>, bool>> disabledBySend_;
    void startSendCycle();
    void finishSendCycle(const std::shared_ptr<SendRun>& run);
    void setSendControlsBusy(bool busy);
    void showSendProgress();
    void endSendCycleForClosing();
    // When the window was asked to close (or went without being asked).
    std::optional<std::chrono::steady_clock::time_point> closingStarted_;
    // The envelopes the two envelope panes show, whole even where a pane shows only a part: a
    // send's in nameless working files of the window's own, a restored call's in memory. Never
    // read back from the history, which may have been pruned or edited since.
    qpt::response::KeptText shownRequestEnvelope_;
    qpt::response::KeptText shownResponseEnvelope_;
    // The answer document shown in the panes, for the XPath query; shared, so that a query keeps
    // its own while a new send replaces it.
    qpt::response::KeptText shownAnswer_;
    void answerShown(qpt::response::KeptText answer);
    // The last call, sent or restored, as "Exchange …" shows it.
    std::string exchangeRequestHead_;
    std::string exchangeResponseHead_;
    qpt::response::KeptText exchangeRequestEnvelope_;
    qpt::response::KeptText exchangeResponseEnvelope_;
    // "Save as …" and "Copy the whole envelope" below the pane's standard context menu.
    void addEnvelopeMenu(TMemo* memo, qpt::response::KeptText TfrmMain::*whole);

    // The generated pages whose controls are not made yet, each with what its controls would
    // hold; a page leaves it when its controls are made.
    std::unordered_map<const QWidget*, qpt::request::PageModel> pendingPages_;
    // Set while start-up loads the settings: the pages built then wait for their controls.
    bool pagesWait_ = false;
    static bool pagesWaitAtStart_;
    // Whether the last build of the pages reached their arrangement.
    bool pagesArranged_ = false;
    // Makes the waiting pages one at a time while the window is idle.
    QTimer* pageBuilder_ = nullptr;
    void connectRequestPages();
    void buildNextWaitingPage();
    // No page waits any more: their models and the makers of their components go.
    void forgetWaitingPages();

    // An outer geometry set before the window frame was known, applied again once it is.
    std::optional<QRect> pendingOuterGeometry_;
    // Work on other threads (the check of "Poljubno") comes back through it. Last: cut first,
    // before the window's QObject part drops what was queued for it.
    qpt::Lifeline lifeline_;

public:
    // The window's way back for work on other threads.
    const std::shared_ptr<qpt::Lifeline::Link>& lifeline() const { return lifeline_.link(); }
};
