// The send cycle without a window: the exchange and the display work on a thread of the test's
// own, against a scripted loopback server, stopped by a cancel at the phase where it waits.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/Cancel.h"
#include "core/TextFile.h"
#include "history/HistoryStore.h"
#include "response/SendCycle.h"
#include "response/SendStatus.h"
#include "response/XmlTextView.h"
#include "service/HttpTransport.h"
#include "service/QuarnPortalClient.h"
#include "service/QuarnPortalIntf.h"
#include "support/LoopbackHttpServer.h"
#include "support/TempDir.h"
#include "xml/Xml.h"

namespace qpt::test {
namespace {

using namespace std::chrono_literals;
using response::Outcome;
using response::readWrittenFile;
using response::SendPhase;

std::string answerEnvelope(const std::string& escapedResult) {
    return "<?xml version=\"1.0\"?><SOAP-ENV:Envelope "
           "xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\"><SOAP-ENV:Body>"
           "<NS1:PrepareResponseResponse xmlns:NS1=\"urn:UQuarnPortalIntf-IQuarnPortal\"><return>" +
           escapedResult +
           "</return></NS1:PrepareResponseResponse></SOAP-ENV:Body></SOAP-ENV:Envelope>";
}

// Records what the cycle showed, in order.
class RecordingDisplay : public response::SendCycleDisplay {
public:
    void showXml(const std::string& path) override { add("xml " + path); }
    void showHtml(const std::string& path) override { add("html " + path); }
    std::vector<std::string> shown() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return shown_;
    }

private:
    void add(std::string s) {
        std::lock_guard<std::mutex> lock(mutex_);
        shown_.push_back(std::move(s));
    }
    mutable std::mutex mutex_;
    std::vector<std::string> shown_;
};

class SendCycleCoreTest : public testing::Test {
protected:
    void SetUp() override {
        service::registerQuarnPortalInterface();
        SetUpPaths();
        std::filesystem::copy_file(QPT_SOURCE_DIR "/resources/quarnportal.xslt",
                                   job->stylesheetPath);
    }
    void SetUpPaths() {
        job->outputDir = dir.path() + "/";
        job->stylesheetPath = job->outputDir + "quarnportal.xslt";
    }

    // Runs the cycle on a thread of its own; cancels it once it has reached `phase`.
    void runAndCancelAt(std::optional<SendPhase> phase) {
        std::thread worker([this] { response::runSendCycle(client, *job, display); });
        if (phase) {
            const auto deadline = std::chrono::steady_clock::now() + 60s;
            while (job->progress.phase != *phase && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(5ms);
            EXPECT_EQ(job->progress.phase, *phase);
            // Well inside the phase, not at its first step.
            std::this_thread::sleep_for(100ms);
            job->cancel.cancel();
        }
        worker.join();
    }

    std::string file(const char* name) const { return readFileBytes(job->outputDir + name); }

    test::TempDir dir{"qpt-cycle"};
    LoopbackHttpServer server;
    service::ServiceClient client;
    std::unique_ptr<response::SendJob> job = std::make_unique<response::SendJob>();
    RecordingDisplay display;
};

TEST_F(SendCycleCoreTest, AnsweredCycleReportsWhatItDid) {
    server.enqueue(ScriptedResponse::answer("HTTP/1.1 200 OK", {"Content-Type: text/xml"},
                                            answerEnvelope("&lt;A&gt;fine&lt;/A&gt;")));
    client.transport().setUrl(server.url());
    job->requestText = "<?xml version=\"1.0\"?>\r\n<Shop>\r\n<Order><Id>1</Id></Order></Shop>";
    runAndCancelAt(std::nullopt);

    const response::SendOutcome& o = job->outcome;
    EXPECT_EQ(o.outcome, Outcome::Ok);
    EXPECT_EQ(o.message, "");
    EXPECT_EQ(o.httpStatus, 200);
    EXPECT_EQ(o.url, server.url());
    EXPECT_EQ(o.operation, "Order");
    EXPECT_EQ(o.requestText, job->requestText);
    ASSERT_TRUE(o.requestEnvelope && o.responseEnvelope && o.answerDocument);
    EXPECT_EQ(*o.requestEnvelope, server.requests().at(0).body);
    EXPECT_EQ(o.requestBytes, o.requestEnvelope->size());
    EXPECT_EQ(o.responseBytes, answerEnvelope("&lt;A&gt;fine&lt;/A&gt;").size());
    EXPECT_EQ(*o.answerDocument, "<A>fine</A>");
    EXPECT_FALSE(job->displayError);
    EXPECT_TRUE(job->response && job->stylesheet);
    const auto shown = display.shown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0], "xml " + job->outputDir + "tmp.xml");
    EXPECT_EQ(shown[1], "html " + job->outputDir + "tmp.html");
    EXPECT_NE(file("tmp.html").find("fine"), std::string::npos);
}

// Whatever phase a cancel meets, the cycle ends showing the error document; nothing of the
// unfinished work stays in the files or the panes.
TEST_F(SendCycleCoreTest, CancelEndsTheCycleWithTheErrorDocument) {
    struct Row {
        const char* name;
        SendPhase phase;
    } rows[] = {{"waiting for the answer", SendPhase::Waiting},
                {"transforming", SendPhase::Transforming}};
    // Visits every node once for every one of the first 5000 nodes: minutes of work.
    const std::string slowStyle =
        "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
        "<xsl:template match=\"/\"><p><xsl:value-of select=\"//ErrorMessage\"/><xsl:for-each "
        "select=\"(//node())[position() &lt; 5000]\">"
        "<xsl:for-each select=\"//node()\"><i/></xsl:for-each></xsl:for-each></p>"
        "</xsl:template></xsl:stylesheet>";
    std::string many;
    for (int i = 0; i < 20000; ++i) many += "&lt;r&gt;" + std::to_string(i) + "&lt;/r&gt;";

    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        job = std::make_unique<response::SendJob>();
        SetUpPaths();
        if (row.phase == SendPhase::Waiting) {
            server.enqueue(ScriptedResponse::hang(30s));
        } else {
            writeFileBytes(job->stylesheetPath, slowStyle);
            server.enqueue(
                ScriptedResponse::answer("HTTP/1.1 200 OK", {"Content-Type: text/xml"},
                                         answerEnvelope("&lt;all&gt;" + many + "&lt;/all&gt;")));
        }
        client.transport().setUrl(server.url());
        job->requestText = "<Q/>";
        runAndCancelAt(row.phase);

        EXPECT_EQ(job->outcome.outcome, Outcome::Cancelled);
        EXPECT_EQ(job->outcome.message, "The call was cancelled");
        EXPECT_FALSE(job->displayError);
        EXPECT_NE(file("tmp.xml").find("<ErrorMessage>The call was cancelled</ErrorMessage>"),
                  std::string::npos);
        const auto shown = display.shown();
        ASSERT_FALSE(shown.empty());
        EXPECT_EQ(shown.back(), "html " + job->outputDir + "tmp.html");
        EXPECT_NE(file("tmp.html").find("The call was cancelled"), std::string::npos);
        // The connection of a cancelled transfer is closed, not left for reuse.
        if (row.phase == SendPhase::Waiting) {
            EXPECT_FALSE(client.transport().isOpen());
        }
    }
}

// An answer that "tmp.xml" holds byte for byte is not kept as text: the history takes this
// cycle's own file, and a later cycle's "tmp.xml" replaces the name, never those bytes. An answer
// the engine writes otherwise goes into a file of its own, as received. Envelopes given a place
// go there as files too, read back whole for the history.
TEST_F(SendCycleCoreTest, AnAnswerSavedAsItCameGoesToTheHistoryAsItsFile) {
    job->envelopeDir = job->outputDir;
    const std::string own = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<A>first</A>\n";
    server.enqueue(ScriptedResponse::answer(
        "HTTP/1.1 200 OK", {"Content-Type: text/xml"},
        answerEnvelope(
            "&lt;?xml version=\"1.0\" encoding=\"UTF-8\"?&gt;\n&lt;A&gt;first&lt;/A&gt;\n")));
    client.transport().setUrl(server.url());
    job->requestText = "<Q/>";
    runAndCancelAt(std::nullopt);
    ASSERT_EQ(job->outcome.outcome, Outcome::Ok) << job->outcome.message;
    const response::SendOutcome first = job->outcome;
    EXPECT_FALSE(first.requestEnvelope || first.responseEnvelope);
    ASSERT_TRUE(first.requestEnvelopeFile && first.responseEnvelopeFile);
    EXPECT_EQ(readWrittenFile(*first.requestEnvelopeFile, "request"), server.requests().at(0).body);
    EXPECT_EQ(first.responseBytes, first.responseEnvelopeFile->bytes);
    EXPECT_FALSE(first.answerDocument);
    ASSERT_TRUE(first.answerFile);
    EXPECT_EQ(first.answerFile->bytes, own.size());

    history::HistoryStore store(dir.path() + "/history", {});
    const std::string folder = store.record(first);
    const std::string kept = folder + history::AnswerFile;
    EXPECT_EQ(readFileBytes(kept), own);
    EXPECT_EQ(history::HistoryStore::readEntry(folder).answerBytes, own.size());
    EXPECT_TRUE(std::filesystem::equivalent(kept, job->outputDir + "tmp.xml"));
    EXPECT_EQ(readFileBytes(folder + history::RequestEnvelopeFile), server.requests().at(0).body);
    EXPECT_EQ(std::filesystem::file_size(folder + history::ResponseEnvelopeFile),
              first.responseBytes);

    job = std::make_unique<response::SendJob>();
    SetUpPaths();
    job->envelopeDir = job->outputDir;
    server.enqueue(ScriptedResponse::answer("HTTP/1.1 200 OK", {"Content-Type: text/xml"},
                                            answerEnvelope("&lt;A&gt;second&lt;/A&gt;")));
    job->requestText = "<Q/>";
    runAndCancelAt(std::nullopt);
    ASSERT_EQ(job->outcome.outcome, Outcome::Ok) << job->outcome.message;
    EXPECT_NE(file("tmp.xml").find("second"), std::string::npos);
    EXPECT_EQ(readFileBytes(kept), own);
    // Written otherwise by the engine, the text goes into a file of its own.
    EXPECT_FALSE(job->outcome.answerDocument);
    ASSERT_TRUE(job->outcome.answerFile);
    const std::string secondFolder = store.record(job->outcome);
    EXPECT_EQ(readFileBytes(secondFolder + history::AnswerFile), "<A>second</A>");
}

// The browser's XML viewer stalls on a large file: past the limit the XML pane gets a plain
// page of the same text instead.
TEST_F(SendCycleCoreTest, LargeAnswerIsShownAsALightPage) {
    std::string rows;
    while (rows.size() <= 2 * response::XmlTreeViewLimit)
        rows += "&lt;Row n=\"1 &amp;amp; 2\"&gt;x &amp;lt; y&lt;/Row&gt;";
    server.enqueue(ScriptedResponse::answer("HTTP/1.1 200 OK", {"Content-Type: text/xml"},
                                            answerEnvelope("&lt;All&gt;" + rows + "&lt;/All&gt;")));
    client.transport().setUrl(server.url());
    job->requestText = "<Q/>";
    runAndCancelAt(std::nullopt);

    ASSERT_EQ(job->outcome.outcome, Outcome::Ok) << job->outcome.message;
    const auto shown = display.shown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0], "xml " + job->outputDir + response::XmlTextViewName);
    const std::string page = file(response::XmlTextViewName);
    EXPECT_TRUE(page.starts_with("<!DOCTYPE html>")) << page.substr(0, 200);
    // Escaped once more for the page, one tag to a line, indented by depth.
    EXPECT_NE(
        page.find("\n&lt;All&gt;\n  &lt;Row n=\"1 &amp;amp; 2\"&gt;x &amp;lt; y&lt;/Row&gt;\n"),
        std::string::npos)
        << page.substr(0, 400);
    EXPECT_NE(page.find("\n&lt;/All&gt;\n</pre>"), std::string::npos);
    // "tmp.xml" itself is written as always.
    EXPECT_NE(file("tmp.xml").find("<Row n=\"1 &amp; 2\">x &lt; y</Row>"), std::string::npos);
}

// The stylesheet is read at every send, from a path that may name anything: a named pipe or a
// device fails the display at once, and so does a stylesheet that imports or includes one; a
// document() call on one reads nothing. The answer itself is still saved and shown.
TEST_F(SendCycleCoreTest, StylesheetThatIsNoRegularFileFailsAtOnce) {
    const std::string fifo = dir.path() + "/pipe.xsl";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string head =
        "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">";
    const std::string copy = "<xsl:template match=\"/\"><p><xsl:copy-of select=\"/\"/>";
    writeFileBytes(dir.path() + "/imports.xsl",
                   head + "<xsl:import href=\"pipe.xsl\"/></xsl:stylesheet>");
    writeFileBytes(dir.path() + "/includes.xsl",
                   head + "<xsl:include href=\"/dev/zero\"/></xsl:stylesheet>");
    writeFileBytes(
        dir.path() + "/reads.xsl",
        head + copy +
            "<xsl:copy-of select=\"document('pipe.xsl')\"/></p></xsl:template></xsl:stylesheet>");
    struct Row {
        std::string path;
        std::string error;  // empty: the page is made without what could not be read
    } rows[] = {
        {fifo, "Cannot open file \"" + fifo + "\". Not a regular file\r\nLine: 0\r\n"},
        {"/dev/zero", "Cannot open file \"/dev/zero\". Not a regular file\r\nLine: 0\r\n"},
        {dir.path() + "/imports.xsl", "xsl:import : unable to load " + fifo},
        {dir.path() + "/includes.xsl", "xsl:include : unable to load /dev/zero"},
        {dir.path() + "/reads.xsl", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        job = std::make_unique<response::SendJob>();
        SetUpPaths();
        job->stylesheetPath = row.path;
        server.enqueue(ScriptedResponse::answer("HTTP/1.1 200 OK", {"Content-Type: text/xml"},
                                                answerEnvelope("&lt;A&gt;fine&lt;/A&gt;")));
        client.transport().setUrl(server.url());
        job->requestText = "<Q/>";
        const std::size_t before = display.shown().size();
        runAndCancelAt(std::nullopt);

        const auto shown = display.shown();
        ASSERT_GT(shown.size(), before);
        EXPECT_EQ(shown[before], "xml " + job->outputDir + "tmp.xml");
        if (row.error.empty()) {
            EXPECT_FALSE(job->displayError) << *job->displayError;
            EXPECT_NE(file("tmp.html").find("<A>fine</A>"), std::string::npos);
        } else {
            ASSERT_TRUE(job->displayError);
            EXPECT_NE(job->displayError->find(row.error), std::string::npos) << *job->displayError;
            EXPECT_EQ(shown.size(), before + 1);
        }
    }
}

TEST(SendCycleCoreTextTest, RequestOperationIsTheRootsFirstChild) {
    struct Row {
        const char* text;
        const char* operation;
    } rows[] = {
        {"<?xml version=\"1.0\"?>\r\n<!-- c --><R><Op a=\"1\"><F/></Op></R>", "Op"},
        {"<p:R xmlns:p=\"u\"><p:Op/></p:R>", "Op"},
        {"<R/>", ""},
        {"<R></R>", ""},
        {"not xml", ""},
        {"", ""},
    };
    for (const Row& row : rows)
        EXPECT_EQ(response::requestOperation(row.text), row.operation) << row.text;
}

TEST(SendCycleCoreTextTest, StatusTexts) {
    using namespace std::chrono;
    EXPECT_EQ(response::progressText(SendPhase::Sending, 10 * 1024, 400 * 1024, 0, 0, 2500ms),
              "Sending 10 KB of 400 KB \xC2\xB7 2.5 s");
    EXPECT_EQ(response::progressText(SendPhase::Receiving, 0, 0, 3 << 20, 0, 61000ms),
              "Receiving 3.0 MB \xC2\xB7 1 min 1 s");
    EXPECT_EQ(response::progressText(SendPhase::Receiving, 0, 0, 512, 2048, 420ms),
              "Receiving 512 B of 2.0 KB \xC2\xB7 0.42 s");

    response::SendOutcome o;
    o.httpStatus = 500;
    o.duration = 1250ms;
    o.requestBytes = 700;
    o.responseEnvelope = std::make_shared<const std::string>(std::string(1536, 'x'));
    o.responseBytes = 1536;
    o.outcome = Outcome::SoapFault;
    o.faultCode = "SOAP-ENV:Client";
    o.message = "CustomerId is required";
    // The fault's code and string stand in the line: a fault is no longer a bare "SOAP fault".
    EXPECT_EQ(
        response::resultText(o),
        "HTTP 500 \xC2\xB7 1.2 s \xC2\xB7 request 700 B \xC2\xB7 answer 1.5 KB \xC2\xB7 SOAP fault "
        "Client: CustomerId is required");
    EXPECT_EQ(response::faultText("", "Kaput"), "SOAP fault: Kaput");
    EXPECT_EQ(response::faultText("Server", ""), "SOAP fault Server");
    // No answer arrived: neither a status nor an answer size.
    o.httpStatus = 0;
    o.responseEnvelope.reset();
    o.outcome = Outcome::Cancelled;
    EXPECT_EQ(response::resultText(o), "1.2 s \xC2\xB7 request 700 B \xC2\xB7 cancelled");
    // The TLS version and the proxy of a call; the cause of a failure in plain words.
    o.httpStatus = 200;
    o.tlsVersion = "TLS 1.3";
    o.proxy = "gate:3128";
    o.outcome = Outcome::Ok;
    EXPECT_EQ(response::resultText(o),
              "HTTP 200 \xC2\xB7 1.2 s \xC2\xB7 request 700 B \xC2\xB7 TLS 1.3 \xC2\xB7 via "
              "gate:3128 \xC2\xB7 OK");
    o = {};
    o.outcome = Outcome::Error;
    o.cause = "The server asks for a client certificate.";
    EXPECT_EQ(response::resultText(o),
              "0.00 s \xC2\xB7 request 0 B \xC2\xB7 error: The server asks for a client "
              "certificate.");
}

TEST(SendCycleCoreTextTest, CredentialsDialogSaysWhoAsksAndWhatItSent) {
    service::CredentialRequest server{false, "http://host:8080/soap", "Basic realm=\"orders\""};
    EXPECT_EQ(response::credentialsExplanation(server),
              "The server at http://host:8080/soap asks for a user name and password.\n\n"
              "Basic realm=\"orders\"");
    const service::CredentialRequest proxy{true, "http://host/soap", ""};
    EXPECT_EQ(response::credentialsExplanation(proxy),
              "The proxy server for http://host/soap asks for a user name and password.");
}

TEST(CancelTokenTest, StoppersRunOnceAndOnlyWhileRegistered) {
    CancelToken token;
    int kept = 0;
    int dropped = 0;
    CancelToken::Registration keep = token.onCancel([&] { ++kept; });
    {
        CancelToken::Registration gone = token.onCancel([&] { ++dropped; });
    }
    token.cancel();
    token.cancel();
    EXPECT_EQ(kept, 1);
    EXPECT_EQ(dropped, 0);
    EXPECT_THROW(token.check(), CancelledError);
    // A stopper registered after the cancel runs at once.
    int late = 0;
    CancelToken::Registration after = token.onCancel([&] { ++late; });
    EXPECT_EQ(late, 1);
}

}  // namespace
}  // namespace qpt::test
