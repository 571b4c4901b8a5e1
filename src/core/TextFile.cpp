#include "core/TextFile.h"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <system_error>

#include "core/Error.h"

namespace qpt {

namespace {

struct CloseFile {
    void operator()(std::FILE* f) const noexcept { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, CloseFile>;

std::string systemReason(int error) {
    return std::generic_category().message(error);
}

}  // namespace

std::string readFileBytes(const std::string& path) {
    errno = 0;
    FilePtr file(std::fopen(path.c_str(), "rb"));
    if (!file) raise("Cannot open file \"%s\". %s", path, systemReason(errno));
    std::string bytes;
    char buffer[65536];
    for (;;) {
        std::size_t n = std::fread(buffer, 1, sizeof buffer, file.get());
        bytes.append(buffer, n);
        if (n < sizeof buffer) break;
    }
    // A directory opens but cannot be read.
    if (std::ferror(file.get())) raise("Cannot open file \"%s\". %s", path, systemReason(errno));
    return bytes;
}

void writeFileBytes(const std::string& path, std::string_view bytes) {
    errno = 0;
    FilePtr file(std::fopen(path.c_str(), "wb"));
    if (!file) raise("Cannot create file \"%s\". %s", path, systemReason(errno));
    if (std::fwrite(bytes.data(), 1, bytes.size(), file.get()) != bytes.size() ||
        std::fflush(file.get()) != 0)
        raise("Cannot create file \"%s\". %s", path, systemReason(errno));
    if (std::fclose(file.release()) != 0)
        raise("Cannot create file \"%s\". %s", path, systemReason(errno));
}

DecodedText readXmlTextFile(const std::string& path) {
    const std::string bytes = readFileBytes(path);
    try {
        return decodeXmlText(bytes);
    } catch (const Error& e) {
        raise("Cannot open file \"%s\". %s", path, e.message());
    }
}

void writeXmlTextFile(const std::string& path, std::string_view text,
                      const TextFileEncoding& openedAs) {
    std::string bytes;
    try {
        bytes = encodeXmlText(text, openedAs);
    } catch (const Error& e) {
        raise("Cannot create file \"%s\". %s", path, e.message());
    }
    writeFileBytes(path, bytes);
}

std::string withCrLfLineBreaks(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\r') {
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
            out += "\r\n";
        } else if (c == '\n') {
            out += "\r\n";
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace qpt
