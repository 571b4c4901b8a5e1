#include "gui/toolkit/HandOff.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QRunnable>
#include <QThreadPool>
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
void letGo([[maybe_unused]] const void* addr) {
#ifdef QPT_RACE_CHECKED
    __tsan_release(const_cast<void*>(addr));
#endif
}

void takeUp([[maybe_unused]] const void* addr) {
#ifdef QPT_RACE_CHECKED
    __tsan_acquire(const_cast<void*>(addr));
#endif
}

// Runs work once, and frees what it captured right there, where it was used, not wherever the
// queue that carried it happens to drop it.
void runOnce(std::function<void()>& held) {
    std::function<void()> work = std::move(held);
    held = nullptr;
    if (work) work();
}

// Made, published and queued by the sender; everything the pool's thread reads of it comes
// after it took it up. Qt deletes it on that thread once it ran.
class HandedRunnable : public QRunnable {
public:
    explicit HandedRunnable(std::function<void()> work) : work_(std::move(work)) { letGo(this); }
    HandedRunnable(const HandedRunnable&) = delete;
    HandedRunnable& operator=(const HandedRunnable&) = delete;
    HandedRunnable(HandedRunnable&&) = delete;
    HandedRunnable& operator=(HandedRunnable&&) = delete;
    ~HandedRunnable() override { takeUp(this); }

    void run() override {
        takeUp(this);
        runOnce(work_);
        letGo(this);
    }

private:
    std::function<void()> work_;
};

QEvent::Type handedEventType() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

// The same for work posted to a lifeline's courier. Qt deletes it on the receiver's thread,
// after it ran or unrun when the courier goes.
class HandedEvent : public QEvent {
public:
    explicit HandedEvent(std::function<void()> work)
        : QEvent(handedEventType()), work_(std::move(work)) {
        letGo(this);
    }
    HandedEvent(const HandedEvent&) = delete;
    HandedEvent& operator=(const HandedEvent&) = delete;
    HandedEvent(HandedEvent&&) = delete;
    HandedEvent& operator=(HandedEvent&&) = delete;
    ~HandedEvent() override { takeUp(this); }

    void run() {
        runOnce(work_);
        letGo(this);
    }

private:
    std::function<void()> work_;
};

class Courier : public QObject {
public:
    bool event(QEvent* e) override {
        // Taken up before the event is read at all: another thread made it.
        takeUp(e);
        if (e->type() != handedEventType()) return QObject::event(e);
        // Work posted before the lifeline went, and still queued behind the work that ended
        // it, is dropped as the rest is.
        if (retired_) return true;
        ++running_;
        static_cast<HandedEvent*>(e)->run();
        --running_;
        return true;
    }

    // The lifeline goes. Work may be ending it from inside this courier's own delivery (the
    // window closed by what a posted call did): then the courier goes once that returned.
    void retire() {
        retired_ = true;
        if (running_ == 0)
            delete this;
        else
            deleteLater();
    }

private:
    int running_ = 0;
    bool retired_ = false;
};

}  // namespace

void startInPool(QThreadPool& pool, std::function<void()> work) {
    pool.start(new HandedRunnable(std::move(work)));
}

Lifeline::Lifeline() : link_(std::make_shared<Link>()) {
    link_->courier = new Courier;
}

Lifeline::~Lifeline() {
    QObject* courier = nullptr;
    {
        std::lock_guard<std::mutex> lock(link_->mutex);
        courier = std::exchange(link_->courier, nullptr);
    }
    // Drops what was posted and has not run: nothing can be posted to it any more.
    static_cast<Courier*>(courier)->retire();
}

bool postTo(const std::shared_ptr<Lifeline::Link>& link, std::function<void()> work) {
    // The courier cannot go while the work is queued: the lifeline waits for this lock.
    std::lock_guard<std::mutex> lock(link->mutex);
    if (!link->courier) return false;
    QCoreApplication::postEvent(link->courier, new HandedEvent(std::move(work)));
    return true;
}

}  // namespace qpt
