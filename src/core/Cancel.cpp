/*
 * Runs the registered stoppers once on cancellation; one mutex guards their list against
 * registrations coming and going.
 */
#include "core/Cancel.h"

#include <utility>

namespace qpt {

void CancelToken::cancel() {
    std::lock_guard<std::mutex> lock(mutex_);
    // The flag changes under the lock, so a stopper registered concurrently is either in the list
    // already or finds the token cancelled.
    if (cancelled_.exchange(true, std::memory_order_acq_rel)) return;
    for (Entry& entry : stoppers_) {
        try {
            entry.stop();
        } catch (...) {
            // A stopper that fails leaves the work to notice cancelled() by itself.
        }
    }
}

CancelToken::Registration CancelToken::onCancel(std::function<void()> stop) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (cancelled()) {
        stop();
        return {};
    }
    stoppers_.push_back(Entry{std::move(stop)});
    return Registration(this, std::prev(stoppers_.end()));
}

CancelToken::Registration& CancelToken::Registration::operator=(Registration&& other) noexcept {
    if (this != &other) {
        reset();
        token_ = std::exchange(other.token_, nullptr);
        entry_ = other.entry_;
    }
    return *this;
}

void CancelToken::Registration::reset() {
    if (!token_) return;
    // Waits while cancel() runs the stoppers, so a stopper must not reset a registration of this
    // token: the mutex is not recursive.
    std::lock_guard<std::mutex> lock(token_->mutex_);
    token_->stoppers_.erase(entry_);
    token_ = nullptr;
}

}  // namespace qpt
