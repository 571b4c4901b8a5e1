#pragma once

// Work that one thread hands to another and waits for: the cycle's thread has the window's
// thread show each of its steps, and goes on only once the step is in place, so that the user
// sees the steps in the cycle's order.

#include <atomic>
#include <functional>

#include "core/Cancel.h"

namespace qpt::response {

// Queues a task to run on the other thread; the task may also never run (its thread ends).
using TaskPoster = std::function<void(std::function<void()>)>;

// Posts work through post and waits until it has run, rethrowing what it raised. Once abandoned
// is set (nobody is left to show anything) work not yet begun is dropped, with CancelledError:
// cancel wakes the wait, so set abandoned before cancelling. A plain cancel lets the work run, so
// that a cancelled cycle can still show how it ended. Never call it from the thread that runs the
// posted tasks: run the work in place there.
void handOver(const TaskPoster& post, CancelToken& cancel, const std::atomic<bool>& abandoned,
              const std::function<void()>& work);

}  // namespace qpt::response
