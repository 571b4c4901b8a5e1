/*
 * Runs one program in a private temporary directory that holds its input and both output streams
 * as files, and polls it until it ends or its time is up. Using files instead of pipes means that
 * a program writing a lot never blocks on a reader, so the output can be read after the end. Each
 * return path first removes the directory.
 */
#include "support/RunProgram.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

extern char** environ;

namespace qpt::test {

namespace {
std::string slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
}  // namespace

ProgramRun runProgram(const std::string& program, const std::vector<std::string>& args,
                      const std::string& input, std::chrono::milliseconds limit) {
    namespace fs = std::filesystem;
    char pattern[] = "/tmp/qpt_run_XXXXXX";
    const fs::path dir = mkdtemp(pattern);
    const fs::path in = dir / "in", out = dir / "out", err = dir / "err";
    // The unnamed stream closes at the end of this statement, so the input is complete on disk
    // before the child opens it.
    std::ofstream(in, std::ios::binary) << input;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    ProgramRun run;
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        // A failed start is told only by this text, with exitCode still -1.
        run.err = "cannot start " + program;
        fs::remove_all(dir);
        return run;
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    for (;;) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            // Death by a signal is reported the way shells do it: signal 11 gives 128 + 11 = 139.
            run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            // This wait reaps the killed child; exitCode stays -1, and whatever was written so far
            // is still collected below.
            waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    run.out = slurp(out);
    run.err = slurp(err);
    fs::remove_all(dir);
    return run;
}

}  // namespace qpt::test
