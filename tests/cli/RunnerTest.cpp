// The runner as a CI job runs it: the real program against the demo service and scripted
// loopback servers, judged by its exit code, its output and the files it writes.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/TextFile.h"
#include "service/QuarnPortalIntf.h"
#include "service/SoapMessages.h"
#include "support/ChildProcess.h"
#include "support/LoopbackHttpServer.h"
#include "support/RunProgram.h"
#include "support/XmlText.h"
#include "xml/Xml.h"

namespace qpt::test {
namespace {

namespace fs = std::filesystem;

const std::string Runner = QPT_BIN_DIR "/quarnportal-run";
const std::string Examples = QPT_SOURCE_DIR "/examples";

std::string answerEnvelope(const std::string& result) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\">"
           "<SOAP-ENV:Body><NS1:PrepareResponseResponse "
           "xmlns:NS1=\"urn:UQuarnPortalIntf-IQuarnPortal\"><return>" +
           escapeXml(result) +
           "</return></NS1:PrepareResponseResponse></SOAP-ENV:Body></SOAP-ENV:Envelope>\n";
}

std::string faultEnvelope(const std::string& faultString) {
    return "<?xml version=\"1.0\"?>\n"
           "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\">"
           "<SOAP-ENV:Body><SOAP-ENV:Fault><faultcode>SOAP-ENV:Client</faultcode><faultstring>" +
           faultString + "</faultstring></SOAP-ENV:Fault></SOAP-ENV:Body></SOAP-ENV:Envelope>\n";
}

ScriptedResponse ok(const std::string& body) {
    return ScriptedResponse::answer("HTTP/1.1 200 OK", {"Content-Type: text/xml"}, body);
}

std::string getCustomer(const std::string& id) {
    return "<?xml version=\"1.0\"?>\r\n<OrderRequest><GetCustomer><CustomerId>" + id +
           "</CustomerId></GetCustomer></OrderRequest>\r\n";
}

// Environment variables for the programs a test starts, put back as they were at the end.
class ScopedEnvironment {
public:
    void set(const char* name, const std::string& value) {
        const char* old = std::getenv(name);
        saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnvironment() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second)
                setenv(it->first, it->second->c_str(), 1);
            else
                unsetenv(it->first);
        }
    }

private:
    std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

// Runs the runner with a terminal (one pseudo-terminal) as its standard input, output and error,
// as a person at a shell runs it; gives what the terminal received. Bounded like runProgram.
ProgramRun runOnTerminal(const std::vector<std::string>& args) {
    std::vector<std::string> all{Runner};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : all) argv.push_back(arg.data());
    argv.push_back(nullptr);

    ProgramRun run;
    int terminal = -1;
    const pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
    if (pid < 0) return run;
    if (pid == 0) {
        execv(argv[0], argv.data());
        _exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    char buffer[4096];
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd ready{terminal, POLLIN, 0};
        if (poll(&ready, 1, 100) <= 0) continue;
        errno = 0;
        const ssize_t n = read(terminal, buffer, sizeof buffer);
        // The terminal reports EIO once the program and every holder of its side have gone.
        if (n <= 0 && errno != EINTR) break;
        if (n > 0) run.out.append(buffer, static_cast<std::size_t>(n));
    }
    // The terminal closes as the program ends; its exit follows at once.
    int status = 0;
    pid_t done = 0;
    while ((done = waitpid(pid, &status, WNOHANG)) == 0 &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (done == pid) {
        run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    } else {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    close(terminal);
    return run;
}

bool holdsRawControls(const std::string& text) {
    return text.find('\x1B') != std::string::npos || text.find("\xC2\x9B") != std::string::npos;
}

class RunnerTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        service::registerQuarnPortalInterface();
        port = freeLoopbackPort();
        service = std::make_unique<ChildProcess>(
            QPT_BIN_DIR "/quarn_demo_service",
            std::vector<std::string>{"--port", std::to_string(port)});
        ready = waitForListener(port, std::chrono::seconds(10));
    }
    static void TearDownTestSuite() { service.reset(); }

    void SetUp() override {
        ASSERT_TRUE(ready) << service->stderrText();
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        dir = fs::temp_directory_path() / "qpt_runner_test" / info->name();
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    static std::string demoUrl() {
        return "http://127.0.0.1:" + std::to_string(port) + "/soap/IQuarnPortal";
    }
    std::string file(const std::string& name, const std::string& content) const {
        const fs::path path = dir / name;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << content;
        return path.string();
    }
    std::string pathOf(const std::string& name) const { return (dir / name).string(); }

    static ProgramRun run(const std::vector<std::string>& args, const std::string& input = {}) {
        return runProgram(Runner, args, input);
    }

    fs::path dir;
    static inline int port = 0;
    static inline bool ready = false;
    static inline std::unique_ptr<ChildProcess> service;
};

TEST_F(RunnerTest, HelpVersionAndUsageErrors) {
    const ProgramRun help = run({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    for (const char* word : {"send", "compose", "suite", "Exit codes", "64 usage"})
        EXPECT_NE(help.out.find(word), std::string::npos) << word << "\n" << help.out;
    const ProgramRun suiteHelp = run({"suite", "--help"});
    EXPECT_EQ(suiteHelp.exitCode, 0);
    EXPECT_NE(suiteHelp.out.find("--concurrency"), std::string::npos);

    const ProgramRun version = run({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_NE(version.out.find("quarnportal-run "), std::string::npos);

    for (const std::vector<std::string>& args : {std::vector<std::string>{},
                                                 {"dance"},
                                                 {"send"},
                                                 {"send", "-", "--bogus"},
                                                 {"send", pathOf("missing.xml")},
                                                 {"send", "-", "--url", "ftp://example.org/"},
                                                 {"send", "-", "--validate"},
                                                 {"suite", pathOf("missing")}}) {
        const ProgramRun usage = run(args);
        EXPECT_EQ(usage.exitCode, 64) << testing::PrintToString(args) << usage.err;
        EXPECT_FALSE(usage.err.empty());
    }
}

TEST_F(RunnerTest, SendExitCodesFollowWhatTheServerDid) {
    struct Case {
        const char* what;
        ScriptedResponse response;
        int exitCode;
        const char* stderrHas;
    };
    const Case cases[] = {
        {"answer", ok(answerEnvelope("<Answer>1 &amp; 2</Answer>")), 0, ""},
        {"fault",
         ScriptedResponse::answer("HTTP/1.1 500 Internal Server Error", {"Content-Type: text/xml"},
                                  faultEnvelope("No such order")),
         1, "No such order"},
        {"http 404", ScriptedResponse::answer("HTTP/1.1 404 Not Found", {}, "gone"), 2, "404"},
        {"dropped", ScriptedResponse::closeWithoutAnswer(), 2, "URL:"},
        {"result not xml", ok(answerEnvelope("<Answer>")), 3, "Line"},
        {"envelope not xml", ok("<html>"), 3, "Line"},
        // A 500 without an envelope is the server failing, whatever its body.
        {"500 empty",
         ScriptedResponse::answer("HTTP/1.1 500 Internal Server Error", {"Content-Type: text/xml"},
                                  ""),
         2, "Internal Server Error (500) - '"},
        {"500 error page",
         ScriptedResponse::answer("HTTP/1.1 500 Oops", {"Content-Type: text/html; charset=utf-8"},
                                  "<html><body><h1>Oops</h1></body></html>"),
         2, "Oops (500) - '"},
        {"500 broken page",
         ScriptedResponse::answer("HTTP/1.1 500 Oops", {"Content-Type: text/xml"}, "<html><p>"), 2,
         "Oops (500) - '"},
        {"500 with another envelope",
         ScriptedResponse::answer(
             "HTTP/1.1 500 Oops", {"Content-Type: text/xml"},
             "<e:Envelope xmlns:e=\"http://www.w3.org/2003/05/soap-envelope\"/>"),
         2, "Oops (500) - '"},
        // One that carries an envelope is read as always.
        {"500 envelope without fault",
         ScriptedResponse::answer("HTTP/1.1 500 Oops", {"Content-Type: text/xml"},
                                  answerEnvelope("<Answer>")),
         3, "Line"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LoopbackHttpServer server;
        server.enqueue(c.response);
        const ProgramRun result = run({"send", "-", "--url", server.url()}, "<Request/>");
        EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
        EXPECT_NE(result.err.find(c.stderrHas), std::string::npos) << result.err;
        if (c.exitCode == 0)
            EXPECT_EQ(result.out, "<Answer>1 &amp; 2</Answer>");
        else
            EXPECT_EQ(result.out, "");
        // The request went out as the free-text page sends it: the text unchanged, no charset
        // in the first request of a run.
        ASSERT_EQ(server.requests().size(), 1u);
        EXPECT_EQ(server.requests()[0].body, service::buildRequestEnvelope("<Request/>"));
        EXPECT_EQ(server.requests()[0].header("Content-Type"), "text/xml");
    }
}

TEST_F(RunnerTest, StallingServerEndsWithTheTimeout) {
    LoopbackHttpServer::Options options;
    options.fallback = ScriptedResponse::hang(std::chrono::seconds(30));
    LoopbackHttpServer server(options);
    const ProgramRun result = run({"send", "-", "--url", server.url(), "--timeout", "1"}, "<R/>");
    EXPECT_EQ(result.exitCode, 2) << result.err;
    EXPECT_NE(result.err.find(server.url()), std::string::npos) << result.err;
}

// A lookup that never answers ends with the time-out like any stalled exchange: the runner
// does not wait for the resolver first.
TEST_F(RunnerTest, TimeoutDoesNotWaitForAStalledNameLookup) {
    const std::string ended = pathOf("lookup-ended");
    ScopedEnvironment environment;
    environment.set("LD_PRELOAD", QPT_STALLED_RESOLVER);
    const char* asan = std::getenv("ASAN_OPTIONS");
    environment.set("ASAN_OPTIONS",
                    std::string(asan ? asan : "") + (asan ? ":" : "") + "verify_asan_link_order=0");
    environment.set("QPT_STALL_SECONDS", "15");
    environment.set("QPT_STALL_MARK", ended);
    const ProgramRun result =
        run({"send", "-", "--url", "http://stalled-lookup.test:1024/soap/IQuarnPortal", "--timeout",
             "1"},
            "<R/>");
    EXPECT_EQ(result.exitCode, 2) << result.err;
    EXPECT_NE(result.err.find("stalled-lookup.test"), std::string::npos) << result.err;
    // The lookup was still running when the runner ended.
    EXPECT_FALSE(fs::exists(ended));
}

TEST_F(RunnerTest, SendToTheDemoServiceWritesTheFilesAsTheWindowShowsThem) {
    const std::string request = file("customer.xml", getCustomer("C-7"));
    const ProgramRun plain = run({"send", request, "--url", demoUrl()});
    ASSERT_EQ(plain.exitCode, 0) << plain.err;
    EXPECT_NE(plain.out.find("<CustomerId>C-7</CustomerId>"), std::string::npos) << plain.out;

    const ProgramRun files = run({"send", request, "--url", demoUrl(), "--out-xml",
                                  pathOf("tmp.xml"), "--out-html", pathOf("tmp.html")});
    ASSERT_EQ(files.exitCode, 0) << files.err;
    EXPECT_EQ(files.out, "");
    EXPECT_EQ(readFileBytes(pathOf("tmp.xml")), xml::toBytes(xml::parseText(plain.out).get()));
    EXPECT_NE(readFileBytes(pathOf("tmp.html")).find("C-7"), std::string::npos);

    // A failed call shows the error document, as the window does.
    const ProgramRun fault =
        run({"send", "-", "--url", demoUrl(), "--out-xml", pathOf("fault.xml")},
            "<OrderRequest><Dance/></OrderRequest>");
    EXPECT_EQ(fault.exitCode, 1);
    EXPECT_NE(readFileBytes(pathOf("fault.xml")).find("<ErrorCode>2000</ErrorCode>"),
              std::string::npos);
    EXPECT_NE(readFileBytes(pathOf("fault.xml")).find("Unknown operation"), std::string::npos);
}

TEST_F(RunnerTest, SettingsFileGivesTheUrl) {
    LoopbackHttpServer server;
    server.enqueue(ok(answerEnvelope("<A/>")));
    const std::string settings =
        file("QuarnPortalTester.boot", "[SETUP]\nServerCall=" + server.url() + "\nXSLFile=\n");
    const ProgramRun result = run({"send", "-", "--settings", settings}, "<R/>");
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "<A/>");
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(RunnerTest, ComposeRefusesWhatNoPageCouldHold) {
    const std::string schema = Examples + "/OrderRequest.xsd";
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    const Case cases[] = {
        {{"Dance"}, "Dance is no operation of OrderRequest"},
        {{"PlaceOrder", "Colour=red"}, "Colour is no field of PlaceOrder"},
        {{"PlaceOrder", "Priority=Urgent"}, "Priority takes one of:"},
        {{"PlaceOrder", "OrderDate=14.3.2026"}, "OrderDate takes a date in the form yyyy-mm-dd"},
        {{"PlaceOrder", "OrderDate=2026-02-30"}, "OrderDate takes a date"},
        {{"PlaceOrder", "Note=a", "Note=b"}, "Note is not a repeated field"},
        {{"PlaceOrder", "Note"}, "Expected field=value"},
        // Values a request document cannot carry, named by their field.
        {{"PlaceOrder", "Note=bell \x07"},
         "Note: the value holds the character U+0007 (byte 6), which XML cannot carry"},
        {{"PlaceOrder", "Article=ok", "Article=caf\xE9"},
         "Article: the value is not UTF-8 text (byte 4)"},
        {{"PlaceOrder", "customerid=\xEF\xBF\xBF"},
         "CustomerId: the value holds the character U+FFFF"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"compose", schema};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ProgramRun result = run(args);
        EXPECT_EQ(result.exitCode, 64) << testing::PrintToString(c.args);
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        EXPECT_EQ(result.out, "");
    }
}

// A field whose page could not be built stops the runner as the window's build stops: with the
// schema's own message, as a schema the caller has to fix.
TEST_F(RunnerTest, ComposeStopsAtAFieldNoPageCouldBuild) {
    const std::string schema = file(
        "Broken.xsd",
        "<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema'>"
        "<xs:element name='R'><xs:complexType><xs:sequence><xs:element name='O'>"
        "<xs:complexType><xs:sequence><xs:element name='Ok'/><xs:element ref='Markup'/>"
        "<xs:element name='Unknown' type='Nowhere'/></xs:sequence></xs:complexType></xs:element>"
        "</xs:sequence></xs:complexType></xs:element>"
        "<xs:element name='Markup'><xs:annotation><xs:documentation>a<b/></xs:documentation>"
        "</xs:annotation></xs:element></xs:schema>");
    const ProgramRun result = run({"compose", schema, "O", "Ok=1"});
    EXPECT_EQ(result.exitCode, 64);
    EXPECT_NE(result.err.find("Element does not contain a single text node"), std::string::npos)
        << result.err;
    EXPECT_EQ(result.out, "");
}

TEST_F(RunnerTest, ComposePrintsTheRequestAndSendsIt) {
    const std::vector<std::string> values = {"compose",
                                             Examples + "/OrderRequest.xsd",
                                             "PlaceOrder",
                                             "customerid=C-1042",
                                             "OrderDate=2026-03-14",
                                             "Priority=High",
                                             "Article= Pen ",
                                             "Article=",
                                             "Article=Ink & paper",
                                             "PaymentMethod=Card",
                                             "Note= keep spaces "};
    const ProgramRun printed = run(values);
    ASSERT_EQ(printed.exitCode, 0) << printed.err;
    // An optional date left out stays unticked and an optional list on "( no selection )":
    // neither is written. Repeated values are trimmed and blank ones dropped; a single-line
    // value is kept as typed.
    EXPECT_EQ(printed.out,
              "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
              "<OrderRequest><PlaceOrder><CustomerId>C-1042</CustomerId>"
              "<OrderDate>2026-03-14</OrderDate><Priority>High</Priority><Article>Pen</Article>"
              "<Article>Ink &amp; paper</Article><PaymentMethod>Card</PaymentMethod>"
              "<Note> keep spaces </Note></PlaceOrder></OrderRequest>\r\n");

    std::vector<std::string> send = values;
    send.insert(send.end(), {"--send", "--url", demoUrl(), "--validate"});
    const ProgramRun sent = run(send);
    EXPECT_EQ(sent.exitCode, 0) << sent.err;
    EXPECT_NE(sent.out.find("OrderConfirmation"), std::string::npos) << sent.out;
    EXPECT_NE(sent.err.find("request valid · answer valid"), std::string::npos) << sent.err;

    // A required date left out takes today's date, as a new page shows it.
    const std::time_t now = std::time(nullptr);
    char today[16];
    std::strftime(today, sizeof today, "%Y-%m-%d", std::localtime(&now));
    const ProgramRun withDate = run({"compose", Examples + "/OrderRequest.xsd", "PlaceOrder"});
    EXPECT_NE(withDate.out.find(std::string("<OrderDate>") + today), std::string::npos)
        << withDate.out;
    // Each required field left out is named on stderr with what it takes; optional ones are not.
    EXPECT_NE(withDate.err.find(std::string("warning: OrderDate is required and was not given; "
                                            "it takes ") +
                                today + ", as the page would"),
              std::string::npos)
        << withDate.err;
    EXPECT_NE(withDate.err.find("warning: Priority is required and was not given; it takes \""),
              std::string::npos)
        << withDate.err;
    EXPECT_NE(withDate.err.find("warning: CustomerId is required"), std::string::npos);
    EXPECT_EQ(withDate.err.find("DeliveryDate"), std::string::npos) << withDate.err;
    EXPECT_EQ(printed.err, "") << "every required field was given";
}

TEST_F(RunnerTest, DescribeListsTheOperationsAndTheFieldsOfOne) {
    const std::string schema = Examples + "/OrderRequest.xsd";
    const ProgramRun operations = run({"describe", schema});
    ASSERT_EQ(operations.exitCode, 0) << operations.err;
    EXPECT_EQ(operations.out,
              "Operations of OrderRequest:\n"
              "GetCustomer  Customer details\n"
              "PlaceOrder   New order\n"
              "ListOrders\n"
              "CancelOrder\n");

    const ProgramRun fields = run({"describe", schema, "PlaceOrder"});
    ASSERT_EQ(fields.exitCode, 0) << fields.err;
    const std::string& out = fields.out;
    EXPECT_EQ(out.find("PlaceOrder (New order):\nField "), 0u) << out;
    // One row per field, in page order, with its type, use, repetition, control and values.
    for (const char* row : {"\nCustomerId ", "\nOrderDate ", "\nPriority ", "\nArticle ",
                            "\nPaymentMethod ", "\nNote "})
        EXPECT_NE(out.find(row), std::string::npos) << row << "\n" << out;
    const auto line = [&out](const char* field) {
        const std::size_t at = out.find(std::string("\n") + field + " ");
        return at == std::string::npos ? std::string()
                                       : out.substr(at + 1, out.find('\n', at + 1) - at - 1);
    };
    EXPECT_NE(line("Article").find("required"), std::string::npos) << line("Article");
    EXPECT_NE(line("Article").find("1 or more"), std::string::npos) << line("Article");
    EXPECT_NE(line("DeliveryDate").find("optional"), std::string::npos) << line("DeliveryDate");
    EXPECT_NE(line("DeliveryDate").find("date"), std::string::npos) << line("DeliveryDate");
    EXPECT_NE(line("Priority").find("Low, Normal, High"), std::string::npos) << line("Priority");

    const ProgramRun unknown = run({"describe", schema, "Dance"});
    EXPECT_EQ(unknown.exitCode, 64);
    EXPECT_NE(unknown.err.find("Dance is no operation of OrderRequest; it has: GetCustomer"),
              std::string::npos)
        << unknown.err;
}

TEST_F(RunnerTest, PrettyIndentsTheAnswerAndVerboseShowsTheWholeExchangeMasked) {
    LoopbackHttpServer server;
    server.enqueue(ok(answerEnvelope("<Customer><Name>Ana</Name></Customer>")));
    const std::string request = file("get.xml", getCustomer("C-1"));
    // A password in the URL is not sent, and not shown.
    const std::string url =
        "http://alice:secret@127.0.0.1:" + std::to_string(server.port()) + "/soap/IQuarnPortal";
    const ProgramRun sent = run({"send", request, "--url", url, "--pretty", "--verbose"});
    ASSERT_EQ(sent.exitCode, 0) << sent.err;
    EXPECT_EQ(sent.out, "<Customer>\n  <Name>Ana</Name>\n</Customer>\n");
    EXPECT_EQ(sent.err.find("--- request ---\nPOST /soap/IQuarnPortal HTTP/1.1\r\n"), 0u)
        << sent.err;
    EXPECT_NE(sent.err.find("SOAPAction: \"urn:UQuarnPortalIntf-IQuarnPortal#PrepareResponse\""),
              std::string::npos);
    EXPECT_NE(sent.err.find("&lt;CustomerId&gt;C-1&lt;/CustomerId&gt;"), std::string::npos);
    EXPECT_NE(sent.err.find("--- response ---\nHTTP/1.1 200 OK\r\n"), std::string::npos)
        << sent.err;
    EXPECT_NE(sent.err.find("&lt;Name&gt;Ana&lt;/Name&gt;"), std::string::npos);
    EXPECT_EQ(sent.err.find("secret"), std::string::npos) << sent.err;
}

TEST_F(RunnerTest, ValidateChecksBothSidesAndExitsFourOnErrors) {
    const std::string schema = Examples + "/OrderRequest.xsd";
    LoopbackHttpServer server;
    // A phone that holds markup instead of text, on line 7.
    server.enqueue(ok(answerEnvelope(
        "<?xml version=\"1.0\"?>\n<OrderResponse>\n<Customer>\n<CustomerId>C-1</CustomerId>\n"
        "<Name>Ana</Name>\n<City>Kranj</City>\n<Phone><b/></Phone>\n</Customer>\n</"
        "OrderResponse>\n")));
    const ProgramRun invalid = run(
        {"send", "-", "--url", server.url(), "--validate", "--schema", schema}, getCustomer("C-1"));
    EXPECT_EQ(invalid.exitCode, 4) << invalid.err;
    EXPECT_NE(invalid.err.find("request valid · answer: 1 error"), std::string::npos)
        << invalid.err;
    EXPECT_NE(invalid.err.find("Line 7: "), std::string::npos) << invalid.err;

    // A request the schema does not allow, while the call itself succeeds.
    server.enqueue(ok(answerEnvelope("<OrderResponse/>")));
    const ProgramRun badRequest =
        run({"send", "-", "--url", server.url(), "--validate", "--schema", schema},
            "<OrderRequest>\n<GetCustomer><Customer>C-1</Customer></GetCustomer>\n</OrderRequest>");
    EXPECT_EQ(badRequest.exitCode, 4) << badRequest.err;
    EXPECT_NE(badRequest.err.find("request: 1 error"), std::string::npos) << badRequest.err;

    // A schema the validator cannot compile reports why and fails nothing.
    const std::string loose = file("LooseRequest.xsd",
                                   "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\">"
                                   "<xs:element name=\"R\" type=\"Undeclared\"/></xs:schema>");
    server.enqueue(ok(answerEnvelope("<R/>")));
    const ProgramRun unavailable =
        run({"send", "-", "--url", server.url(), "--validate", "--schema", loose}, "<R/>");
    EXPECT_EQ(unavailable.exitCode, 0) << unavailable.err;
    EXPECT_NE(unavailable.err.find("validation unavailable: "), std::string::npos)
        << unavailable.err;
}

// Checking a tree cannot be interrupted: under --timeout the runner stops waiting for it and
// exits 2, leaving the check to end on its own thread. The pattern takes the validator
// exponential time on a run of "a" (each value below the engine's own limit on its work), and
// the request holds hundreds of such values.
TEST_F(RunnerTest, ValidationThatOutlastsTheTimeoutIsGivenUp) {
    const std::string schema =
        file("Slow.xsd",
             "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\"><xs:element name=\"R\">"
             "<xs:complexType><xs:sequence><xs:element name=\"A\" maxOccurs=\"unbounded\">"
             "<xs:simpleType><xs:restriction base=\"xs:string\"><xs:pattern value=\"(a|aa)*c\"/>"
             "</xs:restriction></xs:simpleType></xs:element></xs:sequence></xs:complexType>"
             "</xs:element></xs:schema>");
    LoopbackHttpServer server;
    server.enqueue(ok(answerEnvelope("<R/>")));
    server.enqueue(ok(answerEnvelope("<R/>")));
    std::string slow = "<R>";
    for (int i = 0; i < 400; ++i) slow += "<A>" + std::string(30, 'a') + "</A>";
    slow += "</R>";
    const ProgramRun send = run(
        {"send", "-", "--url", server.url(), "--validate", "--schema", schema, "--timeout", "1"},
        slow);
    EXPECT_EQ(send.exitCode, 2) << send.err;
    EXPECT_NE(send.err.find("validation did not end within the timeout (1 s)"), std::string::npos)
        << send.err;

    file("slow/one.xml", slow);
    const ProgramRun suite = run({"suite", pathOf("slow"), "--url", server.url(), "--validate",
                                  "--schema", schema, "--timeout", "1"});
    EXPECT_EQ(suite.exitCode, 2) << suite.err << suite.out;
    EXPECT_NE((suite.out + suite.err).find("validation did not end within the timeout"),
              std::string::npos)
        << suite.err << suite.out;
}

TEST_F(RunnerTest, SuiteAgainstTheDemoService) {
    // Twenty requests: eighteen customers, one unknown operation (a fault) and one whose
    // expected answer is wrong.
    for (int i = 1; i <= 18; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "r%02d.xml", i);
        file(std::string("suite/") + name, getCustomer("C-" + std::to_string(i)));
    }
    file("suite/r19.xml", "<OrderRequest><Dance/></OrderRequest>");
    file("suite/r20.xml", getCustomer("C-20"));
    file("suite/notes.txt", "not a request");

    // Expected answers: one as the service wrote it, re-indented (layout does not count), one
    // changed in a single value.
    const ProgramRun first = run({"send", pathOf("suite/r01.xml"), "--url", demoUrl()});
    ASSERT_EQ(first.exitCode, 0);
    std::string indented = first.out;
    for (std::size_t at = indented.find("><"); at != std::string::npos;
         at = indented.find("><", at + 3))
        indented.replace(at, 2, ">\n  <");
    file("suite/r01.expected.xml", indented);
    const ProgramRun twentieth = run({"send", pathOf("suite/r20.xml"), "--url", demoUrl()});
    std::string changed = twentieth.out;
    changed.replace(changed.find("C-20"), 4, "C-21");
    file("suite/r20.expected.xml", changed);

    const ProgramRun suite =
        run({"suite", pathOf("suite"), "--url", demoUrl(), "--junit", pathOf("junit.xml")});
    // The first failure in name order decides: r19's fault.
    EXPECT_EQ(suite.exitCode, 1) << suite.out << suite.err;
    EXPECT_NE(suite.out.find("ok   r01"), std::string::npos) << suite.out;
    EXPECT_NE(suite.out.find("FAIL r19"), std::string::npos);
    EXPECT_NE(suite.out.find("Unknown operation"), std::string::npos);
    EXPECT_NE(suite.out.find("FAIL r20"), std::string::npos);
    EXPECT_NE(suite.out.find("The answer differs from r20.expected.xml (1 differences)\n"),
              std::string::npos)
        << suite.out;
    EXPECT_NE(suite.out.find("/CustomerId: \"C-21\" → \"C-20\"\n"), std::string::npos) << suite.out;
    // The unified diff is still there when asked for.
    const ProgramRun textDiff = run({"suite", pathOf("suite"), "--url", demoUrl(), "--text-diff"});
    EXPECT_NE(textDiff.out.find("--- r20.expected.xml\n+++ r20 (answer)\n@@ "), std::string::npos)
        << textDiff.out;
    EXPECT_NE(textDiff.out.find(
                  "\n-    <CustomerId>C-21</CustomerId>\n+    <CustomerId>C-20</CustomerId>\n"),
              std::string::npos)
        << textDiff.out;
    // stderr is no terminal here: no progress line.
    EXPECT_EQ(suite.err.find('\r'), std::string::npos);

    const xml::DocPtr junit = xml::parseFile(pathOf("junit.xml"));
    xmlNode* testsuite = xml::childElements(xml::rootElement(junit.get())).at(0);
    const std::vector<xmlNode*> testcases = xml::childElements(testsuite);
    ASSERT_EQ(testcases.size(), 20u);
    EXPECT_EQ(xml::attribute(testsuite, "tests"), "20");
    EXPECT_EQ(xml::attribute(testsuite, "failures"), "2");
    EXPECT_EQ(xml::attribute(testcases[0], "name"), "r01");
    EXPECT_TRUE(xml::childElements(testcases[0]).empty());
    EXPECT_GE(std::stod(*xml::attribute(testcases[0], "time")), 0.0);
    const std::vector<xmlNode*> failure = xml::childElements(testcases[18]);
    ASSERT_EQ(failure.size(), 1u);
    EXPECT_EQ(xml::localName(failure[0]), "failure");
    EXPECT_EQ(xml::attribute(failure[0], "message"), "Unknown operation \"Dance\"");

    // A load run: every request fifty times, four at a time.
    fs::remove(pathOf("suite/r19.xml"));
    fs::remove(pathOf("suite/r20.expected.xml"));
    const ProgramRun load =
        run({"suite", pathOf("suite"), "--url", demoUrl(), "--repeat", "50", "--concurrency", "4"});
    EXPECT_EQ(load.exitCode, 0) << load.out << load.err;
    for (const char* column : {"calls", "failures", "p50 ms", "p90 ms", "p99 ms", "max ms"})
        EXPECT_NE(load.out.find(column), std::string::npos) << load.out;
    EXPECT_NE(load.out.find(" 950 "), std::string::npos) << load.out;

    const ProgramRun json = run({"suite", pathOf("suite"), "--url", demoUrl(), "--repeat", "5",
                                 "--concurrency", "2", "--json"});
    EXPECT_EQ(json.exitCode, 0);
    EXPECT_EQ(
        json.out.rfind("{\"requests\": 19, \"calls\": 95, \"failures\": 0, \"concurrency\": 2,", 0),
        0u)
        << json.out;
    for (const char* key : {"\"p50\": ", "\"p90\": ", "\"p99\": ", "\"max\": "})
        EXPECT_NE(json.out.find(key), std::string::npos) << json.out;
    // The per-request lines went to stderr, so stdout is the JSON alone.
    EXPECT_EQ(std::count(json.out.begin(), json.out.end(), '\n'), 1);
}

TEST_F(RunnerTest, SuiteAgainstAStallingServerFailsEachRequestAsTransport) {
    LoopbackHttpServer::Options options;
    options.fallback = ScriptedResponse::hang(std::chrono::seconds(30));
    LoopbackHttpServer server(options);
    for (const char* name : {"a.xml", "b.xml", "c.xml"}) file(std::string("stall/") + name, "<R/>");
    const ProgramRun result = run({"suite", pathOf("stall"), "--url", server.url(), "--timeout",
                                   "1", "--concurrency", "3", "--junit", pathOf("junit.xml")});
    EXPECT_EQ(result.exitCode, 2) << result.out << result.err;
    const xml::DocPtr junit = xml::parseFile(pathOf("junit.xml"));
    xmlNode* testsuite = xml::childElements(xml::rootElement(junit.get())).at(0);
    EXPECT_EQ(xml::childElements(testsuite).size(), 3u);
    EXPECT_EQ(xml::attribute(testsuite, "failures"), "3");
}

// The JUnit test cases of a report, by name: the failure's message, or "" when it passed.
std::map<std::string, std::string> junitCases(const std::string& path) {
    const xml::DocPtr junit = xml::parseFile(path);
    xmlNode* testsuite = xml::childElements(xml::rootElement(junit.get())).at(0);
    std::map<std::string, std::string> cases;
    for (xmlNode* testcase : xml::childElements(testsuite)) {
        const auto children = xml::childElements(testcase);
        cases[*xml::attribute(testcase, "name")] =
            children.empty() ? std::string() : xml::attribute(children[0], "message").value_or("");
    }
    return cases;
}

TEST_F(RunnerTest, SuiteChecksOfEveryKindAgainstTheDemoService) {
    file("checks/01-get.xml", getCustomer("C-7"));
    const std::string getChecks =
        "# what a customer answer must hold\n"
        "xpath //CustomerId = C-7\n"
        "xpath //CustomerId ~ ^C-[0-9]+$\n"
        "xpath count(//CustomerId) > 0\n"
        "count //CustomerId = 1\n"
        "contains <CustomerId>C-7</CustomerId>\n"
        "!contains ErrorMessage\n"
        "no-fault\n"
        "status 200\n"
        "schema " +
        Examples +
        "/OrderRequest.xsd\n"
        "valid\n"
        "time < 30s\n";
    file("checks/01-get.checks", getChecks);
    file("checks/02-dance.xml", "<OrderRequest><Dance/></OrderRequest>");
    file("checks/02-dance.checks",
         "fault\nfault-code Client\nfault-string ~ ^Unknown operation\nstatus 500\n"
         "xpath //ErrorCode = 2000\n");

    const ProgramRun pass =
        run({"suite", pathOf("checks"), "--url", demoUrl(), "--junit", pathOf("pass.xml")});
    EXPECT_EQ(pass.exitCode, 0) << pass.out << pass.err;
    auto cases = junitCases(pathOf("pass.xml"));
    EXPECT_EQ(cases.size(), 2u + 10u + 5u);
    for (const auto& [name, failure] : cases) EXPECT_EQ(failure, "") << name;
    EXPECT_TRUE(cases.count("01-get: count //CustomerId = 1 (line 5)"));

    // One check breaks: exit 4, the report names file and line, expected and found.
    file("checks/01-get.checks", getChecks + "count //CustomerId = 2\n");
    const ProgramRun fail = run({"suite", pathOf("checks"), "--url", demoUrl(), "--junit",
                                 pathOf("fail.xml"), "--check", "status 200"});
    EXPECT_EQ(fail.exitCode, 4) << fail.out << fail.err;
    const std::string report = pathOf("checks/01-get.checks") +
                               ":13: count //CustomerId = 2\n"
                               "  expected: count = 2\n  found: 1 node: /";
    EXPECT_NE(fail.out.find(report), std::string::npos) << fail.out;
    cases = junitCases(pathOf("fail.xml"));
    EXPECT_EQ(cases.size(), 2u + 12u + 6u);
    EXPECT_EQ(cases["01-get: count //CustomerId = 2 (line 13)"].rfind(
                  "expected: count = 2; found: 1 node: /", 0),
              0u)
        << cases["01-get: count //CustomerId = 2 (line 13)"];
    EXPECT_EQ(cases["02-dance: status 200 (--check 1)"],
              "expected: HTTP status 200; found: HTTP status 500");
    EXPECT_NE(cases["01-get"], "");
    // The request's own test case names its first failing check.
    EXPECT_EQ(cases["02-dance"], "--check:1: status 200");
}

TEST_F(RunnerTest, ABrokenChecksFileStopsTheRunBeforeAnythingIsSent) {
    LoopbackHttpServer server;
    file("broken/a.xml", "<R/>");
    for (const auto& [line, reason] : std::initializer_list<std::pair<std::string, std::string>>{
             {"xpath //Order[", ":3: the XPath does not compile: "},
             {"xpth //Order", ":3: unknown check \"xpth\""},
             {"xpath //Id ~ ([", ":3: bad regular expression: "},
             {"xpath //o:Order", ":3: the XPath does not compile: Undefined namespace prefix"}}) {
        file("broken/a.checks", "# checks\nstatus 200\n" + line + "\n");
        const ProgramRun result = run({"suite", pathOf("broken"), "--url", server.url()});
        EXPECT_EQ(result.exitCode, 64) << line;
        EXPECT_NE(result.err.find(pathOf("broken/a.checks") + reason), std::string::npos)
            << result.err;
    }
    const ProgramRun send =
        run({"send", "-", "--url", server.url(), "--check", "count //a"}, "<R/>");
    EXPECT_EQ(send.exitCode, 64);
    EXPECT_NE(send.err.find("--check:1: \"count\" needs a comparison"), std::string::npos)
        << send.err;
    const ProgramRun ignore = run({"suite", pathOf("broken"), "--url", server.url(), "--ignore",
                                   "//a[", "--check", "status 200"});
    EXPECT_EQ(ignore.exitCode, 64) << ignore.err;
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(RunnerTest, SendWithChecksAgainstServersThatLie) {
    struct Case {
        const char* what;
        ScriptedResponse response;
        std::vector<std::string> checks;
        int exitCode;
        const char* stderrHas;
    };
    const ScriptedResponse fault = ScriptedResponse::answer(
        "HTTP/1.1 500 Internal Server Error", {"Content-Type: text/xml"}, faultEnvelope("Busy"));
    const Case cases[] = {
        {"holds", ok(answerEnvelope("<A><Id>7</Id></A>")), {"xpath //Id = 7.0", "no-fault"}, 0, ""},
        {"an expected fault", fault, {"fault", "fault-code Client", "status 500"}, 0, ""},
        {"a fault not expected",
         fault,
         {"no-fault"},
         4,
         "--check:1: no-fault\n  expected: no SOAP fault\n  found: a SOAP fault, code "
         "\"SOAP-ENV:Client\", string \"Busy\"\n"},
        {"a 200 claiming success with the wrong value",
         ok(answerEnvelope("<A><Id>8</Id></A>")),
         {"xpath //Id = 7"},
         4,
         "  expected: = 7\n  found: \"8\" (1 node: /A/Id \"8\")\n"},
        {"an HTTP error is still an answer",
         ScriptedResponse::answer("HTTP/1.1 503 Busy", {}, "x"),
         {"status 503"},
         0,
         ""},
        {"no answer at all", ScriptedResponse::closeWithoutAnswer(), {"status 200"}, 2, "URL:"},
        {"answer not XML",
         ok(answerEnvelope("<A>")),
         {"xpath //A"},
         4,
         "found: no answer document: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LoopbackHttpServer server;
        server.enqueue(c.response);
        std::vector<std::string> args = {"send", "-", "--url", server.url()};
        for (const std::string& check : c.checks) {
            args.push_back("--check");
            args.push_back(check);
        }
        const ProgramRun result = run(args, "<Request/>");
        EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
        EXPECT_NE(result.err.find(c.stderrHas), std::string::npos) << result.err;
    }
}

TEST_F(RunnerTest, BaselinesAreWrittenThenComparedLeavingOutWhatChanges) {
    auto stamped = [](const std::string& stamp, const std::string& name = "Ana") {
        return ok(answerEnvelope("<Answer><Stamp>" + stamp + "</Stamp><Customer><Name>" + name +
                                 "</Name></Customer></Answer>"));
    };
    file("base/a.xml", "<R/>");
    const std::string expected = pathOf("base/a.expected.xml");
    LoopbackHttpServer server;
    auto suite = [&](std::vector<std::string> extra, ScriptedResponse response) {
        server.enqueue(std::move(response));
        std::vector<std::string> args = {"suite", pathOf("base"), "--url", server.url()};
        args.insert(args.end(), extra.begin(), extra.end());
        return run(args);
    };

    ProgramRun r = suite({"--update-expected"}, stamped("10:00"));
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.err.find("created " + expected), std::string::npos) << r.err;
    EXPECT_NE(readFileBytes(expected).find("<Stamp>10:00</Stamp>"), std::string::npos);

    r = suite({}, stamped("10:00"));
    EXPECT_EQ(r.exitCode, 0) << r.out;
    r = suite({}, stamped("10:05"));
    EXPECT_EQ(r.exitCode, 4);
    EXPECT_NE(r.out.find("/Answer/Stamp: \"10:00\" → \"10:05\"\n"), std::string::npos) << r.out;
    r = suite({"--ignore", "//Stamp"}, stamped("10:05"));
    EXPECT_EQ(r.exitCode, 0) << r.out;
    file("base/.ignore", "# changes every call\n//Stamp\n");
    r = suite({}, stamped("10:07"));
    EXPECT_EQ(r.exitCode, 0) << r.out;
    r = suite({}, stamped("10:08", "Bo"));
    EXPECT_EQ(r.exitCode, 4);
    EXPECT_NE(r.out.find("/Answer/Customer/Name: \"Ana\" → \"Bo\"\n"), std::string::npos) << r.out;

    // A failed request writes nothing; a changed answer is reported as changed.
    r = suite({"--update-expected"},
              ScriptedResponse::answer("HTTP/1.1 500 Internal Server Error",
                                       {"Content-Type: text/xml"}, faultEnvelope("Down")));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err.find(expected), std::string::npos) << r.err;
    EXPECT_NE(readFileBytes(expected).find("<Name>Ana</Name>"), std::string::npos);
    r = suite({"--update-expected"}, stamped("10:09", "Bo"));
    EXPECT_NE(r.err.find("changed " + expected), std::string::npos) << r.err;
}

// Request and expected files are read as "Open" reads them: by a byte-order mark, else by the
// encoding the declaration names; the request goes out as the characters the window would send.
TEST_F(RunnerTest, RequestAndExpectedFilesAreReadByTheirEncoding) {
    // ASCII text in the two byte orders of UTF-16.
    const auto le = [](const std::string& ascii) {
        std::string out;
        for (char c : ascii) out += {c, '\0'};
        return out;
    };
    const auto be = [](const std::string& ascii) {
        std::string out;
        for (char c : ascii) out += {'\0', c};
        return out;
    };
    const std::string utf16 =
        "\xFF\xFE" + le("<?xml version=\"1.0\" encoding=\"UTF-16\"?><R>") + "\x0D\x01" + le("</R>");
    struct Case {
        const char* name;
        std::string bytes;
        std::string sent;
    } cases[] = {
        {"latin1.xml", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<R>\xE8</R>",
         "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<R>\xC3\xA8</R>"},
        {"utf16.xml", utf16,
         "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-16\"?><R>\xC4\x8D</R>"},
        {"bom.xml", "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"windows-1250\"?><R>\xC4\x8D</R>",
         "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"windows-1250\"?><R>\xC4\x8D</R>"},
    };
    LoopbackHttpServer server;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.enqueue(ok(answerEnvelope("<A/>")));
        const ProgramRun result = run({"send", file(c.name, c.bytes), "--url", server.url()});
        EXPECT_EQ(result.exitCode, 0) << result.err;
        ASSERT_FALSE(server.requests().empty());
        EXPECT_EQ(server.requests().back().body, service::buildRequestEnvelope(c.sent));
    }

    // A suite reads both kinds of file the same way: a Latin-1 request, and its expected answer
    // in UTF-16 (big-endian, no byte-order mark).
    file("suite/one.xml", cases[0].bytes);
    file("suite/one.expected.xml",
         be("<?xml version=\"1.0\" encoding=\"UTF-16BE\"?><A>") + "\x01\x0D" + be("</A>"));
    server.enqueue(ok(answerEnvelope("<A>\xC4\x8D</A>")));
    const ProgramRun suite = run({"suite", pathOf("suite"), "--url", server.url()});
    EXPECT_EQ(suite.exitCode, 0) << suite.out << suite.err;
    EXPECT_EQ(server.requests().back().body, service::buildRequestEnvelope(cases[0].sent));
}

// Nothing is sent when a request or expected file cannot be read: the caller has a file to fix.
TEST_F(RunnerTest, UnreadableRequestFilesAreUsageErrors) {
    LoopbackHttpServer server;
    const std::string latin1 = "<R>\xE8</R>";  // no declaration: read as UTF-8
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string input;
        const char* message;
    } cases[] = {
        {"not UTF-8", {"send", file("a.xml", latin1)}, "", "a.xml"},
        {"unknown encoding",
         {"send", file("b.xml", "<?xml version=\"1.0\" encoding=\"x-nowhere\"?><R/>")},
         "",
         "x-nowhere"},
        {"a control character", {"send", file("c.xml", "<R>\x01</R>")}, "", "U+0001"},
        {"a directory", {"send", dir.string()}, "", "Cannot open file"},
        {"standard input", {"send", "-"}, latin1, "standard input"},
        {"a suite's request",
         {"suite", (fs::path(file("s1/r.xml", latin1)).parent_path()).string()},
         "",
         "r.xml"},
        {"a suite's expected answer",
         {"suite", (fs::path(file("s2/r.xml", "<R/>")).parent_path()).string()},
         "",
         "r.expected.xml"},
    };
    file("s2/r.expected.xml", latin1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--url", server.url()});
        const ProgramRun result = run(args, c.input);
        EXPECT_EQ(result.exitCode, 64) << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    }
    EXPECT_TRUE(server.requests().empty());
}

// Whatever a server puts into its texts, a terminal shows it as text: its control characters
// arrive escaped, never as sequences the terminal would act on.
TEST_F(RunnerTest, ServerControlCharactersReachATerminalEscaped) {
    struct Case {
        const char* what;
        ScriptedResponse response;
        int exitCode;
        const char* shown;
    } cases[] = {
        {"reason phrase", ScriptedResponse::answer("HTTP/1.1 404 Not \x1B[2JFound", {}, ""), 2,
         "Not \\x1B[2JFound (404)"},
        {"fault string",
         ScriptedResponse::answer("HTTP/1.1 500 Internal Server Error", {"Content-Type: text/xml"},
                                  faultEnvelope("gone \xC2\x9B"
                                                "2J away")),
         1, "gone \\u009B2J away"},
        {"answer document",
         ok(answerEnvelope("<A>\xC2\x9B"
                           "31m red</A>")),
         0, "<A>\\u009B31m red</A>"},
        {"answer that is not XML", ok("<A>\x1B[31m</A>"), 3, "<A>\\x1B[31m"},
    };
    const std::string request = file("r.xml", "<R/>");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LoopbackHttpServer server;
        server.enqueue(c.response);
        const ProgramRun result = runOnTerminal({"send", request, "--url", server.url()});
        EXPECT_EQ(result.exitCode, c.exitCode) << result.out;
        EXPECT_NE(result.out.find(c.shown), std::string::npos) << result.out;
        EXPECT_FALSE(holdsRawControls(result.out)) << result.out;
    }
}

// The quoted source line of a parse error and a suite's case lines are escaped even when they go
// to a file; the answer document itself goes to a file unchanged.
TEST_F(RunnerTest, QuotedLinesAndCaseLinesAreEscapedEverywhere) {
    LoopbackHttpServer server;
    server.enqueue(ok("<A>\x1B[31m</A>"));
    const ProgramRun notXml = run({"send", "-", "--url", server.url()}, "<R/>");
    EXPECT_EQ(notXml.exitCode, 3);
    EXPECT_NE(notXml.err.find("\r\nLine: 1\r\n<A>\\x1B[31m"), std::string::npos) << notXml.err;
    EXPECT_FALSE(holdsRawControls(notXml.err)) << notXml.err;

    // An encoding's name that mimics a parse error twice over: the second "Line:" line is the
    // first one's quoted line, and the line after it is the second one's.
    const ProgramRun fakeLines =
        run({"send", "-", "--url", server.url()},
            "<?xml version=\"1.0\" encoding=\"x\r\nLine: 1\r\nLine: 2\r\n\x1B[31m\"?><R/>");
    EXPECT_EQ(fakeLines.exitCode, 64);
    EXPECT_NE(fakeLines.err.find("\r\nLine: 2\r\n\\x1B[31m"), std::string::npos) << fakeLines.err;
    EXPECT_FALSE(holdsRawControls(fakeLines.err)) << fakeLines.err;

    server.enqueue(
        ok(answerEnvelope("<A>\xC2\x9B"
                          "31m</A>")));
    const ProgramRun answer = run({"send", "-", "--url", server.url()}, "<R/>");
    EXPECT_EQ(answer.exitCode, 0);
    EXPECT_EQ(answer.out,
              "<A>\xC2\x9B"
              "31m</A>");

    file("suite/a.xml", "<R/>");
    file("suite/b.xml", "<R/>");
    server.enqueue(ScriptedResponse::answer("HTTP/1.1 500 Internal Server Error",
                                            {"Content-Type: text/xml"},
                                            faultEnvelope("\xC2\x9B"
                                                          "2J fault")));
    server.enqueue(ok("<A>\x1B</A>"));
    for (const bool json : {false, true}) {
        std::vector<std::string> args{"suite", pathOf("suite"), "--url", server.url()};
        if (json) {
            args.push_back("--json");
            server.enqueue(ScriptedResponse::answer("HTTP/1.1 500 Internal Server Error",
                                                    {"Content-Type: text/xml"},
                                                    faultEnvelope("\xC2\x9B"
                                                                  "2J fault")));
            server.enqueue(ok("<A>\x1B</A>"));
        }
        const ProgramRun suite = run(args);
        const std::string& lines = json ? suite.err : suite.out;
        EXPECT_EQ(suite.exitCode, 1) << lines;
        EXPECT_NE(lines.find("FAIL a"), std::string::npos) << lines;
        EXPECT_NE(lines.find("\\u009B2J fault"), std::string::npos) << lines;
        EXPECT_NE(lines.find("<A>\\x1B"), std::string::npos) << lines;
        EXPECT_FALSE(holdsRawControls(suite.out + suite.err)) << lines;
    }
}

}  // namespace
}  // namespace qpt::test
