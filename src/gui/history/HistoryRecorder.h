#pragma once

// Writes the history of calls on a thread of its own: an answer may run to hundreds of
// megabytes, and the window must not wait for the disk. Calls are written one after another,
// in the order they ended.

#include <QObject>
#include <QThreadPool>
#include <chrono>
#include <memory>
#include <string>

#include "gui/toolkit/HandOff.h"
#include "history/HistoryStore.h"
#include "response/SendOutcome.h"

namespace qpt {

class HistoryRecorder : public QObject {
    Q_OBJECT
public:
    explicit HistoryRecorder(QObject* parent = nullptr);
    // Waits for the calls still being written, until the time set by finishBy (by default a
    // short while). A write still running then is left to end with the process; a call is
    // visible whole or not at all, so it is merely missing.
    ~HistoryRecorder() override;

    // Queues one call for the history in dir under limits; returns at once. Safe from any thread.
    void record(const response::SendOutcome& outcome, const std::string& dir,
                const history::Limits& limits);
    // Waits until every queued call is written (for tests).
    void waitForDone();
    // Whether a recorder went while a write was still running. The process must then end
    // without tearing down what that write still uses (see main).
    static bool leftWriteRunning();
    // The latest time the destructor waits for writes still running: a program that is closing
    // must end promptly.
    void finishBy(std::chrono::steady_clock::time_point deadline);

signals:
    // On the recorder's thread of birth, once a call is written (folder empty when the limits
    // keep no history) or has failed to be.
    void recorded(const QString& folder);
    void failed(const QString& message);

private:
    // What a write reports through; it outlives the recorder when a write does.
    Lifeline lifeline_;
    std::unique_ptr<QThreadPool> pool_;
    std::chrono::steady_clock::time_point finishBy_;
    bool finishBySet_ = false;
};

}  // namespace qpt
