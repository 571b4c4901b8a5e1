/*
 * Implements the text helpers for letter case, formatting, paths, URLs and line breaks. Each
 * builds a new string and leaves its input untouched. The two line break functions differ only in
 * how they treat text after the last break.
 */
#include "core/Text.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "core/Error.h"

namespace qpt {

std::string toLowerAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = asciiLower(c);
    return out;
}

std::string toUpperAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = asciiUpper(c);
    return out;
}

std::string printed(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    std::va_list again;
    // The measuring call uses up args, so the writing call needs its own copy.
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string out;
    if (length >= 0) {
        // The extra character is room for the terminating NUL that vsnprintf writes; the resize
        // after it drops it again.
        out.resize(static_cast<std::size_t>(length) + 1);
        const int written = std::vsnprintf(out.data(), out.size(), format, again);
        out.resize(written == length ? static_cast<std::size_t>(length) : 0);
    }
    va_end(again);
    if (length < 0 || out.size() != static_cast<std::size_t>(length))
        raise("The text \"%s\" cannot be formatted", std::string(format));
    return out;
}

std::string singleLine(std::string_view message) {
    std::string out;
    out.reserve(message.size());
    bool space = false;
    for (const char c : message) {
        if (isWhiteSpace(c) || c == '\v' || c == '\f') {
            // The blank is only noted here and written before the next visible character, which
            // leaves none at the end; the test on out leaves none at the start.
            space = !out.empty();
            continue;
        }
        if (space) out += ' ';
        space = false;
        out += c;
    }
    return out;
}

std::string directoryOf(std::string_view path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string_view::npos) return {};
    // Keeps the slash when it is the first character, so a file in the root gives "/" and not an
    // empty path.
    return std::string(path.substr(0, slash == 0 ? 1 : slash));
}

std::string directoryPrefixOf(std::string_view path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash + 1));
}

std::string withoutUserInfo(std::string_view url) {
    const std::size_t scheme = url.find("://");
    const std::size_t start = scheme == std::string_view::npos ? 0 : scheme + 3;
    // The search ends where the host part does, so an "@" in the path or query is left alone.
    const std::size_t end = std::min(url.find_first_of("/?#", start), url.size());
    const std::size_t at = url.substr(start, end - start).rfind('@');
    if (at == std::string_view::npos) return std::string(url);
    return std::string(url.substr(0, start)).append(url.substr(start + at + 1));
}

std::string withCrLfLineBreaks(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            // Steps over the LF of a CR LF pair so that it does not count as a second break.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            out += "\r\n";
        } else {
            out += c;
        }
    }
    return out;
}

std::string withCrLfAfterEveryLine(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16 + 2);
    // Empty text has no lines and stays empty; "a" and "a\n" both give "a" with one CR LF.
    forEachLine(text, [&](std::string_view line) {
        out.append(line);
        out.append("\r\n");
    });
    return out;
}

}  // namespace qpt
