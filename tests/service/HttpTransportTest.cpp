#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <new>

#include "core/Error.h"
#include "service/HttpTransport.h"
#include "support/LoopbackHttpServer.h"

namespace qpt::service {
namespace {

using namespace std::chrono_literals;
using test::LoopbackHttpServer;
using test::RecordedRequest;
using test::ScriptedResponse;
using testing::ElementsAre;
using testing::EndsWith;
using testing::HasSubstr;
using testing::StartsWith;

constexpr const char* kAction = "urn:UQuarnPortalIntf-IQuarnPortal#PrepareResponse";

class HttpTransportTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // The loopback servers must be reached directly, whatever proxy the machine uses.
        for (const char* name :
             {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
            unsetenv(name);
    }

    HttpTransportTest() {
        transport.connectTimeout = 2s;
        transport.lowSpeedTime = 1s;
    }

    // One exchange with the endpoint; returns the answer or throws the transport's error.
    std::string send(const std::string& url, const std::string& body = "<x/>") {
        transport.setUrl(url);
        transport.prepare(kAction);
        std::string answer;
        transport.exchange(body, answer);
        return answer;
    }

    // The message of the error the exchange raises; answer must come back untouched.
    std::string failure(const std::string& url, const std::string& body = "<x/>") {
        transport.setUrl(url);
        transport.prepare(kAction);
        std::string answer = "kept";
        try {
            transport.exchange(body, answer);
        } catch (const Error& e) {
            EXPECT_EQ(answer, "kept");
            EXPECT_FALSE(transport.isOpen());
            return e.message();
        }
        ADD_FAILURE() << "the exchange succeeded";
        return {};
    }

    static std::string errorOf(const std::function<void()>& action) {
        try {
            action();
        } catch (const Error& e) {
            return e.message();
        }
        return "(no error)";
    }

    HttpTransport transport;
};

TEST_F(HttpTransportTest, PostsExactlyTheRequestLineAndHeaderLines) {
    LoopbackHttpServer server;
    const std::string body = "<?xml version=\"1.0\"?><a>\xC4\x8D</a>";
    struct Row {
        bool utf8;
        const char* contentType;
    };
    for (const Row& row : {Row{false, "Content-Type: text/xml"},
                           Row{true, "Content-Type: text/xml; charset=\"utf-8\""}}) {
        SCOPED_TRACE(row.contentType);
        transport.useUTF8InHeader = row.utf8;
        server.enqueue(
            ScriptedResponse::answer("HTTP/1.1 200 OK", {"Content-Type: text/xml"}, "<answer/>"));
        EXPECT_EQ(send(server.url(), body), "<answer/>");
        const RecordedRequest request = server.requests().back();
        EXPECT_EQ(request.requestLine, "POST /soap/IQuarnPortal HTTP/1.1");
        EXPECT_THAT(request.headerLines,
                    ElementsAre("Host: 127.0.0.1:" + std::to_string(server.port()),
                                "User-Agent: Quarn SOAP 1.2",
                                "SOAPAction: \"urn:UQuarnPortalIntf-IQuarnPortal#PrepareResponse\"",
                                row.contentType, "Content-Length: " + std::to_string(body.size())));
        EXPECT_EQ(request.body, body);
        // The heads as they went and came, for the exchange view and the history.
        EXPECT_THAT(transport.lastRequestHead(),
                    StartsWith("POST /soap/IQuarnPortal HTTP/1.1\r\nHost: 127.0.0.1:"));
        EXPECT_THAT(transport.lastRequestHead(), HasSubstr("\r\n" + std::string(row.contentType)));
        EXPECT_THAT(transport.lastRequestHead(), EndsWith("\r\n\r\n"));
        EXPECT_THAT(transport.lastAnswerHead(), StartsWith("HTTP/1.1 200 OK\r\n"));
        EXPECT_THAT(transport.lastAnswerHead(), HasSubstr("\r\nContent-Type: text/xml\r\n"));
    }
    // A call that fails before anything is sent shows no head of the one before.
    transport.setUrl("");
    EXPECT_NE(errorOf([this] {
                  std::string answer;
                  transport.exchange("<x/>", answer);
              }),
              "(no error)");
    EXPECT_EQ(transport.lastRequestHead(), "");
    EXPECT_EQ(transport.lastAnswerHead(), "");
}

TEST_F(HttpTransportTest, KeepsTheConnectionUntilTheUrlIsSetAgain) {
    LoopbackHttpServer server;
    send(server.url());
    ASSERT_TRUE(transport.isOpen());
    std::string answer;
    transport.exchange("<y/>", answer);
    EXPECT_EQ(server.connectionCount(), 1u);

    transport.setUrl(server.url());
    EXPECT_FALSE(transport.isOpen());
    transport.exchange("<z/>", answer);
    EXPECT_EQ(server.connectionCount(), 2u);
    EXPECT_EQ(server.requests().size(), 3u);
}

TEST_F(HttpTransportTest, TakesSchemeHostPortAndPathFromTheUrl) {
    struct Row {
        const char* text;
        const char* scheme;
        const char* host;
        int port;
        const char* path;
    };
    const Row rows[] = {
        {"http://127.0.0.1:1024/soap/IQuarnPortal", "http", "127.0.0.1", 1024,
         "/soap/IQuarnPortal"},
        {"http://portal.example/soap", "http", "portal.example", 80, "/soap"},
        {"https://portal.example/soap", "https", "portal.example", 443, "/soap"},
        {"HTTPS://portal.example:8443", "https", "portal.example", 8443, "/"},
        {"http://user:secret@portal.example/x", "http", "portal.example", 80, "/x"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        transport.setUrl(row.text);
        EXPECT_TRUE(transport.hasUrl());
        EXPECT_EQ(transport.url(), row.text);
        EXPECT_EQ(transport.scheme(), row.scheme);
        EXPECT_EQ(transport.host(), row.host);
        EXPECT_EQ(transport.port(), row.port);
        EXPECT_EQ(transport.path(), row.path);
    }
}

TEST_F(HttpTransportTest, RefusesOtherSchemesAndKeepsTheEarlierUrl) {
    const std::string earlier = "http://127.0.0.1:1024/soap/IQuarnPortal";
    for (const char* text : {"ftp://portal.example/file", "plain words", "portal.example/soap",
                             "file:///etc/passwd", "http://"}) {
        SCOPED_TRACE(text);
        transport.setUrl(earlier);
        EXPECT_EQ(errorOf([&] { transport.setUrl(text); }),
                  fmt("Invalid url '%s' - only supports 'http' and 'https' schemes", text));
        EXPECT_EQ(transport.url(), earlier);
        EXPECT_EQ(transport.port(), 1024);
    }
}

TEST_F(HttpTransportTest, EmptyUrlFailsWhenPreparing) {
    transport.setUrl("");
    EXPECT_EQ(errorOf([&] { transport.prepare(kAction); }),
              "No WSDL or URL property was set in the service client component. You must set the "
              "WSDL or URL property before invoking the Web Service");

    transport.setUrl("http://127.0.0.1:1024/soap/IQuarnPortal");
    transport.setUrl("");
    EXPECT_FALSE(transport.hasUrl());
    EXPECT_EQ(errorOf([&] { transport.prepare(kAction); }),
              "Unable to load WSDL File/Location: .  Error [Cannot open file \"\". No such file or "
              "directory]");
}

struct AnswerCase {
    const char* name;
    ScriptedResponse response;
    const char* error;  // "%s" stands for the URL; empty when the body is to be returned
    const char* boundary = "";
};

// Keeps ctest's listing readable: the case's name instead of its bytes.
void PrintTo(const AnswerCase& c, std::ostream* os) {
    *os << c.name;
}

class HttpTransportAnswerTest : public HttpTransportTest,
                                public testing::WithParamInterface<AnswerCase> {};

TEST_P(HttpTransportAnswerTest, ReadsOrRefusesTheAnswer) {
    const AnswerCase& c = GetParam();
    LoopbackHttpServer server;
    server.enqueue(c.response);
    if (std::string(c.error).empty()) {
        EXPECT_EQ(send(server.url()), c.response.body);
        EXPECT_EQ(transport.mimeBoundary(), c.boundary);
    } else {
        EXPECT_EQ(failure(server.url()), fmt(c.error, server.url()));
    }
    // Nothing is followed or repeated on the transport's own account.
    EXPECT_EQ(server.requests().size(), 1u);
}

const std::string kFault =
    "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\">"
    "<SOAP-ENV:Body><SOAP-ENV:Fault><faultstring>bad</faultstring></SOAP-ENV:Fault>"
    "</SOAP-ENV:Body></SOAP-ENV:Envelope>";

INSTANTIATE_TEST_SUITE_P(
    Answers, HttpTransportAnswerTest,
    testing::Values(
        AnswerCase{"NotFound", ScriptedResponse::answer("HTTP/1.1 404 Nothing Here", {}, "missing"),
                   "Nothing Here (404) - '%s'"},
        AnswerCase{"Redirect",
                   ScriptedResponse::answer("HTTP/1.1 302 Found",
                                            {"Location: http://127.0.0.1:1/elsewhere"}, ""),
                   "Found (302) - '%s'"},
        AnswerCase{"UnauthorizedWithoutChallenge",
                   ScriptedResponse::answer("HTTP/1.1 401 Unauthorized", {}, ""),
                   "Unauthorized (401) - '%s'"},
        AnswerCase{"FaultIsReadLikeSuccess",
                   ScriptedResponse::answer("HTTP/1.1 500 Internal Server Error",
                                            {"Content-Type: text/xml; charset=utf-8"}, kFault),
                   ""},
        AnswerCase{
            "HtmlPage",
            ScriptedResponse::answer("HTTP/1.1 200 OK", {"Content-Type: text/html"}, "<html/>"),
            "Received content of invalid Content-Type setting: text/html - SOAP expects "
            "\"text/xml\""},
        AnswerCase{"PlainTextAnyCase",
                   ScriptedResponse::answer("HTTP/1.1 200 OK", {"Content-Type: TEXT/Plain"}, "x"),
                   "Received content of invalid Content-Type setting: TEXT/Plain - SOAP expects "
                   "\"text/xml\""},
        AnswerCase{"HtmlWithCharset",
                   ScriptedResponse::answer("HTTP/1.1 200 OK",
                                            {"Content-Type: text/html; charset=utf-8"}, "<r/>"),
                   ""},
        AnswerCase{"NoContentType", ScriptedResponse::answer("HTTP/1.1 200 OK", {}, "<r/>"), ""},
        AnswerCase{"Multipart",
                   ScriptedResponse::answer(
                       "HTTP/1.1 200 OK",
                       {"Content-Type: Multipart/Related; type=\"text/xml\"; boundary=MIME_b1; "
                        "start=\"<root>\""},
                       "--MIME_b1\r\n\r\n<r/>\r\n--MIME_b1--"),
                   "", "MIME_b1"}),
    [](const testing::TestParamInfo<AnswerCase>& info) { return info.param.name; });

TEST_F(HttpTransportTest, ServerThatIsNotListeningGivesTheStackText) {
    std::string url;
    {
        LoopbackHttpServer gone;
        url = gone.url();
    }
    const std::string message = failure(url);
    const std::string tail = " - URL:" + url + " - SOAPAction:" + kAction;
    EXPECT_THAT(message, EndsWith(tail));
    EXPECT_THAT(message, StartsWith("Failed to connect"));
    EXPECT_NE(message[message.size() - tail.size() - 1], '\n');
}

TEST_F(HttpTransportTest, BrokenServerEndsTheCallWithAnError) {
    struct Row {
        const char* name;
        ScriptedResponse response;
    };
    const Row rows[] = {{"hangs", ScriptedResponse::hang(30s)},
                        {"closes", ScriptedResponse::closeWithoutAnswer()}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        LoopbackHttpServer server;
        server.enqueue(row.response);
        const std::string message = failure(server.url());
        EXPECT_THAT(message, EndsWith(" - URL:" + server.url() + " - SOAPAction:" + kAction));
        // The next exchange starts afresh and succeeds.
        EXPECT_EQ(send(server.url()), "");
    }
}

TEST_F(HttpTransportTest, AnswersWithoutEndAreCutOffWithAnError) {
    // An answer that outgrows the bound, announced or not, is refused rather than read on.
    transport.maxAnswerSize = 100000;
    for (const bool announced : {true, false}) {
        SCOPED_TRACE(announced ? "with Content-Length" : "until the connection closes");
        LoopbackHttpServer server;
        ScriptedResponse big = ScriptedResponse::answer(
            "HTTP/1.1 200 OK", {"Content-Type: text/xml"}, std::string(300000, 'x'));
        big.addContentLength = announced;
        server.enqueue(big);
        EXPECT_EQ(failure(server.url()), "The answer is larger than 100000 bytes - URL:" +
                                             server.url() + " - SOAPAction:" + kAction);
    }
    // One exactly at the bound is still read.
    LoopbackHttpServer server;
    server.enqueue(ScriptedResponse::answer("HTTP/1.1 200 OK", {"Content-Type: text/xml"},
                                            std::string(100000, 'y')));
    EXPECT_EQ(send(server.url()).size(), 100000u);

    // A server that keeps the exchange going is given up on after the total time.
    transport.totalTimeout = 500ms;
    transport.lowSpeedTime = 10s;  // so that the total time is what ends it
    LoopbackHttpServer slow;
    ScriptedResponse late = ScriptedResponse::answer("HTTP/1.1 200 OK", {}, "<late/>");
    late.delay = 3s;
    slow.enqueue(late);
    EXPECT_THAT(failure(slow.url()), HasSubstr("timed out"));
}

// Running out of memory while the answer arrives must not unwind through curl: the transfer
// stops, and the exchange raises the failure once curl has returned. The exchange runs in a
// child process whose address space is capped a little above what it already uses.
TEST_F(HttpTransportTest, RunningOutOfMemoryInsideCurlIsRaisedAfterCurlReturns) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers reserve more address space than any cap leaves";
#else
    LoopbackHttpServer server;
    server.enqueue(ScriptedResponse::answer("HTTP/1.1 200 OK", {"Content-Type: text/xml"},
                                            std::string(std::size_t{96} << 20, 'x')));
    transport.maxAnswerSize = 0;
    transport.setUrl(server.url());
    transport.prepare(kAction);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        long pages = 0;
        if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
            std::fclose(statm);
        }
        rlimit cap{};
        cap.rlim_cur = cap.rlim_max =
            static_cast<rlim_t>(pages * ::sysconf(_SC_PAGESIZE)) + (rlim_t{32} << 20);
        if (pages == 0 || ::setrlimit(RLIMIT_AS, &cap) != 0) ::_exit(5);
        int code = 1;
        try {
            std::string answer;
            transport.exchange("<x/>", answer);
        } catch (const std::bad_alloc&) {
            code = transport.isOpen() ? 2 : 0;
        } catch (...) {
            code = 3;
        }
        ::_exit(code);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the exchange ended by signal " << WTERMSIG(status);
    // 0: std::bad_alloc raised by the exchange, with the connection closed.
    EXPECT_EQ(WEXITSTATUS(status), 0);
#endif
}

TEST_F(HttpTransportTest, SendsLongBodiesInPiecesWithTheLengthAnnounced) {
    struct Row {
        std::size_t size;
        std::vector<std::size_t> pieces;
    };
    const Row rows[] = {
        {0, {0}}, {32768, {32768}}, {32769, {32768, 1}}, {100000, {32768, 32768, 32768, 1696}}};
    LoopbackHttpServer server;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.size);
        std::string body(row.size, '\0');
        for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 7 % 251);
        send(server.url(), body);
        EXPECT_EQ(transport.lastPieceSizes(), row.pieces);
        const RecordedRequest request = server.requests().back();
        EXPECT_EQ(request.header("Content-Length"), std::to_string(row.size));
        EXPECT_EQ(request.header("Transfer-Encoding"), std::nullopt);
        EXPECT_EQ(request.header("Expect"), std::nullopt);
        EXPECT_TRUE(request.body == body);
    }
}

TEST_F(HttpTransportTest, SelfSignedCertificateIsRefusedUnlessTheUserAllowsIt) {
    struct Row {
        const char* name;
        const char* extension;  // of the server's certificate
        bool ignoreInvalidCerts;
        bool relaxInBeforePost;
        const char* refusal;  // empty: accepted
    };
    const Row rows[] = {
        {"default", "", false, false,
         "The certificate is signed by an authority this computer does not trust (issuer: "
         "localhost). SSL certificate problem: self-signed certificate"},
        {"setting on", "", true, false, ""},
        {"relaxed before post", "", false, true, ""},
        // Relaxing accepts the three known flaws, not a certificate meant for something else.
        {"client certificate", "extendedKeyUsage=clientAuth", true, false,
         "The server's certificate was refused: unsuitable certificate purpose. SSL certificate "
         "problem: unsuitable certificate purpose"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        LoopbackHttpServer server({.tls = true, .certificateExtension = row.extension});
        transport.soIgnoreInvalidCerts = row.ignoreInvalidCerts;
        transport.OnBeforePost = nullptr;
        if (row.relaxInBeforePost) {
            transport.OnBeforePost = [this](HttpTransport& self, CURL* request) {
                EXPECT_EQ(&self, &transport);
                HttpTransport::relaxCertificateChecks(request);
            };
        }
        server.enqueue(ScriptedResponse::answer("HTTP/1.1 200 OK", {}, "<secure/>"));
        if (std::string(row.refusal).empty()) {
            EXPECT_EQ(send(server.url()), "<secure/>");
        } else {
            EXPECT_EQ(failure(server.url()), std::string(row.refusal) + " - URL:" + server.url() +
                                                 " - SOAPAction:" + kAction);
            EXPECT_TRUE(server.requests().empty());
        }
    }
}

struct ChallengeCase {
    const char* name;
    bool proxy;
    std::vector<std::optional<Credentials>> answers;  // what the user gives, in turn
    std::size_t requests;
    const char* error;  // empty: the call succeeds
};

void PrintTo(const ChallengeCase& c, std::ostream* os) {
    *os << c.name;
}

class HttpTransportChallengeTest : public HttpTransportTest,
                                   public testing::WithParamInterface<ChallengeCase> {};

TEST_P(HttpTransportChallengeTest, AsksForCredentialsAndSendsTheSameBodyAgain) {
    const ChallengeCase& c = GetParam();
    LoopbackHttpServer server;
    const char* status =
        c.proxy ? "HTTP/1.1 407 Proxy Authentication Required" : "HTTP/1.1 401 Unauthorized";
    const char* challenge = c.proxy ? "Proxy-Authenticate: Basic realm=\"gate\""
                                    : "WWW-Authenticate: Basic realm=\"portal\"";
    for (std::size_t i = 0; i < c.answers.size(); ++i)
        server.enqueue(ScriptedResponse::answer(status, {challenge}, "denied"));
    server.enqueue(ScriptedResponse::answer("HTTP/1.1 200 OK", {}, "<welcome/>"));
    if (c.proxy) {
        transport.proxy = "http://127.0.0.1:" + std::to_string(server.port());
        transport.proxyBypass = "";
    }

    std::size_t asked = 0;
    transport.OnCredentialsNeeded = [&](const CredentialRequest& request) {
        EXPECT_EQ(request.proxy, c.proxy);
        EXPECT_EQ(request.url, server.url());
        EXPECT_EQ(request.challenge, c.proxy ? "Basic realm=\"gate\"" : "Basic realm=\"portal\"");
        return c.answers.at(asked++);
    };
    const std::string body = "<ask>me</ask>";
    if (std::string(c.error).empty()) {
        EXPECT_EQ(send(server.url(), body), "<welcome/>");
    } else {
        EXPECT_EQ(failure(server.url(), body), c.error);
    }
    EXPECT_EQ(asked, c.answers.size());

    const std::vector<RecordedRequest> requests = server.requests();
    ASSERT_EQ(requests.size(), c.requests);
    const char* authorization = c.proxy ? "Proxy-Authorization" : "Authorization";
    EXPECT_EQ(requests.front().header(authorization), std::nullopt);
    for (const RecordedRequest& request : requests) EXPECT_EQ(request.body, body);
    if (std::string(c.error).empty()) {
        EXPECT_EQ(requests.back().header(authorization), "Basic YWxpY2U6c2VjcmV0");  // alice:secret
        // The heads kept for the view are those of the answered round, credentials masked.
        EXPECT_THAT(transport.lastRequestHead(),
                    HasSubstr(std::string(authorization) + ": Basic ********\r\n"));
        EXPECT_THAT(transport.lastRequestHead(), testing::Not(HasSubstr("YWxp")));
        EXPECT_THAT(transport.lastAnswerHead(), StartsWith("HTTP/1.1 200 OK\r\n"));
    }
}

const Credentials kAlice{"alice", "secret"};
const Credentials kWrong{"alice", "guess"};

INSTANTIATE_TEST_SUITE_P(
    Challenges, HttpTransportChallengeTest,
    testing::Values(ChallengeCase{"Given", false, {kAlice}, 2, ""},
                    ChallengeCase{"Cancelled", false, {std::nullopt}, 1, "Operation aborted"},
                    ChallengeCase{"AskedAgain", false, {kWrong, kAlice}, 3, ""},
                    ChallengeCase{"ProxyGiven", true, {kAlice}, 2, ""},
                    ChallengeCase{"ProxyCancelled", true, {std::nullopt}, 1, "Operation aborted"}),
    [](const testing::TestParamInfo<ChallengeCase>& info) { return info.param.name; });

TEST_F(HttpTransportTest, ChallengeWithoutAnyoneToAskIsAborted) {
    LoopbackHttpServer server;
    server.enqueue(ScriptedResponse::answer("HTTP/1.1 401 Unauthorized",
                                            {"WWW-Authenticate: Basic realm=\"portal\""}, ""));
    EXPECT_EQ(failure(server.url()), "Operation aborted");
}

TEST_F(HttpTransportTest, ProxyChallengeOnTheTunnelIsAnsweredToo) {
    LoopbackHttpServer proxy;
    proxy.enqueue(ScriptedResponse::answer("HTTP/1.1 407 Proxy Authentication Required",
                                           {"Proxy-Authenticate: Basic realm=\"gate\""}, ""));
    proxy.enqueue(ScriptedResponse::answer("HTTP/1.1 403 Forbidden", {}, ""));
    transport.proxy = "http://127.0.0.1:" + std::to_string(proxy.port());
    transport.proxyBypass = "";
    std::size_t asked = 0;
    transport.OnCredentialsNeeded = [&](const CredentialRequest& request) {
        ++asked;
        EXPECT_TRUE(request.proxy);
        return std::optional<Credentials>(kAlice);
    };
    const std::string url = "https://127.0.0.1:" + std::to_string(proxy.port()) + "/soap";
    EXPECT_THAT(failure(url), EndsWith(" - URL:" + url + " - SOAPAction:" + kAction));
    EXPECT_EQ(asked, 1u);
    const std::vector<RecordedRequest> requests = proxy.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_THAT(requests.back().requestLine, StartsWith("CONNECT 127.0.0.1:"));
    EXPECT_EQ(requests.back().header("Proxy-Authorization"), "Basic YWxpY2U6c2VjcmV0");
}

TEST_F(HttpTransportTest, BodyThatRunsShortWhileStreamingIsRefused) {
    LoopbackHttpServer server;
    std::string body(40000, 'b');
    // The body shrinks after its length has been announced, so a piece comes up empty.
    transport.OnBeforePost = [&body](HttpTransport&, CURL*) { body.resize(32778); };
    EXPECT_EQ(failure(server.url(), body), "Invalid HTTP Request: Length is 0");
    EXPECT_EQ(transport.lastPieceSizes(), (std::vector<std::size_t>{32768, 10}));
}

}  // namespace
}  // namespace qpt::service
