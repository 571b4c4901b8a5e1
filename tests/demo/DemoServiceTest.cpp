/*
 * Tests the demo service at two levels: its answering function called in process, then the built
 * executable run as a child and called over SOAP on a loopback port. A good answer is recognised
 * by the name of the first element under its root. The second test is one sequence against a
 * single process, so its order matters: the last call shows that the faults before it did no
 * lasting harm, and the log is counted at the end.
 */
#include <gtest/gtest.h>

#include "DemoAnswers.h"
#include "core/Error.h"
#include "service/QuarnPortalClient.h"
#include "support/ChildProcess.h"
#include "xml/Xml.h"

using namespace qpt;

namespace {

// The document owns the nodes in the list, so it has to live until the name is in the returned
// string. A root without child elements gives an empty name, which matches no expected one.
std::string rootChildName(const std::string& answer) {
    xml::DocPtr doc = xml::parseText(answer);
    auto kids = xml::childElements(xml::rootElement(doc.get()));
    return kids.empty() ? std::string() : xml::localName(kids[0]);
}

}  // namespace

TEST(DemoAnswers, EachSampleOperationGetsItsAnswer) {
    struct Row {
        const char* request;
        const char* answerElement;
    } rows[] = {
        {"<OrderRequest><GetCustomer><CustomerId>C-1</CustomerId></GetCustomer></OrderRequest>",
         "Customer"},
        {"<OrderRequest><PlaceOrder><CustomerId>C-1</CustomerId><OrderDate>2026-12-15</OrderDate>"
         "<Priority>High</Priority><Article>Pen</Article><Article>Ink</Article>"
         "<PaymentMethod>Card</PaymentMethod></PlaceOrder></OrderRequest>",
         "OrderConfirmation"},
        {"<OrderRequest><ListOrders><CustomerId>C-1</CustomerId><Status>Open</Status></"
         "ListOrders></OrderRequest>",
         "OrderList"},
        {"<OrderRequest><CancelOrder><OrderNumber>N-1</OrderNumber></CancelOrder></OrderRequest>",
         "Cancellation"},
    };
    for (const auto& r : rows)
        EXPECT_EQ(rootChildName(demo::answerRequest(r.request)), r.answerElement);

    // Values follow the request.
    EXPECT_NE(demo::answerRequest(rows[0].request),
              demo::answerRequest("<OrderRequest><GetCustomer><CustomerId>C-2</CustomerId></"
                                  "GetCustomer></OrderRequest>"));
}

TEST(DemoService, AnswersOverSoapAndFaultsOnBadRequests) {
    int port = test::freeLoopbackPort();
    test::ChildProcess service(QPT_BIN_DIR "/quarn_demo_service", {"--port", std::to_string(port)});
    // Ends the test here if nothing listens, since every later call would fail for the same
    // reason.
    ASSERT_TRUE(test::waitForListener(port, std::chrono::seconds(10))) << service.stderrText();

    service::registerQuarnPortalInterface();
    service::ServiceClient client;
    // Folds both outcomes into one string, so that answers and faults can be checked alike.
    auto call = [&](const std::string& request) {
        client.transport().setUrl("http://127.0.0.1:" + std::to_string(port) +
                                  "/soap/IQuarnPortal");
        try {
            return client.PrepareResponse(request);
        } catch (const Error& e) {
            return "fault: " + e.message();
        }
    };

    EXPECT_EQ(rootChildName(call("<OrderRequest><CancelOrder><OrderNumber>N-7</OrderNumber></"
                                 "CancelOrder></OrderRequest>")),
              "Cancellation");
    // rfind from position 0 can match only at the start, so this is a prefix test; what follows
    // the prefix is left open.
    EXPECT_EQ(
        call("not xml at all").rfind("fault: The request is not a well-formed XML document", 0),
        0u);
    EXPECT_EQ(call("<OrderRequest><Dance/></OrderRequest>"), "fault: Unknown operation \"Dance\"");
    EXPECT_EQ(call("<OrderRequest><CancelOrder/></OrderRequest>"),
              "fault: OrderNumber is required");
    // The digits alone are 10,485,760 bytes. The refusal has to arrive as a readable fault, not as
    // a broken connection.
    std::string huge = "<OrderRequest><CancelOrder><OrderNumber>" +
                       std::string(10 * 1024 * 1024, '7') +
                       "</OrderNumber></CancelOrder></OrderRequest>";
    EXPECT_EQ(call(huge).rfind("fault: The request is too large", 0), 0u);

    // It survived all of that, and logged one line per call.
    EXPECT_TRUE(service.running());
    EXPECT_EQ(rootChildName(call("<OrderRequest><GetCustomer><CustomerId>C-9</CustomerId></"
                                 "GetCustomer></OrderRequest>")),
              "Customer");
    EXPECT_EQ(service.stop(), 0);
    std::string log = service.stderrText();
    int lines = 0;
    // Counts occurrences of the name, which equals the number of calls as long as each logs it
    // once.
    for (std::size_t p = log.find("PrepareResponse"); p != std::string::npos;
         p = log.find("PrepareResponse", p + 1))
        ++lines;
    // Two answered calls and four refused ones; the oversized request is logged too.
    EXPECT_EQ(lines, 6) << log;
}
