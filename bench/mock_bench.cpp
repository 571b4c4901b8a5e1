// The mock service against the demo service it stands in for: the same request, the same answer
// of about 1 KB, the same client (the tool's service client, one per caller thread), on
// loopback. The mock serves the demo's own answer, recorded once before the run.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "mock/MockService.h"
#include "service/QuarnPortalClient.h"
#include "service/QuarnPortalIntf.h"
#include "support/ChildProcess.h"

namespace {

// A customer with its orders: the demo's answer envelope to it is 1.8 KB, its result about 1 KB.
const std::string Request =
    "<?xml version=\"1.0\"?>\r\n<OrderRequest><GetCustomer><CustomerId>C-1042</CustomerId>"
    "<IncludeOrders>Yes</IncludeOrders></GetCustomer></OrderRequest>\r\n";

struct Services {
    std::unique_ptr<qpt::test::ChildProcess> demo;
    std::string demoUrl;
    std::unique_ptr<qpt::mock::MockService> mock;
    std::size_t answerBytes = 0;
};

Services& services() {
    static Services s = [] {
        Services made;
        qpt::service::registerQuarnPortalInterface();
        const int port = qpt::test::freeLoopbackPort();
        made.demo = std::make_unique<qpt::test::ChildProcess>(
            QPT_BIN_DIR "/quarn_demo_service",
            std::vector<std::string>{"--port", std::to_string(port)}, std::vector<std::string>{});
        qpt::test::waitForListener(port, std::chrono::seconds(10));
        made.demoUrl = "http://127.0.0.1:" + std::to_string(port) + "/soap/IQuarnPortal";

        // The demo's answer, recorded as a history would keep it.
        qpt::service::ServiceClient client;
        client.transport().setUrl(made.demoUrl);
        client.PrepareResponse(Request);
        qpt::mock::Recording recording;
        const qpt::mock::RequestKey key = qpt::mock::requestKey(Request);
        recording.source = "demo";
        recording.operation = key.operation;
        recording.canonical = key.canonical;
        recording.envelope = *client.lastResponseEnvelope();
        recording.contentType = "text/xml; charset=\"utf-8\"";
        made.answerBytes = recording.envelope.size();
        qpt::mock::Catalog catalog;
        catalog.recordings.push_back(std::move(recording));
        made.mock =
            std::make_unique<qpt::mock::MockService>(std::move(catalog), qpt::mock::MockSettings{});
        return made;
    }();
    return s;
}

void callLoop(benchmark::State& state, const std::string& url) {
    qpt::service::ServiceClient client;
    client.transport().setUrl(url);
    client.transport().useUTF8InHeader = true;
    for (auto _ : state) benchmark::DoNotOptimize(client.PrepareResponse(Request));
    state.SetItemsProcessed(state.iterations());
    // The same for every caller thread: averaged, not summed over them.
    state.counters["answer_bytes"] = benchmark::Counter(static_cast<double>(services().answerBytes),
                                                        benchmark::Counter::kAvgThreads);
}

void BM_DemoService(benchmark::State& state) {
    callLoop(state, services().demoUrl);
}

void BM_MockService(benchmark::State& state) {
    callLoop(state, services().mock->url());
}

}  // namespace

BENCHMARK(BM_DemoService)->Threads(1)->Threads(4)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MockService)->Threads(1)->Threads(4)->UseRealTime()->Unit(benchmark::kMicrosecond);
