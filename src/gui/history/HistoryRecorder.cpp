#include "gui/history/HistoryRecorder.h"

#include <QMetaObject>
#include <algorithm>
#include <atomic>
#include <exception>
#include <limits>
#include <mutex>

#include "gui/toolkit/HandOff.h"

namespace qpt {

namespace {

// How long a recorder that was given no time waits for writes still running when it goes.
constexpr std::chrono::milliseconds DefaultGrace(1500);

std::atomic<bool> writeLeftRunning{false};

}  // namespace

struct HistoryRecorder::Link {
    std::mutex mutex;
    // Null once the recorder is gone.
    HistoryRecorder* recorder = nullptr;
};

HistoryRecorder::HistoryRecorder(QObject* parent)
    : QObject(parent), link_(std::make_shared<Link>()), pool_(std::make_unique<QThreadPool>()) {
    link_->recorder = this;
    // One writer: calls land in the order they ended, and pruning never races a write.
    pool_->setMaxThreadCount(1);
}

HistoryRecorder::~HistoryRecorder() {
    const auto now = std::chrono::steady_clock::now();
    const auto until = finishBySet_ ? finishBy_ : now + DefaultGrace;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count();
    const bool done = pool_->waitForDone(
        static_cast<int>(std::clamp<decltype(left)>(left, 0, std::numeric_limits<int>::max())));
    {
        std::lock_guard<std::mutex> lock(link_->mutex);
        link_->recorder = nullptr;
    }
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
    startInPool(*pool_, [link = link_, outcome, dir, limits] {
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
        // Told on the recorder's own thread, if it is still there; it cannot go while the
        // message is being queued, and a queued message dies with it.
        std::lock_guard<std::mutex> lock(link->mutex);
        if (!link->recorder) return;
        HistoryRecorder* recorder = link->recorder;
        postTo(recorder, [recorder, folder, error] {
            if (error.isEmpty())
                emit recorder->recorded(folder);
            else
                emit recorder->failed(error);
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
