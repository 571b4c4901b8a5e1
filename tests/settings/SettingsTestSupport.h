/*
 * Gives each settings test its own directory, which exists only between SetUp and TearDown, so an
 * overriding fixture must call both, and offers helpers that read and write files byte for byte.
 */
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "support/TempDir.h"

namespace qpt::test {

// A fresh directory per test, removed afterwards.
class TempDirTest : public ::testing::Test {
protected:
    void SetUp() override {
        temp_.emplace("qpt-settings");
        dir_ = temp_->dir();
    }
    void TearDown() override { temp_.reset(); }

    std::string file(const std::string& name) const { return (dir_ / name).string(); }

    static void writeBytes(const std::string& path, const std::string& bytes) {
        // Binary mode keeps CR LF and lone LF exactly as given.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    // A file that cannot be opened reads as an empty string, the same as an empty file.
    static std::string readBytes(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // Files in the directory: a failed save must leave no temporary behind.
    std::size_t entryCount() const {
        // Entries are counted one level deep, so a subdirectory counts once whatever it holds.
        return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(dir_),
                                                      std::filesystem::directory_iterator()));
    }

    std::filesystem::path dir_;

private:
    std::optional<TempDir> temp_;
};

}  // namespace qpt::test
