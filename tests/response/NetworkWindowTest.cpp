// The window's network choices for a server, used as a tester does: the items of the server
// field's menu, the passphrase dialog, the status line and the error document, against a real
// TLS server that wants a client certificate and a real proxy.
#include <gmock/gmock.h>

#include <QAction>
#include <QDirIterator>
#include <QLabel>
#include <QMenu>

#include "SendCycleTestSupport.h"
#include "gui/toolkit/FileDialog.h"
#include "gui/toolkit/NetworkDialogs.h"
#include "support/LoopbackHttpServer.h"
#include "support/ProxyPeers.h"
#include "support/TestPki.h"

namespace qpt::test {
namespace {

using testing::HasSubstr;
using testing::StartsWith;

const std::string kRequest = "<?xml version=\"1.0\"?><OrderRequest/>";

// The dialogs take their answers from queues instead of from a user, so a test queues an answer
// before the step that opens the dialog. Both set-up and tear-down empty the queues of passphrases
// and proxies, which would otherwise outlive a test.
class NetworkWindowTest : public SendCycleFixture {
protected:
    void SetUp() override {
        // Proxy variables from the tester's environment could send the calls another way than the
        // window's own choice. They are removed in both spellings before the base set-up, and stay
        // removed for the rest of the process.
        for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY",
                                 "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"})
            unsetenv(name);
        SendCycleFixture::SetUp();
        PassphraseDialog::clearAnswersForTesting();
        ProxyDialog::clearAnswersForTesting();
        TFileDialog::clearAnswersForTesting();
    }
    void TearDown() override {
        // A file answer still queued means that a step passed without opening its dialog. Only the
        // file queue is checked; the other two are just emptied.
        EXPECT_EQ(TFileDialog::queuedAnswersForTesting(), 0) << "a file dialog never opened";
        PassphraseDialog::clearAnswersForTesting();
        ProxyDialog::clearAnswersForTesting();
        SendCycleFixture::TearDown();
    }

    // Picks an item of the server field's menu, as a right-click and a click would.
    void choose(QAction* TfrmMain::*item) {
        // The menu is built anew for each choice and deleted on return. The action is reached
        // through the form, not through the menu.
        std::unique_ptr<QMenu> menu(form->createServerContextMenu());
        QAction* action = form.get()->*item;
        ASSERT_TRUE(menu->actions().contains(action));
        // trigger() does nothing on a disabled action, so without this check the choice would be
        // skipped silently. A failed assertion leaves only this helper; the test itself goes on.
        ASSERT_TRUE(action->isEnabled());
        action->trigger();
    }

    std::string statusLine() const { return form->lblStatus->text().toStdString(); }

    // Every file under the program's directory (settings, history, tmp.*) that holds text.
    std::vector<std::string> filesHolding(const QByteArray& text) const {
        std::vector<std::string> found;
        // Hidden files and all subdirectories are included, so a stray copy can't be missed for
        // its name or place. The search compares raw bytes, and a file that can't be opened is
        // passed over.
        QDirIterator files(dir.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile file(files.next());
            if (file.open(QIODevice::ReadOnly) && file.readAll().contains(text))
                found.push_back(file.fileName().toStdString());
        }
        return found;
    }
};

// Three calls to one server: refused without a certificate, accepted after a wrong and then the
// right passphrase, accepted again without a question.
TEST_F(NetworkWindowTest, ClientCertificateServerWorksWithTheChosenCertificateOnly) {
    const TestPki& pki = TestPki::get();
    LoopbackHttpServer::Options options;
    options.tls = true;
    options.certificatePath = pki.serverCert;
    options.keyPath = pki.serverKey;
    // Naming authorities for clients is what makes this server ask for a certificate.
    options.clientAuthorities = pki.authority;
    LoopbackHttpServer server(options);
    server.enqueue(ScriptedResponse::answer("HTTP/1.1 200 OK", {"Content-Type: text/xml"},
                                            answerEnvelope("<Answer>mutual</Answer>")));
    // Two answers are enough for three calls, because the refused one never gets as far as a
    // request and uses none up.
    server.enqueue(ScriptedResponse::answer("HTTP/1.1 200 OK", {"Content-Type: text/xml"},
                                            answerEnvelope("<Answer>again</Answer>")));
    form->eServer->setText(QString::fromStdString(server.url()));

    // Trusted privately, but without a certificate: refused, in plain words.
    TFileDialog::queueAnswerForTesting(QString::fromStdString(pki.authority));
    choose(&TfrmMain::acTrustAuthorities);
    send(server.url(), kRequest);
    EXPECT_EQ(lastOutcome.outcome, response::Outcome::Error);
    // value_or turns a missing error document into an empty text, so the match fails with a
    // readable message instead of an exception.
    EXPECT_THAT(shownErrorMessage().value_or(""),
                StartsWith("The server asks for a client certificate. "));
    EXPECT_THAT(statusLine(), HasSubstr("error: The server asks for a client certificate."));

    // The PKCS#12 file; its passphrase is asked once, again after a wrong one.
    TFileDialog::queueAnswerForTesting(QString::fromStdString(pki.clientP12));
    choose(&TfrmMain::acClientCertificate);
    // Both answers are used up within the one send that follows: the wrong one leads to a second
    // question, the right one lets the call go on.
    PassphraseDialog::queueAnswerForTesting(std::string("not it"));
    PassphraseDialog::queueAnswerForTesting(std::string(TestPki::Passphrase));
    send(server.url(), kRequest);
    EXPECT_EQ(lastOutcome.outcome, response::Outcome::Ok) << lastOutcome.message;
    // Leaves the minor version open, so either TLS 1.2 or 1.3 will do.
    EXPECT_THAT(statusLine(), HasSubstr("TLS 1."));
    // One explanation is kept for each time the dialog asked. The second has to say why it asks
    // again, without giving away the passphrase.
    const QStringList asked = PassphraseDialog::explanationsForTesting();
    ASSERT_EQ(asked.size(), 2);
    EXPECT_THAT(asked[1].toStdString(), StartsWith("The passphrase was wrong."));
    EXPECT_FALSE(asked[1].contains(QString::fromLatin1(TestPki::Passphrase)));
    send(server.url(), kRequest);
    EXPECT_EQ(lastOutcome.outcome, response::Outcome::Ok) << lastOutcome.message;
    // The count is still 2 after another call, so the passphrase was remembered while the window
    // is open.
    EXPECT_EQ(PassphraseDialog::explanationsForTesting().size(), 2) << "asked again";
    EXPECT_EQ(server.requests().size(), 2u);
    EXPECT_TRUE(errors.empty());

    // The passphrase is written nowhere: not in the settings, the history or tmp.*.
    form->SaveSettings();
    const std::string settings = readFileBytes(AppPaths::settingsFilePath());
    // The choice is stored together with the server it was made for. The port is left out of the
    // comparison, as is everything after it.
    EXPECT_THAT(settings, HasSubstr("ClientCertificateFor=https://127.0.0.1:"));
    EXPECT_THAT(settings, HasSubstr("ClientCertificate=" + pki.clientP12));
    // The window is destroyed before the files are searched, so whatever it writes on closing is
    // searched too. Nothing after this may use form.
    form.reset();
    EXPECT_EQ(filesHolding(TestPki::Passphrase), std::vector<std::string>());
}

TEST_F(NetworkWindowTest, ExpiredCertificateIsNamedInTheErrorDocumentAndStatusLine) {
    const TestPki& pki = TestPki::get();
    LoopbackHttpServer::Options options;
    options.tls = true;
    options.certificatePath = pki.expiredCert;
    options.keyPath = pki.expiredKey;
    LoopbackHttpServer server(options);
    form->eServer->setText(QString::fromStdString(server.url()));
    // With the authority trusted, the expiry is the one thing left to object to, and the message
    // has to name it.
    TFileDialog::queueAnswerForTesting(QString::fromStdString(pki.authority));
    choose(&TfrmMain::acTrustAuthorities);
    send(server.url(), kRequest);
    EXPECT_THAT(shownErrorMessage().value_or(""),
                StartsWith("The server's certificate expired on 2026-01-31. "));
    EXPECT_THAT(statusLine(), HasSubstr("The server's certificate expired on 2026-01-31."));
    // The call ends at the certificate, before any HTTP is sent, which is also why no answer is
    // queued.
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(NetworkWindowTest, CallThroughTheChosenProxyShowsInItsLogAndTheStatusLine) {
    Tinyproxy proxy;
    // The proxy is a separate program; where it could not be started the test is skipped rather
    // than failed.
    if (!proxy.process) GTEST_SKIP() << "tinyproxy is not installed (scripts/install-deps.sh)";
    LoopbackHttpServer server;
    server.enqueue(ScriptedResponse::answer("HTTP/1.1 200 OK", {"Content-Type: text/xml"},
                                            answerEnvelope("<Answer>proxied</Answer>")));
    form->eServer->setText(QString::fromStdString(server.url()));

    // A proxy of another kind is refused with the error dialog, and nothing is chosen.
    ProxyDialog::queueAnswerForTesting(ProxyAnswer{"ftp://127.0.0.1:21", ""});
    choose(&TfrmMain::acProxy);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_THAT(errors[0], HasSubstr("only 'http://', 'https://' and 'socks5h://'"));
    // The refused address must leave no trace, so the valid choice below starts from nothing.
    EXPECT_TRUE(form->FNetworkChoices.empty());

    ProxyDialog::queueAnswerForTesting(ProxyAnswer{proxy.url(), ""});
    choose(&TfrmMain::acProxy);
    send(server.url(), kRequest);
    EXPECT_EQ(lastOutcome.outcome, response::Outcome::Ok) << lastOutcome.message;
    EXPECT_THAT(statusLine(), HasSubstr("via " + proxy.hostPort()));
    // For a plain http address a client gives the proxy the whole URL in the request line, so this
    // entry shows that the call really went through it.
    EXPECT_THAT(proxy.log(), HasSubstr("POST " + server.url()));
}

}  // namespace
}  // namespace qpt::test
