// The window's side of the network choices of a server: the items of eServer's context menu for
// a client certificate, private certificate authorities and a proxy, and the passphrase dialog a
// call may need. What the choices mean is decided by service::NetworkChoices; the transport reads
// the files at every call.
#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <functional>

#include "core/Text.h"
#include "gui/toolkit/Controls.h"
#include "gui/toolkit/ErrorDialog.h"
#include "gui/toolkit/FileDialog.h"
#include "gui/toolkit/NetworkDialogs.h"
#include "gui/window/MainForm.h"
#include "service/ClientIdentity.h"
#include "service/HttpTransport.h"

using namespace qpt;

namespace {

std::string serverText(const TEdit* edit) {
    return edit->text().toStdString();
}

QString fileNameOf(const std::string& path) {
    return QFileInfo(QString::fromStdString(path)).fileName();
}

// A PEM file that holds a private key besides its certificate needs no key file of its own.
bool holdsPrivateKey(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    const QByteArray head = file.read(static_cast<qint64>(service::MaxCertificateFileSize));
    return head.contains("PRIVATE KEY-----");
}

bool pkcs12Name(const QString& path) {
    return path.endsWith(QStringLiteral(".p12"), Qt::CaseInsensitive) ||
           path.endsWith(QStringLiteral(".pfx"), Qt::CaseInsensitive);
}

// Picks one file with a dialog that answers tests from its queue; empty when cancelled.
QString pickFile(QObject* owner, const QString& title, const QString& filter,
                 const QString& current) {
    TFileDialog dialog(TFileDialog::Mode::Open, owner);
    dialog.setTitle(title);
    dialog.setFilter(filter);
    if (!current.isEmpty()) {
        dialog.setInitialDir(QFileInfo(current).absolutePath());
        dialog.setFileName(current);
    }
    return dialog.execute() ? dialog.fileName() : QString();
}

}  // namespace

void TfrmMain::connectNetworkChoices() {
    FPassphrases = std::make_shared<service::PassphraseKeeper>();
    const auto item = [this](const QString& caption, const char* name,
                             std::function<void()> handler) {
        auto* action = new QAction(caption, this);
        action->setObjectName(QString::fromLatin1(name));
        connect(action, &QAction::triggered, this, [this, handler = std::move(handler)] {
            // A running call has read its choices already; a change now would not say what it
            // used.
            guarded([this, &handler] {
                if (refuseWhileCalling()) return;
                handler();
            });
        });
        return action;
    };
    acClientCertificate = item(QStringLiteral("Client certificate \u2026"), "acClientCertificate",
                               [this] { chooseClientCertificate(); });
    acNoClientCertificate =
        item(QStringLiteral("No client certificate"), "acNoClientCertificate",
             [this] { FNetworkChoices.setClientCertificate(serverText(eServer), std::nullopt); });
    acTrustAuthorities = item(QStringLiteral("Trust certificates signed by \u2026"),
                              "acTrustAuthorities", [this] { chooseTrustedAuthorities(); });
    acNoTrustAuthorities =
        item(QStringLiteral("Trust only the system's authorities"), "acNoTrustAuthorities",
             [this] { FNetworkChoices.setTrustedAuthorities(serverText(eServer), {}); });
    acProxy = item(QStringLiteral("Proxy \u2026"), "acProxy", [this] { chooseProxy(); });
}

void TfrmMain::addNetworkItems(QMenu* menu) {
    const std::string server = serverText(eServer);
    const bool https = !service::certificateAuthority(server).empty();
    const service::ServerNetworkChoice chosen = FNetworkChoices.forServer(server);
    // Each item speaks for the server in the field now and says what is chosen for it.
    acClientCertificate->setEnabled(https);
    acClientCertificate->setText(
        chosen.clientCertificate ? QStringLiteral("Client certificate (%1) \u2026")
                                       .arg(fileNameOf(chosen.clientCertificate->certificateFile))
                                 : QStringLiteral("Client certificate \u2026"));
    acNoClientCertificate->setVisible(chosen.clientCertificate.has_value());
    acTrustAuthorities->setEnabled(https);
    acTrustAuthorities->setText(chosen.trustedAuthorities.empty()
                                    ? QStringLiteral("Trust certificates signed by \u2026")
                                    : QStringLiteral("Trust certificates signed by (%1) \u2026")
                                          .arg(fileNameOf(chosen.trustedAuthorities)));
    acNoTrustAuthorities->setVisible(!chosen.trustedAuthorities.empty());
    acProxy->setEnabled(!service::serverAuthority(server).empty());
    acProxy->setText(chosen.proxy
                         ? QStringLiteral("Proxy (%1) \u2026")
                               .arg(QString::fromStdString(withoutUserInfo(chosen.proxy->url)))
                         : QStringLiteral("Proxy \u2026"));
    menu->addAction(acClientCertificate);
    menu->addAction(acNoClientCertificate);
    menu->addAction(acTrustAuthorities);
    menu->addAction(acNoTrustAuthorities);
    menu->addAction(acProxy);
}

void TfrmMain::chooseClientCertificate() {
    const std::string server = serverText(eServer);
    const service::ServerNetworkChoice chosen = FNetworkChoices.forServer(server);
    const QString current = chosen.clientCertificate
                                ? QString::fromStdString(chosen.clientCertificate->certificateFile)
                                : QString();
    const QString certificate = pickFile(
        this, QStringLiteral("Client certificate for %1").arg(QString::fromStdString(server)),
        QStringLiteral("Certificate (*.pem *.crt *.cer *.p12 *.pfx)|*.pem;*.crt;*.cer;*.p12;"
                       "*.pfx|PKCS#12 file (*.p12 *.pfx)|*.p12;*.pfx|Any file (*.*)|*.*"),
        current);
    if (certificate.isEmpty()) return;
    service::ClientCertificateChoice choice;
    choice.certificateFile = certificate.toStdString();
    choice.kind =
        pkcs12Name(certificate) ? service::CertificateKind::Pkcs12 : service::CertificateKind::Pem;
    if (choice.kind == service::CertificateKind::Pem && !holdsPrivateKey(certificate)) {
        const QString key = pickFile(
            this, QStringLiteral("Private key of %1").arg(QFileInfo(certificate).fileName()),
            QStringLiteral("Key (*.key *.pem)|*.key;*.pem|Any file (*.*)|*.*"), certificate);
        if (key.isEmpty()) return;
        choice.keyFile = key.toStdString();
    }
    FNetworkChoices.setClientCertificate(server, choice);
    // A new choice is asked for again on its first use.
    FPassphrases->forget(service::passphraseFileOf(choice));
}

void TfrmMain::chooseTrustedAuthorities() {
    const std::string server = serverText(eServer);
    const QString bundle = pickFile(
        this, QStringLiteral("Certificate authorities for %1").arg(QString::fromStdString(server)),
        QStringLiteral("PEM bundle (*.pem *.crt *.cer)|*.pem;*.crt;*.cer|Any file (*.*)|*.*"),
        QString::fromStdString(FNetworkChoices.forServer(server).trustedAuthorities));
    if (bundle.isEmpty()) return;
    // Checked now, so that a file that holds no authority is named before any call.
    service::TrustedAuthorities::load(bundle.toStdString());
    FNetworkChoices.setTrustedAuthorities(server, bundle.toStdString());
}

void TfrmMain::chooseProxy() {
    const std::string server = serverText(eServer);
    const service::ServerNetworkChoice chosen = FNetworkChoices.forServer(server);
    ProxyAnswer current;
    if (chosen.proxy) current = {chosen.proxy->url, chosen.proxy->bypass};
    const std::optional<ProxyAnswer> answer =
        ProxyDialog::ask(this, QString::fromStdString(service::serverAuthority(server)), current);
    if (!answer) return;
    if (answer->url.empty()) {
        FNetworkChoices.setProxy(server, std::nullopt);
        return;
    }
    service::checkProxyUrl(answer->url);
    FNetworkChoices.setProxy(server, service::ProxyChoice{answer->url, answer->bypass});
}

void TfrmMain::applyNetworkChoices(service::HttpTransport& transport, const std::string& server) {
    const service::ServerNetworkChoice chosen = FNetworkChoices.forServer(server);
    transport.clientCertificate = chosen.clientCertificate;
    transport.trustedAuthorities = chosen.trustedAuthorities;
    transport.proxy = chosen.proxy ? chosen.proxy->url : std::string();
    transport.proxyBypass = chosen.proxy ? chosen.proxy->bypass : std::string();
    transport.passphrases = FPassphrases;
}

std::optional<std::string> TfrmMain::rioRequestPassphraseNeeded(
    const service::PassphraseRequest& Request) {
    QString text = Request.wrongBefore ? QStringLiteral("The passphrase was wrong. ") : QString();
    text += QStringLiteral("The client certificate's key in %1 is protected by a passphrase.")
                .arg(QString::fromStdString(Request.file));
    return PassphraseDialog::ask(this, text);
}
