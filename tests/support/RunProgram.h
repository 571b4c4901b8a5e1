#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace qpt::test {

// What a finished program left behind.
struct ProgramRun {
    int exitCode = -1;  // -1 when it did not end by itself in time (it is then killed)
    std::string out;
    std::string err;
};

// Runs a program to its end with the given standard input; its standard output and error are
// collected through files (so neither is a terminal). Bounded: after `limit` it is killed.
ProgramRun runProgram(const std::string& program, const std::vector<std::string>& args,
                      const std::string& input = {},
                      std::chrono::milliseconds limit = std::chrono::seconds(120));

}  // namespace qpt::test
