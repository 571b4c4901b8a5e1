/*
 * Compares two XML trees and lists where they differ, and lays a tree out as indented lines that
 * map back to its nodes. compareTrees gathers the ignored nodes of both documents, then a Comparer
 * walks down from the roots: equal subtree hashes end the walk, unequal ones lead to the
 * attributes and then to an edit script over the children's hashes. Removed and added siblings of
 * one name between two kept ones are paired and compared in turn. Results hold raw node pointers,
 * so both documents must outlive their use; IndentedView gives the line of such a node.
 */
#include "xml/TreeDiff.h"

#include <libxml/tree.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace qpt::xml {

namespace {

// Beyond this many edits in one list of siblings the middle is taken as replaced whole and its
// elements are paired by name in order: the time stays bounded whatever the documents hold.
constexpr int MaxEdits = 1000;
// A text of 80 bytes is quoted whole; one of 81 is cut to its first 80 and gets an ellipsis.
constexpr std::size_t ShownChars = 80;
// How deep the matching of unique siblings may nest before a stretch is searched as it is.
constexpr int MaxAnchorDepth = 32;

// Each step can be undone, so two different inputs never give the same result. Zero stays zero.
std::uint64_t mix(std::uint64_t h) {
    h ^= h >> 30;
    h *= 0xbf58476d1ce4e5b9ULL;
    h ^= h >> 27;
    h *= 0x94d049bb133111ebULL;
    h ^= h >> 31;
    return h;
}

// Not symmetric in its arguments, so chaining it over a list makes the order of the list count.
std::uint64_t combine(std::uint64_t seed, std::uint64_t value) {
    return mix(seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2)));
}

// Borrows the tree's bytes without copying them; null, libxml2's form of an absent string, reads
// as empty.
std::string_view view(const xmlChar* text) {
    return text ? std::string_view(reinterpret_cast<const char*>(text)) : std::string_view();
}

// std::hash may differ from one library to another, so these values serve a single run and must
// not be stored.
std::uint64_t hashOf(std::string_view text) {
    return std::hash<std::string_view>{}(text);
}

bool isText(const xmlNode* n) {
    return n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE;
}

// Tests for the four white space characters of XML; an empty text counts as blank too.
bool isBlank(std::string_view text) {
    return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

bool hasElementChild(const xmlNode* n) {
    for (const xmlNode* c = n->children; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE) return true;
    return false;
}

std::string_view nsOf(const xmlNode* n) {
    return n->ns ? view(n->ns->href) : std::string_view();
}

// The prefix is taken as written, so this name serves paths and display. Matching goes by nsOf and
// the local name: x:a and y:a are the same element when both prefixes are bound to one URI.
std::string qualified(const xmlNode* n) {
    std::string name;
    if (n->ns && n->ns->prefix) {
        name = reinterpret_cast<const char*>(n->ns->prefix);
        name += ':';
    }
    name += reinterpret_cast<const char*>(n->name);
    return name;
}

std::string shown(std::string_view text) {
    std::string out = "\"";
    out += text.substr(0, ShownChars);
    if (text.size() > ShownChars) out += "…";
    return out + "\"";
}

// The argument 1 asks for entity references to be replaced by their text. libxml2 returns a copy
// that has to be freed, or null for an attribute without content, which becomes an empty string
// here.
std::string valueOf(const xmlAttr* a) {
    XmlCharPtr v(xmlNodeListGetString(a->doc, a->children, 1));
    return v ? std::string(reinterpret_cast<const char*>(v.get())) : std::string();
}

// One attribute with its sort key, namespace first and then local name. The views point into the
// tree.
struct Attr {
    std::string_view ns;
    std::string_view local;
    const xmlAttr* node;
};

// Walks two trees side by side and writes what differs into the TreeComparison it was given. It
// keeps references to that object and to the ignored set, so both must outlive it. The set must
// not change meanwhile, since cached hashes already leave its nodes out.
class Comparer {
public:
    Comparer(const std::unordered_set<const xmlNode*>& ignored, std::size_t maxListed,
             TreeComparison& out)
        : ignored_(ignored), maxListed_(maxListed), out_(out) {}

    // The hash of a node with its whole subtree, worked out once per node. Kept beside the trees,
    // not in them: the documents may be shared with other readers while they are compared.
    std::uint64_t hash(xmlNode* n) {
        // Hashing a root fills the cache for the nodes that count below it, so calls made later in
        // the descent are plain lookups.
        if (const auto known = hashes_.find(n); known != hashes_.end()) return known->second;
        std::uint64_t h;
        if (isText(n)) {
            // The seeds 1 and 2 keep a text apart from an element. A CDATA section hashes like a
            // text node of the same content.
            h = combine(1, hashOf(view(n->content)));
        } else {
            // The namespace URI goes in and the prefix does not, so a renamed prefix is no
            // difference.
            h = combine(combine(2, hashOf(nsOf(n))), hashOf(view(n->name)));
            // Attributes in any order.
            std::uint64_t attrs = 0;
            for (xmlAttr* a = n->properties; a; a = a->next) {
                if (ignored(reinterpret_cast<const xmlNode*>(a))) continue;
                const std::string v = valueOf(a);
                // Each attribute is hashed on its own and the results are added up, because a sum
                // does not depend on the order of its terms as chained combine calls would.
                attrs += mix(
                    combine(combine(hashOf(a->ns ? view(a->ns->href) : ""), hashOf(view(a->name))),
                            hashOf(v)));
            }
            h = combine(h, attrs);
            // Children are chained in document order, so swapping two different ones changes the
            // hash of the parent and of its ancestors.
            for (xmlNode* c : significantChildren(n))
                if (!ignored(c)) h = combine(h, hash(c));
        }
        if (h == 0) h = 1;
        hashes_.emplace(n, h);
        return h;
    }

    void compareRoots(xmlNode* a, xmlNode* b) {
        // Two documents without a root give no difference; with one root missing, the other is
        // reported as a whole.
        if (!a || !b) {
            if (a) emit(TreeDifference::Kind::Removed, "/" + qualified(a), {}, {}, a, b);
            if (b) emit(TreeDifference::Kind::Added, "/" + qualified(b), {}, {}, a, b);
            return;
        }
        // Differently named roots count as one removal and one addition, and nothing beneath them
        // is compared.
        if (!sameName(a, b)) {
            emit(TreeDifference::Kind::Removed, "/" + qualified(a), {}, {}, a, b);
            emit(TreeDifference::Kind::Added, "/" + qualified(b), {}, {}, a, b);
            return;
        }
        compareElements(a, b, "/" + qualified(a));
    }

private:
    bool ignored(const xmlNode* n) const { return !ignored_.empty() && ignored_.count(n) != 0; }

    // Decides which nodes may be paired as two states of one node. Any two texts may; a text and
    // an element may not.
    static bool sameName(const xmlNode* a, const xmlNode* b) {
        if (isText(a) || isText(b)) return isText(a) && isText(b);
        return xmlStrEqual(a->name, b->name) && nsOf(a) == nsOf(b);
    }

    // Elements and texts that count: comments, processing instructions and the layout between
    // elements do not.
    static std::vector<xmlNode*> significantChildren(xmlNode* n) {
        std::vector<xmlNode*> list;
        // White space is layout only next to element children: the blank in <a> <b/></a> is
        // dropped, while that in <a> </a> is content and stays.
        const bool between = hasElementChild(n);
        for (xmlNode* c = n->children; c; c = c->next) {
            const bool counts = c->type == XML_ELEMENT_NODE ||
                                (isText(c) && !(between && isBlank(view(c->content))));
            if (counts) list.push_back(c);
        }
        return list;
    }

    // Each child's step in a path, numbered among the siblings of the same name as nodePath does.
    static std::vector<std::string> steps(const std::vector<xmlNode*>& list) {
        // Holds for each name how many were numbered so far and how many there are. The totals
        // must be complete before the second loop, which turns a, b, a into a[1], b, a[2]; a name
        // that occurs once gets no number.
        std::unordered_map<std::string, std::pair<int, int>> counts;
        std::vector<std::string> names;
        names.reserve(list.size());
        for (const xmlNode* c : list) {
            names.push_back(isText(c) ? std::string("text()") : qualified(c));
            ++counts[names.back()].second;
        }
        for (std::string& name : names) {
            auto& [seen, total] = counts[name];
            ++seen;
            if (total > 1) name += "[" + std::to_string(seen) + "]";
        }
        return names;
    }

    // The count goes up for each difference, but only the first maxListed are stored. The nodes
    // come in as void pointers because they may be elements, texts or attributes. For something
    // present on one side only, callers pass the enclosing element as the other side's node, or
    // for a root whatever the other document has there.
    void emit(TreeDifference::Kind kind, std::string path, std::string before, std::string after,
              const void* beforeNode = nullptr, const void* afterNode = nullptr) {
        ++out_.count;
        if (out_.differences.size() >= maxListed_) return;
        out_.differences.push_back({kind, std::move(path), std::move(before), std::move(after),
                                    static_cast<const xmlNode*>(beforeNode),
                                    static_cast<const xmlNode*>(afterNode)});
    }

    // Lets callers skip building a path that emit would count but not store.
    bool listing() const { return out_.differences.size() < maxListed_; }

    // Sorts both attribute lists by the same key and merges them in one pass. With a and c before
    // and a and b after, the values of a are compared, then b is reported as added and c as
    // removed.
    void compareAttributes(const xmlNode* a, const xmlNode* b, const std::string& path) {
        auto collect = [this](const xmlNode* n) {
            std::vector<Attr> list;
            for (const xmlAttr* x = n->properties; x; x = x->next) {
                if (ignored(reinterpret_cast<const xmlNode*>(x))) continue;
                list.push_back({x->ns ? view(x->ns->href) : "", view(x->name), x});
            }
            std::sort(list.begin(), list.end(), [](const Attr& l, const Attr& r) {
                return std::tie(l.ns, l.local) < std::tie(r.ns, r.local);
            });
            return list;
        };
        const auto as = collect(a), bs = collect(b);
        std::size_t i = 0, j = 0;
        // libxml2 lays out xmlAttr like xmlNode up to and including the ns field, so qualified can
        // read an attribute through this cast. Fields beyond ns, such as content, must not be read
        // that way.
        auto name = [](const xmlAttr* x) { return qualified(reinterpret_cast<const xmlNode*>(x)); };
        while (i < as.size() || j < bs.size()) {
            if (j == bs.size() || (i < as.size() && std::tie(as[i].ns, as[i].local) <
                                                        std::tie(bs[j].ns, bs[j].local))) {
                emit(TreeDifference::Kind::Removed, path + "/@" + name(as[i].node),
                     valueOf(as[i].node), {}, as[i].node, b);
                ++i;
            } else if (i == as.size() ||
                       std::tie(bs[j].ns, bs[j].local) < std::tie(as[i].ns, as[i].local)) {
                emit(TreeDifference::Kind::Added, path + "/@" + name(bs[j].node), {},
                     valueOf(bs[j].node), a, bs[j].node);
                ++j;
            } else {
                const std::string va = valueOf(as[i].node), vb = valueOf(bs[j].node);
                if (va != vb)
                    emit(TreeDifference::Kind::Changed, path + "/@" + name(as[i].node), va, vb,
                         as[i].node, bs[j].node);
                ++i;
                ++j;
            }
        }
    }

    void compareElements(xmlNode* a, xmlNode* b, const std::string& path) {
        // This ends the descent for unchanged subtrees. It also drops pairs that turn out equal
        // after a stretch was taken as replaced whole.
        if (hash(a) == hash(b)) return;
        compareAttributes(a, b, path);
        auto all = [](xmlNode* n) {
            std::vector<xmlNode*> list = significantChildren(n);
            return list;
        };
        // The full child lists, ignored nodes included, are kept for numbering the path steps; ak
        // and bk hold the positions in them of the children to compare. Filtering the lists
        // themselves would shift the numbers, so that a[3] became a[2] when an earlier a is
        // ignored.
        const std::vector<xmlNode*> ac = all(a), bc = all(b);
        auto kept = [this](const std::vector<xmlNode*>& list) {
            std::vector<std::size_t> idx;
            idx.reserve(list.size());
            for (std::size_t i = 0; i < list.size(); ++i)
                if (!ignored(list[i])) idx.push_back(i);
            return idx;
        };
        const auto ak = kept(ac), bk = kept(bc);
        // Also true when neither side has a child left, in which case both texts below are empty
        // and nothing is reported.
        const bool textOnly =
            std::all_of(ak.begin(), ak.end(), [&](std::size_t i) { return isText(ac[i]); }) &&
            std::all_of(bk.begin(), bk.end(), [&](std::size_t i) { return isText(bc[i]); });
        if (textOnly) {
            // The pieces are joined before comparing, so the same characters split differently
            // between text nodes and CDATA sections are no difference, although the hashes of the
            // two elements differ.
            std::string ta, tb;
            for (std::size_t i : ak) ta += view(ac[i]->content);
            for (std::size_t i : bk) tb += view(bc[i]->content);
            if (ta != tb) emit(TreeDifference::Kind::Changed, path, ta, tb, a, b);
            return;
        }
        compareChildren(a, b, ac, ak, bc, bk, path);
    }

    // One step of an edit script, with positions in the two key lists. Keep uses both positions
    // and Remove points at a; Add points at b. The remaining position only tells how far the other
    // list had been read.
    struct Edit {
        enum Op : std::uint8_t { Keep, Remove, Add } op;
        int a;
        int b;
    };

    // Myers' greedy difference of the two key lists; false when it needs more than MaxEdits.
    static bool myers(const std::vector<std::uint64_t>& A, const std::vector<std::uint64_t>& B,
                      std::vector<Edit>& script) {
        const int n = static_cast<int>(A.size()), m = static_cast<int>(B.size());
        // n + m edits are enough for any two lists, since removing all of one and adding all of
        // the other is a valid script. So false is returned only when MaxEdits is the smaller
        // bound.
        const int max = std::min(n + m, MaxEdits);
        // v[offset + k] is the furthest position x reached in A on diagonal k, where k = x - y and
        // y is the position in B. The spare slots beyond diagonals -max to max let the reads of k
        // - 1 and k + 1, and the copies below, stay inside the array.
        std::vector<int> v(2 * static_cast<std::size_t>(max) + 4, 0);
        const int offset = max + 1;
        std::vector<std::vector<int>> trace;
        for (int d = 0; d <= max; ++d) {
            // Saves the frontier as it stood before step d, only for diagonals -d-1 to d+1. That
            // is 2d + 3 numbers, about a million in all for 1000 steps.
            trace.emplace_back(v.begin() + (offset - d - 1), v.begin() + (offset + d + 2));
            for (int k = -d; k <= d; k += 2) {
                // Reaches diagonal k either from k + 1 by adding an element of B, which leaves x
                // as it is, or from k - 1 by removing one of A, which moves x on by one. The
                // neighbour that got further wins; at the two outermost diagonals only one
                // neighbour exists.
                int x = (k == -d || (k != d && v[offset + k - 1] < v[offset + k + 1]))
                            ? v[offset + k + 1]
                            : v[offset + k - 1] + 1;
                int y = x - k;
                while (x < n && y < m && A[x] == B[y]) ++x, ++y;
                v[offset + k] = x;
                if (x >= n && y >= m) {
                    // Walk back through the saved frontiers.
                    std::vector<Edit> reversed;
                    // Repeats each forward choice from the end and collects the edits last first.
                    // For A = 1, 2 and B = 2 the end (2, 1) is found at d = 1 on diagonal 1: the
                    // walk back yields Keep (1, 0), then Remove (0, 0), and the reversed script
                    // removes 1 and keeps 2.
                    int cx = n, cy = m;
                    for (int dd = d; dd > 0; --dd) {
                        // The frontier before step dd, from diagonal -dd-1 on.
                        const std::vector<int>& pv = trace[static_cast<std::size_t>(dd)];
                        auto at = [&](int kk) {
                            // The saved slice begins at diagonal -dd-1, so that diagonal has slot
                            // 0.
                            const int slot = kk + dd + 1;
                            return pv[static_cast<std::size_t>(slot)];
                        };
                        const int kk = cx - cy;
                        // Must be the same test as in the forward search, or the walk would leave
                        // the path that was found.
                        const bool down = kk == -dd || (kk != dd && at(kk - 1) < at(kk + 1));
                        const int pk = down ? kk + 1 : kk - 1;
                        const int px = at(pk);
                        const int startX = down ? px : px + 1;
                        // The equal elements matched after the edit of step dd come off first, as
                        // the walk runs backwards.
                        while (cx > startX) {
                            --cx;
                            --cy;
                            reversed.push_back({Edit::Keep, cx, cy});
                        }
                        if (down) {
                            --cy;
                            reversed.push_back({Edit::Add, cx, cy});
                        } else {
                            --cx;
                            reversed.push_back({Edit::Remove, cx, cy});
                        }
                    }
                    // What remains is the run of equal elements matched at step 0, before the
                    // first edit.
                    while (cx > 0 && cy > 0) {
                        --cx;
                        --cy;
                        reversed.push_back({Edit::Keep, cx, cy});
                    }
                    script.assign(reversed.rbegin(), reversed.rend());
                    return true;
                }
            }
        }
        return false;
    }

    // The edits between A[a0, a1) and B[b0, b1), patience first: siblings whose subtree occurs
    // once on each side and in the same order are matched outright (the longest increasing run
    // of their positions), and only the stretches between them are searched with Myers'
    // algorithm. With changes spread over a long list the stretches stay short, so the time
    // grows with the list and not with the list times the changes.
    static void diffKeys(const std::vector<std::uint64_t>& A, int a0, int a1,
                         const std::vector<std::uint64_t>& B, int b0, int b1,
                         std::vector<Edit>& script, int depth = 0) {
        while (a0 < a1 && b0 < b1 && A[a0] == B[b0]) script.push_back({Edit::Keep, a0++, b0++});
        // Matches found from the end are collected last first and go into the script at the very
        // end, since the script must stay in order of position.
        std::vector<Edit> tail;
        while (a1 > a0 && b1 > b0 && A[a1 - 1] == B[b1 - 1])
            tail.push_back({Edit::Keep, --a1, --b1});
        if (a0 < a1 && b0 < b1 && depth >= MaxAnchorDepth) {
            // Lists reordered all over would nest without end: what is left is searched as is.
            searchStretch(A, a0, a1, B, b0, b1, script);
        } else if (a0 < a1 && b0 < b1) {
            // Keys unique on both sides, by their position.
            std::unordered_map<std::uint64_t, std::pair<int, int>> seen;  // key -> (count A, pos A)
            seen.reserve(static_cast<std::size_t>(a1 - a0));
            for (int i = a0; i < a1; ++i) {
                auto& [count, pos] = seen[A[i]];
                ++count;
                pos = i;
            }
            std::unordered_map<std::uint64_t, std::pair<int, int>> inB;  // key -> (count B, pos B)
            for (int j = b0; j < b1; ++j) {
                // A key missing from A cannot become an anchor, so it is not recorded.
                if (!seen.count(B[j])) continue;
                auto& [count, pos] = inB[B[j]];
                ++count;
                pos = j;
            }
            std::vector<std::pair<int, int>> pairs;  // (pos A, pos B) in A's order
            for (int i = a0; i < a1; ++i) {
                const auto& [countA, posA] = seen[A[i]];
                // The stored position is that of the last occurrence, so it is meaningful only
                // where the count is 1.
                if (countA != 1) continue;
                const auto it = inB.find(A[i]);
                if (it != inB.end() && it->second.first == 1)
                    pairs.emplace_back(i, it->second.second);
            }
            // The longest run of pairs increasing in B (patience sorting).
            std::vector<int> tails, previous(pairs.size(), -1);
            // For A = x, y, z and B = y, z, x the B positions are 2, 0, 1. The second pair
            // replaces the first in tails, the third extends it, and the anchors become y and z; x
            // is then removed before them and added after them.
            for (int k = 0; k < static_cast<int>(pairs.size()); ++k) {
                const auto at = std::lower_bound(
                    tails.begin(), tails.end(), pairs[static_cast<std::size_t>(k)].second,
                    [&](int t, int b) { return pairs[static_cast<std::size_t>(t)].second < b; });
                if (at != tails.begin()) previous[static_cast<std::size_t>(k)] = *(at - 1);
                if (at == tails.end())
                    tails.push_back(k);
                else
                    *at = k;
            }
            std::vector<std::pair<int, int>> anchors;
            // Follows the links from the end of the longest run, hence the reversal afterwards.
            for (int k = tails.empty() ? -1 : tails.back(); k >= 0;
                 k = previous[static_cast<std::size_t>(k)])
                anchors.push_back(pairs[static_cast<std::size_t>(k)]);
            std::reverse(anchors.begin(), anchors.end());
            if (anchors.empty()) {
                searchStretch(A, a0, a1, B, b0, b1, script);
            } else {
                int ca = a0, cb = b0;
                for (const auto& [ia, ib] : anchors) {
                    // Each call gets the stretch before one anchor, which is smaller than the
                    // present one. Keys that repeat here may be unique in there and give new
                    // anchors.
                    diffKeys(A, ca, ia, B, cb, ib, script, depth + 1);
                    script.push_back({Edit::Keep, ia, ib});
                    ca = ia + 1;
                    cb = ib + 1;
                }
                diffKeys(A, ca, a1, B, cb, b1, script, depth + 1);
            }
        } else {
            // One of the two stretches is empty here, so at most one of these loops does anything.
            for (int i = a0; i < a1; ++i) script.push_back({Edit::Remove, i, b0});
            for (int j = b0; j < b1; ++j) script.push_back({Edit::Add, a1, j});
        }
        script.insert(script.end(), tail.rbegin(), tail.rend());
    }

    // Myers' search over one stretch; beyond MaxEdits the stretch counts as replaced whole.
    static void searchStretch(const std::vector<std::uint64_t>& A, int a0, int a1,
                              const std::vector<std::uint64_t>& B, int b0, int b1,
                              std::vector<Edit>& script) {
        // myers numbers its lists from 0, so the stretches are copied out and a0 and b0 are added
        // back to its results.
        const std::vector<std::uint64_t> as(A.begin() + a0, A.begin() + a1);
        const std::vector<std::uint64_t> bs(B.begin() + b0, B.begin() + b1);
        std::vector<Edit> local;
        if (myers(as, bs, local)) {
            for (Edit e : local) script.push_back({e.op, e.a + a0, e.b + b0});
            return;
        }
        for (int i = a0; i < a1; ++i) script.push_back({Edit::Remove, i, b0});
        for (int j = b0; j < b1; ++j) script.push_back({Edit::Add, a1, j});
    }

    void compareChildren(const xmlNode* a, const xmlNode* b, const std::vector<xmlNode*>& ac,
                         const std::vector<std::size_t>& ak, const std::vector<xmlNode*>& bc,
                         const std::vector<std::size_t>& bk, const std::string& path) {
        // The keys are subtree hashes, so a child counts as kept only when everything below it
        // that is not ignored is equal too.
        std::vector<std::uint64_t> ah, bh;
        ah.reserve(ak.size());
        bh.reserve(bk.size());
        for (std::size_t i : ak) ah.push_back(hash(ac[i]));
        for (std::size_t i : bk) bh.push_back(hash(bc[i]));
        // The same head and tail need no search.
        std::size_t head = 0;
        while (head < ah.size() && head < bh.size() && ah[head] == bh[head]) ++head;
        // The tail stops short of the head so that no element is counted twice. For x, x against x
        // the head takes one and leaves nothing on the right, so the tail stays 0 and the middle
        // is one x on the left.
        std::size_t tail = 0;
        while (tail < ah.size() - head && tail < bh.size() - head &&
               ah[ah.size() - 1 - tail] == bh[bh.size() - 1 - tail])
            ++tail;
        // Reached when the elements differ only in their attributes, which are already reported.
        if (head == ah.size() && head == bh.size()) return;
        const std::vector<std::uint64_t> am(ah.begin() + static_cast<long>(head),
                                            ah.end() - static_cast<long>(tail));
        const std::vector<std::uint64_t> bm(bh.begin() + static_cast<long>(head),
                                            bh.end() - static_cast<long>(tail));
        std::vector<Edit> script;
        diffKeys(am, 0, static_cast<int>(am.size()), bm, 0, static_cast<int>(bm.size()), script);
        // Steps are numbered over the full lists, so ac and bc go in here, not the kept positions.
        const std::vector<std::string> as = steps(ac), bs = steps(bc);
        std::vector<std::size_t> removed, added;
        // Handles one run of removals and additions between two kept children: a removed and an
        // added child of the same name are taken as one child that changed, the rest as truly gone
        // or new.
        auto flush = [&] {
            std::vector<bool> used(added.size(), false);
            std::size_t from = 0;
            std::vector<std::pair<std::size_t, std::size_t>> pairs;
            std::vector<std::size_t> alone;
            for (std::size_t r : removed) {
                // The search goes on behind the last partner, so pairs never cross. With a, b
                // removed and b, a added, a finds the second addition and nothing is left for b,
                // which is reported as removed and again as added.
                std::size_t k = from;
                while (k < added.size() && !sameName(ac[r], bc[added[k]])) ++k;
                if (k < added.size()) {
                    pairs.emplace_back(r, added[k]);
                    used[k] = true;
                    from = k + 1;
                } else {
                    alone.push_back(r);
                }
            }
            // In the order of the first document; what only the second holds comes after.
            std::size_t p = 0;
            for (std::size_t r : removed) {
                if (p < pairs.size() && pairs[p].first == r) {
                    const auto [x, y] = pairs[p++];
                    // Built even when the list is full, because compareElements needs the path for
                    // the descent and for counting further differences.
                    const std::string child = path + "/" + as[x];
                    if (isText(ac[x])) {
                        emit(TreeDifference::Kind::Changed, child,
                             std::string(view(ac[x]->content)), std::string(view(bc[y]->content)),
                             ac[x], bc[y]);
                    } else {
                        // Goes down into the pair, so a change deep inside is reported at its own
                        // path and not as a replaced subtree.
                        compareElements(ac[x], bc[y], child);
                    }
                } else {
                    emit(TreeDifference::Kind::Removed,
                         listing() ? path + "/" + as[r] : std::string(), {}, {}, ac[r], b);
                }
            }
            for (std::size_t k = 0; k < added.size(); ++k)
                if (!used[k])
                    emit(TreeDifference::Kind::Added,
                         listing() ? path + "/" + bs[added[k]] : std::string(), {}, {}, a,
                         bc[added[k]]);
            removed.clear();
            added.clear();
        };
        for (const Edit& e : script) {
            // A kept child closes the run before it. A child moved past a kept one is therefore
            // reported as removed in one place and added in the other, not as changed.
            if (e.op == Edit::Keep) {
                if (!removed.empty() || !added.empty()) flush();
                continue;
            }
            // Positions in the script count within the middle, so head is added to reach ak or bk,
            // which give the position in the full child list.
            if (e.op == Edit::Remove)
                removed.push_back(ak[head + static_cast<std::size_t>(e.a)]);
            else
                added.push_back(bk[head + static_cast<std::size_t>(e.b)]);
        }
        // The equal tail was cut off before the search, so no Keep follows a run at the end of the
        // script.
        if (!removed.empty() || !added.empty()) flush();
    }

    // The ignored nodes and attributes of both documents, told apart by address.
    const std::unordered_set<const xmlNode*>& ignored_;
    std::size_t maxListed_;
    TreeComparison& out_;
    // One cache for both trees, since the address of a node is unique across them.
    std::unordered_map<const xmlNode*, std::uint64_t> hashes_;
};

// Quotes need escaping only inside an attribute value, which is written between double quotes.
void escapeInto(std::string& out, std::string_view text, bool attribute) {
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                if (attribute) {
                    out += "&quot;";
                    break;
                }
                out += c;
                break;
            case '\n':
            case '\r':
                // A line break in an attribute becomes a character reference and one in a text a
                // space, so that neither starts a new line in the view. The text shown may thus
                // differ from the node's content.
                if (attribute) {
                    out += c == '\n' ? "&#10;" : "&#13;";
                    break;
                }
                out += ' ';
                break;
            default:
                out += c;
        }
    }
}

// Writes a tree into an IndentedView, two spaces for each level, and notes for each node it places
// the index of its line. Processing instructions and blank texts between elements get neither a
// line nor an entry.
class Layout {
public:
    explicit Layout(IndentedView& view) : view_(view) {}

    void element(const xmlNode* n, std::size_t depth) {
        // Taken before anything is pushed, so it is the index the start tag will get. For
        // <r><a>1</a></r> the lines are 0 for r, 1 for a with its text, and 2 for the end tag of
        // r.
        const std::size_t line = view_.lines.size();
        view_.lineByNode[n] = line;
        std::string text(depth * 2, ' ');
        text += '<' + qualified(n);
        // Namespace declarations are kept apart from the attributes in libxml2 and would be
        // missing if only properties were written.
        for (const xmlNs* ns = n->nsDef; ns; ns = ns->next) {
            text += ns->prefix ? " xmlns:" + std::string(view(ns->prefix)) : " xmlns";
            text += "=\"";
            escapeInto(text, view(ns->href), true);
            text += '"';
        }
        for (const xmlAttr* a = n->properties; a; a = a->next) {
            // An attribute shares the line of its element, so a difference in an attribute can be
            // located too.
            view_.lineByNode[reinterpret_cast<const xmlNode*>(a)] = line;
            text += ' ' + qualified(reinterpret_cast<const xmlNode*>(a)) + "=\"";
            escapeInto(text, valueOf(a), true);
            text += '"';
        }
        std::vector<const xmlNode*> children;
        const bool between = hasElementChild(n);
        for (const xmlNode* c = n->children; c; c = c->next) {
            if (c->type == XML_ELEMENT_NODE || c->type == XML_COMMENT_NODE ||
                (isText(c) && !(between && isBlank(view(c->content)))))
                children.push_back(c);
        }
        if (children.empty()) {
            view_.lines.push_back(text + "/>");
            return;
        }
        // Without element children the content stays on the line of the start tag.
        if (!between) {
            text += '>';
            for (const xmlNode* c : children) {
                view_.lineByNode[c] = line;
                if (isText(c)) escapeInto(text, view(c->content), false);
            }
            view_.lines.push_back(text + "</" + qualified(n) + '>');
            return;
        }
        view_.lines.push_back(text + '>');
        for (const xmlNode* c : children) {
            if (c->type == XML_ELEMENT_NODE) {
                element(c, depth + 1);
            } else {
                // The line is pushed only further down, so the present size is its index.
                view_.lineByNode[c] = view_.lines.size();
                std::string line2((depth + 1) * 2, ' ');
                if (c->type == XML_COMMENT_NODE) {
                    line2 += "<!--" + std::string(view(c->content)) + "-->";
                } else {
                    escapeInto(line2, view(c->content), false);
                }
                view_.lines.push_back(std::move(line2));
            }
        }
        view_.lines.push_back(std::string(depth * 2, ' ') + "</" + qualified(n) + '>');
    }

private:
    IndentedView& view_;
};

}  // namespace

// Lines count from 0. A node without an entry also gives 0, the line of the root, so the result
// alone does not tell the two apart.
std::size_t IndentedView::lineOf(const xmlNode* node) const {
    const auto it = lineByNode.find(node);
    return it == lineByNode.end() ? 0 : it->second;
}

// A document without a root gives a view without lines. Entries are keyed by node address, so they
// hold only while the document lives unchanged.
IndentedView indentedView(const xmlDoc* doc) {
    IndentedView view;
    if (const xmlNode* root = xmlDocGetRootElement(doc)) Layout(view).element(root, 0);
    return view;
}

// An added attribute is shown with its value, while an added element carries none and shows its
// path alone. For a removal only the path is given, although a removed attribute's value is kept
// in before.
std::string TreeDifference::describe() const {
    switch (kind) {
        case Kind::Added:
            return path + ": added" + (after.empty() ? std::string() : " " + shown(after));
        case Kind::Removed:
            return path + ": removed";
        case Kind::Changed:
            break;
    }
    return path + ": " + shown(before) + " → " + shown(after);
}

std::string TreeComparison::describe() const {
    std::string text;
    for (const TreeDifference& d : differences) text += d.describe() + "\n";
    // With 250 differences counted and 100 listed, the last line speaks of 150 more.
    if (count > differences.size())
        text += "… and " + std::to_string(count - differences.size()) + " more differences\n";
    return text;
}

TreeComparison compareTrees(xmlDoc* before, xmlDoc* after, const TreeDiffOptions& options) {
    // One set serves both documents, as node addresses cannot clash between them.
    std::unordered_set<const xmlNode*> ignored;
    for (xmlDoc* doc : {before, after}) {
        // With nothing to ignore no evaluator is set up.
        if (options.ignore.empty()) break;
        XPathEvaluator evaluator(doc);
        for (const XPathExpression& expression : options.ignore) {
            const XPathResult result = evaluator.evaluate(expression);
            for (std::size_t i = 0; i < result.nodeCount(); ++i) ignored.insert(result.node(i));
        }
    }
    TreeComparison comparison;
    // The comparer writes straight into comparison, which is complete once compareRoots returns.
    Comparer comparer(ignored, options.maxListed, comparison);
    comparer.compareRoots(xmlDocGetRootElement(before), xmlDocGetRootElement(after));
    return comparison;
}

}  // namespace qpt::xml
