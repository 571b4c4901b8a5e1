// Hand-offs from the window to other tools: "Copy as curl" (the "Request" pane and the history
// dialog), "Export as HAR …" and "Serve as mock …" (the history dialog).
#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>

#include "core/Error.h"
#include "core/TextFile.h"
#include "gui/toolkit/ErrorDialog.h"
#include "gui/toolkit/FileDialog.h"
#include "gui/window/MainForm.h"
#include "handoff/CurlCommand.h"
#include "handoff/Har.h"
#include "history/HistoryStore.h"
#include "mock/MockService.h"
#include "service/QuarnPortalClient.h"

using namespace qpt;

namespace {

// The port the mock dialog offers first.
constexpr int DefaultMockPort = 8088;

}  // namespace

// Shared last step for both sources of a request: the caller supplies URL, body and headers, while
// the agent and the network choices are filled in here. A call copied from the history therefore
// gets the network choices held now for its URL, not those it was recorded with.
void TfrmMain::copyAsCurl(const std::string& url, const std::string& body,
                          const std::vector<std::string>& headers) {
    handoff::CurlRequest request;
    request.url = url;
    request.body = body;
    request.headers = headers;
    request.agent = service::HttpTransport::Agent;
    // The choices the window holds for that server now; a call cannot change them while it runs.
    request.network = FNetworkChoices.forServer(url);
    QApplication::clipboard()->setText(QString::fromStdString(handoff::curlCommand(request)));
    showNotice(QStringLiteral("A curl command that sends this request is on the clipboard"));
}

void TfrmMain::copyCallAsCurl(const history::Entry& entry) {
    const history::RecordedCall call = history::HistoryStore::load(entry);
    // An empty envelope is answered with a notice and leaves the clipboard as it was.
    if (call.requestEnvelope.empty()) {
        showNotice(QStringLiteral("This call sent nothing: there is no request to copy"));
        return;
    }
    copyAsCurl(entry.url, call.requestEnvelope, handoff::recordedRequestHeaders(call.requestHead));
}

void TfrmMain::exportHar(const std::vector<history::Entry>& entries) {
    TFileDialog dialog(TFileDialog::Mode::Save, this);
    dialog.setTitle(QStringLiteral("Export as HAR"));
    dialog.setFilter(QStringLiteral("HTTP Archive (*.har)|*.har|Any file (*.*)|*.*"));
    dialog.setFileName(QStringLiteral("calls.har"));
    if (!dialog.execute()) return;
    // The whole document is built before the write begins, so a failure while building it leaves
    // an existing file untouched, and a failure in either step skips the notice.
    writeFileBytes(dialog.fileName().toStdString(), handoff::harDocument(entries, QPT_VERSION));
    showNotice(QStringLiteral("%1 calls written to %2").arg(entries.size()).arg(dialog.fileName()));
}

// Returns before a port is chosen: the dialog reports through its signal, so the handler keeps its
// own copy of the entries. Cancelling emits nothing, and a mock already running goes on.
void TfrmMain::askMockPort(const std::vector<history::Entry>& entries) {
    auto* ask = new QInputDialog(this);
    ask->setObjectName(QStringLiteral("dlgMockPort"));
    ask->setAttribute(Qt::WA_DeleteOnClose);
    ask->setWindowTitle(QStringLiteral("Serve as mock"));
    ask->setLabelText(QStringLiteral("Answer on this port of 127.0.0.1 with the %1 selected calls:")
                          .arg(entries.size()));
    ask->setInputMode(QInputDialog::IntInput);
    ask->setIntRange(1, 65535);
    // A running mock's port is offered again, so accepting the default replaces that mock at the
    // same address.
    ask->setIntValue(mock_ ? mock_->port() : DefaultMockPort);
    connect(ask, &QInputDialog::intValueSelected, this, [this, entries](int port) {
        guarded([this, &entries, port] { serveMock(entries, port); });
    });
    ask->open();
}

void TfrmMain::serveMock(const std::vector<history::Entry>& entries, int port) {
    // The calls are read now: the mock serves its own copy, whatever the history prunes.
    mock::Catalog catalog = mock::catalogFromHistory(entries);
    // Checked before stopMock, so a selection with nothing to serve leaves the running mock in
    // place.
    if (catalog.recordings.empty())
        throw Error("None of the selected calls got an answer that could be served");
    // Counted before the catalog is moved away below. With 5 calls selected and 3 recordings, 2
    // are reported in the tool tip. The subtraction is unsigned, so it relies on there being no
    // more recordings than entries.
    const std::size_t skipped = entries.size() - catalog.recordings.size();
    // The old service is let go before the new one is built, since both may want the same port. If
    // building then throws, no mock and no panel remain.
    stopMock();
    mock::MockSettings settings;
    settings.port = port;
    mock_ = std::make_shared<mock::MockService>(std::move(catalog), settings);

    mockStatus_ = new QWidget(StatusBar1);
    mockStatus_->setObjectName(QStringLiteral("pnlMock"));
    auto* layout = new QHBoxLayout(mockStatus_);
    layout->setContentsMargins(0, 0, 0, 0);
    const QString url = QString::fromStdString(mock_->url());
    auto* label = new QLabel(QStringLiteral("Mock: %1").arg(url), mockStatus_);
    label->setObjectName(QStringLiteral("lblMock"));
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setToolTip(skipped ? QStringLiteral("%1 of the selected calls are not served: they got "
                                               "no answer, or their files are unfit")
                                    .arg(skipped)
                              : QStringLiteral("Serving the selected calls"));
    auto* stop = new QPushButton(QStringLiteral("Stop mock"), mockStatus_);
    stop->setObjectName(QStringLiteral("btnStopMock"));
    stop->setFocusPolicy(Qt::NoFocus);
    stop->setAccessibleName(QStringLiteral("Stop the mock service"));
    layout->addWidget(label);
    layout->addWidget(stop);
    StatusBar1->addPermanentWidget(mockStatus_);
    connect(stop, &QPushButton::clicked, this, [this] { stopMock(); });
}

// Does nothing when no mock is running, so serveMock can call it unconditionally.
void TfrmMain::stopMock() {
    mock_.reset();
    if (mockStatus_) {
        StatusBar1->removeWidget(mockStatus_);
        // Deletion is deferred because the call may come from the click of the button inside this
        // panel; removeWidget only hides the panel. The label and button go with it as its
        // children.
        mockStatus_->deleteLater();
        mockStatus_ = nullptr;
    }
}
