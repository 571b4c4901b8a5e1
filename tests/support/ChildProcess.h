#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace qpt::test {

// A program started by a test, stopped (SIGTERM, then SIGKILL after a grace period) when the
// object goes away. Its stderr goes to a file that tests can read.
class ChildProcess {
public:
    ChildProcess(const std::string& program, const std::vector<std::string>& args,
                 const std::vector<std::string>& extraEnv = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    bool running();
    // Sends SIGTERM and waits up to `grace`; returns the exit status, or -1 when it had to be
    // killed.
    int stop(std::chrono::milliseconds grace = std::chrono::milliseconds(5000));
    std::string stderrText() const;

private:
    pid_t pid_ = -1;
    bool reaped_ = false;
    int status_ = 0;
    std::string stderrPath_;
};

// A TCP port on 127.0.0.1 that nothing listens on at the moment of asking.
int freeLoopbackPort();
// Waits until something accepts connections on 127.0.0.1:port, at most `timeout`.
bool waitForListener(int port, std::chrono::milliseconds timeout);

}  // namespace qpt::test
