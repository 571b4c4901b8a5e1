// The whole call of PrepareResponse through the real transport against the gSOAP peer.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GsoapPeer.h"
#include "core/Error.h"
#include "service/QuarnPortalClient.h"
#include "service/SoapMessages.h"
#include "support/LoopbackHttpServer.h"

using namespace qpt;
using namespace qpt::service;

namespace {

struct Seen {
    std::vector<std::string> before;  // method name + "|" + envelope
    std::vector<std::string> after;   // method name + "|" + stream content
    std::vector<bool> afterAtEnd;
};

class ServiceClientCall : public ::testing::Test {
protected:
    void SetUp() override {
        registerQuarnPortalInterface();
        client.OnBeforeExecute = [this](const std::string& method, std::string& envelope) {
            seen.before.push_back(method + "|" + envelope);
            envelope = "changed by the handler";
        };
        // What the send cycle does: look at the answer and switch on the charset header.
        client.OnAfterExecute = [this](const std::string& method, std::stringstream& stream) {
            seen.afterAtEnd.push_back(static_cast<std::size_t>(stream.tellg()) ==
                                      stream.view().size());
            seen.after.push_back(method + "|" + std::string(stream.view()));
            client.transport().useUTF8InHeader = true;
        };
    }

    std::string call(const std::string& request) {
        client.transport().setUrl(peer.url());
        return client.quarnPortal().PrepareResponse(request);
    }

    static std::string errorOf(const std::function<void()>& f) {
        try {
            f();
        } catch (const Error& e) {
            return e.message();
        }
        return "<no error>";
    }

    test::GsoapPeer peer;
    ServiceClient client;
    Seen seen;
};

}  // namespace

TEST_F(ServiceClientCall, PostsTheEnvelopeAndReturnsTheResult) {
    const std::string request =
        "<?xml version=\"1.0\"?>\r\n<R>\xC4\x8D &amp; <![CDATA[x]]></R>\r\n";
    EXPECT_EQ(call(request), request);

    test::PeerRequest first = peer.request(0);
    EXPECT_EQ(first.path, "/soap/IQuarnPortal");
    EXPECT_EQ(first.argument, request);
    // The handler saw exactly the posted bytes, and its change did not reach the wire.
    ASSERT_EQ(seen.before.size(), 1u);
    EXPECT_EQ(seen.before[0], "PrepareResponse|" + first.body);
    EXPECT_EQ(first.body, buildRequestEnvelope(request));
    EXPECT_NE(first.head.find(
                  "\r\nSOAPAction: \"urn:UQuarnPortalIntf-IQuarnPortal#PrepareResponse\"\r\n"),
              std::string::npos)
        << first.head;
    EXPECT_NE((first.head + "\r\n").find("\r\nContent-Type: text/xml\r\n"), std::string::npos)
        << first.head;
    // The after-execute handler got the raw answer, positioned at its end.
    ASSERT_EQ(seen.after.size(), 1u);
    EXPECT_EQ(seen.after[0], "PrepareResponse|" + first.answerBody);
    EXPECT_TRUE(seen.afterAtEnd[0]);

    // After a completed exchange the header names the charset.
    EXPECT_EQ(call("abc"), "abc");
    test::PeerRequest second = peer.request(1);
    EXPECT_NE((second.head + "\r\n").find("\r\nContent-Type: text/xml; charset=\"utf-8\"\r\n"),
              std::string::npos)
        << second.head;
}

TEST_F(ServiceClientCall, FaultRaisesAfterTheAnswerWasShown) {
    try {
        call("FAULT");
        FAIL() << "no fault raised";
    } catch (const SoapFaultError& fault) {
        EXPECT_EQ(fault.message(), "Refused: <FAULT> & more");
        EXPECT_EQ(fault.detail(), "<detail><why>test</why></detail>");
    }
    ASSERT_EQ(seen.after.size(), 1u);
    EXPECT_NE(seen.after[0].find("<faultstring>"), std::string::npos);
}

TEST_F(ServiceClientCall, AnswerIsReadAsTheHandlerLeftIt) {
    client.OnAfterExecute = [](const std::string&, std::stringstream& stream) {
        stream.str(
            "<S:Envelope xmlns:S=\"http://schemas.xmlsoap.org/soap/envelope/\"><S:Body>"
            "<r><x>replaced</x></r></S:Body></S:Envelope>");
    };
    EXPECT_EQ(call("abc"), "replaced");
}

TEST_F(ServiceClientCall, FailuresBeforeAndDuringTheExchange) {
    // No endpoint: nothing is built into an event, nothing is sent.
    ServiceClient fresh;
    bool beforeRaised = false;
    fresh.OnBeforeExecute = [&](const std::string&, std::string&) { beforeRaised = true; };
    EXPECT_EQ(errorOf([&] { fresh.PrepareResponse("abc"); }),
              "No WSDL or URL property was set in the service client component. You must set the "
              "WSDL or URL property before invoking the Web Service");
    EXPECT_FALSE(beforeRaised);

    // An error of a handler passes through unchanged and ends the call before sending.
    client.OnBeforeExecute = [](const std::string&, std::string&) { throw Error("stopped"); };
    EXPECT_EQ(errorOf([&] { call("abc"); }), "stopped");
    EXPECT_EQ(peer.requestCount(), 0u);

    // A request XML cannot carry is refused before the exchange is prepared.
    EXPECT_EQ(errorOf([&] { call("a\x02"); }),
              "The request holds the character U+0002 (byte 2), which XML cannot carry");

    // A transport failure: the request was shown, no answer event.
    client.OnBeforeExecute = [this](const std::string& m, std::string& e) {
        seen.before.push_back(m + "|" + e);
    };
    client.transport().setUrl("http://127.0.0.1:1/soap/IQuarnPortal");
    std::string message = errorOf([&] { client.PrepareResponse("abc"); });
    EXPECT_NE(message.find(" - URL:http://127.0.0.1:1/soap/IQuarnPortal - SOAPAction:"
                           "urn:UQuarnPortalIntf-IQuarnPortal#PrepareResponse"),
              std::string::npos)
        << message;
    EXPECT_EQ(seen.before.size(), 1u);
    EXPECT_TRUE(seen.after.empty());
}

TEST(ServiceClientMultipart, EnvelopeIsTakenFromTheRootPart) {
    registerQuarnPortalInterface();
    test::LoopbackHttpServer server;
    const std::string envelope =
        "<S:Envelope xmlns:S=\"http://schemas.xmlsoap.org/soap/envelope/\"><S:Body><r>"
        "<Result>from the part</Result></r></S:Body></S:Envelope>";
    server.enqueue(test::ScriptedResponse::answer(
        "HTTP/1.1 200 OK",
        {"Content-Type: Multipart/Related; type=\"text/xml\"; boundary=\"==part==\"; "
         "start=\"<e>\""},
        "--==part==\r\nContent-Type: text/xml; charset=UTF-8\r\nContent-ID: <e>\r\n\r\n" +
            envelope +
            "\r\n--==part==\r\nContent-Type: image/png\r\n\r\n\x89PNG\r\n--==part==--\r\n"));
    ServiceClient client;
    std::string shown;
    client.OnAfterExecute = [&](const std::string&, std::stringstream& s) { shown = s.str(); };
    client.transport().setUrl(server.url());
    EXPECT_EQ(client.PrepareResponse("abc"), "from the part");
    EXPECT_EQ(shown.substr(0, 12), "--==part==\r\n");
}
