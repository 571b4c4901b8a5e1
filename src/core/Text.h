#pragma once

#include <string>
#include <string_view>

namespace qpt {

// Small text rules shared by every area. Letter case folds for ASCII letters only: names,
// keys, URI schemes and XML names compare the same whatever locale the program runs in, and
// the bytes of other characters must match exactly.

constexpr char asciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

constexpr char asciiUpper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

constexpr bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (asciiLower(a[i]) != asciiLower(b[i])) return false;
    return true;
}

constexpr bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           equalsIgnoringCase(text.substr(0, prefix.size()), prefix);
}

std::string toLowerAscii(std::string_view text);
std::string toUpperAscii(std::string_view text);

constexpr bool isAsciiDigit(char c) {
    return c >= '0' && c <= '9';
}

constexpr bool isAsciiLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

constexpr bool isAsciiLetterOrDigit(char c) {
    return isAsciiLetter(c) || isAsciiDigit(c);
}

// A blank inside a line: space or tab.
constexpr bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

// White space as XML and HTTP headers know it: space, tab, CR and LF.
constexpr bool isWhiteSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// A space or any control character (every byte up to 32).
constexpr bool isSpaceOrControl(char c) {
    return static_cast<unsigned char>(c) <= 32;
}

// The text without the characters at either end for which drop holds.
constexpr std::string_view trimmed(std::string_view text, bool (*drop)(char) = isBlank) {
    while (!text.empty() && drop(text.front())) text.remove_prefix(1);
    while (!text.empty() && drop(text.back())) text.remove_suffix(1);
    return text;
}

// The directory of a file's path as the file dialogs name it: without a trailing "/", except
// for the root ("/a/b.xml" gives "/a", "/b.xml" gives "/"); empty for a bare file name.
std::string directoryOf(std::string_view path);

// The directory part of a path with its trailing "/" ("/a/b.xml" gives "/a/"), empty for a
// bare file name: a name appended to it lies beside the file.
std::string directoryPrefixOf(std::string_view path);

// Calls each(line) for every line of text; CR LF, a lone CR and a lone LF all end a line, and
// text after the last break is one more line.
template <typename Each>
void forEachLine(std::string_view text, Each&& each) {
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r' && text[i] != '\n') continue;
        each(text.substr(start, i - start));
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        start = i + 1;
    }
    if (start < text.size()) each(text.substr(start));
}

// A message of several lines on one line, as a status bar shows it: every run of white space
// (line breaks included) becomes one space, and none is left at either end.
std::string singleLine(std::string_view message);

// The URL as messages, dialogs and files show it: a user name or password typed into it is left
// out. The rest stays as typed.
std::string withoutUserInfo(std::string_view url);

// printf into a string of whatever length the result needs. Numbers, dates and durations are
// written this way; a format the C library cannot apply raises qpt::Error rather than giving a
// truncated or empty text.
std::string printed(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Two rules for line breaks, both treating CR LF, a lone CR and a lone LF as one break.
// Every line break becomes CR LF; text after the last break stays as it is.
std::string withCrLfLineBreaks(std::string_view text);
// Every line ends in CR LF, the last one included: a text without a final break gets one.
std::string withCrLfAfterEveryLine(std::string_view text);

}  // namespace qpt
