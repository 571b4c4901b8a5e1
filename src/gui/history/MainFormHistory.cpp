// The window's history of calls: recording each finished cycle, the history dialog (Ctrl+H),
// and bringing a recorded call back or sending it again.
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>

#include "core/AppPaths.h"
#include "core/Error.h"
#include "core/Text.h"
#include "core/TextFile.h"
#include "gui/history/HistoryActions.h"
#include "gui/history/HistoryDialog.h"
#include "gui/history/HistoryRecorder.h"
#include "gui/send/StatusLabel.h"
#include "gui/send/ValidationStatus.h"
#include "gui/toolkit/Controls.h"
#include "gui/toolkit/ErrorDialog.h"
#include "gui/toolkit/XmlHighlighter.h"
#include "gui/window/MainForm.h"
#include "handoff/CurlCommand.h"
#include "history/HistoryStore.h"
#include "response/EnvelopeText.h"
#include "response/SendStatus.h"

using namespace qpt;

void TfrmMain::showNotice(const QString& text) {
    if (!lblNotice) {
        // Elided in the bar with the whole notice in its tool tip, so it never widens the window.
        lblNotice = new StatusLabel(StatusBar1);
        lblNotice->setObjectName(QStringLiteral("lblNotice"));
        StatusBar1->addPermanentWidget(lblNotice);
    }
    lblNotice->setText(text);
}

void TfrmMain::recordCall(const response::SendOutcome& outcome) {
    historyRecorder->record(outcome, AppPaths::historyDir(), FComforts.historyLimits);
}

void TfrmMain::showHistory() {
    history::HistoryStore store(AppPaths::historyDir(), FComforts.historyLimits);
    auto* dialog = new HistoryDialog(store.list(), this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // A call that cannot be taken (a call runs, its files cannot be read) is said in the dialog,
    // which stays open; one that can closes it.
    const auto take = [this, dialog](const history::Entry& e, bool resend) {
        if (refuseWhileCalling()) {
            dialog->showProblem(QString::fromUtf8(response::CallRunningRefusal));
            return;
        }
        history::RecordedCall call;
        try {
            call = history::HistoryStore::load(e);
        } catch (const std::exception& error) {
            dialog->showProblem(QString::fromStdString(withFullStop(error.what())));
            return;
        }
        dialog->accept();
        guarded([&] {
            if (resend)
                sendRecordedCall(call);
            else
                showRecordedCall(e, std::move(call));
        });
    };
    connect(dialog, &HistoryDialog::showRequested, this,
            [take](const history::Entry& e) { take(e, false); });
    connect(dialog, &HistoryDialog::resendRequested, this,
            [take](const history::Entry& e) { take(e, true); });
    connect(dialog, &HistoryDialog::copyAsCurlRequested, this,
            [this](const history::Entry& e) { guarded([this, e] { copyCallAsCurl(e); }); });
    connect(dialog, &HistoryDialog::exportHarRequested, this,
            [this](const std::vector<history::Entry>& chosen) {
                guarded([this, chosen] { exportHar(chosen); });
            });
    connect(dialog, &HistoryDialog::serveMockRequested, this,
            [this](const std::vector<history::Entry>& chosen) {
                guarded([this, chosen] { askMockPort(chosen); });
            });
    connect(dialog, &HistoryDialog::saveTestCaseRequested, this,
            [this](const history::Entry& e) { guarded([this, e] { saveTestCase(*this, e); }); });
    connect(dialog, &HistoryDialog::compareRequested, this,
            [this](const history::Entry& a, const history::Entry& b) {
                guarded([this, a, b] { compareCalls(*this, a, b); });
            });
    // The dialog stays open over the status bar, so a refusal is said in it as well.
    connect(dialog, &HistoryDialog::compareWithCurrentRequested, this,
            [this, dialog](const history::Entry& e) {
                if (refuseWhileCalling()) {
                    dialog->showProblem(QString::fromUtf8(response::CallRunningRefusal));
                    return;
                }
                guarded([this, e] { compareWithShownCall(*this, e); });
            });
    dialog->open();
}

void TfrmMain::restoreCall(const history::Entry& entry) {
    // The running call owns the answer's files and documents until it ends.
    if (refuseWhileCalling()) return;
    showRecordedCall(entry, history::HistoryStore::load(entry));
}

void TfrmMain::showRecordedCall(const history::Entry& entry, history::RecordedCall call) {
    if (refuseWhileCalling()) return;
    replaceMemoText(mCustom, call.requestText);
    pcRequest->setCurrentWidget(tsCustom);
    // As a send shows them: a long envelope by its first part, the whole of it reachable by
    // Save and Copy.
    setColouredMemoText(MemoRequest, response::envelopePaneText(call.requestEnvelope));
    setColouredMemoText(MemoResponse, response::envelopePaneText(call.responseEnvelope));
    shownRequestEnvelope_ = {std::make_shared<const std::string>(std::move(call.requestEnvelope)),
                             nullptr};
    shownRequestUrl_ = entry.url;
    shownRequestHeaders_ = handoff::recordedRequestHeaders(call.requestHead);
    shownResponseEnvelope_ = {std::make_shared<const std::string>(std::move(call.responseEnvelope)),
                              nullptr};
    // The exchange view shows this call; one recorded before heads were kept shows none.
    exchangeRequestHead_ = std::move(call.requestHead);
    exchangeResponseHead_ = std::move(call.responseHead);
    exchangeRequestEnvelope_ = shownRequestEnvelope_;
    exchangeResponseEnvelope_ = shownResponseEnvelope_;
    answerShown({std::make_shared<const std::string>(call.answerDocument), nullptr});
    showAnswerDocument(call.answerDocument);
    noteShownCall(*this, &entry);
    // The status line and the verdict are this call's own, not those of the call before it.
    lblStatus->setText(QString::fromStdString(response::resultText(history::outcomeOf(entry)) +
                                              response::FromHistory));
    // A call recorded before its errors were kept still answers a click on its verdict.
    const std::string details =
        !entry.validationDetails.empty() || entry.validation.empty()
            ? entry.validationDetails
            : entry.validation +
                  "\nThe errors behind this verdict were not recorded with the call.";
    response::showValidation(*this, entry.validation, details);
}

void TfrmMain::resendCall(const history::Entry& entry) {
    // The request under a running call is not replaced, nor is a second call queued behind it.
    if (refuseWhileCalling()) return;
    sendRecordedCall(history::HistoryStore::load(entry));
}

void TfrmMain::sendRecordedCall(const history::RecordedCall& call) {
    if (refuseWhileCalling()) return;
    replaceMemoText(mCustom, call.requestText);
    pcRequest->setCurrentWidget(tsCustom);
    if (btnRequest->isEnabled()) btnRequest->click();
}
