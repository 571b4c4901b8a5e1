/*
 * Renders one SOAP message for reading: the HTTP head, the envelope indented, and then the
 * document that the envelope carries as escaped text. The carried document can also be fetched
 * alone, and input that cannot be parsed is shown unchanged. Masking of credentials in a head is a
 * separate step, tested on its own.
 */
#include <gtest/gtest.h>

#include <string>

#include "response/ExchangeText.h"
#include "service/AnswerHead.h"

namespace qpt::response {
namespace {

// The argument is a whole XML document escaped into text, with its own declaration and a carriage
// return as a character reference.
const std::string kRequestEnvelope =
    "<?xml version=\"1.0\"?>\n"
    "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\">"
    "<SOAP-ENV:Body><NS1:PrepareResponse xmlns:NS1=\"urn:UQuarnPortalIntf-IQuarnPortal\">"
    "<ARequest>&lt;?xml version=\"1.0\"?&gt;&#13;\n&lt;OrderRequest&gt;&lt;GetCustomer&gt;"
    "&lt;CustomerId&gt;C-1&lt;/CustomerId&gt;&lt;/GetCustomer&gt;&lt;/OrderRequest&gt;</ARequest>"
    "</NS1:PrepareResponse></SOAP-ENV:Body></SOAP-ENV:Envelope>";

TEST(ExchangeTextTest, ShowsTheHeadTheEnvelopeIndentedAndTheCarriedDocumentUnescaped) {
    const std::string head =
        "POST /soap/IQuarnPortal HTTP/1.1\r\nHost: h\r\nSOAPAction: \"x\"\r\n\r\n";
    const std::string text = exchangeText(head, kRequestEnvelope, "Request document");
    EXPECT_EQ(text.find("\xE2\x94\x80\xE2\x94\x80 HTTP \xE2\x94\x80\xE2\x94\x80\r\n"
                        "POST /soap/IQuarnPortal HTTP/1.1\r\nHost: h\r\nSOAPAction: \"x\"\r\n\r\n"),
              0u)
        << text;
    // The envelope one element a line; the carried document as XML, not as escaped text.
    EXPECT_NE(text.find("\r\n  <SOAP-ENV:Body>\r\n    <NS1:PrepareResponse"), std::string::npos)
        << text;
    EXPECT_NE(text.find("Request document"), std::string::npos);
    // The carried document is indented from its own root, not from its depth in the envelope.
    EXPECT_NE(text.find("<OrderRequest>\r\n  <GetCustomer>\r\n    <CustomerId>C-1</CustomerId>"),
              std::string::npos)
        << text;
    EXPECT_EQ(carriedDocument(kRequestEnvelope).find("<?xml version=\"1.0\"?>"), 0u);
}

TEST(ExchangeTextTest, WhatCannotBeReadIsShownAsItCame) {
    struct Row {
        const char* name;
        std::string envelope;
        const char* shown;    // must appear
        const char* carried;  // what carriedDocument gives
    };
    // Text that is not XML still counts as carried and is returned as it is, while a fault or a
    // broken envelope gives an empty string. The six spaces before the fault code are three levels
    // of two.
    const Row rows[] = {
        {"not well-formed", "<Envelope><Body>", "<Envelope><Body>", ""},
        {"a fault carries no document",
         "<e:Envelope xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\"><e:Body><e:Fault>"
         "<faultcode>e:Client</faultcode><faultstring>no</faultstring></e:Fault></e:Body>"
         "</e:Envelope>",
         "      <faultcode>e:Client</faultcode>", ""},
        {"an answer that is not XML", "<E><Body><R><return>just words</return></R></Body></E>",
         "just words", "just words"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string text = exchangeText("", row.envelope, "Answer document");
        // No head recorded (an older call): no HTTP section at all.
        EXPECT_EQ(text.find("HTTP"), std::string::npos);
        EXPECT_NE(text.find(row.shown), std::string::npos) << text;
        EXPECT_EQ(carriedDocument(row.envelope), row.carried);
    }
}

TEST(ExchangeTextTest, CredentialsInAHeadAreMasked) {
    // The header name is matched whole and in any letter case, so "authorization" is masked and
    // "X-Authorization-Hint" is kept. The scheme stays readable, and a value without one is masked
    // entirely. The mask is eight asterisks whatever the length of the secret, so it does not give
    // that length away.
    EXPECT_EQ(
        service::maskedCredentials("POST / HTTP/1.1\r\nauthorization: Basic YWxpY2U6c2VjcmV0\r\n"
                                   "Proxy-Authorization:  NTLM TlRMTVNTUAAB\r\n"
                                   "X-Authorization-Hint: keep\r\n"
                                   "Authorization: bare-token\r\n\r\n"),
        "POST / HTTP/1.1\r\nauthorization: Basic ********\r\n"
        "Proxy-Authorization: NTLM ********\r\n"
        "X-Authorization-Hint: keep\r\n"
        "Authorization: ********\r\n\r\n");
}

}  // namespace
}  // namespace qpt::response
