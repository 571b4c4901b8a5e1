#pragma once

#include <QApplication>

namespace qpt {

// The application object of the tool. Any error that escapes an event handler is shown in the
// standard error dialog at the point where the event was delivered, so no exception ever
// unwinds through the event loop and the program carries on.
class GuardedApplication : public QApplication {
    Q_OBJECT
public:
    GuardedApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace qpt
