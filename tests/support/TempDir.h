#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>

namespace qpt::test {

// A directory no other test uses, made by mkdtemp, removed with everything in it at the end.
// Test programs run side by side, so no test writes to a fixed name in the temporary area.
class TempDir {
public:
    explicit TempDir(std::string_view prefix = "qpt") {
        std::string pattern =
            (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
        if (mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("cannot make a temporary directory");
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& dir() const { return path_; }
    std::string path() const { return path_.string(); }
    // The path of a file in the directory.
    std::string file(const std::string& name) const { return (path_ / name).string(); }
    // Writes a file (and the directories it lies in) and gives its path.
    std::string write(const std::string& name, std::string_view content) const {
        const std::filesystem::path file = path_ / name;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary)
            .write(content.data(), static_cast<std::streamsize>(content.size()));
        return file.string();
    }

private:
    std::filesystem::path path_;
};

}  // namespace qpt::test
