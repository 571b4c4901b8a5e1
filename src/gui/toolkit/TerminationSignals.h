#pragma once

// SIGTERM, SIGHUP and SIGINT (a shutdown, a logout, Ctrl+C in a terminal) as a Qt signal on the
// window's thread, so that the program ends them as it ends a close of its window. The handler
// only writes one byte into a pipe; everything else happens in the event loop. A second such
// signal while the first is being handled ends the program at once, as if none was handled.

#include <QObject>

class QSocketNotifier;

namespace qpt {

class TerminationSignals : public QObject {
    Q_OBJECT
public:
    // Installs the handlers; one object per process.
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

signals:
    void received(int signalNumber);

private:
    void readPipe();
    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace qpt
