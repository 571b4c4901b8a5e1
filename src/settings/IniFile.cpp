/*
 * Loads an INI file into sections of lines, reads and changes values in memory, and saves by
 * replacing the whole file. Lines keep their text and line endings, so comments, layout and
 * repeated entries survive a save, while index maps lead from a name to the first section or key
 * that bears it. The constructor loads, a write marks the object dirty, and release saves; the
 * destructor does so if changes are still pending. A file that could not be read is remembered as
 * such, and saving over it raises an error.
 */
#include "settings/IniFile.h"

#include <filesystem>
#include <fstream>
#include <limits>

#include "core/Error.h"
#include "core/Text.h"
#include "settings/AtomicFile.h"

namespace qpt {
namespace {

constexpr std::string_view kUnableToWrite = "Unable to write to %s";
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// The length test matters for a lone quotation mark, which is both first and last character: the
// substr length in storedToValue would wrap below zero.
bool isQuoted(std::string_view s) {
    return s.size() >= 2 && s.front() == '"' && s.back() == '"';
}

// Blanks around a stored value are layout ("key = value" reads as "value"), and one pair of
// quotation marks around it is removed. A value that would lose something by this is written
// inside quotation marks, so every value reads back exactly as written.
std::string_view storedToValue(std::string_view stored) {
    stored = trimmed(stored);
    if (isQuoted(stored)) stored = stored.substr(1, stored.size() - 2);
    return stored;
}

// A value that is itself quoted gets a second pair: "a" is stored as ""a"", and reading strips
// only the outer one.
bool needsQuotes(std::string_view value) {
    return isQuoted(value) || (!value.empty() && (isBlank(value.front()) || isBlank(value.back())));
}

bool hasLineBreak(std::string_view s) {
    return s.find('\n') != std::string_view::npos || s.find('\r') != std::string_view::npos;
}

// Parsing trims names, so one written with outer blanks would not be found under that name after
// the next load.
bool isCleanName(std::string_view name) {
    return !name.empty() && !hasLineBreak(name) && trimmed(name).size() == name.size();
}

int digitValue(char c, int base) {
    int v = -1;
    if (c >= '0' && c <= '9')
        v = c - '0';
    else if (c >= 'a' && c <= 'f')
        v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
        v = c - 'A' + 10;
    // One test covers both bases: "a" has the value 10, which fails in base 10 and passes in base
    // 16. Other characters keep -1.
    return v < base ? v : -1;
}

}  // namespace

// Takes leading blanks, then a sign or a hexadecimal prefix but not both, then digits up to the
// end. "$1F" gives 31; "-$10", "0x" and "12 " give nullopt.
std::optional<std::int32_t> parseProfileInteger(std::string_view text) {
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n && isBlank(text[i])) ++i;

    bool negative = false;
    int base = 10;
    if (i < n && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    } else if (i < n && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
        base = 16;
        ++i;
    } else if (i + 1 < n && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }

    // The most negative number has no positive twin, so the limit depends on the sign.
    const std::int64_t limit =
        negative ? -static_cast<std::int64_t>(std::numeric_limits<std::int32_t>::min())
                 : std::numeric_limits<std::int32_t>::max();
    std::int64_t value = 0;
    const std::size_t firstDigit = i;
    for (; i < n; ++i) {
        const int d = digitValue(text[i], base);
        if (d < 0) return std::nullopt;
        value = value * base + d;
        // Tested after each digit, so value is at most 2^31 before the next step and 64 bits
        // cannot overflow, however long the text is.
        if (value > limit) return std::nullopt;
    }
    if (i == firstDigit) return std::nullopt;
    // The sign is applied in 64 bits, which lets 2,147,483,648 become the smallest 32-bit number.
    return static_cast<std::int32_t>(negative ? -value : value);
}

// Names that CaseBlindEqual holds equal must hash alike, so both have to fold case in the same
// way; a change to one needs the other checked.
std::size_t IniFile::CaseBlindHash::operator()(std::string_view name) const {
    std::uint64_t h = 14695981039346656037ULL;  // FNV-1a
    for (char c : name) h = (h ^ static_cast<unsigned char>(asciiLower(c))) * 1099511628211ULL;
    return static_cast<std::size_t>(h);
}

bool IniFile::CaseBlindEqual::operator()(std::string_view a, std::string_view b) const noexcept {
    return equalsIgnoringCase(a, b);
}

IniFile::IniFile(std::string path) : path_(std::move(path)) {
    load();
}

// A failed save is swallowed here. A caller that must know whether the changes reached the disk
// has to call release first.
IniFile::~IniFile() {
    if (!dirty_) return;
    try {
        release();
    } catch (...) {  // NOLINT(bugprone-empty-catch): a destructor must not throw
    }
}

void IniFile::load() {
    // This section gets no entry in sectionIndex_, so lookups and writes do not reach it. It also
    // gives parse a section to put lines in from the start.
    sections_.emplace_back(&arena_);  // the lines before the first section header
    std::error_code ec;
    const auto status = std::filesystem::status(path_, ec);
    // A missing file is an ordinary start with no settings, and the first save creates it. This
    // comes before the test of ec, which a missing path may set as well.
    if (status.type() == std::filesystem::file_type::not_found) return;
    // Only a regular file is read: a directory or a device is no settings file, and a FIFO
    // could block the start forever.
    if (ec || status.type() != std::filesystem::file_type::regular) {
        unreadable_ = true;
        return;
    }
    std::ifstream in(path_, std::ios::binary);
    if (!in) {
        unreadable_ = true;
        return;
    }
    std::string content;
    std::vector<char> buffer(1 << 16);
    // The last, shorter block makes read fail but still has a count: 70,000 bytes arrive as 65,536
    // and then 4,464. The next round counts 0 and ends the loop.
    while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0) {
        content.append(buffer.data(), static_cast<std::size_t>(in.gcount()));
    }
    // Reaching the end sets only the eof and fail bits, so bad means that reading itself broke
    // off. The partial content is then not parsed.
    if (in.bad()) {
        unreadable_ = true;
        return;
    }
    parse(content);
}

void IniFile::parse(std::string_view content) {
    // Left in place, the mark would hide a "[" that opens the first line. It is kept in bom_ so
    // that serialise can put it back.
    if (content.starts_with(kUtf8Bom)) {
        bom_ = kUtf8Bom;
        content.remove_prefix(kUtf8Bom.size());
    }
    bool eolChosen = false;
    while (!content.empty()) {
        Line line{std::pmr::string(&arena_)};
        const std::size_t lf = content.find('\n');
        std::string_view text = content.substr(0, lf);
        if (lf == std::string_view::npos) {
            content = {};
            // A carriage return ending the file ends its last line: kept in the value, it would
            // turn into a line break, and vanish from the value, once a save adds a line after.
            if (text.ends_with('\r')) {
                text.remove_suffix(1);
                line.eol = Eol::CrLf;
                if (!eolChosen) defaultEol_ = Eol::CrLf;
            }
        } else {
            content.remove_prefix(lf + 1);
            line.eol = Eol::Lf;
            if (text.ends_with('\r')) {
                text.remove_suffix(1);
                line.eol = Eol::CrLf;
            }
            // The first line ending in the file becomes the one for lines added later, even where
            // the file mixes both kinds.
            if (!eolChosen) {
                defaultEol_ = line.eol;
                eolChosen = true;
            }
        }
        line.text = text;

        const std::string_view content = trimmed(text);
        const std::size_t close = content.find(']');
        if (content.starts_with('[') && close != std::string_view::npos) {
            // The finished section is closed before emplace_back makes the new one the last.
            closeSection(sections_.back());
            const std::string_view name = trimmed(content.substr(1, close - 1));
            // The first section of a name wins. A later one with the same name stays in the file
            // but is not reached by name. The size is taken before the section is added, so it is
            // the index the section will get.
            if (!sectionIndex_.contains(name)) sectionIndex_.emplace(name, sections_.size());
            sections_.emplace_back(&arena_).header = std::move(line);
            continue;
        }
        Section& section = sections_.back();
        const std::size_t eq = text.find('=');
        const bool comment = content.starts_with(';') || content.starts_with('#');
        if (section.header && !comment && eq != std::string_view::npos) {
            // In "MaxCalls = 500" the key is "MaxCalls" and valueStart is 10, just after the "=".
            // A valueStart other than npos is also what marks a key line for closeSection.
            line.valueStart = eq + 1;
            const std::string_view key = trimmed(text.substr(0, eq));
            // A repeated key stays as a line, but reads and writes use the first one.
            if (!section.keys.contains(key)) section.keys.emplace(key, section.body.size());
        }
        section.body.push_back(std::move(line));
    }
    closeSection(sections_.back());
}

// Lines after a section's last key (blank lines, comments, often the next section's heading
// comment) stay after the keys that are added later.
void IniFile::closeSection(Section& section) {
    // With A=1, a comment, B=2, a blank line and a comment, end stops at 3: the last two lines
    // become the tail. The comment between the keys stays, and the positions in keys remain valid
    // because no key line moves.
    std::size_t end = section.body.size();
    while (end > 0 && section.body[end - 1].valueStart == std::string::npos) --end;
    if (end == section.body.size()) return;
    section.tail.assign(std::make_move_iterator(section.body.begin() + static_cast<long>(end)),
                        std::make_move_iterator(section.body.end()));
    section.body.erase(section.body.begin() + static_cast<long>(end), section.body.end());
}

// The pointer is meant for use at once: a later write can add lines and move the stored ones.
const IniFile::Line* IniFile::findLine(std::string_view section, std::string_view key) const {
    const auto s = sectionIndex_.find(section);
    if (s == sectionIndex_.end()) return nullptr;
    const Section& sec = sections_[s->second];
    const auto k = sec.keys.find(key);
    if (k == sec.keys.end()) return nullptr;
    return &sec.body[k->second];
}

std::string IniFile::readString(std::string_view section, std::string_view key,
                                std::string_view defaultValue) const {
    // Only a missing key gives the default; a key with nothing after "=" gives an empty string.
    const Line* line = findLine(section, key);
    if (!line) return std::string(defaultValue);
    return std::string(storedToValue(std::string_view(line->text).substr(line->valueStart)));
}

void IniFile::writeString(std::string_view section, std::string_view key, std::string_view value) {
    // Refuses names that parse would read differently: "a=b" would split at its "=", and a key
    // starting with ";" would become a comment. isCleanName runs first, so front is not called on
    // an empty key.
    const bool keyFits = isCleanName(key) && key.find('=') == std::string_view::npos &&
                         key.front() != '[' && key.front() != ';' && key.front() != '#';
    const bool sectionFits = isCleanName(section) && section.find(']') == std::string_view::npos;
    // This comes before any change, so a refused write leaves both the lines and dirty_ as they
    // were.
    if (!keyFits || !sectionFits || hasLineBreak(value)) failWrite();

    dirty_ = true;
    auto s = sectionIndex_.find(section);
    if (s == sectionIndex_.end()) {
        Line header{std::pmr::string(&arena_), std::string::npos, defaultEol_};
        header.text.append("[").append(section).append("]");
        // A new section goes to the end of the file, and its index is taken after it has been
        // added, hence size() - 1.
        sections_.emplace_back(&arena_).header = std::move(header);
        s = sectionIndex_.emplace(section, sections_.size() - 1).first;
    }
    Section& sec = sections_[s->second];
    const bool quote = needsQuotes(value);
    Line* line = nullptr;
    if (const auto k = sec.keys.find(key); k != sec.keys.end()) {
        line = &sec.body[k->second];
        // Everything up to the "=" stays as the user typed it: writing 600 over "MaxCalls = 500"
        // gives "MaxCalls =600".
        line->text.resize(line->valueStart);
    } else {
        // The position is recorded before the line is added, when the body's size is still the new
        // line's index. The line joins the body, not the tail, so closing comments stay below it.
        sec.keys.emplace(key, sec.body.size());
        line = &sec.body.emplace_back(Line{std::pmr::string(&arena_), key.size() + 1, defaultEol_});
        line->text.reserve(key.size() + 1 + value.size() + 2);
        line->text.append(key).append("=");
    }
    if (quote) line->text += '"';
    line->text.append(value);
    if (quote) line->text += '"';
}

std::int32_t IniFile::readInteger(std::string_view section, std::string_view key,
                                  std::int32_t defaultValue) const {
    const Line* line = findLine(section, key);
    if (!line) return defaultValue;
    // Quotation marks are removed before parsing, and text that is no number or does not fit 32
    // bits gives the default.
    return parseProfileInteger(storedToValue(std::string_view(line->text).substr(line->valueStart)))
        .value_or(defaultValue);
}

void IniFile::writeInteger(std::string_view section, std::string_view key, std::int32_t value) {
    writeString(section, key, std::to_string(value));
}

std::string IniFile::serialise() const {
    const auto eolText = [this](Eol eol) -> std::string_view {
        // A last line without an ending gets one here, so that a line added after it does not run
        // on from its text.
        if (eol == Eol::None) eol = defaultEol_;
        return eol == Eol::CrLf ? "\r\n" : "\n";
    };
    std::size_t size = bom_.size();
    // Two bytes allow for the longest ending, so the reserved space holds the whole text without
    // growing.
    const auto measure = [&](const Line& line) { size += line.text.size() + 2; };
    for (const Section& sec : sections_) {
        if (sec.header) measure(*sec.header);
        for (const Line& line : sec.body) measure(line);
        for (const Line& line : sec.tail) measure(line);
    }
    std::string out;
    out.reserve(size);
    out += bom_;
    const auto put = [&](const Line& line) { out.append(line.text).append(eolText(line.eol)); };
    for (const Section& sec : sections_) {
        if (sec.header) put(*sec.header);
        for (const Line& line : sec.body) put(line);
        for (const Line& line : sec.tail) put(line);
    }
    return out;
}

void IniFile::release() {
    if (!dirty_) return;
    // Cleared before the attempt, so after a failure the destructor does not try again; a further
    // write sets it anew.
    dirty_ = false;
    // A file that exists but could not be read is never replaced: its content would be lost.
    if (unreadable_ || !replaceFileAtomically(path_, serialise())) failWrite();
}

void IniFile::failWrite() const {
    raise(kUnableToWrite, path_);
}

}  // namespace qpt
