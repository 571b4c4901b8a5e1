#include "gui/toolkit/HandOff.h"

#include <QMetaObject>
#include <QObject>
#include <QThreadPool>
#include <memory>
#include <utility>

#if defined(__SANITIZE_THREAD__)
#define QPT_RACE_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QPT_RACE_CHECKED 1
#endif
#endif

#ifdef QPT_RACE_CHECKED
#include <sanitizer/tsan_interface.h>
#endif

namespace qpt {

namespace {

// What one side did before it let go of addr is seen by the side that takes addr up after.
void letGo([[maybe_unused]] void* addr) {
#ifdef QPT_RACE_CHECKED
    __tsan_release(addr);
#endif
}

void takeUp([[maybe_unused]] void* addr) {
#ifdef QPT_RACE_CHECKED
    __tsan_acquire(addr);
#endif
}

class HandedWork {
public:
    explicit HandedWork(std::function<void()> work) : work_(std::move(work)) { letGo(this); }
    HandedWork(const HandedWork&) = delete;
    HandedWork& operator=(const HandedWork&) = delete;
    HandedWork(HandedWork&&) = delete;
    HandedWork& operator=(HandedWork&&) = delete;
    // Wherever the last holder lets go: after the run, or unrun when the receiver went first.
    ~HandedWork() { takeUp(this); }

    void run() {
        takeUp(this);
        {
            // The captured state goes here, where it was used, not wherever Qt's queue
            // happens to drop its last reference to this object.
            std::function<void()> work = std::move(work_);
            work_ = nullptr;
            if (work) work();
        }
        letGo(this);
    }

private:
    std::function<void()> work_;
};

}  // namespace

void startInPool(QThreadPool& pool, std::function<void()> work) {
    auto handed = std::make_shared<HandedWork>(std::move(work));
    pool.start([handed] { handed->run(); });
}

void postTo(QObject* context, std::function<void()> work) {
    auto handed = std::make_shared<HandedWork>(std::move(work));
    QMetaObject::invokeMethod(
        context, [handed] { handed->run(); }, Qt::QueuedConnection);
}

Lifeline::Lifeline(QObject* receiver) : link_(std::make_shared<Link>()) {
    link_->receiver = receiver;
}

Lifeline::~Lifeline() {
    std::lock_guard<std::mutex> lock(link_->mutex);
    link_->receiver = nullptr;
}

bool postTo(const std::shared_ptr<Lifeline::Link>& link, std::function<void()> work) {
    // The receiver cannot go while the work is queued: its lifeline waits for this lock.
    std::lock_guard<std::mutex> lock(link->mutex);
    if (!link->receiver) return false;
    postTo(link->receiver, std::move(work));
    return true;
}

}  // namespace qpt
