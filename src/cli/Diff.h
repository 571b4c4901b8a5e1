#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qpt::cli {

// The lines of a text; CR LF, lone CR and lone LF all end a line.
std::vector<std::string> linesOf(std::string_view text);

// A unified diff (three lines of context) that turns `before` into `after`, headed by
// "--- beforeName" and "+++ afterName"; empty when the two are equal. Very long differing
// stretches are shown as one replacement rather than matched line by line, so the time stays
// bounded whatever the answer's size.
std::string unifiedDiff(const std::vector<std::string>& before,
                        const std::vector<std::string>& after, const std::string& beforeName,
                        const std::string& afterName);

}  // namespace qpt::cli
