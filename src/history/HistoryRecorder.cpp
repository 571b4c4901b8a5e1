#include "history/HistoryRecorder.h"

#include <QMetaObject>
#include <QPointer>
#include <exception>

namespace qpt {

HistoryRecorder::HistoryRecorder(QObject* parent) : QObject(parent) {
    // One writer: calls land in the order they ended, and pruning never races a write.
    pool_.setMaxThreadCount(1);
}

HistoryRecorder::~HistoryRecorder() {
    pool_.waitForDone();
}

void HistoryRecorder::record(const response::SendOutcome& outcome, const std::string& dir,
                             const history::Limits& limits) {
    // The outcome's texts are shared, so the copy handed over costs no copy of an answer.
    pool_.start([this, outcome, dir, limits] {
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
        // Queued to the recorder's own thread; the destructor waits for this task, so the
        // recorder outlives the call.
        QMetaObject::invokeMethod(
            this,
            [this, folder, error] {
                if (error.isEmpty())
                    emit recorded(folder);
                else
                    emit failed(error);
            },
            Qt::QueuedConnection);
    });
}

void HistoryRecorder::waitForDone() {
    pool_.waitForDone();
}

}  // namespace qpt
