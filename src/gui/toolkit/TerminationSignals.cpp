/*
 * Carries termination signals from a C signal handler into the Qt event loop. The handler writes
 * the signal number as one byte into a pipe, the notifier wakes the loop, and readPipe() emits
 * received() for it. The pipe and the flag are file-level because the handler has no object to
 * reach them through. Outside Unix the class does nothing.
 */
#include "gui/toolkit/TerminationSignals.h"

#include <QSocketNotifier>
#include <cerrno>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#endif

namespace qpt {

#ifdef Q_OS_UNIX

namespace {

constexpr int Handled[] = {SIGTERM, SIGHUP, SIGINT};
int signalPipe[2] = {-1, -1};
// Not reset once set, so SIGTERM after an earlier SIGINT also counts as a second signal.
volatile std::sig_atomic_t alreadyReceived = 0;

// Async-signal-safe: a write into a non-blocking pipe, or the default action on a second signal.
extern "C" void onTerminationSignal(int signalNumber) {
    if (alreadyReceived) {
        // A second signal ends the program the default way; there is nothing to report to.
        (void)std::signal(signalNumber, SIG_DFL);
        (void)std::raise(signalNumber);
        // The raised signal stays blocked while its own handler runs, so the default action
        // strikes on return.
        return;
    }
    alreadyReceived = 1;
    // write() may change errno, which the interrupted code may be about to read.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
    errno = saved;
}

}  // namespace

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent) {
    // Without a pipe no handler is installed, and the signals keep their previous actions.
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    notifier_ = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { readPipe(); });
    struct sigaction action = {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int s : Handled) sigaction(s, &action, nullptr);
}

TerminationSignals::~TerminationSignals() {
    // Handlers go first, so that none writes to a closed descriptor.
    for (int s : Handled) (void)std::signal(s, SIG_DFL);
    delete notifier_;
    for (int& fd : signalPipe) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
}

void TerminationSignals::readPipe() {
    unsigned char byte = 0;
    while (::read(signalPipe[0], &byte, 1) == 1) emit received(byte);
}

#else

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent) {}
TerminationSignals::~TerminationSignals() = default;
void TerminationSignals::readPipe() {}

#endif

}  // namespace qpt
