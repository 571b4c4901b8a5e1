// The service client's handlers on the window: the two envelope panes, with Save and Copy of the
// whole envelope, the certificate choice before a post, and the credentials dialog.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QMenu>
#include <QMetaObject>
#include <memory>

#include "core/Text.h"
#include "core/TextFile.h"
#include "gui/history/HistoryActions.h"
#include "gui/send/ExchangeDialog.h"
#include "gui/toolkit/Controls.h"
#include "gui/toolkit/CredentialsDialog.h"
#include "gui/toolkit/ErrorDialog.h"
#include "gui/toolkit/XmlHighlighter.h"
#include "gui/window/MainForm.h"
#include "response/EnvelopeText.h"
#include "response/SendStatus.h"
#include "service/QuarnPortalClient.h"

using namespace qpt;

void TfrmMain::rioRequestBeforeExecute(const std::string&, std::string& SOAPRequest) {
    setColouredMemoText(MemoRequest, response::envelopePaneText(SOAPRequest));
}

void TfrmMain::rioRequestAfterExecute(const std::string&, std::stringstream& SOAPResponse) {
    // From the first answer of the run on, requests name their charset. The exchange's thread
    // waits while this runs, so its transport is safely set from here.
    rioRequest->transport().useUTF8InHeader = true;
    SOAPResponse.clear();
    SOAPResponse.seekg(0, std::ios::beg);
    setColouredMemoText(MemoResponse, response::envelopePaneText(SOAPResponse.view()));
    SOAPResponse.seekg(0, std::ios::end);
}

void TfrmMain::addEnvelopeMenu(TMemo* memo, response::KeptText TfrmMain::*whole) {
    memo->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(memo, &QWidget::customContextMenuRequested, this,
            [this, memo, whole](const QPoint& at) {
                guarded([this, memo, whole, at] {
                    std::unique_ptr<QMenu> menu(memo->createStandardContextMenu());
                    menu->addSeparator();
                    const response::KeptText envelope = this->*whole;
                    QAction* save = menu->addAction(QStringLiteral("Save as \u2026"));
                    QAction* copy = menu->addAction(QStringLiteral("Copy the whole envelope"));
                    menu->addSeparator();
                    QAction* exchange = menu->addAction(QStringLiteral("Exchange \u2026"));
                    save->setEnabled(static_cast<bool>(envelope));
                    copy->setEnabled(static_cast<bool>(envelope));
                    // The request as it went out, for someone without this tool.
                    QAction* curl = nullptr;
                    if (whole == &TfrmMain::shownRequestEnvelope_) {
                        curl = menu->addAction(QStringLiteral("Copy as curl"));
                        curl->setObjectName(QStringLiteral("actCopyAsCurl"));
                        curl->setEnabled(static_cast<bool>(envelope));
                    }
                    QAction* testCase = nullptr;
                    if (memo == MemoResponse) {
                        menu->addSeparator();
                        testCase = menu->addAction(QStringLiteral("Save as test case \u2026"));
                        testCase->setObjectName(QStringLiteral("actSaveTestCase"));
                    }
                    QAction* chosen = menu->exec(memo->mapToGlobal(at));
                    if (chosen && chosen == exchange) {
                        showExchange();
                        return;
                    }
                    if (chosen && chosen == testCase) {
                        saveShownCallAsTestCase(*this);
                        return;
                    }
                    if (!chosen || !envelope) return;
                    // Read from the window's working file only now, when it is asked for.
                    if (chosen == curl) {
                        copyAsCurl(shownRequestUrl_, envelope.read(), shownRequestHeaders_);
                    } else if (chosen == copy) {
                        QApplication::clipboard()->setText(
                            QString::fromStdString(withCrLfLineBreaks(envelope.read())));
                    } else if (chosen == save) {
                        const QString path = QFileDialog::getSaveFileName(this, QString());
                        if (!path.isEmpty())
                            writeFileBytes(path.toStdString(), withCrLfLineBreaks(envelope.read()));
                    }
                });
            });
}

void TfrmMain::showExchange() {
    // A send's envelopes wait in the window's working files; the view reads them when opened.
    const auto whole = [](const response::KeptText& kept) -> std::shared_ptr<const std::string> {
        if (kept.text || !kept) return kept.text;
        return std::make_shared<const std::string>(kept.read());
    };
    ShownExchange shown{exchangeRequestHead_, exchangeResponseHead_,
                        whole(exchangeRequestEnvelope_), whole(exchangeResponseEnvelope_)};
    auto* dialog = new ExchangeDialog(shown, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

void TfrmMain::rioRequestHTTPWebNode1BeforePost(service::HttpTransport& HTTPReqResp, CURL* Data) {
    if (HTTPReqResp.soIgnoreInvalidCerts) service::HttpTransport::relaxCertificateChecks(Data);
}

std::optional<service::Credentials> TfrmMain::rioRequestCredentialsNeeded(
    const service::CredentialRequest& Request) {
    std::optional<LoginAnswer> typed = CredentialsDialog::ask(
        this, QString::fromStdString(response::credentialsExplanation(Request)));
    if (!typed) return std::nullopt;
    // Swapped rather than copied, so that no second copy of the password is left behind.
    service::Credentials given;
    given.user.swap(typed->user);
    given.password.swap(typed->password);
    return given;
}
