#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QSignalSpy>
#include <QStatusBar>
#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>

#include "core/Text.h"
#include "response/SendCycleTestSupport.h"
#include "response/TransformToFile.h"
#include "service/QuarnPortalClient.h"
#include "service/SoapMessages.h"
#include "support/ChildProcess.h"
#include "support/LoopbackHttpServer.h"
#include "support/QtPrinters.h"
#include "gui/toolkit/FileDialog.h"

namespace qpt::test {
namespace {

constexpr char SoapAction[] = "urn:UQuarnPortalIntf-IQuarnPortal#PrepareResponse";
constexpr char SampleRequest[] =
    "<OrderRequest><GetCustomer><CustomerId>C-1</CustomerId></GetCustomer></OrderRequest>";

QString paneText(BrowserPane* pane) {
    return static_cast<PlainBrowserPane*>(pane)->text();
}

bool hasOnlyCrLfBreaks(const std::string& text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')) return false;
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) return false;
    }
    return true;
}

// --- Against the demo service ---------------------------------------------------------------

class DemoSendTest : public SendCycleFixture {
protected:
    static void SetUpTestSuite() {
        port = freeLoopbackPort();
        service = std::make_unique<ChildProcess>(
            QPT_BIN_DIR "/quarn_demo_service",
            std::vector<std::string>{"--port", std::to_string(port)});
        ready = waitForListener(port, std::chrono::seconds(10));
    }
    static void TearDownTestSuite() { service.reset(); }
    void SetUp() override {
        SendCycleFixture::SetUp();
        ASSERT_TRUE(ready) << service->stderrText();
    }

    static std::string url() {
        return "http://127.0.0.1:" + std::to_string(port) + "/soap/IQuarnPortal";
    }

    static inline int port = 0;
    static inline bool ready = false;
    static inline std::unique_ptr<ChildProcess> service;
};

TEST_F(DemoSendTest, AnswerIsShownFourWays) {
    // The same answer fetched without the window, to compare the files against.
    service::ServiceClient direct;
    direct.transport().setUrl(url());
    const std::string answer = direct.PrepareResponse(SampleRequest);

    form->pcResponse->setCurrentIndex(2);
    send(url(), SampleRequest);
    EXPECT_TRUE(errors.empty()) << errors.front();

    EXPECT_EQ(memoText(form->MemoRequest),
              withCrLfLineBreaks(service::buildRequestEnvelope(SampleRequest)));
    const std::string envelope = memoText(form->MemoResponse);
    EXPECT_NE(envelope.find("PrepareResponseResponse"), std::string::npos) << envelope;
    EXPECT_NE(envelope.find("C-1"), std::string::npos);
    EXPECT_TRUE(hasOnlyCrLfBreaks(envelope));

    EXPECT_EQ(fileText("tmp.xml"), xml::toBytes(xml::parseText(answer).get()));
    const std::string expectedHtml = path("expected.html");
    response::transformToFile(xml::parseText(answer).get(), xml::parseFile(stylesheet).get(),
                              expectedHtml);
    EXPECT_EQ(fileText("tmp.html"), readFileBytes(expectedHtml));
    EXPECT_NE(fileText("tmp.html").find("C-1"), std::string::npos);

    EXPECT_EQ(form->wbXML->lastUrl().toStdString(), address("tmp.xml"));
    EXPECT_EQ(form->wbHTML->lastUrl().toStdString(), address("tmp.html"));
    EXPECT_EQ(paneText(form->wbXML).toStdString(), fileText("tmp.xml"));
    EXPECT_EQ(paneText(form->wbHTML).toStdString(), fileText("tmp.html"));
    EXPECT_EQ(form->pcResponse->currentIndex(), 2);
}

TEST_F(DemoSendTest, FaultBecomesTheErrorDocument) {
    send(url(), "<OrderRequest><Dance/></OrderRequest>");
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(shownErrorMessage(), "Unknown operation \"Dance\"");
    // The envelope that carried the fault is shown, although the call failed.
    EXPECT_NE(memoText(form->MemoResponse).find("Unknown operation"), std::string::npos);
    EXPECT_NE(fileText("tmp.html").find("Unknown operation"), std::string::npos);
}

// --- Against a scripted loopback server -----------------------------------------------------

class LoopbackSendTest : public SendCycleFixture {
protected:
    LoopbackHttpServer server;
};

TEST_F(LoopbackSendTest, ContentTypeNamesTheCharsetOnlyAfterAnAcceptedAnswer) {
    server.enqueue(ScriptedResponse::answer("HTTP/1.1 404 Not Found", {}, "gone"));
    server.enqueue(ScriptedResponse::answer("HTTP/1.1 200 OK", {"Content-Type: text/xml"},
                                            answerEnvelope("<A>1</A>")));
    server.enqueue(ScriptedResponse::answer("HTTP/1.1 200 OK", {"Content-Type: text/xml"},
                                            answerEnvelope("<A>2</A>")));

    send(server.url(), "<Q>first</Q>");
    EXPECT_EQ(shownErrorMessage(), "Not Found (404) - '" + server.url() + "'");
    send(server.url(), "<Q>second</Q>");
    EXPECT_NE(fileText("tmp.xml").find("<A>1</A>"), std::string::npos);
    send(server.url(), "<Q>tretji \xC4\x8D</Q>");
    EXPECT_TRUE(errors.empty());

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].header("Content-Type"), "text/xml");
    EXPECT_EQ(requests[1].header("Content-Type"), "text/xml");
    EXPECT_EQ(requests[2].header("Content-Type"), "text/xml; charset=\"utf-8\"");
    for (const auto& r : requests)
        EXPECT_EQ(r.header("SOAPAction"), "\"" + std::string(SoapAction) + "\"");
    // The request pane shows exactly what went out last.
    EXPECT_EQ(memoText(form->MemoRequest), withCrLfLineBreaks(requests[2].body));
    EXPECT_NE(requests[2].body.find("&lt;Q&gt;tretji \xC4\x8D&lt;/Q&gt;"), std::string::npos);
}

TEST_F(LoopbackSendTest, UnreachableServerKeepsThePreviousResponseEnvelope) {
    server.enqueue(ScriptedResponse::answer("HTTP/1.1 200 OK", {"Content-Type: text/xml"},
                                            answerEnvelope("<A>reached</A>")));
    send(server.url(), "<Q>one</Q>");
    const std::string previousResponse = memoText(form->MemoResponse);
    ASSERT_NE(previousResponse.find("reached"), std::string::npos);

    const std::string deadUrl =
        "http://127.0.0.1:" + std::to_string(freeLoopbackPort()) + "/soap/IQuarnPortal";
    send(deadUrl, "<Q>two</Q>");
    EXPECT_TRUE(errors.empty());
    const auto message = shownErrorMessage();
    ASSERT_TRUE(message);
    EXPECT_NE(message->find(" - URL:" + deadUrl + " - SOAPAction:" + SoapAction), std::string::npos)
        << *message;
    EXPECT_NE(fileText("tmp.html").find("2000"), std::string::npos);
    EXPECT_EQ(memoText(form->MemoRequest),
              withCrLfLineBreaks(service::buildRequestEnvelope("<Q>two</Q>")));
    EXPECT_EQ(memoText(form->MemoResponse), previousResponse);
}

TEST_F(LoopbackSendTest, RejectedAddressSendsNothing) {
    struct Row {
        const char* typed;
        const char* message;
    } rows[] = {
        {"ftp://x", "Invalid url 'ftp://x' - only supports 'http' and 'https' schemes"},
        {"plain words", "Invalid url 'plain words' - only supports 'http' and 'https' schemes"},
        // Markup characters in the message survive the error document.
        {"ftp://a&b<c>", "Invalid url 'ftp://a&b<c>' - only supports 'http' and 'https' schemes"},
        {"",
         "Unable to load WSDL File/Location: .  Error [Cannot open file \"\". No such file or "
         "directory]"},
    };
    server.enqueue(ScriptedResponse::answer("HTTP/1.1 200 OK", {"Content-Type: text/xml"},
                                            answerEnvelope("<A/>")));
    send(server.url(), "<Q>sent</Q>");
    const std::string shownRequest = memoText(form->MemoRequest);
    const std::string shownResponse = memoText(form->MemoResponse);

    for (const Row& row : rows) {
        SCOPED_TRACE(row.typed);
        send(row.typed, "<Q>not sent</Q>");
        EXPECT_EQ(shownErrorMessage(), row.message);
        EXPECT_EQ(memoText(form->MemoRequest), shownRequest);
        EXPECT_EQ(memoText(form->MemoResponse), shownResponse);
    }
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_TRUE(errors.empty());
}

TEST_F(LoopbackSendTest, EmptyAnswerIsAnEmptyDocument) {
    server.enqueue(ScriptedResponse::answer("HTTP/1.1 200 OK", {"Content-Type: text/xml"},
                                            answerEnvelope("")));
    send(server.url(), "<Q/>");
    EXPECT_TRUE(errors.empty()) << errors.front();
    // The declaration alone: a document without any element.
    EXPECT_EQ(fileText("tmp.xml"), "<?xml version=\"1.0\"?>\n");
    EXPECT_EQ(form->wbHTML->lastUrl().toStdString(), address("tmp.html"));
    EXPECT_NE(fileText("tmp.html").find("The answer is empty."), std::string::npos);
}

TEST_F(LoopbackSendTest, AnswerInAnotherDeclaredEncodingKeepsItsLetters) {
    // The result string is already decoded text: its letters must not be decoded a second
    // time, and the file written must read back as the same letters.
    server.enqueue(ScriptedResponse::answer(
        "HTTP/1.1 200 OK", {"Content-Type: text/xml"},
        answerEnvelope("<?xml version=\"1.0\" encoding=\"ISO-8859-2\"?><A>\xC4\x8Drka</A>")));
    send(server.url(), "<Q/>");
    EXPECT_TRUE(errors.empty()) << errors.front();
    xml::DocPtr shown = xml::parseFile(path("tmp.xml"));
    EXPECT_EQ(xml::textContent(xml::rootElement(shown.get())), "\xC4\x8Drka");
    EXPECT_NE(fileText("tmp.html").find("\xC4\x8Drka"), std::string::npos);
}

// Output files that cannot be written stop the cycle at that file.
TEST_F(LoopbackSendTest, UnwritableOutputFileStopsTheCycle) {
    struct Row {
        const char* blocked;
        bool xmlShown;
    } rows[] = {{"tmp.xml", false}, {"tmp.html", true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.blocked);
        errors.clear();
        // A directory in the file's place cannot be opened for writing.
        ASSERT_TRUE(QDir(dir.path()).mkdir(QString::fromLatin1(row.blocked)));
        server.enqueue(ScriptedResponse::answer("HTTP/1.1 200 OK", {"Content-Type: text/xml"},
                                                answerEnvelope("<A/>")));
        QSignalSpy xmlShown(form->wbXML, &BrowserPane::navigated);
        QSignalSpy htmlShown(form->wbHTML, &BrowserPane::navigated);
        send(server.url(), "<Q/>");
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors[0].find(path(row.blocked)), std::string::npos) << errors[0];
        EXPECT_EQ(xmlShown.count(), row.xmlShown ? 1 : 0);
        EXPECT_EQ(htmlShown.count(), 0);
        ASSERT_TRUE(QDir(dir.path()).rmdir(QString::fromLatin1(row.blocked)));
    }
}

// A failure while displaying ends the cycle in the error dialog and leaves what it had done.
TEST_F(LoopbackSendTest, DisplayFailuresStopTheCycleWhereTheyHappen) {
    enum class Style { Good, Missing, Blank, Broken };
    struct Row {
        const char* name;
        const char* answer;
        Style style;
        const char* messagePart;
        bool xmlShown;
    } rows[] = {
        {"answer not XML", "this <is not xml", Style::Good, "\r\nLine: 1\r\nthis <is not xml",
         false},
        {"stylesheet missing", "<A>fresh</A>", Style::Missing, "missing.xslt", true},
        {"stylesheet not named", "<A>fresh</A>", Style::Blank, "FileName cannot be blank.", true},
        {"stylesheet broken", "<A>fresh</A>", Style::Broken, "\r\nLine: 1\r\n<xsl:stylesheet",
         true},
    };
    const std::string broken = path("broken.xslt");
    writeFileBytes(broken, "<xsl:stylesheet version=\"1.0\" oops");

    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        form->FXSLFile = stylesheet;
        errors.clear();
        server.enqueue(ScriptedResponse::answer("HTTP/1.1 200 OK", {"Content-Type: text/xml"},
                                                answerEnvelope("<A>before</A>")));
        send(server.url(), "<Q/>");
        ASSERT_TRUE(errors.empty());
        const std::string xmlBefore = fileText("tmp.xml");
        const std::string htmlBefore = fileText("tmp.html");
        const QString xmlPaneBefore = paneText(form->wbXML);

        switch (row.style) {
            case Style::Good:
                break;
            case Style::Missing:
                form->FXSLFile = path("missing.xslt");
                break;
            case Style::Blank:
                form->FXSLFile.clear();
                break;
            case Style::Broken:
                form->FXSLFile = broken;
                break;
        }
        const std::string carrier = answerEnvelope(row.answer);
        server.enqueue(
            ScriptedResponse::answer("HTTP/1.1 200 OK", {"Content-Type: text/xml"}, carrier));
        QSignalSpy xmlShown(form->wbXML, &BrowserPane::navigated);
        QSignalSpy htmlShown(form->wbHTML, &BrowserPane::navigated);
        send(server.url(), "<Q/>");

        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors[0].find(row.messagePart), std::string::npos) << errors[0];
        EXPECT_EQ(memoText(form->MemoResponse), withCrLfLineBreaks(carrier));
        EXPECT_EQ(xmlShown.count(), row.xmlShown ? 1 : 0);
        EXPECT_EQ(htmlShown.count(), 0);
        EXPECT_EQ(fileText("tmp.html"), htmlBefore);
        if (row.xmlShown) {
            EXPECT_NE(fileText("tmp.xml").find("<A>fresh</A>"), std::string::npos);
            EXPECT_EQ(paneText(form->wbXML).toStdString(), fileText("tmp.xml"));
        } else {
            EXPECT_EQ(fileText("tmp.xml"), xmlBefore);
            EXPECT_EQ(paneText(form->wbXML), xmlPaneBefore);
        }
    }
}

// The answer document is parsed for display without the engine's size limits only when it
// declares no entities; one that does is held to the limits, and never loads anything.
TEST_F(LoopbackSendTest, AnswerDocumentEntitiesStayBoundedAndLocal) {
    const std::string secret = path("secret.txt");
    writeFileBytes(secret, "local secret");
    const auto bomb = [](bool inAttribute) {
        std::string dtd = "<!DOCTYPE A [<!ENTITY a0 \"lollollollollollollollol\">";
        for (int i = 1; i <= 11; ++i) {
            dtd += "<!ENTITY a" + std::to_string(i) + " \"";
            for (int k = 0; k < 10; ++k) dtd += "&a" + std::to_string(i - 1) + ";";
            dtd += "\">";
        }
        return dtd + "]>" + (inAttribute ? "<A v=\"&a11;\"/>" : "<A>&a11;</A>");
    };
    struct Row {
        const char* name;
        std::string result;
        bool shown;               // else the parse-error dialog
        std::string xmlHas = {};  // found in "tmp.xml" when shown
    } rows[] = {
        {"a few internal entities",
         "<!DOCTYPE A [<!ENTITY who \"world\">]><A t=\"&who;\">hello &who;</A>", true,
         "hello &who;</A>"},
        {"external entity",
         "<!DOCTYPE A [<!ENTITY s SYSTEM \"file://" + secret + "\">]><A>&s;</A>", true, "<A>&s;</A>"},
        {"billion laughs in content", bomb(false), false},
        {"billion laughs in an attribute", bomb(true), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        errors.clear();
        server.enqueue(ScriptedResponse::answer("HTTP/1.1 200 OK", {"Content-Type: text/xml"},
                                                answerEnvelope(row.result)));
        send(server.url(), "<Q/>");
        if (row.shown) {
            EXPECT_TRUE(errors.empty()) << errors.front().substr(0, 200);
            EXPECT_NE(fileText("tmp.xml").find(row.xmlHas), std::string::npos);
            EXPECT_EQ(form->wbHTML->lastUrl().toStdString(), address("tmp.html"));
        } else {
            ASSERT_EQ(errors.size(), 1u);
            EXPECT_NE(errors[0].find("\r\nLine: "), std::string::npos) << errors[0];
        }
        EXPECT_EQ(fileText("tmp.xml").find("local secret"), std::string::npos);
        EXPECT_EQ(fileText("tmp.html").find("local secret"), std::string::npos);
    }
}

// Without a DTD the answer document is shown whatever the size of its text nodes (a base64
// attachment, say), beyond the parser's usual limit of 10,000,000 bytes.
TEST_F(SendCycleFixture, TextNodeOverTheParsersLimitIsShown) {
    // Large enough to take its time in a sanitizer build.
    LoopbackHttpServer::Options options;
    options.lifetime = std::chrono::seconds(600);
    LoopbackHttpServer server(options);
    const std::string bigText(10 * 1000 * 1000 + 1000, 'b');
    server.enqueue(ScriptedResponse::answer("HTTP/1.1 200 OK", {"Content-Type: text/xml"},
                                            answerEnvelope("<A>" + bigText + "</A>")));
    send(server.url(), "<Q/>");
    EXPECT_TRUE(errors.empty()) << errors.front().substr(0, 200);
    const std::string shown = fileText("tmp.xml");
    EXPECT_NE(shown.find("<A>" + bigText + "</A>"), std::string::npos) << shown.substr(0, 200);
    EXPECT_EQ(form->wbHTML->lastUrl().toStdString(), address("tmp.html"));
}

// Whatever a server sends ends in the error document, never in a dialog.
TEST_F(LoopbackSendTest, ServerBytesInMessagesStillMakeAnErrorDocument) {
    const std::string gzipBody("\x1F\x8B\x08\x00\x00\x00\x00\x00\x00\x03\xB3\x29\x4A\x2D"
                               "\x2E\xC8\xCF\x2B\x4E\xB5\x01\x00\x8F\xFE\x0B\x07\x0A\x00\x00\x00",
                               30);
    struct Row {
        const char* name;
        ScriptedResponse response;
        std::string messagePart;
    } rows[] = {
        {"gzip bytes as text/xml",
         ScriptedResponse::answer("HTTP/1.1 200 OK", {"Content-Type: text/xml"}, gzipBody),
         "\nLine: 1\n\xEF\xBF\xBD"},
        {"control characters in the reason phrase",
         ScriptedResponse::answer("HTTP/1.1 404 Gone\x01\x02 \xFF", {}, ""),
         "Gone\xEF\xBF\xBD\xEF\xBF\xBD \xEF\xBF\xBD (404)"},
        {"control characters in a multipart boundary",
         ScriptedResponse::answer("HTTP/1.1 200 OK",
                                  {"Content-Type: multipart/related; boundary=b\x01\x02"}, "x"),
         "boundary \"b\xEF\xBF\xBD\xEF\xBF\xBD\""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        errors.clear();
        server.enqueue(row.response);
        send(server.url(), "<Q/>");
        EXPECT_TRUE(errors.empty()) << errors.front();
        const auto message = shownErrorMessage();
        ASSERT_TRUE(message);
        EXPECT_NE(message->find(row.messagePart), std::string::npos) << *message;
        EXPECT_EQ(form->wbHTML->lastUrl().toStdString(), address("tmp.html"));
    }
}

// A password typed into the URL reaches no message, no dialog and neither output file.
TEST_F(LoopbackSendTest, UrlUserInfoIsShownNowhere) {
    const auto withUser = [](const std::string& url) {
        return std::string(url).insert(url.find("://") + 3, "user:s3cret@");
    };
    const std::string deadUrl =
        "http://127.0.0.1:" + std::to_string(freeLoopbackPort()) + "/soap/IQuarnPortal";
    struct Row {
        const char* name;
        std::string typed;
        std::optional<ScriptedResponse> response;
        std::string messagePart;
    } rows[] = {
        {"refused status", withUser(server.url()),
         ScriptedResponse::answer("HTTP/1.1 404 Not Found", {}, ""),
         "Not Found (404) - '" + server.url() + "'"},
        {"unreachable server", withUser(deadUrl), std::nullopt, " - URL:" + deadUrl + " - "},
        {"scheme refused", "ftp://user:s3cret@host/x", std::nullopt,
         "Invalid url 'ftp://host/x' - only"},
        {"credentials asked for", withUser(server.url()),
         ScriptedResponse::answer("HTTP/1.1 401 Unauthorized",
                                  {"WWW-Authenticate: Basic realm=\"r\""}, ""),
         "Operation aborted"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.response) server.enqueue(*row.response);
        if (std::string(row.name) == "credentials asked for")
            CredentialsDialog::queueAnswerForTesting(std::nullopt);
        send(row.typed, "<Q/>");
        EXPECT_TRUE(errors.empty());
        const auto message = shownErrorMessage();
        ASSERT_TRUE(message);
        EXPECT_NE(message->find(row.messagePart), std::string::npos) << *message;
        for (const char* file : {"tmp.xml", "tmp.html"})
            EXPECT_EQ(fileText(file).find("s3cret"), std::string::npos) << file;
    }
    const QStringList asked = CredentialsDialog::explanationsForTesting();
    ASSERT_EQ(asked.size(), 1);
    EXPECT_TRUE(asked[0].contains(QString::fromStdString(server.url()))) << asked[0].toStdString();
    EXPECT_FALSE(asked[0].contains(QStringLiteral("s3cret")));
    // Nor does it reach the server.
    for (const auto& request : server.requests())
        EXPECT_FALSE(request.header("Authorization"));
}

TEST_F(LoopbackSendTest, EditedStylesheetTakesEffectAtTheNextSend) {
    const auto styleSaying = [](const char* words) {
        return std::string(
                   "<xsl:stylesheet version=\"1.0\" "
                   "xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\"><xsl:output "
                   "method=\"html\"/><xsl:template match=\"/\"><p>") +
               words + "</p></xsl:template></xsl:stylesheet>";
    };
    form->FXSLFile = path("own.xslt");
    for (const char* words : {"first look", "second look"}) {
        writeFileBytes(form->FXSLFile, styleSaying(words));
        server.enqueue(ScriptedResponse::answer("HTTP/1.1 200 OK", {"Content-Type: text/xml"},
                                                answerEnvelope("<A/>")));
        send(server.url(), "<Q/>");
        EXPECT_NE(fileText("tmp.html").find(words), std::string::npos) << fileText("tmp.html");
    }
    EXPECT_TRUE(errors.empty());
}

TEST_F(LoopbackSendTest, CredentialsAskedForAreSentWithTheSameBody) {
    const char* challenge = "WWW-Authenticate: Basic realm=\"portal\"";
    server.enqueue(ScriptedResponse::answer("HTTP/1.1 401 Unauthorized", {challenge}, ""));
    server.enqueue(ScriptedResponse::answer("HTTP/1.1 200 OK", {"Content-Type: text/xml"},
                                            answerEnvelope("<A>let in</A>")));
    CredentialsDialog::queueAnswerForTesting(LoginAnswer{"alice", "secret"});
    send(server.url(), "<Q>guarded</Q>");

    EXPECT_TRUE(errors.empty());
    EXPECT_NE(fileText("tmp.xml").find("let in"), std::string::npos) << fileText("tmp.xml");
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].body, requests[0].body);
    EXPECT_EQ(requests[1].header("Authorization"), "Basic YWxpY2U6c2VjcmV0");  // alice:secret
    const QStringList asked = CredentialsDialog::explanationsForTesting();
    ASSERT_EQ(asked.size(), 1);
    EXPECT_TRUE(asked[0].contains(QString::fromStdString(server.url())));
    EXPECT_TRUE(asked[0].contains(QStringLiteral("realm=\"portal\"")));
    // What was typed is shown nowhere.
    EXPECT_EQ(memoText(form->MemoRequest).find("secret"), std::string::npos);

    server.enqueue(ScriptedResponse::answer("HTTP/1.1 401 Unauthorized", {challenge}, ""));
    CredentialsDialog::queueAnswerForTesting(std::nullopt);
    send(server.url(), "<Q>guarded</Q>");
    EXPECT_EQ(shownErrorMessage(), "Operation aborted");
    EXPECT_EQ(server.requests().size(), 3u);
}

// The request pane of "Poljubno" holds characters, whatever encoding the file it came from was
// in: a windows-1250 request reaches the service as the same characters, its declaration as
// written, just as typed text would.
TEST_F(LoopbackSendTest, RequestOpenedInAnotherEncodingReachesTheServiceAsItsCharacters) {
    const std::string declaration = "<?xml version=\"1.0\" encoding=\"windows-1250\"?>\r\n";
    const std::string file = path("cp1250.xml");
    writeFileBytes(file, declaration + "<Q>\xE8rka</Q>");
    TFileDialog::queueAnswerForTesting(QString::fromStdString(file));
    form->btnOpenRequest->click();
    ASSERT_TRUE(errors.empty()) << errors.front();

    server.enqueue(ScriptedResponse::answer("HTTP/1.1 200 OK", {"Content-Type: text/xml"},
                                            answerEnvelope("<A/>")));
    form->eServer->setText(QString::fromStdString(server.url()));
    form->pcRequest->setCurrentWidget(form->tsCustom);
    QSignalSpy finished(form.get(), &TfrmMain::sendCycleFinished);
    form->btnRequest->click();
    ASSERT_TRUE(finished.wait(60000));
    EXPECT_TRUE(errors.empty());
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    // The envelope is UTF-8; the service reads ARequest back as these characters.
    xml::DocPtr envelope = xml::parseText(requests[0].body);
    std::string sent;
    std::function<void(xmlNode*)> find = [&](xmlNode* node) {
        for (xmlNode* child : xml::childElements(node)) {
            if (xml::localName(child) == "ARequest") sent = xml::textContent(child);
            find(child);
        }
    };
    find(xml::rootElement(envelope.get()));
    // (Whether the line break travels as CR LF is the envelope writer's business.)
    std::erase(sent, '\r');
    EXPECT_EQ(sent, "<?xml version=\"1.0\" encoding=\"windows-1250\"?>\n<Q>\xC4\x8Drka</Q>");
}

class TlsSendTest : public SendCycleFixture {
protected:
    static LoopbackHttpServer::Options tls() {
        LoopbackHttpServer::Options options;
        options.tls = true;
        return options;
    }
    LoopbackHttpServer server{tls()};
};

TEST_F(TlsSendTest, SelfSignedCertificateAcceptedOnlyForTheServerTheUserChose) {
    // The same self-signed certificate on another port is another server.
    LoopbackHttpServer other{tls()};
    const auto warning = [this]() -> QString {
        auto* label = form->StatusBar1->findChild<QLabel*>(QStringLiteral("lblCertWarning"));
        return label && !label->isHidden() ? label->text() : QString();
    };
    const auto acceptItem = [this](std::unique_ptr<QMenu>& menu) {
        menu.reset(form->createServerContextMenu());
        // Found by its caption: the server's network items follow it in the menu.
        const QList<QAction*> items = menu->actions();
        const auto it = std::find_if(items.begin(), items.end(), [](QAction* a) {
            return a->text() == QStringLiteral("Accept invalid certificates");
        });
        return it == items.end() ? nullptr : *it;
    };
    const auto refused = [this](const std::string& url) {
        send(url, "<Q/>");
        const auto message = shownErrorMessage();
        return message && message->find(" - URL:" + url) != std::string::npos;
    };

    EXPECT_TRUE(refused(server.url()));
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(warning(), QString());

    std::unique_ptr<QMenu> menu;
    QAction* accept = acceptItem(menu);
    ASSERT_NE(accept, nullptr);
    const QList<QAction*> items = menu->actions();
    const qsizetype at = items.indexOf(accept);
    ASSERT_GE(at, 2);
    EXPECT_TRUE(items[at - 1]->isSeparator());
    EXPECT_TRUE(accept->isCheckable());
    EXPECT_TRUE(accept->isEnabled());
    EXPECT_FALSE(accept->isChecked());
    // The standard editing items stay.
    EXPECT_TRUE(std::any_of(items.begin(), items.begin() + (at - 1),
                            [](QAction* a) { return a->text().contains(QStringLiteral("Copy")); }));
    accept->trigger();
    const QString authority = QStringLiteral("https://127.0.0.1:%1").arg(server.port());
    EXPECT_TRUE(warning().contains(authority)) << warning().toStdString();

    server.enqueue(ScriptedResponse::answer("HTTP/1.1 200 OK", {"Content-Type: text/xml"},
                                            answerEnvelope("<A>over tls</A>")));
    send(server.url(), "<Q/>");
    EXPECT_TRUE(errors.empty());
    EXPECT_NE(fileText("tmp.xml").find("over tls"), std::string::npos) << fileText("tmp.xml");

    // Another server is checked as always, and no warning shows while it is the current one.
    EXPECT_TRUE(refused(other.url()));
    EXPECT_TRUE(other.requests().empty());
    EXPECT_EQ(warning(), QString());
    EXPECT_FALSE(acceptItem(menu)->isChecked());
    form->eServer->setText(QStringLiteral("http://127.0.0.1:%1/soap").arg(server.port()));
    EXPECT_FALSE(acceptItem(menu)->isEnabled()) << "plain http has no certificate to accept";

    // Back at the chosen server the warning and the ticked item return; unticking refuses the
    // certificate again.
    form->eServer->setText(QString::fromStdString(server.url("/another/path")));
    EXPECT_TRUE(warning().contains(authority));
    accept = acceptItem(menu);
    EXPECT_TRUE(accept->isChecked());
    accept->trigger();
    EXPECT_EQ(warning(), QString());
    EXPECT_TRUE(refused(server.url()));
    EXPECT_EQ(server.requests().size(), 1u);
}

}  // namespace
}  // namespace qpt::test
