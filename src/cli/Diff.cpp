/*
 * Splits text into lines and writes the difference between two lists of lines in the unified
 * format. unifiedDiff sets aside the lines both lists share at the start and the end, lets
 * matchMiddle work out the edits for what lies between, and joins the three parts into one ordered
 * list of edits that covers both inputs. The hunks are then cut from that list. Positions count
 * from 0 throughout, and range() turns them into the line numbers of a hunk header.
 */
#include "cli/Diff.h"

#include <algorithm>
#include <cstdint>

namespace qpt::cli {

namespace {

constexpr std::size_t Context = 3;
// Past this many cells the middle is not matched line by line (about 16 MB of table).
constexpr std::size_t MaxTableCells = std::size_t{4} << 20;

enum class Op : std::uint8_t { Keep, Remove, Add };

// Both indices are filled for every op. The one an op does not use holds the position reached in
// that list, which the hunk header needs when a hunk starts with such an edit.
struct Edit {
    Op op;
    std::size_t before;  // index into before (Keep, Remove)
    std::size_t after;   // index into after (Keep, Add)
};

// The edits between before[b0, b1) and after[a0, a1) by longest common subsequence.
void matchMiddle(const std::vector<std::string>& before, const std::vector<std::string>& after,
                 std::size_t b0, std::size_t b1, std::size_t a0, std::size_t a1,
                 std::vector<Edit>& edits) {
    const std::size_t n = b1 - b0, m = a1 - a0;
    // With one side empty there is nothing to match, and only one of the loops runs. A middle of
    // 3000 by 3000 lines makes 9,000,000 cells, over the limit of 4,194,304, so it is written as
    // all removed and then all added: a longer diff, but still a correct one.
    if (n == 0 || m == 0 || n * m > MaxTableCells) {
        for (std::size_t i = b0; i < b1; ++i) edits.push_back({Op::Remove, i, a0});
        for (std::size_t j = a0; j < a1; ++j) edits.push_back({Op::Add, b1, j});
        return;
    }
    // lcs[i][j]: the common length of before[b0+i..] and after[a0+j..].
    std::vector<std::uint32_t> lcs((n + 1) * (m + 1), 0);
    // Each row has m + 1 cells. The extra row and column stay 0, for a side that has no lines
    // left.
    auto at = [m](std::size_t i, std::size_t j) { return i * (m + 1) + j; };
    // Filled from the end backwards, because each cell is built from its neighbours below and to
    // the right.
    for (std::size_t i = n; i-- > 0;)
        for (std::size_t j = m; j-- > 0;)
            lcs[at(i, j)] = before[b0 + i] == after[a0 + j]
                                ? lcs[at(i + 1, j + 1)] + 1
                                : std::max(lcs[at(i + 1, j)], lcs[at(i, j + 1)]);
    std::size_t i = 0, j = 0;
    // Walks forward through the table, stepping to the neighbour that keeps the longer common
    // part. For "a" against "b" both neighbours are 0, and the tie goes to the removal: "-a", then
    // "+b".
    while (i < n || j < m) {
        if (i < n && j < m && before[b0 + i] == after[a0 + j]) {
            edits.push_back({Op::Keep, b0 + i, a0 + j});
            ++i;
            ++j;
        } else if (i < n && (j == m || lcs[at(i + 1, j)] >= lcs[at(i, j + 1)])) {
            // Removals before additions, as diff tools show a changed line.
            edits.push_back({Op::Remove, b0 + i, a0 + j});
            ++i;
        } else {
            edits.push_back({Op::Add, b0 + i, a0 + j});
            ++j;
        }
    }
}

// start counts from 0: (4, 3) gives "5,3", (4, 1) gives "5" and (4, 0) gives "4,0".
std::string range(std::size_t start, std::size_t count) {
    // An empty range names the line before it, as diff tools do.
    const std::size_t first = count == 0 ? start : start + 1;
    return count == 1 ? std::to_string(first) : std::to_string(first) + "," + std::to_string(count);
}

}  // namespace

// CR, LF and CRLF each end a line and are not kept, so texts that differ only in these, or in
// whether the last line is ended, give equal lists. An empty text has no lines.
std::vector<std::string> linesOf(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r' && text[i] != '\n') continue;
        lines.emplace_back(text.substr(start, i - start));
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        start = i + 1;
    }
    if (start < text.size()) lines.emplace_back(text.substr(start));
    return lines;
}

std::string unifiedDiff(const std::vector<std::string>& before,
                        const std::vector<std::string>& after, const std::string& beforeName,
                        const std::string& afterName) {
    std::size_t head = 0;
    while (head < before.size() && head < after.size() && before[head] == after[head]) ++head;
    if (head == before.size() && head == after.size()) return {};
    // The tail is searched only in what the head left over. For "a", "a" against "a" the head
    // takes one line and the tail none; otherwise the single line would be matched twice.
    std::size_t tail = 0;
    while (tail < before.size() - head && tail < after.size() - head &&
           before[before.size() - 1 - tail] == after[after.size() - 1 - tail])
        ++tail;

    std::vector<Edit> edits;
    for (std::size_t i = 0; i < head; ++i) edits.push_back({Op::Keep, i, i});
    matchMiddle(before, after, head, before.size() - tail, head, after.size() - tail, edits);
    // k counts down so that the tail comes out in forward order: with 5 lines and a tail of 2, the
    // indices are 3 and then 4.
    for (std::size_t k = tail; k-- > 0;)
        edits.push_back({Op::Keep, before.size() - 1 - k, after.size() - 1 - k});

    std::string out = "--- " + beforeName + "\n+++ " + afterName + "\n";
    std::size_t e = 0;
    while (e < edits.size()) {
        while (e < edits.size() && edits[e].op == Op::Keep) ++e;
        if (e == edits.size()) break;
        // A hunk: from Context kept lines before the change to Context after its last change,
        // merging changes that stand closer together than twice the context.
        std::size_t begin = e >= Context ? e - Context : 0;
        while (begin < e && edits[begin].op != Op::Keep) ++begin;
        std::size_t end = e;
        for (;;) {
            while (end < edits.size() && edits[end].op != Op::Keep) ++end;
            std::size_t kept = 0;
            while (end + kept < edits.size() && edits[end + kept].op == Op::Keep) ++kept;
            // Six kept lines between two changes join them into one hunk; seven split them, three
            // going to each side and one not shown. Kept lines that reach the end of the list have
            // no change after them and are never joined.
            if (end + kept < edits.size() && kept <= 2 * Context) {
                end += kept;
                continue;
            }
            end += std::min(kept, Context);
            break;
        }
        // A kept line counts on both sides. Changing the middle one of three lines gives one
        // removal, one addition and two kept lines, hence "@@ -1,3 +1,3 @@".
        std::size_t beforeCount = 0, afterCount = 0;
        for (std::size_t k = begin; k < end; ++k) {
            if (edits[k].op != Op::Add) ++beforeCount;
            if (edits[k].op != Op::Remove) ++afterCount;
        }
        out += "@@ -" + range(edits[begin].before, beforeCount) + " +" +
               range(edits[begin].after, afterCount) + " @@\n";
        for (std::size_t k = begin; k < end; ++k) {
            const Edit& edit = edits[k];
            if (edit.op == Op::Keep) out += " " + before[edit.before] + "\n";
            if (edit.op == Op::Remove) out += "-" + before[edit.before] + "\n";
            if (edit.op == Op::Add) out += "+" + after[edit.after] + "\n";
        }
        // The search goes on behind this hunk, so no edit is written twice.
        e = end;
    }
    return out;
}

}  // namespace qpt::cli
