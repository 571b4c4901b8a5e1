// A step handed from one thread to another: it runs there while the first waits, its failure
// comes back, and once nobody is left to show anything a step not yet begun is dropped.

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "core/Cancel.h"
#include "response/HandOver.h"

namespace qpt::test {
namespace {

// A thread that runs the tasks posted to it, in order, once it is let go.
class TaskThread {
public:
    explicit TaskThread(bool held = false) : held_(held), thread_([this] { loop(); }) {}
    ~TaskThread() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
            held_ = false;
        }
        changed_.notify_all();
        thread_.join();
    }
    response::TaskPoster poster() {
        return [this](std::function<void()> task) {
            std::lock_guard<std::mutex> lock(mutex_);
            tasks_.push_back(std::move(task));
            changed_.notify_all();
        };
    }
    void letGo() {
        std::lock_guard<std::mutex> lock(mutex_);
        held_ = false;
        changed_.notify_all();
    }
    // Waits until a task has been posted (and not yet taken).
    void waitForPosted() {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return !tasks_.empty(); });
    }
    std::thread::id id() const { return thread_.get_id(); }

private:
    void loop() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            changed_.wait(lock, [this] { return stopping_ || (!held_ && !tasks_.empty()); });
            if (tasks_.empty()) return;
            std::function<void()> task = std::move(tasks_.front());
            tasks_.pop_front();
            lock.unlock();
            task();
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> tasks_;
    bool held_;
    bool stopping_ = false;
    std::thread thread_;
};

TEST(HandOverTest, WorkRunsOnTheOtherThreadAndItsFailureComesBack) {
    TaskThread window;
    CancelToken cancel;
    std::atomic<bool> abandoned{false};
    std::thread::id ranOn;
    response::handOver(window.poster(), cancel, abandoned,
                       [&] { ranOn = std::this_thread::get_id(); });
    EXPECT_EQ(ranOn, window.id());

    EXPECT_THROW(response::handOver(window.poster(), cancel, abandoned,
                                    [] { throw std::runtime_error("pane gone"); }),
                 std::runtime_error);
}

// A cancel alone still lets the step run: a cancelled cycle shows how it ended.
TEST(HandOverTest, ACancelledStepStillRuns) {
    TaskThread window(true);
    CancelToken cancel;
    std::atomic<bool> abandoned{false};
    bool ran = false;
    std::thread cycle(
        [&] { response::handOver(window.poster(), cancel, abandoned, [&] { ran = true; }); });
    window.waitForPosted();
    cancel.cancel();
    window.letGo();
    cycle.join();
    EXPECT_TRUE(ran);
}

// Abandoned while the step waits to be taken up (or before it was handed over): it is dropped,
// and never runs, also when its thread reaches it later.
TEST(HandOverTest, AnAbandonedStepIsDroppedAndNeverRuns) {
    for (const bool beforeHandingOver : {false, true}) {
        SCOPED_TRACE(beforeHandingOver ? "abandoned before" : "abandoned while waiting");
        TaskThread window(true);
        CancelToken cancel;
        std::atomic<bool> abandoned{false};
        std::atomic<bool> ran{false};
        bool dropped = false;
        if (beforeHandingOver) {
            abandoned = true;
            cancel.cancel();
        }
        std::thread cycle([&] {
            try {
                response::handOver(window.poster(), cancel, abandoned, [&] { ran = true; });
            } catch (const CancelledError&) {
                dropped = true;
            }
        });
        if (!beforeHandingOver) {
            window.waitForPosted();
            abandoned = true;
            cancel.cancel();
        }
        cycle.join();
        window.letGo();
        // Runs whatever was posted, then ends.
        response::handOver(window.poster(), cancel, std::atomic<bool>{false}, [] {});
        EXPECT_TRUE(dropped);
        EXPECT_FALSE(ran);
    }
}

}  // namespace
}  // namespace qpt::test
