#include <gtest/gtest.h>

#include <map>

#include "core/Error.h"
#include "service/NetworkChoices.h"

namespace qpt::service {
namespace {

TEST(NetworkChoicesTest, ChoicesHoldForExactlyTheServerTheyWereMadeFor) {
    NetworkChoices choices;
    choices.setClientCertificate(
        "https://Portal.example/soap",
        ClientCertificateChoice{CertificateKind::Pkcs12, "/c/me.p12", "x"});
    choices.setTrustedAuthorities("https://portal.example:443/other", "/c/corp-ca.pem");
    choices.setProxy("http://portal.example/soap", ProxyChoice{"http://gate:3128", "local"});
    // Certificates mean nothing to plain http.
    choices.setClientCertificate("http://portal.example/",
                                 ClientCertificateChoice{CertificateKind::Pem, "/c/a.pem", ""});

    const ServerNetworkChoice https = choices.forServer("https://portal.example:443/");
    ASSERT_TRUE(https.clientCertificate);
    EXPECT_EQ(https.clientCertificate->keyFile, "");  // a PKCS#12 file holds its key
    EXPECT_EQ(https.trustedAuthorities, "/c/corp-ca.pem");
    EXPECT_FALSE(https.proxy);
    const ServerNetworkChoice http = choices.forServer("http://portal.example:80/x");
    EXPECT_FALSE(http.clientCertificate);
    ASSERT_TRUE(http.proxy);
    EXPECT_EQ(http.proxy->url, "http://gate:3128");
    EXPECT_TRUE(choices.forServer("https://portal.example:8443/").empty());
    EXPECT_TRUE(choices.forServer("not a url").empty());

    EXPECT_EQ(choices.clientCertificateList(), "https://portal.example:443");
    EXPECT_EQ(choices.proxyList(), "http://portal.example:80");

    // Removing the last choice of a server forgets the server.
    choices.setProxy("http://portal.example/", std::nullopt);
    choices.setClientCertificate("https://portal.example/", std::nullopt);
    choices.setTrustedAuthorities("https://portal.example/", "");
    EXPECT_TRUE(choices.empty());
    EXPECT_EQ(NetworkChoices::listFromSettings("https://A.example:1 junk  http://b:80"),
              (std::vector<std::string>{"https://a.example:1", "http://b:80"}));
}

TEST(NetworkChoicesTest, ProxyUrlsOfOtherKindsOrWithAPasswordAreRefused) {
    for (const char* good : {"http://gate:3128", "https://gate.example", "socks5h://bob@socks:1080",
                             "HTTP://gate:3128/"}) {
        EXPECT_NO_THROW(checkProxyUrl(good)) << good;
    }
    const std::string refusal = "only 'http://', 'https://' and 'socks5h://' proxies are supported";
    for (const char* bad : {"ftp://gate:21", "socks4://gate:1080", "gate:3128", "", "http://"}) {
        try {
            checkProxyUrl(bad);
            ADD_FAILURE() << bad << " was accepted";
        } catch (const Error& e) {
            EXPECT_NE(e.message().find(refusal), std::string::npos) << e.message();
        }
    }
    try {
        checkProxyUrl("http://bob:s3cret@gate:3128");
        ADD_FAILURE() << "a password was accepted";
    } catch (const Error& e) {
        EXPECT_EQ(e.message().find("s3cret"), std::string::npos) << e.message();
        EXPECT_NE(e.message().find("holds a password"), std::string::npos) << e.message();
    }
    EXPECT_EQ(proxyUserName("socks5h://bob%40corp@socks:1080"), "bob@corp");
}

TEST(NetworkChoicesTest, NamesTheProxyARequestGoesThrough) {
    struct Row {
        const char* url;
        std::optional<ProxyChoice> chosen;
        std::map<std::string, std::string> env;
        const char* expected;
    };
    const Row rows[] = {
        {"https://portal.example/", std::nullopt, {}, ""},
        {"https://portal.example/",
         std::nullopt,
         {{"https_proxy", "http://gate:3128"}},
         "gate:3128"},
        {"https://portal.example/", std::nullopt, {{"HTTPS_PROXY", "gate"}}, "gate:1080"},
        // curl reads http_proxy in lower case only.
        {"http://portal.example/", std::nullopt, {{"HTTP_PROXY", "http://gate:3128"}}, ""},
        {"http://portal.example/", std::nullopt, {{"http_proxy", "http://gate:3128"}}, "gate:3128"},
        {"http://portal.example/", std::nullopt, {{"ALL_PROXY", "socks5h://s:9050"}}, "s:9050"},
        {"http://portal.example/",
         std::nullopt,
         {{"http_proxy", "http://gate:3128"}, {"no_proxy", "other, .example"}},
         ""},
        {"http://portal.example/",
         std::nullopt,
         {{"http_proxy", "http://gate:3128"}, {"NO_PROXY", "ample"}},
         "gate:3128"},
        // A chosen proxy wins over the environment, and its bypass list over it.
        {"http://portal.example/",
         ProxyChoice{"https://chosen.example", ""},
         {{"http_proxy", "http://gate:3128"}},
         "chosen.example:443"},
        {"http://portal.example/",
         ProxyChoice{"http://chosen:8080", "portal.example"},
         {{"http_proxy", "http://gate:3128"}},
         ""},
        {"http://127.0.0.1:8080/", ProxyChoice{"http://chosen:8080", "*"}, {}, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.url);
        const auto getenv = [&row](const char* name) -> const char* {
            const auto found = row.env.find(name);
            return found == row.env.end() ? nullptr : found->second.c_str();
        };
        EXPECT_EQ(proxyInUse(row.url, row.chosen, getenv), row.expected);
    }
}

}  // namespace
}  // namespace qpt::service
