// The messages against an independent SOAP implementation: envelopes built here are posted as
// they are to a gSOAP server, and its answers are read back.

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "GsoapPeer.h"
#include "core/Error.h"
#include "service/QuarnPortalIntf.h"
#include "service/SoapMessages.h"

using namespace qpt;
using namespace qpt::service;

namespace {

std::size_t collect(char* data, std::size_t size, std::size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

// One plain POST, kept apart from the product's transport so these tests look at the
// messages alone.
std::string post(const std::string& url, const std::string& body) {
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(nullptr,
                                                                        curl_slist_free_all);
    for (const char* line : {"SOAPAction: \"urn:UQuarnPortalIntf-IQuarnPortal#PrepareResponse\"",
                             "Content-Type: text/xml", "Expect:"})
        headers.reset(curl_slist_append(headers.release(), line));
    std::string answer;
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, &collect);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &answer);
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, 20L);
    CURLcode rc = curl_easy_perform(curl.get());
    if (rc != CURLE_OK) throw std::runtime_error(curl_easy_strerror(rc));
    return answer;
}

class SoapPeer : public ::testing::Test {
protected:
    static void SetUpTestSuite() { registerQuarnPortalInterface(); }
    test::GsoapPeer peer;
};

}  // namespace

TEST_F(SoapPeer, RequestsSurviveTheRoundTrip) {
    const std::string requests[] = {
        "abc",
        "",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<R a=\"&amp;\">x &lt; y > z & ]]></R>\r\n",
        "\xC4\x8D\xC5\xA1\xC5\xBE \xE2\x82\xAC \xF0\x9F\x98\x80",
        "  leading and trailing blanks\tand a tab  ",
        "\r\r\n\n",
    };
    std::size_t index = 0;
    for (const std::string& request : requests) {
        std::string body = buildRequestEnvelope(request);
        std::string answer = post(peer.url(), body);
        test::PeerRequest seen = peer.request(index++);
        EXPECT_EQ(seen.body, body);
        EXPECT_EQ(seen.argument, request) << "gSOAP decoded the request differently";
        EXPECT_EQ(readResponseEnvelope(answer), request) << answer;
    }
}

TEST_F(SoapPeer, FaultIsReadWithItsParts) {
    std::string answer = post(peer.url(), buildRequestEnvelope("FAULT"));
    try {
        readResponseEnvelope(answer);
        FAIL() << "no fault raised: " << answer;
    } catch (const SoapFaultError& fault) {
        EXPECT_EQ(fault.message(), "Refused: <FAULT> & more");
        EXPECT_EQ(fault.faultCode(), "SOAP-ENV:Client");
        EXPECT_EQ(fault.detail(), "<detail><why>test</why></detail>");
    }
}
