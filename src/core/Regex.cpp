/*
 * Wraps PCRE2: the constructor compiles the pattern once, and search() runs it with match data of
 * its own, so the compiled code, which copies of a Regex share, is only read.
 */
#include "core/Regex.h"

// Must come before the include, since pcre2.h takes its function names and types from it.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <array>

#include "core/Error.h"

namespace qpt {

namespace {

std::string errorText(int code) {
    std::array<PCRE2_UCHAR, 256> buffer{};
    if (pcre2_get_error_message(code, buffer.data(), buffer.size()) < 0) return "Invalid pattern";
    return reinterpret_cast<const char*>(buffer.data());
}

}  // namespace

struct Regex::Compiled {
    pcre2_code* code = nullptr;
    ~Compiled() { pcre2_code_free(code); }
};

Regex::Regex(std::string_view pattern) : pattern_(pattern) {
    int code = 0;
    PCRE2_SIZE offset = 0;
    auto compiled = std::make_shared<Compiled>();
    // PCRE2_MATCH_INVALID_UTF makes invalid bytes in the searched text something no match can
    // cross, instead of an error.
    compiled->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern_.data()), pattern_.size(),
                                   PCRE2_UTF | PCRE2_MATCH_INVALID_UTF, &code, &offset, nullptr);
    // The offset counts from 0 and the message from 1.
    if (!compiled->code)
        raise("%s at character %d of \"%s\"", errorText(code), static_cast<long long>(offset + 1),
              pattern_);
    compiled_ = std::move(compiled);
}

bool Regex::search(std::string_view text) const {
    std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> data(
        pcre2_match_data_create_from_pattern(compiled_->code, nullptr), &pcre2_match_data_free);
    if (!data) throw Error("Out of memory");
    const int rc = pcre2_match(compiled_->code, reinterpret_cast<PCRE2_SPTR>(text.data()),
                               text.size(), 0, 0, data.get(), nullptr);
    if (rc >= 0) return true;
    // Other negative codes, such as an exceeded match limit, mean the answer is unknown and so
    // must not pass for "no match".
    if (rc == PCRE2_ERROR_NOMATCH) return false;
    raise("The regular expression \"%s\" gave up: %s", pattern_, errorText(rc));
}

}  // namespace qpt
