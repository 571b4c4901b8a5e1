#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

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
        o.faultCode = "SOAP-ENV:Server";
        o.validation = "request valid";
        o.requestHead = "POST /soap HTTP/1.1\r\nAuthorization: Basic ********\r\n\r\n";
        o.responseHead = "HTTP/1.1 500 Internal Server Error\r\n\r\n";
        return o;
    }

    fs::path root_;
};

}  // namespace

TEST_F(HistoryStoreTest, RecordsEveryPartOfACallAndListsItBack) {
    HistoryStore store(dir(), {});
    response::SendOutcome sent = call(0, "PlaceOrder");
    sent.validation = "request valid \u00b7 answer: 1 error";
    sent.validationDetails = "Request: valid\nAnswer:\nline 3: Element 'x': not expected.";
    const std::string folder = store.record(sent);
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
    EXPECT_EQ(e.validation, "request valid \u00b7 answer: 1 error");
    EXPECT_EQ(e.validationDetails, "Request: valid\nAnswer:\nline 3: Element 'x': not expected.");
    EXPECT_EQ(readFileBytes(folder + MetaFile).find("secret"), std::string::npos);

    const RecordedCall back = HistoryStore::load(e);
    EXPECT_EQ(back.requestText, "<r><PlaceOrder/></r>");
    EXPECT_EQ(back.requestEnvelope, "<env>request</env>");
    EXPECT_EQ(back.responseEnvelope, "<env>response</env>");
    EXPECT_EQ(back.answerDocument, std::string(10, 'a'));
    EXPECT_EQ(back.requestHead, "POST /soap HTTP/1.1\r\nAuthorization: Basic ********\r\n\r\n");
    EXPECT_EQ(back.responseHead, "HTTP/1.1 500 Internal Server Error\r\n\r\n");

    // The status line of a restored call is made from what was recorded.
    const response::SendOutcome again = outcomeOf(e);
    EXPECT_EQ(again.outcome, response::Outcome::SoapFault);
    EXPECT_EQ(again.faultCode, "SOAP-ENV:Server");
    EXPECT_EQ(again.httpStatus, 200);
    EXPECT_EQ(again.duration.count(), 42);
    EXPECT_EQ(again.responseBytes, 19u);
}

TEST_F(HistoryStoreTest, ACallRecordedBeforeHeadsWereKeptHasNone) {
    HistoryStore store(dir(), {});
    const std::string folder = store.record(call(0, "PlaceOrder"));
    fs::remove(folder + RequestHeadFile);
    fs::remove(folder + ResponseHeadFile);
    const RecordedCall back = HistoryStore::load(store.list().at(0));
    EXPECT_EQ(back.requestHead, "");
    EXPECT_EQ(back.responseHead, "");
    EXPECT_EQ(back.requestEnvelope, "<env>request</env>");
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
        // Each call takes about 1,500 bytes on disk: two fit under 3,200, three do not.
        PruneCase{"ByBytes", {500, 3200}, 1000, {3, 4}},
        PruneCase{"BothHold", {500, 1ull << 30}, 10, {0, 1, 2, 3, 4}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HistoryStoreTest, NoLimitMeansNoHistoryAndAnOversizedCallIsNotKept) {
    HistoryStore off(dir(), {0, 1ull << 30});
    EXPECT_EQ(off.record(call(0, "Op")), "");
    EXPECT_FALSE(fs::exists(dir()));

    // A limit of 0 keeps nothing: what was kept before goes at the next call.
    for (const Limits zero : {Limits{0, 1ull << 30}, Limits{500, 0}}) {
        HistoryStore on(dir(), {});
        on.record(call(1, "Op"));
        on.record(call(2, "Op"));
        ASSERT_EQ(on.list().size(), 2u);
        HistoryStore none(dir(), zero);
        EXPECT_EQ(none.record(call(3, "Op")), "");
        EXPECT_TRUE(none.list().empty());
    }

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


// Two running copies of the program record calls of the same millisecond into one history: each
// call gets a folder of its own, whole, and none is lost.
TEST_F(HistoryStoreTest, ConcurrentWritersNeverShareAFolder) {
    constexpr int PerWriter = 150;
    std::vector<std::string> failures(2);
    std::vector<std::thread> writers;
    for (int w = 0; w < 2; ++w) {
        writers.emplace_back([&, w] {
            HistoryStore store(dir(), {});
            for (int i = 0; i < PerWriter; ++i) {
                response::SendOutcome o = call(0, "Op");
                o.requestText = "<r id=\"" + std::to_string(w) + "-" + std::to_string(i) + "\"/>";
                o.message = o.requestText;
                try {
                    store.record(o);
                } catch (const Error& e) {
                    failures[w] = e.message();
                    return;
                }
            }
        });
    }
    for (std::thread& t : writers) t.join();
    EXPECT_EQ(failures, std::vector<std::string>(2));

    const std::vector<Entry> entries = HistoryStore(dir(), {}).list();
    EXPECT_EQ(entries.size(), 2u * PerWriter);
    std::set<std::string> ids;
    for (const Entry& e : entries) {
        // The request beside the description is the one it describes.
        EXPECT_EQ(HistoryStore::load(e).requestText, e.message) << e.folder;
        ids.insert(e.message);
    }
    EXPECT_EQ(ids.size(), 2u * PerWriter);
}

// An edited folder: restoring reads regular files of a bounded size only, and says which file
// it refused and why.
TEST_F(HistoryStoreTest, RestoringRefusesWhatIsNoRegularFile) {
    HistoryStore store(dir(), {});
    const std::string folder = store.record(call(0, "Op"));
    const Entry entry = store.list().at(0);
    const std::string answer = folder + AnswerFile;
    const std::string fifo = (root_ / "pipe").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        const char* target;
        const char* reason;
    } cases[] = {
        {"/dev/zero", "Not a regular file"},
        {fifo.c_str(), "Not a regular file"},
        {"/", "Not a regular file"},
    };
    for (const auto& c : cases) {
        fs::remove(answer);
        fs::create_symlink(c.target, answer);
        try {
            HistoryStore::load(entry);
            ADD_FAILURE() << c.target << " was read";
        } catch (const Error& e) {
            EXPECT_EQ(e.message(), "Cannot open file \"" + answer + "\". " + c.reason);
        }
    }
    // A missing file still reads as empty.
    fs::remove(answer);
    EXPECT_EQ(HistoryStore::load(entry).answerDocument, "");
}

// Hand-edited numbers in call.json are refused with the field's name, never converted into
// something else; the other calls are still listed.
TEST_F(HistoryStoreTest, NumbersOutOfRangeInTheDescriptionAreRefused) {
    HistoryStore store(dir(), {});
    const std::string good = store.record(call(0, "Op"));
    const std::string bad = store.record(call(1, "Op"));
    const std::string meta = readFileBytes(bad + MetaFile);
    const struct {
        const char* field;
        const char* value;
    } cases[] = {
        {"durationMs", "1e300"},          {"durationMs", "-1"},
        {"durationMs", "1.5"},            {"httpStatus", "4294967296"},
        {"httpStatus", "-2147483649"},    {"httpStatus", "1000"},
        {"requestBytes", "-1"},           {"answerBytes", "18446744073709551616"},
        {"responseBytes", "-1e19"},
    };
    for (const auto& c : cases) {
        std::string edited = meta;
        const std::string key = std::string("\"") + c.field + "\": ";
        const std::size_t at = edited.find(key) + key.size();
        edited.replace(at, edited.find(',', at) - at, c.value);
        writeFileBytes(bad + MetaFile, edited);
        try {
            HistoryStore::readEntry(bad);
            ADD_FAILURE() << c.field << " " << c.value << " was read";
        } catch (const Error& e) {
            EXPECT_NE(e.message().find(std::string("\"") + c.field + "\" holds a number out of range"),
                      std::string::npos)
                << e.message();
        }
        const std::vector<Entry> listed = store.list();
        ASSERT_EQ(listed.size(), 1u);
        EXPECT_EQ(listed[0].folder, good);
    }
}

// A link inside a call's folder counts as the link, not as the file it names: a link to a huge
// file must not make the pruning delete the rest of the history, nor delete that file.
TEST_F(HistoryStoreTest, PruningCountsLinksAsLinks) {
    const fs::path huge = root_ / "huge.bin";
    { std::ofstream(huge.string()) << 'x'; }
    fs::resize_file(huge, std::uintmax_t{64} << 30);  // sparse: takes no room
    HistoryStore store(dir(), {500, 1u << 20});
    const std::string first = store.record(call(0, "Op"));
    fs::create_symlink(huge, first + "linked.bin");
    store.record(call(1, "Op"));
    store.record(call(2, "Op"));
    EXPECT_EQ(store.list().size(), 3u);
    EXPECT_TRUE(fs::exists(huge));
    // A link to a folder elsewhere is no call of the history.
    fs::create_directory(root_ / "elsewhere");
    writeFileBytes((root_ / "elsewhere" / MetaFile).string(), "{}");
    fs::create_directory_symlink(root_ / "elsewhere", fs::path(dir()) / "00000000-000000-000_X");
    HistoryStore(dir(), {1, 1u << 20}).prune();
    EXPECT_EQ(store.list().size(), 1u);
    EXPECT_TRUE(fs::exists(root_ / "elsewhere" / MetaFile));
    EXPECT_TRUE(fs::exists(huge));
}
