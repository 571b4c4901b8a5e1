#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace qpt {

// The one error type of the program: it carries the message the user sees.
class Error : public std::runtime_error {
public:
    explicit Error(const std::string& message) : std::runtime_error(message) {}
    std::string message() const { return what(); }
};

// An argument of formatMessage: text for "%s", a number for "%d".
using FormatArg = std::variant<std::string, std::int64_t>;

// Fills a message format: "%s" takes the next text, "%d" the next number, "%%" stands for "%".
// A placeholder whose argument has the other kind is filled with it all the same.
std::string formatMessage(std::string_view format, const std::vector<FormatArg>& args);

inline FormatArg toFormatArg(const std::string& s) {
    return s;
}
inline FormatArg toFormatArg(std::string_view s) {
    return std::string(s);
}
inline FormatArg toFormatArg(const char* s) {
    return std::string(s);
}
inline FormatArg toFormatArg(int v) {
    return static_cast<std::int64_t>(v);
}
inline FormatArg toFormatArg(long v) {
    return static_cast<std::int64_t>(v);
}
inline FormatArg toFormatArg(long long v) {
    return static_cast<std::int64_t>(v);
}
inline FormatArg toFormatArg(unsigned v) {
    return static_cast<std::int64_t>(v);
}
inline FormatArg toFormatArg(unsigned long v) {
    return static_cast<std::int64_t>(v);
}

template <typename... Args>
std::string fmt(std::string_view format, const Args&... args) {
    std::vector<FormatArg> list;
    (list.push_back(toFormatArg(args)), ...);
    return formatMessage(format, list);
}

template <typename... Args>
[[noreturn]] void raise(std::string_view format, const Args&... args) {
    throw Error(fmt(format, args...));
}

// The standard error dialog ends a message with a full stop when its last character sorts
// after "." (a letter or a digit, not ".", ")", "!" or a blank).
std::string withFullStop(const std::string& message);

}  // namespace qpt
