#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "core/Error.h"
#include "core/TextFile.h"
#include "history/HistoryStore.h"

using namespace qpt;
using namespace qpt::history;
namespace fs = std::filesystem;

namespace {

class HistoryStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        root_ = fs::temp_directory_path() /
                ("qpt_history_" + std::to_string(::getpid()) + "_" + info->name());
        fs::remove_all(root_);
        fs::create_directories(root_);
    }
    void TearDown() override { fs::remove_all(root_); }

    std::string dir() const { return (root_ / "history").string(); }

    // A call started at second s of a fixed day, with answers of the given size.
    static response::SendOutcome call(int s, const std::string& op, std::size_t answerSize = 10) {
        response::SendOutcome o;
        o.started = std::chrono::system_clock::time_point(std::chrono::seconds(1'800'000'000 + s));
        o.duration = std::chrono::milliseconds(42);
        o.url = "https://alice:secret@example.test:8443/soap/IQuarnPortal?x=1";
        o.operation = op;
        o.requestText = "<r><" + op + "/></r>";
        o.requestEnvelope = std::make_shared<const std::string>("<env>request</env>");
        o.responseEnvelope = std::make_shared<const std::string>("<env>response</env>");
        o.answerDocument = std::make_shared<const std::string>(std::string(answerSize, 'a'));
        o.httpStatus = 200;
        o.requestBytes = 18;
        o.responseBytes = 19;
        o.outcome = response::Outcome::SoapFault;
        o.message = "Kaput";
        o.validation = "request valid";
        return o;
    }

    fs::path root_;
};

}  // namespace

TEST_F(HistoryStoreTest, RecordsEveryPartOfACallAndListsItBack) {
    HistoryStore store(dir(), {});
    const std::string folder = store.record(call(0, "PlaceOrder"));
    EXPECT_EQ(fs::path(folder).parent_path().filename(), "20270115-080000-000_PlaceOrder");

    const std::vector<Entry> entries = store.list();
    ASSERT_EQ(entries.size(), 1u);
    const Entry& e = entries[0];
    EXPECT_EQ(e.folder, folder);
    EXPECT_EQ(e.time, "2027-01-15T08:00:00.000Z");
    // The password never reaches the disk.
    EXPECT_EQ(e.url, "https://example.test:8443/soap/IQuarnPortal?x=1");
    EXPECT_EQ(e.operation, "PlaceOrder");
    EXPECT_EQ(e.httpStatus, 200);
    EXPECT_EQ(e.durationMs, 42);
    EXPECT_EQ(e.requestBytes, 18u);
    EXPECT_EQ(e.responseBytes, 19u);
    EXPECT_EQ(e.answerBytes, 10u);
    EXPECT_EQ(e.outcome, "soap-fault");
    EXPECT_EQ(e.message, "Kaput");
    EXPECT_EQ(e.validation, "request valid");
    EXPECT_EQ(readFileBytes(folder + MetaFile).find("secret"), std::string::npos);

    const RecordedCall back = HistoryStore::load(e);
    EXPECT_EQ(back.requestText, "<r><PlaceOrder/></r>");
    EXPECT_EQ(back.requestEnvelope, "<env>request</env>");
    EXPECT_EQ(back.responseEnvelope, "<env>response</env>");
    EXPECT_EQ(back.answerDocument, std::string(10, 'a'));
}

TEST_F(HistoryStoreTest, CallsOfTheSameMillisecondKeepTheirOwnFolders) {
    HistoryStore store(dir(), {});
    const std::string a = store.record(call(0, "Op"));
    const std::string b = store.record(call(0, "Op"));
    EXPECT_NE(a, b);
    EXPECT_EQ(store.list().size(), 2u);
}

TEST_F(HistoryStoreTest, AnOperationFromTheRequestCannotLeaveTheHistoryFolder) {
    HistoryStore store(dir(), {});
    const std::string folder = store.record(call(0, "../../evil/x y"));
    EXPECT_EQ(fs::path(folder).parent_path().parent_path(), fs::path(dir()));
    EXPECT_EQ(fs::path(folder).parent_path().filename(), "20270115-080000-000_.._.._evil_x_y");
    EXPECT_FALSE(fs::exists(root_ / "evil"));
}

struct PruneCase {
    const char* name;
    Limits limits;
    std::size_t answerSize;
    std::vector<int> kept;  // seconds of the calls that remain
};

class HistoryPruneTest : public HistoryStoreTest,
                         public ::testing::WithParamInterface<PruneCase> {};

TEST_P(HistoryPruneTest, TheOldestCallsGoFirst) {
    const PruneCase& c = GetParam();
    HistoryStore store(dir(), c.limits);
    // Recorded out of order: age is the start time, not the order of writing.
    for (int s : {3, 1, 4, 0, 2}) store.record(call(s, "Op", c.answerSize));
    std::vector<int> kept;
    for (const Entry& e : store.list()) kept.push_back(std::stoi(e.time.substr(17, 2)));
    EXPECT_EQ(kept, c.kept);
}

INSTANTIATE_TEST_SUITE_P(
    Limits, HistoryPruneTest,
    ::testing::Values(
        PruneCase{"ByCount", {3, 1ull << 30}, 10, {2, 3, 4}},
        // Each call takes about 1,400 bytes on disk: two fit under 3,000.
        PruneCase{"ByBytes", {500, 3000}, 1000, {3, 4}},
        PruneCase{"BothHold", {500, 1ull << 30}, 10, {0, 1, 2, 3, 4}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HistoryStoreTest, NoLimitMeansNoHistoryAndAnOversizedCallIsNotKept) {
    HistoryStore off(dir(), {0, 1ull << 30});
    EXPECT_EQ(off.record(call(0, "Op")), "");
    EXPECT_FALSE(fs::exists(dir()));

    HistoryStore small(dir(), {500, 100});
    EXPECT_THROW(small.record(call(0, "Op", 1000)), Error);
    EXPECT_TRUE(small.list().empty());
}

TEST_F(HistoryStoreTest, AFailedWriteRaisesAndLeavesNoHalfCall) {
    // The history's place is taken by a file, so nothing can be created there.
    writeFileBytes(dir(), "not a folder");
    HistoryStore store(dir(), {});
    EXPECT_THROW(store.record(call(0, "Op")), Error);

    // A call folder that lost its description is not listed.
    HistoryStore good((root_ / "h2").string(), {});
    const std::string folder = good.record(call(0, "Op"));
    good.record(call(1, "Op"));
    fs::remove(folder + MetaFile);
    ASSERT_EQ(good.list().size(), 1u);
    EXPECT_EQ(good.list()[0].time, "2027-01-15T08:00:01.000Z");
}

