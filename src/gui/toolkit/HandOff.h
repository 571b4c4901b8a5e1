#pragma once

// Work handed from one thread to another through Qt's queues.
//
// Qt's queues, thread pools and guarded pointers synchronise through code that
// ThreadSanitizer does not see (Qt is not built with it). Without these helpers its race checks
// would report every hand-over of the window, and a real race would drown among them. They tell
// it what Qt guarantees: what the sender wrote before handing the work over is seen where it
// runs, and the work's captured state is freed on the thread that ran it, after it ran. The way
// back to a receiver that may go meanwhile is a lifeline of standard locks, not a QPointer,
// whose count Qt's own code drops unseen. In other builds they cost one shared allocation.

#include <functional>
#include <memory>
#include <mutex>

class QObject;
class QThreadPool;

namespace qpt {

// Runs work on one of pool's threads.
void startInPool(QThreadPool& pool, std::function<void()> work);

// Queues work to run on context's thread. Dropped unrun when context goes first.
void postTo(QObject* context, std::function<void()> work);

// A receiver's way back from work that runs on another thread and may outlive it. The receiver
// holds one as a member (cut when the member goes, before the QObject part of the receiver, which
// drops whatever was queued for it); the work holds its link and posts through it.
class Lifeline {
public:
    struct Link {
        std::mutex mutex;
        // Null once the receiver has gone.
        QObject* receiver = nullptr;
    };

    explicit Lifeline(QObject* receiver);
    ~Lifeline();
    Lifeline(const Lifeline&) = delete;
    Lifeline& operator=(const Lifeline&) = delete;
    Lifeline(Lifeline&&) = delete;
    Lifeline& operator=(Lifeline&&) = delete;

    const std::shared_ptr<Link>& link() const { return link_; }

private:
    std::shared_ptr<Link> link_;
};

// Queues work to run on the receiver's thread, where it runs only while the receiver lives; false,
// with nothing queued, once the receiver has gone.
bool postTo(const std::shared_ptr<Lifeline::Link>& link, std::function<void()> work);

}  // namespace qpt
