// The runner's network options as a CI job uses them: client certificates, private authorities,
// proxies and credentials, against a real TLS server and a real proxy.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "support/LoopbackHttpServer.h"
#include "support/ProxyPeers.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"
#include "support/TestPki.h"
#include "support/XmlText.h"

namespace qpt::test {
namespace {

using testing::HasSubstr;

const std::string Runner = QPT_BIN_DIR "/quarnportal-run";

std::string answerEnvelope(const std::string& result) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\">"
           "<SOAP-ENV:Body><NS1:PrepareResponseResponse "
           "xmlns:NS1=\"urn:UQuarnPortalIntf-IQuarnPortal\"><return>" +
           escapeXml(result) +
           "</return></NS1:PrepareResponseResponse></SOAP-ENV:Body></SOAP-ENV:Envelope>\n";
}

ScriptedResponse ok(const std::string& result) {
    return ScriptedResponse::answer("HTTP/1.1 200 OK", {"Content-Type: text/xml"},
                                    answerEnvelope(result));
}

class RunnerNetworkTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY",
                                 "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"})
            unsetenv(name);
        setenv("QPT_TEST_PASS", TestPki::Passphrase, 1);
    }

    RunnerNetworkTest() { request = dir.write("request.xml", "<OrderRequest/>"); }

    // A TLS server that wants a client certificate signed by the test authority.
    static LoopbackHttpServer::Options mutualTls() {
        const TestPki& pki = TestPki::get();
        LoopbackHttpServer::Options options;
        options.tls = true;
        options.certificatePath = pki.serverCert;
        options.keyPath = pki.serverKey;
        options.clientAuthorities = pki.authority;
        return options;
    }

    ProgramRun send(const std::string& url, std::vector<std::string> options) {
        std::vector<std::string> args{"send", request, "--url", url, "--timeout", "20"};
        args.insert(args.end(), options.begin(), options.end());
        return runProgram(Runner, args);
    }

    TempDir dir;
    std::string request;
};

TEST_F(RunnerNetworkTest, ClientCertificateServerAnswersWithTheCertificateOnly) {
    const TestPki& pki = TestPki::get();
    LoopbackHttpServer server(mutualTls());
    server.enqueue(ok("<Answer>p12</Answer>"));
    server.enqueue(ok("<Answer>pem</Answer>"));

    ProgramRun run = send(server.url(), {"--cacert", pki.authority, "--cert", pki.clientP12,
                                         "--pass-env", "QPT_TEST_PASS"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_THAT(run.out, HasSubstr("<Answer>p12</Answer>"));
    run = send(server.url(), {"--cacert", pki.authority, "--cert", pki.clientCert, "--key",
                              pki.clientKeyEncrypted, "--pass-env", "QPT_TEST_PASS"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_THAT(run.out, HasSubstr("<Answer>pem</Answer>"));

    run = send(server.url(), {"--cacert", pki.authority});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_THAT(run.err, HasSubstr("The server asks for a client certificate. "));
    EXPECT_EQ(server.requests().size(), 2u);
}

TEST_F(RunnerNetworkTest, SettingsBringTheServersChoices) {
    const TestPki& pki = TestPki::get();
    LoopbackHttpServer server(mutualTls());
    server.enqueue(ok("<Answer>from settings</Answer>"));
    const std::string authority = "https://127.0.0.1:" + std::to_string(server.port());
    const std::string settings =
        dir.write("QuarnPortalTester.boot",
                  "[SETUP]\nServerCall=" + server.url() + "\nClientCertificateFor=" + authority +
                      "\nTrustedAuthoritiesFor=" + authority + "\n\n[" + authority +
                      "]\nClientCertificateType=P12\n"
                      "ClientCertificate=" +
                      pki.clientP12 + "\nTrustedAuthorities=" + pki.authority + "\n");
    const ProgramRun run = runProgram(
        Runner, {"send", request, "--settings", settings, "--pass-env", "QPT_TEST_PASS"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_THAT(run.out, HasSubstr("from settings"));
}

TEST_F(RunnerNetworkTest, ExpiredCertificateIsNamedInPlainWords) {
    const TestPki& pki = TestPki::get();
    LoopbackHttpServer::Options options;
    options.tls = true;
    options.certificatePath = pki.expiredCert;
    options.keyPath = pki.expiredKey;
    LoopbackHttpServer server(options);
    const ProgramRun run = send(server.url(), {"--cacert", pki.authority});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_THAT(run.err, HasSubstr("The server's certificate expired on 2026-01-31. "));
}

TEST_F(RunnerNetworkTest, UnusableFilesAndProxiesStopTheRunBeforeAnythingIsSent) {
    const TestPki& pki = TestPki::get();
    LoopbackHttpServer server(mutualTls());
    const std::string notes = dir.write("notes.pem", "no certificate here\n");
    setenv("QPT_WRONG_PASS", "guess", 1);
    struct Row {
        std::vector<std::string> options;
        std::string message;
    };
    const std::vector<Row> rows = {
        {{"--cert", dir.file("missing.pem"), "--key", pki.clientKey}, "Cannot open file"},
        {{"--cert", notes, "--key", pki.clientKey}, "holds no certificate"},
        {{"--cert", pki.clientCert, "--key", pki.otherKey}, "does not belong to the certificate"},
        {{"--cert", pki.clientP12, "--pass-env", "QPT_WRONG_PASS"},
         "The client certificate's passphrase is wrong."},
        {{"--cert", pki.clientP12}, "is protected by a passphrase, and none was given"},
        {{"--cert", pki.clientP12, "--pass-env", "QPT_NOT_SET_ANYWHERE"},
         "QPT_NOT_SET_ANYWHERE is not set"},
        {{"--cacert", notes}, "holds no certificate"},
        {{"--proxy", "ftp://127.0.0.1:21"}, "only 'http://', 'https://' and 'socks5h://'"},
        {{"--proxy", "http://bob:hunter2@127.0.0.1:3128"}, "holds a password"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.message);
        const ProgramRun run = send(server.url(), row.options);
        EXPECT_EQ(run.exitCode, 64) << run.err;
        EXPECT_THAT(run.err, HasSubstr(row.message));
        EXPECT_THAT(run.err, testing::Not(HasSubstr("hunter2")));
    }
    EXPECT_EQ(server.connectionCount(), 0u);
}

TEST_F(RunnerNetworkTest, ProxyWithCredentialsFromTheEnvironment) {
    Tinyproxy proxy(true);
    if (!proxy.process) GTEST_SKIP() << "tinyproxy is not installed (scripts/install-deps.sh)";
    const TestPki& pki = TestPki::get();
    LoopbackHttpServer::Options options;
    options.tls = true;
    options.certificatePath = pki.serverCert;
    options.keyPath = pki.serverKey;
    LoopbackHttpServer server(options);
    server.enqueue(ok("<Answer>proxied</Answer>"));
    setenv("QPT_PROXY_PASS", "secret", 1);
    ProgramRun run =
        send(server.url(), {"--cacert", pki.authority, "--proxy", proxy.url(), "--proxy-user",
                            "alice", "--proxy-password-env", "QPT_PROXY_PASS"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_THAT(run.out, HasSubstr("proxied"));
    EXPECT_THAT(proxy.log(), HasSubstr("CONNECT 127.0.0.1:" + std::to_string(server.port())));

    // Without credentials the proxy refuses, and the runner does not go around it.
    run = send(server.url(), {"--cacert", pki.authority, "--proxy", proxy.url()});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(server.requests().size(), 1u);
}

}  // namespace
}  // namespace qpt::test
