// Client certificates, private authorities and TLS failures, against a real TLS server on the
// loopback interface with certificates made by the openssl tool for the test.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/tls1.h>

#include <cstdlib>

#include "core/Error.h"
#include "service/ClientIdentity.h"
#include "service/HttpTransport.h"
#include "support/LoopbackHttpServer.h"
#include "support/TempDir.h"
#include "support/TestPki.h"

namespace qpt::service {
namespace {

using namespace std::chrono_literals;
using test::LoopbackHttpServer;
using test::ScriptedResponse;
using test::TestPki;
using testing::HasSubstr;
using testing::StartsWith;

constexpr const char* kAction = "urn:UQuarnPortalIntf-IQuarnPortal#PrepareResponse";

std::string messageOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const Error& e) {
        return e.message();
    }
    return "(no error)";
}

// Answers passphrase questions from a list and counts them.
struct PassphraseScript {
    explicit PassphraseScript(std::vector<std::optional<std::string>> given)
        : answers(std::move(given)) {}
    std::vector<std::optional<std::string>> answers;
    std::vector<PassphraseRequest> asked;
    PassphraseAsk ask() {
        return [this](const PassphraseRequest& request) -> std::optional<std::string> {
            asked.push_back(request);
            if (asked.size() > answers.size()) return std::nullopt;
            return answers[asked.size() - 1];
        };
    }
};

TEST(ClientIdentityTest, ReadsPemAndPkcs12FilesAndAsksForThePassphraseOnce) {
    const TestPki& pki = TestPki::get();
    struct Row {
        const char* name;
        ClientCertificateChoice choice;
        bool encrypted;
    };
    const Row rows[] = {
        {"plain PEM pair", {CertificateKind::Pem, pki.clientCert, pki.clientKey}, false},
        {"encrypted PEM key", {CertificateKind::Pem, pki.clientCert, pki.clientKeyEncrypted}, true},
        {"certificate and key in one file", {CertificateKind::Pem, pki.clientCombined, ""}, true},
        {"PKCS#12", {CertificateKind::Pkcs12, pki.clientP12, ""}, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PassphraseKeeper keeper;
        PassphraseScript script{{TestPki::Passphrase}};
        const ClientIdentity identity = loadClientIdentity(row.choice, keeper, script.ask());
        EXPECT_THAT(identity.certificatePem, StartsWith("-----BEGIN CERTIFICATE-----"));
        EXPECT_THAT(identity.keyPem, StartsWith("-----BEGIN PRIVATE KEY-----"));
        EXPECT_EQ(identity.subject, "CN=Quarn Tester");
        ASSERT_EQ(script.asked.size(), row.encrypted ? 1u : 0u);
        // Asked once per program run: the next use takes the kept passphrase.
        loadClientIdentity(row.choice, keeper, script.ask());
        EXPECT_EQ(script.asked.size(), row.encrypted ? 1u : 0u);
    }
}

TEST(ClientIdentityTest, WrongPassphraseIsAskedAgainAtMostThreeTimes) {
    const TestPki& pki = TestPki::get();
    for (const ClientCertificateChoice& choice :
         {ClientCertificateChoice{CertificateKind::Pkcs12, pki.clientP12, ""},
          ClientCertificateChoice{CertificateKind::Pem, pki.clientCert, pki.clientKeyEncrypted}}) {
        SCOPED_TRACE(choice.certificateFile);
        PassphraseKeeper keeper;
        PassphraseScript third{{"guess", "again", TestPki::Passphrase}};
        EXPECT_NO_THROW(loadClientIdentity(choice, keeper, third.ask()));
        ASSERT_EQ(third.asked.size(), 3u);
        EXPECT_FALSE(third.asked[0].wrongBefore);
        EXPECT_TRUE(third.asked[1].wrongBefore);

        PassphraseKeeper fresh;
        PassphraseScript wrong{{"a", "b", "c", TestPki::Passphrase}};
        EXPECT_EQ(messageOf([&] { loadClientIdentity(choice, fresh, wrong.ask()); }),
                  WrongPassphraseMessage);
        EXPECT_EQ(wrong.asked.size(), 3u);
        EXPECT_EQ(fresh.get(wrong.asked[0].file), std::nullopt);

        PassphraseScript cancelled{{std::nullopt}};
        EXPECT_EQ(messageOf([&] { loadClientIdentity(choice, fresh, cancelled.ask()); }),
                  "Operation aborted");
    }
}

TEST(ClientIdentityTest, UnusableFilesAreRefusedInPlainWords) {
    const TestPki& pki = TestPki::get();
    const test::TempDir dir;
    const std::string notCertificate = dir.write("notes.pem", "just some text\n");
    const std::string missing = dir.file("missing.pem");
    struct Row {
        ClientCertificateChoice choice;
        std::string message;
    };
    const Row rows[] = {
        {{CertificateKind::Pem, missing, pki.clientKey},
         "Cannot open file \"" + missing + "\". No such file or directory"},
        {{CertificateKind::Pem, notCertificate, pki.clientKey},
         "The file " + notCertificate + " holds no certificate"},
        {{CertificateKind::Pem, pki.clientCert, ""},
         "The file " + pki.clientCert + " holds no private key"},
        {{CertificateKind::Pem, pki.clientCert, pki.otherKey},
         "The private key in " + pki.otherKey + " does not belong to the certificate in " +
             pki.clientCert},
        {{CertificateKind::Pkcs12, pki.clientCert, ""},
         "The file " + pki.clientCert + " is not a PKCS#12 file"},
        {{CertificateKind::Pem, dir.path(), pki.clientKey},
         "Cannot open file \"" + dir.path() + "\". Not a regular file"},
    };
    for (const Row& row : rows) {
        PassphraseKeeper keeper;
        EXPECT_EQ(messageOf([&] { loadClientIdentity(row.choice, keeper, nullptr); }), row.message);
    }
    EXPECT_EQ(messageOf([&] { TrustedAuthorities::load(notCertificate); }),
              "The file " + notCertificate + " holds no certificate");
}

class TlsTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        for (const char* name :
             {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
            unsetenv(name);
    }

    TlsTest() {
        transport.connectTimeout = 5s;
        transport.lowSpeedTime = 5s;
    }

    static LoopbackHttpServer::Options serverWith(const std::string& certificate,
                                                  const std::string& key) {
        LoopbackHttpServer::Options options;
        options.tls = true;
        options.certificatePath = certificate;
        options.keyPath = key;
        return options;
    }

    std::string send(const std::string& url) {
        transport.setUrl(url);
        transport.prepare(kAction);
        std::string answer;
        transport.exchange("<x/>", answer);
        return answer;
    }

    // The first part of the failure message, before " - URL:".
    std::string failure(const std::string& url) {
        const std::string message = messageOf([&] { send(url); });
        const std::string tail = " - URL:" + url + " - SOAPAction:" + kAction;
        EXPECT_THAT(message, testing::EndsWith(tail));
        return message.size() >= tail.size() ? message.substr(0, message.size() - tail.size())
                                             : message;
    }

    HttpTransport transport;
};

TEST_F(TlsTest, PrivateAuthorityIsTrustedOnlyWhereChosen) {
    const TestPki& pki = TestPki::get();
    LoopbackHttpServer server(serverWith(pki.serverCert, pki.serverKey));
    server.enqueue(ScriptedResponse::answer("HTTP/1.1 200 OK", {}, "<private/>"));

    EXPECT_THAT(failure(server.url()),
                StartsWith("The certificate is signed by an authority this computer does not "
                           "trust (issuer: Quarn Test CA). SSL certificate problem: "));
    EXPECT_EQ(transport.failureCause(),
              "The certificate is signed by an authority this computer does not trust (issuer: "
              "Quarn Test CA).");
    EXPECT_TRUE(server.requests().empty());

    transport.trustedAuthorities = pki.authority;
    EXPECT_EQ(send(server.url()), "<private/>");
    EXPECT_THAT(transport.tlsVersion(), StartsWith("TLS 1."));
    EXPECT_TRUE(transport.failureCause().empty());
}

TEST_F(TlsTest, CertificateFailuresAreNamedInPlainWords) {
    const TestPki& pki = TestPki::get();
    transport.trustedAuthorities = pki.authority;
    struct Row {
        const char* name;
        std::string certificate;
        std::string key;
        int onlyVersion;
        std::string cause;
    };
    const Row rows[] = {
        {"expired", pki.expiredCert, pki.expiredKey, 0,
         "The server's certificate expired on 2026-01-31."},
        {"another host", pki.otherHostCert, pki.otherHostKey, 0,
         "The certificate is for other.example, not for this host."},
        {"unknown authority", pki.strangerCert, pki.strangerKey, 0,
         "The certificate is signed by an authority this computer does not trust (issuer: "
         "Stranger CA)."},
        {"TLS 1.0", pki.serverCert, pki.serverKey, TLS1_VERSION, "The server only speaks TLS 1.0."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        LoopbackHttpServer::Options options = serverWith(row.certificate, row.key);
        options.onlyTlsVersion = row.onlyVersion;
        LoopbackHttpServer server(options);
        EXPECT_THAT(failure(server.url()), StartsWith(row.cause + " "));
        EXPECT_EQ(transport.failureCause(), row.cause);
        EXPECT_TRUE(server.requests().empty());
    }
}

TEST_F(TlsTest, ServerThatWantsAClientCertificateGetsTheChosenOne) {
    const TestPki& pki = TestPki::get();
    LoopbackHttpServer::Options options = serverWith(pki.serverCert, pki.serverKey);
    options.clientAuthorities = pki.authority;
    LoopbackHttpServer server(options);
    transport.trustedAuthorities = pki.authority;

    // Without a certificate the server refuses, and says why.
    EXPECT_THAT(failure(server.url()), StartsWith("The server asks for a client certificate. "));
    EXPECT_TRUE(server.requests().empty());

    PassphraseScript script{{TestPki::Passphrase}};
    transport.OnPassphraseNeeded = script.ask();
    for (const ClientCertificateChoice& choice :
         {ClientCertificateChoice{CertificateKind::Pem, pki.clientCert, pki.clientKeyEncrypted},
          ClientCertificateChoice{CertificateKind::Pkcs12, pki.clientP12, ""}}) {
        SCOPED_TRACE(choice.certificateFile);
        transport.clientCertificate = choice;
        server.enqueue(ScriptedResponse::answer("HTTP/1.1 200 OK", {}, "<mutual/>"));
        EXPECT_EQ(send(server.url()), "<mutual/>");
        script.answers.push_back(TestPki::Passphrase);
    }
    EXPECT_EQ(script.asked.size(), 2u);  // one passphrase per file, each asked once
    EXPECT_EQ(server.requests().size(), 2u);

    // A wrong passphrase never falls back to a connection without the certificate.
    transport.passphrases = std::make_shared<PassphraseKeeper>();
    PassphraseScript wrong{{"x", "y", "z"}};
    transport.OnPassphraseNeeded = wrong.ask();
    EXPECT_EQ(failure(server.url()), WrongPassphraseMessage);
    EXPECT_EQ(transport.failureCause(), WrongPassphraseMessage);
    EXPECT_EQ(server.requests().size(), 2u);
}

TEST_F(TlsTest, CertificateTheServerDoesNotAcceptIsNamed) {
    const TestPki& pki = TestPki::get();
    // The server trusts only the stranger authority, which did not sign our certificate.
    LoopbackHttpServer::Options options = serverWith(pki.serverCert, pki.serverKey);
    options.clientAuthorities = pki.strangerCert;
    LoopbackHttpServer server(options);
    transport.trustedAuthorities = pki.authority;
    transport.clientCertificate =
        ClientCertificateChoice{CertificateKind::Pem, pki.clientCert, pki.clientKey};
    // Its refusal comes as an alert, which is not always read before the server hangs up.
    EXPECT_THAT(failure(server.url()),
                testing::AnyOf(StartsWith("The server did not accept the client certificate ("),
                               StartsWith("The connection ended after the client certificate was "
                                          "sent: the server may not accept it. ")));
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(TlsTest, RelaxedChecksStillAddThePrivateAuthorityAndNameTheVersion) {
    const TestPki& pki = TestPki::get();
    LoopbackHttpServer server(serverWith(pki.expiredCert, pki.expiredKey));
    server.enqueue(ScriptedResponse::answer("HTTP/1.1 200 OK", {}, "<relaxed/>"));
    transport.soIgnoreInvalidCerts = true;
    EXPECT_EQ(send(server.url()), "<relaxed/>");
    EXPECT_THAT(transport.tlsVersion(), StartsWith("TLS 1."));
}

}  // namespace
}  // namespace qpt::service
