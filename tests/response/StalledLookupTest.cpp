// A cancel during a name lookup that stalls: the send cycle ends while the lookup is still
// running, rather than waiting for the resolver. Runs with the stalling resolver preloaded.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "response/SendCycle.h"
#include "service/QuarnPortalClient.h"
#include "service/QuarnPortalIntf.h"
#include "support/TempDir.h"

namespace qpt::test {
namespace {

using namespace std::chrono_literals;

class NoDisplay : public response::SendCycleDisplay {
public:
    void showXml(const std::string&) override {}
    void showHtml(const std::string&) override {}
};

TEST(StalledLookupTest, CancelDoesNotWaitForTheLookup) {
    using Stalled = int (*)();
    const auto stalled = reinterpret_cast<Stalled>(dlsym(RTLD_DEFAULT, "qpt_stalled_lookups"));
    ASSERT_NE(stalled, nullptr) << "the stalling resolver is not preloaded (LD_PRELOAD)";

    service::registerQuarnPortalInterface();
    TempDir dir{"qpt-stalled"};
    service::ServiceClient client;
    client.transport().setUrl("http://stalled-lookup.test:1024/soap/IQuarnPortal");
    response::SendJob job;
    job.outputDir = dir.path() + "/";
    job.stylesheetPath = job.outputDir + "quarnportal.xslt";
    std::filesystem::copy_file(QPT_SOURCE_DIR "/resources/quarnportal.xslt", job.stylesheetPath);
    job.requestText = "<Q/>";
    NoDisplay display;

    std::thread worker([&] { response::runSendCycle(client, job, display); });
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (stalled() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    ASSERT_EQ(stalled(), 1) << "the cycle never looked the name up";
    job.cancel.cancel();
    worker.join();

    // The lookup (20 s) is still running: the cycle did not wait for it.
    EXPECT_EQ(stalled(), 1);
    EXPECT_EQ(job.outcome.outcome, response::Outcome::Cancelled) << job.outcome.message;
    EXPECT_FALSE(client.transport().isOpen());
}

}  // namespace
}  // namespace qpt::test
