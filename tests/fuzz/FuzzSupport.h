#pragma once

// Small helpers shared by the fuzz targets.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

namespace qpt::fuzz {

inline std::string_view bytesOf(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// An oracle failed: report it the way a sanitizer would, so that the fuzzer keeps the input.
[[noreturn]] inline void finding(const std::string& what) {
    std::fprintf(stderr, "FINDING: %s\n", what.c_str());
    std::abort();
}

// A directory of this process for the files a target writes, removed at exit. In memory where
// the system offers it: targets rewrite their files at every input.
inline const std::string& scratchDirectory() {
    struct Scratch {
        std::string path;
        Scratch() {
            std::error_code ec;
            const std::string base =
                std::filesystem::is_directory("/dev/shm", ec) ? "/dev/shm" : "/tmp";
            std::string pattern = base + "/qpt-fuzz-XXXXXX";
            if (!mkdtemp(pattern.data())) std::abort();
            path = pattern + "/";
        }
        ~Scratch() {
            std::error_code ec;
            std::filesystem::remove_all(path, ec);
        }
    };
    static const Scratch scratch;
    return scratch.path;
}

}  // namespace qpt::fuzz
