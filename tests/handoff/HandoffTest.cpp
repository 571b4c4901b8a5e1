// Hand-offs to other tools: the copied curl command run in a real shell against a recording
// loopback server, and the HAR file checked by a JSON schema validator.
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli/LocustExport.h"
#include "core/Base64.h"
#include "core/Error.h"
#include "core/TextFile.h"
#include "handoff/CurlCommand.h"
#include "handoff/Har.h"
#include "history/HistoryStore.h"
#include "service/QuarnPortalClient.h"
#include "support/LoopbackHttpServer.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"
#include "support/TestPki.h"

namespace qpt::test {
namespace {

std::vector<std::string> sorted(std::vector<std::string> lines) {
    std::sort(lines.begin(), lines.end());
    return lines;
}

struct CurlCase {
    const char* name;
    std::string request;
    bool utf8InHeader;
};

class CopyAsCurl : public testing::TestWithParam<CurlCase> {};

// The tool sends a call; the command made from what it sent is run by bash; the server must
// receive the same request line, the same header lines and the same body bytes.
TEST_P(CopyAsCurl, RunInAShellSendsTheBytesTheToolSent) {
    service::registerQuarnPortalInterface();
    LoopbackHttpServer server;
    const std::string url =
        "http://alice:secret@127.0.0.1:" + std::to_string(server.port()) + "/soap/IQuarnPortal";

    service::ServiceClient client;
    client.transport().setUrl(url);
    client.transport().useUTF8InHeader = GetParam().utf8InHeader;
    // The loopback server's empty answer is no envelope; only what was sent matters here.
    EXPECT_ANY_THROW(client.PrepareResponse(GetParam().request));

    handoff::CurlRequest copy;
    copy.url = url;
    copy.body = *client.lastRequestEnvelope();
    // The header lines as the history keeps them: from the head of what was sent.
    copy.headers = handoff::recordedRequestHeaders(client.transport().lastRequestHead());
    EXPECT_EQ(copy.headers, service::requestHeaderLines(client.transport().soapAction(),
                                                        GetParam().utf8InHeader));
    copy.agent = service::HttpTransport::Agent;
    const std::string command = handoff::curlCommand(copy);
    EXPECT_EQ(command.find("secret"), std::string::npos) << command;
    EXPECT_EQ(command.find("alice"), std::string::npos) << command;

    const ProgramRun run = runProgram("/bin/bash", {"-c", command + " >/dev/null"});
    ASSERT_EQ(run.exitCode, 0) << run.err << command.substr(0, 400);

    const std::vector<RecordedRequest> received = server.requests();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[1].requestLine, received[0].requestLine);
    EXPECT_EQ(sorted(received[1].headerLines), sorted(received[0].headerLines));
    EXPECT_EQ(received[1].body, received[0].body);
    EXPECT_EQ(received[1].body, copy.body);
}

INSTANTIATE_TEST_SUITE_P(
    Requests, CopyAsCurl,
    testing::Values(
        // Quotes, a line that ends a here-document, CR LF, a letter beyond ASCII.
        CurlCase{"Awkward", "<r a='1' b=\"2\">x\r\nEOF\r\n'\\'' č $(id) `id`</r>\r\n", false},
        CurlCase{"Empty", "", true},
        // Over one piece of the transport: sent in pieces with its length announced.
        CurlCase{"Large", "<r>" + std::string(40000, 'x') + "</r>", true}),
    [](const testing::TestParamInfo<CurlCase>& info) { return std::string(info.param.name); });

TEST(CopyAsCurlCommand, CarriesNoCredentialAndQuotesEveryWord) {
    handoff::CurlRequest r;
    r.url = "https://bob:pw1@example.test/soap/IQuarnPortal";
    r.body = "x";
    r.headers = {"SOAPAction: \"a'b\"",
                 "Authorization: Basic Ym9iOnB3MQ==", "proxy-authorization: Basic c2VjcmV0"};
    r.agent = "Quarn SOAP 1.2";
    r.user = "bob";
    r.network.proxy = service::ProxyChoice{"http://carol:pw2@proxy.test:3128", ""};
    const std::string command = handoff::curlCommand(r);
    for (const char* secret : {"pw1", "pw2", "Ym9i", "c2VjcmV0", "uthorization"})
        EXPECT_EQ(command.find(secret), std::string::npos) << secret << "\n" << command;
    for (const char* part : {" -H 'SOAPAction: \"a'\\''b\"'", " --anyauth -u 'bob'",
                             " 'https://example.test/soap/IQuarnPortal'\n", "\neA==\nEOF\n"})
        EXPECT_NE(command.find(part), std::string::npos) << part << "\n" << command;
}

// Each network choice alone.
service::ServerNetworkChoice authorities(std::string file) {
    service::ServerNetworkChoice c;
    c.trustedAuthorities = std::move(file);
    return c;
}
service::ServerNetworkChoice certificate(service::ClientCertificateChoice choice) {
    service::ServerNetworkChoice c;
    c.clientCertificate = std::move(choice);
    return c;
}
service::ServerNetworkChoice proxy(service::ProxyChoice choice) {
    service::ServerNetworkChoice c;
    c.proxy = std::move(choice);
    return c;
}

// Each network choice of the server as curl's options: files named and shell-quoted, never a
// password or passphrase.
TEST(CopyAsCurlCommand, CarriesTheServersNetworkChoices) {
    using service::CertificateKind;
    using service::ClientCertificateChoice;
    using service::ProxyChoice;
    struct Row {
        const char* name;
        service::ServerNetworkChoice network;
        std::vector<std::string> present;
        std::vector<std::string> absent;
    };
    const std::vector<Row> rows = {
        {"nothing chosen: curl reads the proxy environment as the tool does",
         {},
         {"base64 -d <<'EOF' | curl "},
         {"#", "--cacert", "--cert", "--key", "--proxy", "--noproxy", "--pass", "("}},
        {"private authorities, which curl trusts alone",
         authorities("/etc/ca dir/it's.pem"),
         {"# The tool trusted --cacert's authorities besides the system's; curl keeps ",
          " --cacert '/etc/ca dir/it'\\''s.pem' "},
         {"--cert ", "--capath"}},
        {"a PEM certificate with its key",
         certificate(ClientCertificateChoice{CertificateKind::Pem, "/k/me.pem", "/k/me.key"}),
         {" --cert '/k/me.pem' --key '/k/me.key' "},
         {"--cert-type", "--pass", "#"}},
        {"a PEM file holding the key too",
         certificate(ClientCertificateChoice{CertificateKind::Pem, "/k/both.pem", ""}),
         {" --cert '/k/both.pem' "},
         {"--key"}},
        // curl would take what follows a colon for the passphrase.
        {"a certificate whose name holds a colon and a backslash",
         certificate(ClientCertificateChoice{CertificateKind::Pem, "/k/a:b\\c.pem", ""}),
         {" --cert '/k/a\\:b\\\\c.pem' "},
         {}},
        {"a certificate file named like a token",
         certificate(ClientCertificateChoice{CertificateKind::Pem, "pkcs11:x.pem", ""}),
         {" --cert './pkcs11\\:x.pem' "},
         {}},
        // curl asks for a PEM key's passphrase but not for a PKCS#12 file's: a line asks first.
        {"a PKCS#12 file",
         certificate(ClientCertificateChoice{CertificateKind::Pkcs12, "/k/me.p12", ""}),
         {"\n( trap 'stty echo 2>/dev/null' EXIT; trap 'exit 130' INT TERM; printf 'Passphrase "
          "of %s: ' '/k/me.p12' >&2; stty -echo",
          "IFS= read -r QPT_PASSPHRASE;",
          " --cert-type P12 --cert '/k/me.p12' --pass \"$QPT_PASSPHRASE\" ", "\nEOF\n)\n"},
         {"--key"}},
        {"a proxy with a user and a bypass list",
         proxy(ProxyChoice{"socks5h://carol:@socks.test:1080", "localhost, .corp"}),
         {" --proxy 'socks5h://socks.test:1080' --noproxy 'localhost, .corp' --proxy-anyauth -U "
          "'carol' "},
         {"carol@"}},
        // An empty bypass list is given too: the tool's proxy then ignores no_proxy.
        {"a proxy for every host",
         proxy(ProxyChoice{"http://proxy.test:3128", ""}),
         {" --proxy 'http://proxy.test:3128' --noproxy '' "},
         {"-U", "--proxy-anyauth"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        handoff::CurlRequest r;
        r.url = "https://example.test/soap/IQuarnPortal";
        r.body = "x";
        r.agent = "Quarn SOAP 1.2";
        r.network = row.network;
        const std::string command = handoff::curlCommand(r);
        for (const std::string& part : row.present)
            EXPECT_NE(command.find(part), std::string::npos) << part << "\n" << command;
        for (const std::string& part : row.absent)
            EXPECT_EQ(command.find(part), std::string::npos) << part << "\n" << command;
    }
}

struct TlsCurlCase {
    const char* name;
    bool pkcs12;
};

class CopyAsCurlOverTls : public testing::TestWithParam<TlsCurlCase> {};

// A server of a private authority that wants a client certificate: the copied command, run by
// bash with the real curl, must get through with the files the tool used and send what it sent.
TEST_P(CopyAsCurlOverTls, RunInAShellUsesTheChosenAuthoritiesAndCertificate) {
    service::registerQuarnPortalInterface();
    const TestPki& pki = TestPki::get();
    LoopbackHttpServer::Options options;
    options.tls = true;
    options.certificatePath = pki.serverCert;
    options.keyPath = pki.serverKey;
    options.clientAuthorities = pki.authority;
    LoopbackHttpServer server(options);

    service::ServerNetworkChoice network;
    network.trustedAuthorities = pki.authority;
    network.clientCertificate =
        GetParam().pkcs12
            ? service::ClientCertificateChoice{service::CertificateKind::Pkcs12, pki.clientP12, ""}
            : service::ClientCertificateChoice{service::CertificateKind::Pem, pki.clientCert,
                                               pki.clientKey};

    service::ServiceClient client;
    client.transport().setUrl(server.url());
    client.transport().trustedAuthorities = network.trustedAuthorities;
    client.transport().clientCertificate = network.clientCertificate;
    client.transport().OnPassphraseNeeded = [](const service::PassphraseRequest&) {
        return std::optional<std::string>(TestPki::Passphrase);
    };
    EXPECT_ANY_THROW(client.PrepareResponse("<r>č</r>"));
    ASSERT_EQ(server.requests().size(), 1u) << "the tool did not get through";

    handoff::CurlRequest copy;
    copy.url = server.url();
    copy.body = *client.lastRequestEnvelope();
    copy.headers = service::requestHeaderLines(client.transport().soapAction(), false);
    copy.agent = service::HttpTransport::Agent;
    copy.network = network;
    const std::string command = handoff::curlCommand(copy);
    EXPECT_EQ(command.find(TestPki::Passphrase), std::string::npos) << command;

    // The passphrase is typed where the command asks for it.
    const ProgramRun run =
        runProgram("/bin/bash", {"-c", command + " >/dev/null"},
                   GetParam().pkcs12 ? std::string(TestPki::Passphrase) + "\n" : std::string());
    ASSERT_EQ(run.exitCode, 0) << run.err << command.substr(0, 600);

    const std::vector<RecordedRequest> received = server.requests();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[1].requestLine, received[0].requestLine);
    EXPECT_EQ(sorted(received[1].headerLines), sorted(received[0].headerLines));
    EXPECT_EQ(received[1].body, received[0].body);
}

INSTANTIATE_TEST_SUITE_P(Identities, CopyAsCurlOverTls,
                         testing::Values(TlsCurlCase{"PemPair", false},
                                         TlsCurlCase{"Pkcs12", true}),
                         [](const testing::TestParamInfo<TlsCurlCase>& info) {
                             return std::string(info.param.name);
                         });

// A regular expression goes into the Locust file only when Python's re reads it as PCRE2 does.
TEST(LocustExport, CarriesOnlyRegularExpressionsPythonReadsAlike) {
    for (const char* same : {"^[A-Z]\\d+$", "(?i)abc", "a(?:b|c)+?", "(?P<x>a)(?P=x)", "\\x41\\.",
                             "(?=a)(?<!b)c", "a(?i:b)"})
        EXPECT_EQ(cli::regexNotCarried(same), std::nullopt) << same;
    for (const char* differs : {"\\p{L}", "[[:alpha:]]", "(?<n>a)", "a(?i)b", "\\h", "\\Qa\\E",
                                "(*UTF)a", "\\x{41}", "a\\z", "(?|a)", "\\", "(?i)č"})
        EXPECT_NE(cli::regexNotCarried(differs), std::nullopt) << differs;
    EXPECT_EQ(cli::pythonString("a\"b\\c\r\n\x01č"), "\"a\\\"b\\\\c\\r\\n\\x01č\"");
}

TEST(Base64AndUtf8, KnownValues) {
    EXPECT_EQ(base64Encode(""), "");
    EXPECT_EQ(base64Encode("f"), "Zg==");
    EXPECT_EQ(base64Encode("fo"), "Zm8=");
    EXPECT_EQ(base64Encode("foo"), "Zm9v");
    EXPECT_EQ(base64Encode(std::string("\xff\x00\x80", 3)), "/wCA");
    EXPECT_EQ(base64Encode("foobar", 4), "Zm9v\nYmFy\n");
    EXPECT_TRUE(isUtf8("plain č 𝄞"));
    for (const char* bad : {"\xe8", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "a\x80"})
        EXPECT_FALSE(isUtf8(bad)) << bad;
}

response::SendOutcome call(int second, const std::string& operation, int status,
                           response::Outcome outcome, std::string answer) {
    response::SendOutcome o;
    o.started = std::chrono::system_clock::time_point(std::chrono::seconds(1'800'000'000 + second));
    o.duration = std::chrono::milliseconds(40 + second);
    o.url = "https://alice:secret@example.test:8443/soap/IQuarnPortal";
    o.operation = operation;
    o.requestText = "<r><" + operation + "/></r>";
    o.requestEnvelope = std::make_shared<const std::string>("<env>" + operation + " č</env>");
    if (status) o.responseEnvelope = std::make_shared<const std::string>(std::move(answer));
    o.answerDocument = std::make_shared<const std::string>("<a/>");
    o.httpStatus = status;
    o.requestBytes = o.requestEnvelope->size();
    o.responseBytes = status ? o.responseEnvelope->size() : 0;
    o.outcome = outcome;
    o.message = outcome == response::Outcome::Ok ? "" : "went wrong";
    return o;
}

TEST(HarExport, ValidatesAgainstTheSchemaAndCarriesNoCredential) {
    TempDir dir("qpt-har");
    history::HistoryStore store(dir.path() + "/history", {});
    // Heads as the history keeps them, here with credentials a hand may have put back in: the
    // export masks them on its own.
    response::SendOutcome answered =
        call(1, "GetCustomer", 200, response::Outcome::Ok, "<env>answer ž</env>");
    answered.requestHead =
        "POST /soap/IQuarnPortal HTTP/1.1\r\nHost: example.test:8443\r\n"
        "Authorization: Basic YWxpY2U6c2VjcmV0\r\n"
        "Proxy-Authorization: Digest username=\"carol\", response=\"0f1e2d\"\r\n"
        "SOAPAction: \"urn:a\"\r\nContent-Type: text/xml; charset=\"utf-8\"\r\n\r\n";
    answered.responseHead =
        "HTTP/1.1 200 OK\r\nContent-Type: text/xml; charset=utf-8\r\nX-Long: a\r\n b\r\n\r\n";
    store.record(answered);
    response::SendOutcome fault =
        call(2, "Dance", 500, response::Outcome::SoapFault, "<env>fault</env>");
    fault.requestHead = "POST /soap/IQuarnPortal HTTP/1.1\r\nSOAPAction: \"urn:b\"\r\n\r\n";
    fault.responseHead = "HTTP/1.0 500 Internal Server Error\r\nContent-Type: text/xml\r\n\r\n";
    store.record(fault);
    // An answer in another encoding than UTF-8 (a Latin-2 "č").
    store.record(call(3, "Latin", 200, response::Outcome::Ok, "<env>\xe8</env>"));
    store.record(call(4, "Offline", 0, response::Outcome::Error, ""));

    const std::vector<history::Entry> entries = store.list();
    const std::string har = handoff::harDocument(entries, "9.9");
    const std::string path = dir.path() + "/calls.har";
    writeFileBytes(path, har);
    const ProgramRun check =
        runProgram("/usr/bin/python3", {QPT_SOURCE_DIR "/tests/handoff/validate_har.py",
                                        QPT_SOURCE_DIR "/tests/handoff/har-1.2.schema.json", path});
    EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
    EXPECT_NE(check.out.find("required fields"), std::string::npos) << check.out;
    for (const char* secret : {"secret", "alice", "YWxpY2U6c2VjcmV0", "carol", "0f1e2d"})
        EXPECT_EQ(har.find(secret), std::string::npos) << secret;

    const nlohmann::json log = nlohmann::json::parse(har)["log"];
    ASSERT_EQ(log["entries"].size(), 4u);
    const nlohmann::json& first = log["entries"][0];
    EXPECT_EQ(first["request"]["url"], "https://example.test:8443/soap/IQuarnPortal");
    EXPECT_EQ(first["request"]["postData"]["text"], "<env>GetCustomer č</env>");
    EXPECT_EQ(first["response"]["content"]["text"], "<env>answer ž</env>");
    EXPECT_FALSE(first["response"]["content"].contains("encoding"));
    EXPECT_EQ(first["timings"]["wait"], 41);
    using Headers = std::vector<std::pair<std::string, std::string>>;
    const auto headersOf = [](const nlohmann::json& message) {
        Headers list;
        for (const nlohmann::json& h : message["headers"]) list.emplace_back(h["name"], h["value"]);
        return list;
    };
    EXPECT_EQ(headersOf(first["request"]),
              (Headers{{"Host", "example.test:8443"},
                       {"Authorization", "Basic ********"},
                       {"Proxy-Authorization", "Digest ********"},
                       {"SOAPAction", "\"urn:a\""},
                       {"Content-Type", "text/xml; charset=\"utf-8\""}}));
    // A masked head is not what went over the wire: its size is not known.
    EXPECT_EQ(first["request"]["headersSize"], -1);
    EXPECT_EQ(first["request"]["httpVersion"], "HTTP/1.1");
    EXPECT_EQ(headersOf(first["response"]),
              (Headers{{"Content-Type", "text/xml; charset=utf-8"}, {"X-Long", "a b"}}));
    EXPECT_EQ(first["response"]["statusText"], "OK");
    EXPECT_EQ(first["response"]["headersSize"], 73);
    EXPECT_EQ(first["response"]["content"]["mimeType"], "text/xml; charset=utf-8");
    const nlohmann::json& second = log["entries"][1];
    EXPECT_EQ(second["response"]["status"], 500);
    EXPECT_EQ(second["response"]["statusText"], "Internal Server Error");
    EXPECT_EQ(second["response"]["httpVersion"], "HTTP/1.0");
    EXPECT_EQ(second["request"]["headersSize"], 57);
    // Calls recorded without heads keep empty lists.
    EXPECT_TRUE(log["entries"][2]["request"]["headers"].empty());
    EXPECT_TRUE(log["entries"][2]["response"]["headers"].empty());
    EXPECT_EQ(log["entries"][2]["response"]["statusText"], "");
    const nlohmann::json& latin = log["entries"][2]["response"]["content"];
    EXPECT_EQ(latin["encoding"], "base64");
    EXPECT_EQ(latin["text"], base64Encode("<env>\xe8</env>"));
    EXPECT_EQ(log["entries"][3]["response"]["status"], 0);
    EXPECT_FALSE(log["entries"][3]["response"]["content"].contains("text"));

    // --since keeps the later calls; a time of another shape is refused.
    EXPECT_EQ(handoff::entriesSince(entries, "2027-01-15T08:00:03Z").size(), 2u);
    EXPECT_EQ(handoff::entriesSince(entries, "2027-01-15").size(), 4u);
    EXPECT_THROW(handoff::entriesSince(entries, "yesterday"), Error);

    // The runner writes the same file from a history folder.
    const std::string runner = QPT_BIN_DIR "/quarnportal-run";
    const std::string later = dir.path() + "/later.har";
    const ProgramRun exported =
        runProgram(runner, {"history", "export", "--har", later, "--since", "2027-01-15T08:00:03",
                            dir.path() + "/history"});
    EXPECT_EQ(exported.exitCode, 0) << exported.err;
    EXPECT_NE(exported.err.find("2 calls written to " + later), std::string::npos) << exported.err;
    EXPECT_EQ(nlohmann::json::parse(readFileBytes(later))["log"]["entries"].size(), 2u);
    EXPECT_EQ(runProgram(runner, {"history", "export", "--har", later, "--since", "noon",
                                  dir.path() + "/history"})
                  .exitCode,
              64);
}

}  // namespace
}  // namespace qpt::test
