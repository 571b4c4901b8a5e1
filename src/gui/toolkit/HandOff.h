#pragma once

// Work handed from one thread to another.
//
// Qt's queues, thread pools and guarded pointers synchronise through code that
// ThreadSanitizer does not see (Qt is not built with it). Without these helpers its race checks
// would report every hand-over of the window, and a real race would drown among them. They tell
// it what Qt guarantees: what the sender wrote before handing the work over is seen where it
// runs, and the work's captured state is freed on the thread that ran it, after it ran. The way
// back to a receiver that may go meanwhile is a lifeline of standard locks, not a QPointer,
// whose count Qt's own code drops unseen. In other builds they cost what a queued call costs.

#include <functional>
#include <memory>
#include <mutex>

class QObject;
class QThreadPool;

namespace qpt {

// Runs work on one of pool's threads.
void startInPool(QThreadPool& pool, std::function<void()> work);

// A receiver's way back from work that runs on another thread and may outlive it. The receiver
// makes one on its own thread and holds it as a member; the work holds its link and posts
// through it. What was posted and has not run yet is dropped when the lifeline goes.
class Lifeline {
public:
    struct Link {
        std::mutex mutex;
        // Where posted work is delivered, on the receiver's thread; null once the lifeline went.
        QObject* courier = nullptr;
    };

    Lifeline();
    ~Lifeline();
    Lifeline(const Lifeline&) = delete;
    Lifeline& operator=(const Lifeline&) = delete;
    Lifeline(Lifeline&&) = delete;
    Lifeline& operator=(Lifeline&&) = delete;

    const std::shared_ptr<Link>& link() const { return link_; }

private:
    std::shared_ptr<Link> link_;
};

// Queues work to run on the receiver's thread while its lifeline lasts; false, with nothing
// queued, once the lifeline has gone.
bool postTo(const std::shared_ptr<Lifeline::Link>& link, std::function<void()> work);

}  // namespace qpt
