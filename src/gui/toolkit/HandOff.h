#pragma once

// Work handed from one thread to another through Qt's queues.
//
// Qt's queues and thread pools lock with futexes of their own, which ThreadSanitizer does not
// see (Qt is not built with it). Without these two calls its race checks would report every
// hand-over of the window, and a real race would drown among them. They tell it what Qt
// guarantees: what the sender wrote before handing the work over is seen where it runs, and
// the work's captured state is freed on the thread that ran it, after it ran. In other builds
// they cost one shared allocation.

#include <functional>

class QObject;
class QThreadPool;

namespace qpt {

// Runs work on one of pool's threads.
void startInPool(QThreadPool& pool, std::function<void()> work);

// Queues work to run on context's thread. Dropped unrun when context goes first.
void postTo(QObject* context, std::function<void()> work);

}  // namespace qpt
