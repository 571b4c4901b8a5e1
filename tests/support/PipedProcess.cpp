/*
 * Starts a program with posix_spawn, its stdin and stdout tied to two pipes, and exchanges lines
 * with it over stdio streams. The constructor makes pipes, child and streams; writeLine and
 * readLine then use the streams until killAndWait or the destructor ends the child. Both endings
 * go by reaped_, so a child is waited for at most once.
 */
#include "support/PipedProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

extern char** environ;

namespace qpt::test {

PipedProcess::PipedProcess(const std::string& program, const std::vector<std::string>& args) {
    int in[2];
    int out[2];
    if (::pipe2(in, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ::close(in[0]);
        ::close(in[1]);
        throw std::runtime_error("pipe failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The duplicates lose the close-on-exec flag while the original pipe ends keep it, so the
    // child holds no spare write end of its own stdin and can see end of file.
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);

    std::vector<std::string> argStore{program};
    argStore.insert(argStore.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // These pointers lead into argStore, which must not change before the spawn.
    for (auto& a : argStore) argv.push_back(a.data());
    argv.push_back(nullptr);

    const int rc = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    toChild_ = ::fdopen(in[1], "w");
    fromChild_ = ::fdopen(out[0], "r");
    if (rc != 0) {
        pid_ = -1;
        throw std::runtime_error("cannot start " + program);
    }
}

PipedProcess::~PipedProcess() {
    if (toChild_) std::fclose(toChild_);
    if (pid_ > 0 && !reaped_) killAndWait(SIGKILL);
    if (fromChild_) std::fclose(fromChild_);
}

std::string PipedProcess::readLine() {
    std::string line;
    for (int c; fromChild_ && (c = std::fgetc(fromChild_)) != EOF;) {
        if (c == '\n') break;
        line += static_cast<char>(c);
    }
    return line;
}

void PipedProcess::writeLine(const std::string& line) {
    // A stream on a pipe is fully buffered, so without the flush the child could wait for a line
    // still held here.
    std::fputs((line + "\n").c_str(), toChild_);
    std::fflush(toChild_);
}

int PipedProcess::killAndWait(int signal) {
    int status = 0;
    // A reaped pid may already belong to another process, so a repeated call sends nothing and
    // gives 0.
    if (reaped_) return status;
    ::kill(pid_, signal);
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
    return status;
}

}  // namespace qpt::test
