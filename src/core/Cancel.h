#pragma once

// Stopping work that runs on another thread. The thread that wants the work to end calls
// cancel(); the work checks cancelled() at its own pace, and whatever cannot check by itself (a
// transfer waiting on the network, a running stylesheet) registers a stopper that cancel() runs.

#include <atomic>
#include <functional>
#include <list>
#include <mutex>
#include <string>

#include "core/Error.h"

namespace qpt {

// The error of work given up because the user asked for it.
class CancelledError : public Error {
public:
    static constexpr const char* Message = "The call was cancelled";
    CancelledError() : Error(Message) {}
};

class CancelToken {
    struct Entry {
        std::function<void()> stop;
    };

public:
    CancelToken() = default;
    CancelToken(const CancelToken&) = delete;
    CancelToken& operator=(const CancelToken&) = delete;

    // Asks the work to end. Safe from any thread, any number of times; the stoppers run once,
    // on the calling thread.
    void cancel();
    bool cancelled() const { return cancelled_.load(std::memory_order_acquire); }
    // Raises CancelledError once cancel() has been called.
    void check() const {
        if (cancelled()) throw CancelledError();
    }

    // A stopper registered for as long as this object lives. The stopper runs under the
    // token's lock, so once the registration is gone it can no longer run: what it touches
    // may be freed right after. A token cancelled already runs the stopper at once.
    class Registration {
    public:
        Registration() = default;
        Registration(CancelToken* token, std::list<Entry>::iterator entry)
            : token_(token), entry_(entry) {}
        ~Registration() { reset(); }
        Registration(Registration&& other) noexcept { *this = std::move(other); }
        Registration& operator=(Registration&& other) noexcept;
        Registration(const Registration&) = delete;
        Registration& operator=(const Registration&) = delete;
        void reset();

    private:
        CancelToken* token_ = nullptr;
        std::list<Entry>::iterator entry_;
    };

    [[nodiscard]] Registration onCancel(std::function<void()> stop);

private:
    std::atomic<bool> cancelled_{false};
    std::mutex mutex_;
    std::list<Entry> stoppers_;
};

}  // namespace qpt
