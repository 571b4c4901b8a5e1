/*
 * Moves whole files between disk and memory, as raw bytes or as XML text. The XML functions are
 * layered on the byte functions: reading fetches all the bytes and then decodes them, and writing
 * finishes encoding before the target is opened and emptied. Decoding and encoding errors know
 * nothing of the path, so they are caught here and thrown again in the same wording as a failed
 * open or create.
 */
#include "core/TextFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>

#include "core/Error.h"
#include "core/FileError.h"
#include "core/Text.h"
#include "core/UniqueFd.h"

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
    // Cleared so that an error left by an earlier call cannot be taken for the reason this one
    // failed.
    errno = 0;
    FilePtr file(std::fopen(path.c_str(), "rb"));
    if (!file) raiseCannotOpen(path, errno);
    std::string bytes;
    char buffer[65536];
    for (;;) {
        std::size_t n = std::fread(buffer, 1, sizeof buffer, file.get());
        bytes.append(buffer, n);
        // A short count means the end or an error, which ferror tells apart below. A file of
        // exactly 65536 bytes takes a second round that reads 0.
        if (n < sizeof buffer) break;
    }
    // A directory opens but cannot be read.
    if (std::ferror(file.get())) raiseCannotOpen(path, errno);
    return bytes;
}

std::string readRegularFile(const std::string& path, std::uint64_t maxBytes, struct stat* opened) {
    // O_NOCTTY keeps a terminal from becoming the controlling one before the type check refuses
    // it.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!fd) raiseCannotOpen(path, errno);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) raiseCannotOpen(path, errno);
    if (!S_ISREG(st.st_mode)) throw Error(cannotOpenMessage(path, "Not a regular file"));
    if (opened) *opened = st;
    const auto tooLarge = [&] {
        throw Error(cannotOpenMessage(path, printed("The file is larger than %llu bytes",
                                                    static_cast<unsigned long long>(maxBytes))));
    };
    // The sign is tested before the cast, which would turn a negative size into a huge one.
    if (st.st_size < 0 || static_cast<std::uint64_t>(st.st_size) > maxBytes) tooLarge();
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(st.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            // A signal came before any data was read, so nothing is lost by trying again.
            if (errno == EINTR) continue;
            raiseCannotOpen(path, errno);
        }
        if (n == 0) break;
        // The file may have grown since it was measured.
        if (bytes.size() + static_cast<std::size_t>(n) > maxBytes) tooLarge();
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return bytes;
}

void writeFileBytes(const std::string& path, std::string_view bytes) {
    errno = 0;
    FilePtr file(std::fopen(path.c_str(), "wb"));
    if (!file) raiseCannotCreate(path, errno);
    if (std::fwrite(bytes.data(), 1, bytes.size(), file.get()) != bytes.size() ||
        std::fflush(file.get()) != 0)
        raiseCannotCreate(path, errno);
    // release() gives up ownership first, so the deleter cannot close the file a second time.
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
