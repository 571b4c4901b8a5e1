// One PrepareResponse call through the service client (build the envelope, post it, read the
// answer, unwrap the result) against a bare libcurl POST of the same envelope bytes, with the
// same header lines, to the same loopback server, reading the answer into a string.
//
// The request is an order request of about 1 KB, 1 MB or 10 MB. The server answers every call
// with a response envelope whose result is an order answer of about the same size, so both
// directions carry the size in question and the client's reading of the answer is measured too.
// Both sides keep one connection open from call to call, as the client's transport does.

#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <libxml/parser.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "cli/Call.h"
#include "cli/Suite.h"
#include "service/HttpTransport.h"
#include "service/QuarnPortalClient.h"
#include "service/QuarnPortalIntf.h"
#include "support/LoopbackHttpServer.h"

namespace {

using qpt::service::HttpTransport;
using qpt::test::LoopbackHttpServer;
using qpt::test::ScriptedResponse;

// Text as the content of an element: markup characters and carriage returns as references.
std::string escaped(const std::string& text) {
    std::string out;
    out.reserve(text.size() + text.size() / 4);
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '\r':
                out += "&#13;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// An order request of at least `size` bytes: a few fields, then as many articles as it takes.
std::string orderRequest(std::size_t size) {
    std::string s =
        "<?xml version=\"1.0\"?>\r\n<OrderRequest>\r\n  <PlaceOrder>\r\n"
        "    <CustomerId>C-1042</CustomerId>\r\n    <OrderDate>2026-03-14</OrderDate>\r\n"
        "    <PaymentMethod>Card</PaymentMethod>\r\n";
    for (int i = 0; s.size() < size; ++i)
        s += "    <Article>Article " + std::to_string(i) + " &amp; spare part</Article>\r\n";
    s += "  </PlaceOrder>\r\n</OrderRequest>\r\n";
    return s;
}

// The confirmation of such an order, of at least `size` bytes: one line per article.
std::string orderAnswer(std::size_t size) {
    std::string s =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<OrderResponse><OrderConfirmation>"
        "<OrderNumber>N-10042</OrderNumber><CustomerId>C-1042</CustomerId>"
        "<OrderDate>2026-03-14</OrderDate><Total>1234.50</Total><Lines>";
    for (int i = 0; s.size() < size; ++i)
        s += "<Line><Article>Article " + std::to_string(i) +
             " &amp; spare part</Article><Quantity>" + std::to_string(1 + i % 4) +
             "</Quantity><Price>" + std::to_string(10 + i % 90) + ".50</Price></Line>";
    s += "</Lines></OrderConfirmation></OrderResponse>\n";
    return s;
}

std::string responseEnvelope(const std::string& result) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
           "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
           "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
           "xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\">"
           "<SOAP-ENV:Body SOAP-ENV:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">"
           "<NS1:PrepareResponseResponse xmlns:NS1=\"urn:UQuarnPortalIntf-IQuarnPortal\">"
           "<return xsi:type=\"xsd:string\">" +
           escaped(result) +
           "</return></NS1:PrepareResponseResponse></SOAP-ENV:Body></SOAP-ENV:Envelope>\n";
}

struct Exchange {
    std::string request;
    std::string result;          // what the call must return
    std::string answerEnvelope;  // what the server sends back
};

const Exchange& exchangeOf(std::size_t size) {
    static std::map<std::size_t, std::unique_ptr<Exchange>> made;
    auto& slot = made[size];
    if (!slot) {
        slot = std::make_unique<Exchange>();
        slot->request = orderRequest(size);
        slot->result = orderAnswer(size);
        slot->answerEnvelope = responseEnvelope(slot->result);
    }
    return *slot;
}

// A loopback server answering every request with the exchange's envelope, keeping nothing.
std::unique_ptr<LoopbackHttpServer> serverFor(const Exchange& exchange) {
    LoopbackHttpServer::Options options;
    options.lifetime = std::chrono::hours(1);
    options.recordRequests = false;
    options.fallback = ScriptedResponse::answer(
        "HTTP/1.1 200 OK", {"Content-Type: text/xml; charset=\"utf-8\""}, exchange.answerEnvelope);
    return std::make_unique<LoopbackHttpServer>(options);
}

void BM_ServiceCall(benchmark::State& state) {
    qpt::service::registerQuarnPortalInterface();
    const Exchange& exchange = exchangeOf(static_cast<std::size_t>(state.range(0)));
    auto server = serverFor(exchange);
    qpt::service::ServiceClient client;
    client.transport().setUrl(server->url());
    qpt::service::IQuarnPortal& portal = client.quarnPortal();

    // One call outside the measurement: it opens the connection and checks the round trip.
    std::size_t envelopeSize = 0;
    client.OnBeforeExecute = [&](const std::string&, std::string& body) {
        envelopeSize = body.size();
    };
    if (portal.PrepareResponse(exchange.request) != exchange.result) {
        state.SkipWithError("the call did not return the answer's result");
        return;
    }
    client.OnBeforeExecute = nullptr;

    for (auto _ : state) {
        std::string result = portal.PrepareResponse(exchange.request);
        benchmark::DoNotOptimize(result);
    }
    state.SetBytesProcessed(
        static_cast<std::int64_t>(state.iterations()) *
        static_cast<std::int64_t>(envelopeSize + exchange.answerEnvelope.size()));
}

std::size_t appendAnswer(char* data, std::size_t size, std::size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

// The envelope the client posts for a request, as its before-execute handler sees it.
std::string envelopeFor(const std::string& url, const std::string& request) {
    std::string body;
    qpt::service::ServiceClient client;
    client.transport().setUrl(url);
    client.OnBeforeExecute = [&](const std::string&, std::string& envelope) { body = envelope; };
    client.PrepareResponse(request);
    return body;
}

// A curl handle posting to the server with the client's header lines, its answers appended to
// a string; one connection is kept from post to post, as the client's transport does.
class BarePost {
public:
    explicit BarePost(const std::string& url)
        : url_(url),
          soapAction_("SOAPAction: \"" +
                      qpt::service::quarnPortalInterface().operation("PrepareResponse").soapAction +
                      "\"") {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        curl_.reset(curl_easy_init());
        curl_slist* headers = nullptr;
        for (const char* line :
             {soapAction_.c_str(), "Content-Type: text/xml", "Accept:", "Expect:"})
            headers = curl_slist_append(headers, line);
        headers_.reset(headers);
        CURL* h = curl_.get();
        curl_easy_setopt(h, CURLOPT_URL, url_.c_str());
        curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
        curl_easy_setopt(h, CURLOPT_USERAGENT, HttpTransport::Agent);
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers_.get());
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &appendAnswer);
    }

    // Posts body (which must outlive the call) and appends the answer; false unless the
    // exchange succeeded with status 200.
    bool post(const std::string& body, std::string& answer) {
        CURL* h = curl_.get();
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &answer);
        long status = 0;
        return curl_easy_perform(h) == CURLE_OK &&
               curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK && status == 200;
    }

private:
    struct CurlCleanup {
        void operator()(CURL* h) const { curl_easy_cleanup(h); }
    };
    struct SlistFree {
        void operator()(curl_slist* l) const { curl_slist_free_all(l); }
    };
    std::string url_;
    std::string soapAction_;
    std::unique_ptr<CURL, CurlCleanup> curl_;
    std::unique_ptr<curl_slist, SlistFree> headers_;
};

// The same envelope bytes (made by the client itself) posted with curl's own body handling.
void BM_BareCurlPost(benchmark::State& state) {
    qpt::service::registerQuarnPortalInterface();
    const Exchange& exchange = exchangeOf(static_cast<std::size_t>(state.range(0)));
    auto server = serverFor(exchange);
    const std::string body = envelopeFor(server->url(), exchange.request);
    BarePost bare(server->url());
    {
        std::string answer;
        if (!bare.post(body, answer) || answer != exchange.answerEnvelope) {
            state.SkipWithError("the bare post did not get the answer");
            return;
        }
    }

    for (auto _ : state) {
        std::string answer;
        if (!bare.post(body, answer)) {
            state.SkipWithError("the bare post failed");
            break;
        }
        benchmark::DoNotOptimize(answer);
    }
    state.SetBytesProcessed(
        static_cast<std::int64_t>(state.iterations()) *
        static_cast<std::int64_t>(body.size() + exchange.answerEnvelope.size()));
}

// The work no SOAP client over libxml2 can skip, done with the libraries directly: the request
// escaped into the envelope's text, the bare post above, the answer parsed with the same
// options the client uses and the result text copied out. What the client costs beyond this
// is its own.
void BM_BareSoapFloor(benchmark::State& state) {
    qpt::service::registerQuarnPortalInterface();
    const Exchange& exchange = exchangeOf(static_cast<std::size_t>(state.range(0)));
    auto server = serverFor(exchange);
    const std::string skeleton = envelopeFor(server->url(), "");
    const std::size_t at = skeleton.rfind("</ARequest>");
    BarePost bare(server->url());

    const auto call = [&]() -> std::string {
        std::string body = escaped(exchange.request);
        body.insert(0, skeleton, 0, at);
        body.append(skeleton, at);
        std::string answer;
        if (!bare.post(body, answer)) return {};
        xmlDoc* doc = xmlReadMemory(
            answer.data(), static_cast<int>(answer.size()), nullptr, nullptr,
            XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_HUGE);
        if (!doc) return {};
        // Envelope / Body / PrepareResponseResponse / return / text
        const xmlNode* text = xmlDocGetRootElement(doc)->children->children->children->children;
        std::string result = reinterpret_cast<const char*>(text->content);
        xmlFreeDoc(doc);
        return result;
    };
    if (call() != exchange.result) {
        state.SkipWithError("the bare round trip did not get the result");
        return;
    }
    for (auto _ : state) {
        std::string result = call();
        benchmark::DoNotOptimize(result);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(skeleton.size() +
                                                      escaped(exchange.request).size() +
                                                      exchange.answerEnvelope.size()));
}

}  // namespace

BENCHMARK(BM_ServiceCall)
    ->Arg(1 << 10)
    ->Arg(1 << 20)
    ->Arg(10 << 20)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK(BM_BareCurlPost)
    ->Arg(1 << 10)
    ->Arg(1 << 20)
    ->Arg(10 << 20)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK(BM_BareSoapFloor)
    ->Arg(1 << 10)
    ->Arg(1 << 20)
    ->Arg(10 << 20)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

// --- The runner -------------------------------------------------------------------------------

namespace {

// One call of the runner's client: the same envelope, post and reading of the answer as the
// service call, plus the check that the answer is a document. Measured against
// BM_BareSoapFloor above.
void BM_RunnerCall(benchmark::State& state) {
    qpt::service::registerQuarnPortalInterface();
    const Exchange& exchange = exchangeOf(static_cast<std::size_t>(state.range(0)));
    auto server = serverFor(exchange);
    qpt::cli::CallSettings settings;
    settings.url = server->url();
    qpt::cli::Caller caller(settings);
    if (caller.call(exchange.request).answer != exchange.result) {
        state.SkipWithError("the runner did not get the answer's result");
        return;
    }
    for (auto _ : state) {
        qpt::cli::CallResult result = caller.call(exchange.request);
        benchmark::DoNotOptimize(result);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

// A suite of 20 requests of about 1 KB, run ten times over at the given concurrency: calls per
// second, to compare --concurrency 4 with --concurrency 1.
void BM_RunnerSuite(benchmark::State& state) {
    qpt::service::registerQuarnPortalInterface();
    const Exchange& exchange = exchangeOf(1 << 10);
    auto server = serverFor(exchange);
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / "qpt_runner_bench";
    std::filesystem::create_directories(dir);
    for (int i = 0; i < 20; ++i) {
        std::ofstream(dir / ("r" + std::to_string(100 + i) + ".xml"), std::ios::binary)
            << exchange.request;
    }
    qpt::cli::SuiteSettings settings;
    settings.call.url = server->url();
    settings.directory = dir.string();
    settings.repeat = 10;
    settings.concurrency = static_cast<int>(state.range(0));
    std::size_t calls = 0;
    for (auto _ : state) {
        const qpt::cli::SuiteReport report = qpt::cli::runSuite(settings);
        if (report.failures() != 0) {
            state.SkipWithError("a call of the suite failed");
            break;
        }
        calls += report.calls();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(calls));
    std::filesystem::remove_all(dir);
}

}  // namespace

BENCHMARK(BM_RunnerCall)
    ->Arg(1 << 10)
    ->Arg(1 << 20)
    ->Arg(10 << 20)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK(BM_RunnerSuite)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
