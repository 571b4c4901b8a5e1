#include "gui/history/HistoryRecorder.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <limits>

#include "gui/toolkit/HandOff.h"

namespace qpt {

namespace {

// How long a recorder that was given no time waits for writes still running when it goes.
constexpr std::chrono::milliseconds DefaultGrace(1500);

std::atomic<bool> writeLeftRunning{false};

}  // namespace

HistoryRecorder::HistoryRecorder(QObject* parent)
    : QObject(parent), pool_(std::make_unique<QThreadPool>()) {
    // One writer: calls land in the order they ended, and pruning never races a write.
    pool_->setMaxThreadCount(1);
}

HistoryRecorder::~HistoryRecorder() {
    const auto now = std::chrono::steady_clock::now();
    const auto until = finishBySet_ ? finishBy_ : now + DefaultGrace;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count();
    const bool done = pool_->waitForDone(
        static_cast<int>(std::clamp<decltype(left)>(left, 0, std::numeric_limits<int>::max())));
    // The pool would wait for its thread when destroyed; a write still running keeps it, and
    // the process ends with both.
    if (!done) {
        writeLeftRunning = true;
        static_cast<void>(pool_.release());
    }
}

bool HistoryRecorder::leftWriteRunning() {
    return writeLeftRunning;
}

void HistoryRecorder::record(const response::SendOutcome& outcome, const std::string& dir,
                             const history::Limits& limits) {
    // The outcome's texts are shared, so the copy handed over costs no copy of an answer.
    startInPool(*pool_, [this, link = lifeline_.link(), outcome, dir, limits] {
        QString folder;
        QString error;
        try {
            history::HistoryStore store(dir, limits);
            folder = QString::fromStdString(store.record(outcome));
        } catch (const std::exception& e) {
            error = QString::fromStdString(e.what());
        } catch (...) {
            error = QStringLiteral("Unknown error");
        }
        // Told on the recorder's own thread, if it is still there; a queued message dies
        // with it.
        postTo(link, [this, folder, error] {
            if (error.isEmpty())
                emit recorded(folder);
            else
                emit failed(error);
        });
    });
}

void HistoryRecorder::waitForDone() {
    pool_->waitForDone();
}

void HistoryRecorder::finishBy(std::chrono::steady_clock::time_point deadline) {
    finishBy_ = deadline;
    finishBySet_ = true;
}

}  // namespace qpt
