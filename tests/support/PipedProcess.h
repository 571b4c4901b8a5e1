#pragma once

#include <sys/types.h>

#include <cstdio>
#include <string>
#include <vector>

namespace qpt::test {

// A program started by a test with its stdin and stdout on pipes, so that the test can follow
// it line by line. Killed (SIGKILL) and reaped when the object goes away, unless reaped before.
class PipedProcess {
public:
    PipedProcess(const std::string& program, const std::vector<std::string>& args = {});
    ~PipedProcess();
    PipedProcess(const PipedProcess&) = delete;
    PipedProcess& operator=(const PipedProcess&) = delete;

    pid_t pid() const { return pid_; }
    // The next line of its stdout without the line break; empty at its end.
    std::string readLine();
    void writeLine(const std::string& line);
    // Sends the signal and waits for the program to end; gives its wait status.
    int killAndWait(int signal);

private:
    pid_t pid_ = -1;
    bool reaped_ = false;
    std::FILE* toChild_ = nullptr;
    std::FILE* fromChild_ = nullptr;
};

}  // namespace qpt::test
