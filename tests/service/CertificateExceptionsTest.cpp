#include <gtest/gtest.h>

#include "service/CertificateExceptions.h"

using qpt::service::certificateAuthority;
using qpt::service::CertificateExceptions;

TEST(CertificateAuthority, SchemeHostAndPortOfAnHttpsUrlOnly) {
    const struct {
        const char* url;
        const char* authority;
    } rows[] = {
        {"https://Portal.Example:8443/soap/IQuarnPortal", "https://portal.example:8443"},
        {"HTTPS://portal.example/soap", "https://portal.example:443"},
        {"https://alice:secret@portal.example:8443/x", "https://portal.example:8443"},
        {"https://[::1]:9443/x", "https://[::1]:9443"},
        {"http://portal.example:8443/soap", ""},
        {"ftp://portal.example/", ""},
        {"plain words", ""},
        {"", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.url);
        EXPECT_EQ(certificateAuthority(row.url), row.authority);
    }
}

TEST(CertificateExceptions, AChoiceHoldsForItsOwnServerOnly) {
    CertificateExceptions exceptions;
    exceptions.set("https://test.example:8443/soap/IQuarnPortal", true);
    EXPECT_TRUE(exceptions.covers("https://TEST.example:8443/another/path"));
    for (const char* other :
         {"https://test.example/soap/IQuarnPortal", "https://test.example:443/soap/IQuarnPortal",
          "https://other.example:8443/soap/IQuarnPortal",
          "https://test.example.other:8443/soap/IQuarnPortal",
          "https://test.example:8443@other.example:8443/soap",
          "http://test.example:8443/soap/IQuarnPortal", "not a url"}) {
        SCOPED_TRACE(other);
        EXPECT_FALSE(exceptions.covers(other));
    }

    EXPECT_EQ(exceptions.warningFor("https://test.example:8443/x"),
              "Certificates of https://test.example:8443 are not checked");
    EXPECT_EQ(exceptions.warningFor("https://test.example/x"), "");

    exceptions.set("http://plain.example/", true);
    EXPECT_EQ(exceptions.authorities().size(), 1u) << "plain http has no certificate to accept";
    exceptions.set("https://test.example:8443/elsewhere", false);
    EXPECT_TRUE(exceptions.empty());
}

TEST(CertificateExceptions, SettingsKeepTheListAndScopeTheOlderSwitchToTheStoredServer) {
    const struct {
        const char* name;
        const char* list;
        int legacy;
        const char* server;
        const char* read;  // toSettings() of what was read
    } rows[] = {
        {"nothing stored", "", 0, "https://a.example/x", ""},
        {"older switch on", "", 1, "https://a.example:8443/soap", "https://a.example:8443"},
        {"older switch on, plain http server", "", 1, "http://a.example:1024/soap", ""},
        {"older switch with another value", "", 2, "https://a.example/soap", ""},
        {"list and older switch", "https://b.example:443", 1, "https://a.example/soap",
         "https://a.example:443 https://b.example:443"},
        {"list with junk and odd spelling", "https://B.example:9/x  junk http://c.example:1 ", 0,
         "", "https://b.example:9"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const CertificateExceptions read =
            CertificateExceptions::fromSettings(row.list, row.legacy, row.server);
        EXPECT_EQ(read.toSettings(), row.read);
        // What is written reads back the same once the older switch is written off.
        EXPECT_EQ(
            CertificateExceptions::fromSettings(
                read.toSettings(), CertificateExceptions::LegacyValueWritten, "https://z.example/")
                .authorities(),
            read.authorities());
    }
}
