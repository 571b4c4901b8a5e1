#include "core/TextFile.h"

#include <cerrno>
#include <cstdio>
#include <memory>

#include "core/Error.h"
#include "core/FileError.h"

namespace qpt {

namespace {

struct CloseFile {
    // Closes a file that was read, or one whose writing already failed: a written file is
    // closed and checked where it is written, so nothing is left to report here.
    void operator()(std::FILE* f) const noexcept { static_cast<void>(std::fclose(f)); }
};
using FilePtr = std::unique_ptr<std::FILE, CloseFile>;

}  // namespace

std::string readFileBytes(const std::string& path) {
    errno = 0;
    FilePtr file(std::fopen(path.c_str(), "rb"));
    if (!file) raiseCannotOpen(path, errno);
    std::string bytes;
    char buffer[65536];
    for (;;) {
        std::size_t n = std::fread(buffer, 1, sizeof buffer, file.get());
        bytes.append(buffer, n);
        if (n < sizeof buffer) break;
    }
    // A directory opens but cannot be read.
    if (std::ferror(file.get())) raiseCannotOpen(path, errno);
    return bytes;
}

void writeFileBytes(const std::string& path, std::string_view bytes) {
    errno = 0;
    FilePtr file(std::fopen(path.c_str(), "wb"));
    if (!file) raiseCannotCreate(path, errno);
    if (std::fwrite(bytes.data(), 1, bytes.size(), file.get()) != bytes.size() ||
        std::fflush(file.get()) != 0)
        raiseCannotCreate(path, errno);
    if (std::fclose(file.release()) != 0) raiseCannotCreate(path, errno);
}

DecodedText readXmlTextFile(const std::string& path) {
    const std::string bytes = readFileBytes(path);
    try {
        return decodeXmlText(bytes);
    } catch (const Error& e) {
        throw Error(cannotOpenMessage(path, e.message()));
    }
}

void writeXmlTextFile(const std::string& path, std::string_view text,
                      const TextFileEncoding& openedAs) {
    std::string bytes;
    try {
        bytes = encodeXmlText(text, openedAs);
    } catch (const Error& e) {
        throw Error(cannotCreateMessage(path, e.message()));
    }
    writeFileBytes(path, bytes);
}

}  // namespace qpt
