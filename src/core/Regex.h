#pragma once

// A regular expression of the checks on answers, with Perl's syntax (PCRE2), matched against
// UTF-8 text.

#include <memory>
#include <string>
#include <string_view>

namespace qpt {

class Regex {
public:
    // Raises Error "<reason> at character <N> of "<pattern>"" for a pattern that does not
    // compile.
    explicit Regex(std::string_view pattern);

    const std::string& pattern() const { return pattern_; }
    // Whether the pattern matches somewhere in text (anchor it with ^ and $ to match the whole).
    // Text that is not UTF-8 never matches; a match that would backtrack without end raises
    // Error instead of running on.
    bool search(std::string_view text) const;

private:
    struct Compiled;
    std::string pattern_;
    std::shared_ptr<const Compiled> compiled_;
};

}  // namespace qpt
