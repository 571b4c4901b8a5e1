// The window's side of the certificate choice: the item of eServer's context menu that accepts
// the current server's invalid certificates, and the warning in the status bar while that server
// is the current one. Which servers are covered is decided by service::CertificateExceptions.
#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QStatusBar>
#include <memory>

#include "gui/toolkit/Controls.h"
#include "gui/toolkit/ErrorDialog.h"
#include "gui/toolkit/Palette.h"
#include "gui/window/MainForm.h"

using namespace qpt;

namespace {

std::string serverText(const TEdit* edit) {
    return edit->text().toStdString();
}

}  // namespace

void TfrmMain::connectCertificateChoice() {
    acIgnoreInvalidCerts = new QAction(QStringLiteral("Accept invalid certificates"), this);
    acIgnoreInvalidCerts->setObjectName(QStringLiteral("acIgnoreInvalidCerts"));
    acIgnoreInvalidCerts->setCheckable(true);
    // Only the user's click changes the choice; the menu setting the item's state does not.
    connect(acIgnoreInvalidCerts, &QAction::triggered, this, [this](bool on) {
        if (refuseWhileCalling()) {
            acIgnoreInvalidCerts->setChecked(!on);
            return;
        }
        FCertificateExceptions.set(serverText(eServer), on);
        updateCertificateWarning();
    });

    eServer->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(eServer, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        guarded([this, at] {
            std::unique_ptr<QMenu> menu(createServerContextMenu());
            menu->exec(eServer->mapToGlobal(at));
        });
    });
    connect(eServer, &QLineEdit::textChanged, this, [this] { updateCertificateWarning(); });
}

QMenu* TfrmMain::createServerContextMenu() {
    QMenu* menu = eServer->createStandardContextMenu();
    menu->addSeparator();
    // The item speaks for the server in the field now: it can be ticked only for an https
    // server, and shows whether that server's certificates are accepted.
    const std::string server = serverText(eServer);
    acIgnoreInvalidCerts->setEnabled(!service::certificateAuthority(server).empty());
    acIgnoreInvalidCerts->setChecked(FCertificateExceptions.covers(server));
    menu->addAction(acIgnoreInvalidCerts);
    addNetworkItems(menu);
    return menu;
}

void TfrmMain::updateCertificateWarning() {
    const std::string warning = FCertificateExceptions.warningFor(serverText(eServer));
    if (!lblCertWarning) {
        if (warning.empty()) return;
        lblCertWarning = new QLabel(StatusBar1);
        lblCertWarning->setObjectName(QStringLiteral("lblCertWarning"));
        // Red that stays readable on the status bar in a light and in a dark palette.
        QPalette warning = lblCertWarning->palette();
        warning.setColor(QPalette::WindowText, warningTextColour(StatusBar1->palette()));
        lblCertWarning->setPalette(warning);
        lblCertWarning->setToolTip(
            QStringLiteral("Invalid certificates of this server are accepted: an untrusted "
                           "authority, another name and expired dates. Untick \"Accept invalid "
                           "certificates\" in the server field's context menu to check them."));
        StatusBar1->addPermanentWidget(lblCertWarning);
    }
    lblCertWarning->setText(QString::fromStdString(warning));
    lblCertWarning->setVisible(!warning.empty());
}
