#pragma once

// Writes the history of calls on a thread of its own: an answer may run to hundreds of
// megabytes, and the window must not wait for the disk. Calls are written one after another,
// in the order they ended.

#include <QObject>
#include <QThreadPool>
#include <string>

#include "history/HistoryStore.h"
#include "response/SendOutcome.h"

namespace qpt {

class HistoryRecorder : public QObject {
    Q_OBJECT
public:
    explicit HistoryRecorder(QObject* parent = nullptr);
    // Waits for the calls still being written.
    ~HistoryRecorder() override;

    // Queues one call for the history in dir under limits; returns at once.
    void record(const response::SendOutcome& outcome, const std::string& dir,
                const history::Limits& limits);
    // Waits until every queued call is written (for shutdown and tests).
    void waitForDone();

signals:
    // On the recorder's thread of birth, once a call is written (folder empty when the limits
    // keep no history) or has failed to be.
    void recorded(const QString& folder);
    void failed(const QString& message);

private:
    QThreadPool pool_;
};

}  // namespace qpt
