#include "response/HandOver.h"

#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>

namespace qpt::response {

void handOver(const TaskPoster& post, CancelToken& cancel, const std::atomic<bool>& abandoned,
              const std::function<void()>& work) {
    // Shared with the posted task, which may outlive this call when it was dropped.
    struct Call {
        std::mutex mutex;
        std::condition_variable changed;
        enum { Pending, Running, Done, Dropped } state = Pending;
        std::exception_ptr error;
    };
    if (abandoned) throw CancelledError();
    auto call = std::make_shared<Call>();
    {
        // Publishes what work refers to before the other thread can take it up.
        std::lock_guard<std::mutex> lock(call->mutex);
        call->state = Call::Pending;
    }
    post([call, &work] {
        {
            std::lock_guard<std::mutex> lock(call->mutex);
            if (call->state != Call::Pending) return;
            call->state = Call::Running;
        }
        try {
            work();
        } catch (...) {
            call->error = std::current_exception();
        }
        // Told under the lock: the waiting thread may end the call as soon as it sees "done",
        // and must not do so while it is still being told.
        std::lock_guard<std::mutex> lock(call->mutex);
        call->state = Call::Done;
        call->changed.notify_all();
    });

    bool dropped = false;
    {
        CancelToken::Registration wake = cancel.onCancel([call] {
            std::lock_guard<std::mutex> lock(call->mutex);
            call->changed.notify_all();
        });
        std::unique_lock<std::mutex> lock(call->mutex);
        call->changed.wait(lock, [&] {
            return call->state == Call::Done || (call->state == Call::Pending && abandoned);
        });
        if (call->state == Call::Pending) {
            call->state = Call::Dropped;
            dropped = true;
        }
    }
    if (dropped) throw CancelledError();
    if (call->error) std::rethrow_exception(call->error);
}

}  // namespace qpt::response
