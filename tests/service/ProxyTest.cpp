// Proxies and proxy authentication against real proxy servers from Debian, started by the tests
// on free loopback ports: tinyproxy (Basic), microsocks (SOCKS5 with a login) and squid (Basic,
// Digest and NTLM, the last through its ntlm_fake_auth helper, which runs the whole handshake).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "core/Error.h"
#include "service/HttpTransport.h"
#include "support/LoopbackHttpServer.h"
#include "support/ProxyPeers.h"
#include "support/TestPki.h"

namespace qpt::service {
namespace {

using namespace std::chrono_literals;
using test::LoopbackHttpServer;
using test::Microsocks;
using test::ScriptedResponse;
using test::Squid;
using test::TestPki;
using test::Tinyproxy;
using testing::HasSubstr;

constexpr const char* kAction = "urn:UQuarnPortalIntf-IQuarnPortal#PrepareResponse";

void clearProxyEnvironment() {
    for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy",
                             "ALL_PROXY", "no_proxy", "NO_PROXY"})
        unsetenv(name);
}

class ProxyTest : public testing::Test {
protected:
    void SetUp() override {
        clearProxyEnvironment();
        transport.connectTimeout = 10s;
        transport.lowSpeedTime = 10s;
        server.enqueue(ScriptedResponse::answer("HTTP/1.1 200 OK", {}, "<through/>"));
    }
    void TearDown() override { clearProxyEnvironment(); }

    std::string send() {
        transport.setUrl(server.url());
        transport.prepare(kAction);
        std::string answer;
        transport.exchange("<x/>", answer);
        return answer;
    }

    std::string failure() {
        try {
            send();
        } catch (const Error& e) {
            return e.message();
        }
        return "(no error)";
    }

    // Answers the credentials dialog with these, counting the questions.
    void answerWith(const std::string& user, const std::string& password) {
        transport.OnCredentialsNeeded = [this, user, password](const CredentialRequest& request) {
            asked.push_back(request);
            return std::optional<Credentials>(Credentials{user, password});
        };
    }

    LoopbackHttpServer server;
    HttpTransport transport;
    std::vector<CredentialRequest> asked;
};

TEST_F(ProxyTest, ChosenProxyWithBasicAuthenticationCarriesTheRequest) {
    Tinyproxy proxy(true);
    if (!proxy.process) GTEST_SKIP() << "tinyproxy is not installed (scripts/install-deps.sh)";
    const TestPki& pki = TestPki::get();
    LoopbackHttpServer::Options options;
    options.tls = true;
    options.certificatePath = pki.serverCert;
    options.keyPath = pki.serverKey;
    LoopbackHttpServer secure(options);
    secure.enqueue(ScriptedResponse::answer("HTTP/1.1 200 OK", {}, "<tunnelled/>"));
    transport.trustedAuthorities = pki.authority;
    transport.proxy = proxy.url("http", "alice");
    answerWith("alice", "secret");
    transport.setUrl(secure.url());
    transport.prepare(kAction);
    std::string answer;
    transport.exchange("<x/>", answer);
    EXPECT_EQ(answer, "<tunnelled/>");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_TRUE(asked[0].proxy);
    EXPECT_EQ(transport.proxyInUse(), proxy.hostPort());
    EXPECT_THAT(proxy.log(), HasSubstr("CONNECT 127.0.0.1:" + std::to_string(secure.port())));
    ASSERT_EQ(secure.requests().size(), 1u);

    // Credentials given beforehand that the proxy refuses end the call; nothing goes around it.
    transport.OnCredentialsNeeded = nullptr;
    transport.proxyLogin = Credentials{"alice", "wrong"};
    transport.setUrl(secure.url());
    transport.prepare(kAction);
    EXPECT_THAT(
        [&] {
            try {
                transport.exchange("<x/>", answer);
            } catch (const Error& e) {
                return e.message();
            }
            return std::string("(no error)");
        }(),
        HasSubstr("CONNECT tunnel failed"));
    EXPECT_EQ(secure.requests().size(), 1u);
}

TEST_F(ProxyTest, EnvironmentProxyIsHonouredAndNoProxyBypassesIt) {
    Tinyproxy proxy;
    if (!proxy.process) GTEST_SKIP() << "tinyproxy is not installed (scripts/install-deps.sh)";
    setenv("http_proxy", proxy.url().c_str(), 1);
    EXPECT_EQ(send(), "<through/>");
    EXPECT_EQ(transport.proxyInUse(), proxy.hostPort());
    EXPECT_THAT(proxy.log(), HasSubstr("POST " + server.url()));

    setenv("no_proxy", "127.0.0.1", 1);
    server.enqueue(ScriptedResponse::answer("HTTP/1.1 200 OK", {}, "<direct/>"));
    const std::string before = proxy.log();
    EXPECT_EQ(send(), "<direct/>");
    EXPECT_EQ(transport.proxyInUse(), "");
    EXPECT_EQ(proxy.log(), before);

    // A chosen proxy wins over the environment, and its own bypass list holds for it.
    unsetenv("no_proxy");
    unsetenv("http_proxy");
    transport.proxy = proxy.url();
    server.enqueue(ScriptedResponse::answer("HTTP/1.1 200 OK", {}, "<chosen/>"));
    EXPECT_EQ(send(), "<chosen/>");
    EXPECT_NE(proxy.log(), before);
    const std::string chosen = proxy.log();
    transport.proxyBypass = "localhost, 127.0.0.1";
    server.enqueue(ScriptedResponse::answer("HTTP/1.1 200 OK", {}, "<direct/>"));
    EXPECT_EQ(send(), "<direct/>");
    EXPECT_EQ(proxy.log(), chosen);
}

TEST_F(ProxyTest, SocksProxyTakesItsUserFromTheUrlAndAsksThePasswordBeforeTheCall) {
    Microsocks proxy;
    if (!proxy.process) GTEST_SKIP() << "microsocks is not installed (scripts/install-deps.sh)";
    transport.proxy = proxy.url("socks5h", "bob");
    answerWith("", "pw");
    EXPECT_EQ(send(), "<through/>");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_TRUE(asked[0].proxy);
    EXPECT_THAT(asked[0].challenge, HasSubstr("SOCKS5"));
    EXPECT_THAT(asked[0].challenge, HasSubstr("bob"));
    EXPECT_EQ(transport.proxyInUse(), proxy.hostPort());
    EXPECT_EQ(server.requests().size(), 1u);

    // Without a login the proxy refuses; the call fails rather than going around it.
    transport.proxy = proxy.url("socks5h");
    EXPECT_THAT(failure(), HasSubstr(" - URL:" + server.url()));
    EXPECT_EQ(server.requests().size(), 1u);

    // A cancelled password ends the call before anything is sent.
    transport.proxy = proxy.url("socks5h", "bob");
    transport.OnCredentialsNeeded = [](const CredentialRequest&) {
        return std::optional<Credentials>();
    };
    EXPECT_EQ(failure(), "Operation aborted");
    EXPECT_EQ(server.requests().size(), 1u);
}

class SquidAuthenticationTest : public ProxyTest,
                                public testing::WithParamInterface<const char*> {};

TEST_P(SquidAuthenticationTest, ProxyChallengeIsAnsweredWithTheGivenCredentials) {
    const std::string scheme = GetParam();
    for (const bool dialog : {true, false}) {
        SCOPED_TRACE(dialog ? "from the dialog" : "given beforehand");
        Squid proxy(scheme);
        if (!proxy.process) GTEST_SKIP() << "squid is not installed (scripts/install-deps.sh)";
        transport.proxy = proxy.url();
        asked.clear();
        if (dialog) {
            answerWith("alice", "secret");
            transport.proxyLogin.reset();
        } else {
            transport.OnCredentialsNeeded = nullptr;
            transport.proxyLogin = Credentials{"alice", "secret"};
        }
        server.enqueue(ScriptedResponse::answer("HTTP/1.1 200 OK", {}, "<through/>"));
        EXPECT_EQ(send(), "<through/>");
        EXPECT_EQ(asked.size(), dialog ? 1u : 0u);
        if (dialog) {
            EXPECT_THAT(asked[0].challenge, HasSubstr(scheme));
        }
        // squid writes its access log line once the request is done.
        std::string log;
        for (int i = 0; i < 100 && (log = proxy.accessLog()).find("/200 ") == std::string::npos;
             ++i)
            std::this_thread::sleep_for(100ms);
        EXPECT_THAT(log, HasSubstr("POST " + server.url()));
        EXPECT_THAT(log, HasSubstr("alice"));
        EXPECT_THAT(log, HasSubstr("/200 "));
    }
}

INSTANTIATE_TEST_SUITE_P(Schemes, SquidAuthenticationTest,
                         testing::Values("NTLM", "Digest", "Basic"));

}  // namespace
}  // namespace qpt::service
