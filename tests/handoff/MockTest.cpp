// The mock service: a history recorded from the demo service served back by the real runner
// program, and bad requests sent over real sockets.
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/Error.h"
#include "history/HistoryStore.h"
#include "mock/MockService.h"
#include "service/QuarnPortalClient.h"
#include "service/SoapMessages.h"
#include "support/ChildProcess.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"

namespace qpt::test {
namespace {

namespace fs = std::filesystem;

// Replays recorded calls through the mock at two levels: as the runner program started in a child
// process, and as an object built inside the test. The first test sends requests to a demo service
// that its fixture keeps running, stores the outcomes in a history directory, and lets a second
// process serve that directory back. The second test writes a small suite by hand and sends
// unwanted requests through libcurl and a raw socket. Both need the portal interface registered
// before a client is created.
const std::string Runner = QPT_BIN_DIR "/quarnportal-run";

// The id goes in unescaped, so it must already be valid XML text; ids such as C-1 are. Lines end
// in CR LF.
std::string getCustomer(const std::string& id) {
    return "<?xml version=\"1.0\"?>\r\n<OrderRequest><GetCustomer><CustomerId>" + id +
           "</CustomerId></GetCustomer></OrderRequest>\r\n";
}

// Parent directories are created first, so the first file written into a new suite also makes its
// folder. Binary mode keeps CR LF as given.
void writeFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

struct HttpAnswer {
    // Stays 0 when the transfer fails, so a refused or timed-out connection matches no expected
    // HTTP status.
    long status = 0;
    std::string body;
};

// One request through libcurl, as any client would send it.
HttpAnswer request(const std::string& url, const std::string& method, const std::string& body) {
    HttpAnswer answer;
    std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_CUSTOMREQUEST, method.c_str());
    // CURLOPT_CUSTOMREQUEST changes only the method word, so the body has to be attached
    // separately, and only for POST. libcurl does not copy POSTFIELDS; the caller's string
    // outlives the transfer. The explicit size keeps libcurl from measuring the body with strlen.
    if (method == "POST") {
        curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, body.data());
        curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(body.size()));
    }
    // Limits the whole transfer to 20 seconds, so a server that never answers fails the test
    // instead of hanging it.
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, 20L);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &answer.body);
    // The unary plus turns the lambda into a plain function pointer, which a variadic call needs.
    // Returning fewer bytes than were offered would make libcurl abort the transfer.
    curl_easy_setopt(
        curl.get(), CURLOPT_WRITEFUNCTION,
        +[](char* data, std::size_t size, std::size_t count, void* to) -> std::size_t {
            static_cast<std::string*>(to)->append(data, size * count);
            return size * count;
        });
    // A 404 or 500 still counts as CURLE_OK here because CURLOPT_FAILONERROR is not set, so error
    // statuses and their bodies reach the caller.
    if (curl_easy_perform(curl.get()) == CURLE_OK)
        curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &answer.status);
    return answer;
}

class MockTest : public testing::Test {
protected:
    // Runs once for the fixture. Whether the demo came up is only remembered here; SetUp asserts
    // it before each test, and can then show what the process wrote to stderr.
    static void SetUpTestSuite() {
        service::registerQuarnPortalInterface();
        demoPort = freeLoopbackPort();
        demo = std::make_unique<ChildProcess>(
            QPT_BIN_DIR "/quarn_demo_service",
            std::vector<std::string>{"--port", std::to_string(demoPort)});
        ready = waitForListener(demoPort, std::chrono::seconds(10));
    }
    // Ends the child process at a defined point rather than during static destruction.
    static void TearDownTestSuite() { demo.reset(); }
    void SetUp() override { ASSERT_TRUE(ready) << demo->stderrText(); }

    static std::string demoUrl() {
        return "http://127.0.0.1:" + std::to_string(demoPort) + "/soap/IQuarnPortal";
    }

    // Sends the request to the demo service and records the call as the window does.
    static std::string record(history::HistoryStore& store, int second, const std::string& text,
                              const std::string& operation) {
        service::ServiceClient client;
        client.transport().setUrl(demoUrl());
        response::SendOutcome o;
        // A fixed base time plus the given second makes the order of calls independent of the
        // clock: a call at second 2 is always newer than one at second 1, and the choice of the
        // most recent answer rests on that.
        o.started = std::chrono::system_clock::time_point(std::chrono::seconds(1'800'000'000) +
                                                          std::chrono::seconds(second));
        o.url = demoUrl();
        o.operation = operation;
        o.requestText = text;
        // A SOAP fault is an outcome worth recording, so it is caught and answerDocument stays
        // empty. Other exceptions pass through and fail the test.
        try {
            o.answerDocument = std::make_shared<const std::string>(client.PrepareResponse(text));
        } catch (const service::SoapFaultError& e) {
            o.outcome = response::Outcome::SoapFault;
            o.message = e.what();
        }
        // Read after the try block, so a call that ended in a fault keeps its envelopes and status
        // too.
        o.requestEnvelope = client.lastRequestEnvelope();
        o.responseEnvelope = client.lastResponseEnvelope();
        o.httpStatus = static_cast<int>(client.transport().lastStatus());
        // The callers use the returned string as the path of the entry's folder.
        return store.record(o);
    }

    static inline int demoPort = 0;
    static inline bool ready = false;
    static inline std::unique_ptr<ChildProcess> demo;
};

TEST_F(MockTest, ServesARecordedHistoryToTheRunner) {
    TempDir dir("qpt-mock");
    const fs::path historyDir = fs::path(dir.path()) / "history";
    history::HistoryStore store(historyDir.string(), {});
    record(store, 1, getCustomer("C-1"), "GetCustomer");
    record(store, 2, getCustomer("C-2"), "GetCustomer");
    record(store, 3, "<OrderRequest><Dance/></OrderRequest>", "Dance");
    // A call that got no answer is no answer of the service.
    response::SendOutcome failed;
    // Has an answer document but an Error outcome and no envelopes, so the document alone must not
    // get it served.
    failed.started = std::chrono::system_clock::time_point(std::chrono::seconds(1'800'000'010));
    failed.operation = "Offline";
    failed.requestText = "<OrderRequest><Offline/></OrderRequest>";
    failed.answerDocument = std::make_shared<const std::string>("<Response/>");
    failed.outcome = response::Outcome::Error;
    store.record(failed);
    // A folder with a pipe in place of its answer, one without its request: left out.
    const fs::path piped = record(store, 4, getCustomer("C-4"), "Piped");
    // The regular file has to go first, because mkfifo fails on a path that exists. Opening a pipe
    // for reading blocks until a writer appears, so a mock that tried to read this one would hang
    // instead of leaving it out.
    fs::remove(piped / history::ResponseEnvelopeFile);
    ASSERT_EQ(mkfifo((piped / history::ResponseEnvelopeFile).c_str(), 0600), 0);
    const fs::path halved = record(store, 5, "<OrderRequest><Halved/></OrderRequest>", "Halved");
    fs::remove(halved / history::RequestFile);

    const int port = freeLoopbackPort();
    // Started only after the damaged folders are in place, so they are there when it reads the
    // history.
    ChildProcess mock(Runner, {"mock", historyDir.string(), "--port", std::to_string(port)});
    ASSERT_TRUE(waitForListener(port, std::chrono::seconds(10))) << mock.stderrText();
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/soap/IQuarnPortal";

    // The runner's suite gets the recorded answers, the recorded fault included.
    const fs::path suite = fs::path(dir.path()) / "suite";
    writeFile(suite / "r1.xml", getCustomer("C-1"));
    // The expected text is what the runner prints for the live demo service, so the suite compares
    // the mock with the service itself and not with a copy kept in the test.
    writeFile(suite / "r1.expected.xml",
              runProgram(Runner, {"send", "-", "--url", demoUrl()}, getCustomer("C-1")).out);
    writeFile(suite / "r2.xml", getCustomer("C-2"));
    writeFile(suite / "r2.expected.xml",
              runProgram(Runner, {"send", "-", "--url", demoUrl()}, getCustomer("C-2")).out);
    // Has no expected file. Its recorded answer is a fault, which makes this request fail and the
    // whole suite exit with 1 although r1 and r2 pass.
    writeFile(suite / "r3.xml", "<OrderRequest><Dance/></OrderRequest>");
    const ProgramRun run = runProgram(Runner, {"suite", suite.string(), "--url", url});
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    EXPECT_NE(run.out.find("ok   r1"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("ok   r2"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("FAIL r3"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Unknown operation \"Dance\""), std::string::npos) << run.out;

    // Another request of a recorded operation gets its most recent answer; anything else the
    // fault that says so.
    const ProgramRun other = runProgram(Runner, {"send", "-", "--url", url}, getCustomer("C-99"));
    // C-99 was never recorded, but its operation was, at seconds 1 and 2, so the answer for C-2 is
    // the one to expect.
    EXPECT_EQ(other.exitCode, 0);
    EXPECT_NE(other.out.find("C-2"), std::string::npos) << other.out;
    // Four ways to have no answer: a call that ended in an error, two folders that were left out,
    // and an operation that was never recorded.
    for (const char* operation : {"Offline", "Piped", "Halved", "Unknown"}) {
        const ProgramRun none =
            runProgram(Runner, {"send", "-", "--url", url},
                       std::string("<OrderRequest><") + operation + "/></OrderRequest>");
        EXPECT_EQ(none.exitCode, 1) << operation;
        EXPECT_NE(none.err.find(std::string("No recorded answer for operation ") + operation),
                  std::string::npos)
            << none.err;
    }

    // The same port a second time: a clear refusal.
    const ProgramRun again =
        runProgram(Runner, {"mock", historyDir.string(), "--port", std::to_string(port)});
    // Exit code 2 sets a mock that could not start apart from a failed call, which gives 1 above.
    EXPECT_EQ(again.exitCode, 2);
    EXPECT_NE(again.err.find("Port " + std::to_string(port) + " on 127.0.0.1 is in use"),
              std::string::npos)
        << again.err;

    // Stopped before its log is read, so that the log is complete.
    EXPECT_EQ(mock.stop(), 0);
    const std::string log = mock.stderrText();
    for (const std::string& part :
         {piped.string() + ": left out, " + history::ResponseEnvelopeFile +
              " is not a regular file",
          halved.string() + ": left out, " + history::RequestFile + " is missing",
          std::string("POST /soap/IQuarnPortal GetCustomer: 200 from "),
          std::string("POST /soap/IQuarnPortal Dance: 500 from "),
          std::string("POST /soap/IQuarnPortal fault: No recorded answer for operation Unknown")})
        EXPECT_NE(log.find(part), std::string::npos) << part << "\n" << log;
}

TEST(MockService, ServesASuiteAndRefusesBadRequests) {
    service::registerQuarnPortalInterface();
    TempDir dir("qpt-mock-suite");
    writeFile(fs::path(dir.path()) / "a.xml", getCustomer("C-1"));
    writeFile(fs::path(dir.path()) / "a.expected.xml", "<Answer>a & b</Answer>");
    writeFile(fs::path(dir.path()) / "b.xml", getCustomer("C-2"));  // no answer: not served

    mock::MockSettings settings;
    // Low enough for the 5000-byte body below to exceed it, while the ordinary envelopes still
    // have to fit.
    settings.maxRequestBytes = 4096;
    mock::MockService mock(mock::loadCatalog({dir.path()}), settings);
    // Only a.xml has an expected file beside it, so two requests give one recording.
    ASSERT_EQ(mock.catalog().recordings.size(), 1u);

    // The expected document goes out in the contract's answer envelope.
    service::ServiceClient client;
    client.transport().setUrl(mock.url());
    // The bare ampersand makes this text ill-formed as XML, yet it must come back character for
    // character: the envelope carries it as escaped text and the client undoes the escaping.
    EXPECT_EQ(client.PrepareResponse(getCustomer("C-1")), "<Answer>a & b</Answer>");

    // One bad request: what names it in failure messages, and says is a piece of text the answer's
    // body must contain.
    struct Case {
        const char* what;
        const char* method;
        std::string path;
        std::string body;
        long status;
        std::string says;
    };
    const std::string envelope = service::buildRequestEnvelope(getCustomer("C-1"));
    // The DOCTYPE case cuts the envelope at its root element, so the document type stands before
    // the root with no XML declaration in between. The case after it has a sound envelope around
    // text that is not XML, which tests the inner document separately from the outer one.
    const std::vector<Case> cases = {
        {"a GET", "GET", "/soap/IQuarnPortal", "", 405, "Only POST"},
        {"another path", "POST", "/soap/Other", envelope, 404, "No service at /soap/Other"},
        {"no XML", "POST", "/soap/IQuarnPortal", "hello", 500, "cannot be read"},
        {"a DOCTYPE", "POST", "/soap/IQuarnPortal",
         "<!DOCTYPE x [<!ENTITY a \"b\">]>" + envelope.substr(envelope.find("<SOAP-ENV")), 500,
         "cannot be read"},
        {"a request that is no document", "POST", "/soap/IQuarnPortal",
         service::buildRequestEnvelope("not <xml"), 500, "is not an XML document"},
        {"a body over the limit", "POST", "/soap/IQuarnPortal", std::string(5000, 'x'), 413,
         "larger than the mock accepts"},
    };
    const std::string base = "http://127.0.0.1:" + std::to_string(mock.port());
    for (const Case& c : cases) {
        const HttpAnswer answer = request(base + c.path, c.method, c.body);
        EXPECT_EQ(answer.status, c.status) << c.what;
        EXPECT_NE(answer.body.find(c.says), std::string::npos) << c.what << ": " << answer.body;
    }

    // A caller that sends its headers and then nothing holds up no other caller.
    const int held = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(mock.port()));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(held, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Promises 100 bytes of body and sends none, so the server is left waiting on this connection.
    const std::string head =
        "POST /soap/IQuarnPortal HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\n";
    ASSERT_EQ(::write(held, head.data(), head.size()), static_cast<ssize_t>(head.size()));
    // Has to succeed while the held socket is still open; closing it earlier would take away what
    // is being tested.
    EXPECT_EQ(client.PrepareResponse(getCustomer("C-1")), "<Answer>a & b</Answer>");
    ::close(held);

    // The port it holds cannot be taken twice.
    mock::MockSettings same;
    // The catalog below can be empty, since the constructor is expected to throw over the port.
    same.port = mock.port();
    try {
        mock::MockService second(mock::Catalog{}, same);
        ADD_FAILURE() << "a second mock on the same port";
    } catch (const Error& e) {
        EXPECT_EQ(e.message(), "Port " + std::to_string(mock.port()) + " on 127.0.0.1 is in use");
    }
}

}  // namespace
}  // namespace qpt::test
