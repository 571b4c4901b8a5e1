#pragma once

#include <cstdint>
#include <memory_resource>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qpt {

// Reads a profile integer: after leading blanks, a decimal number with an optional sign, or a
// hexadecimal number after a "$", "x" or "0x" prefix (letters in either case). Anything else,
// trailing characters included, and numbers outside the 32-bit signed range give nullopt.
std::optional<std::int32_t> parseProfileInteger(std::string_view text);

// The settings file: an INI-style profile of "[Section]" lines and "key=value" lines.
//
// The file is read once when the store is made; a missing file is an empty store. Writes are
// kept in memory and go to the disk together at release(), replacing the file atomically: a
// save that fails leaves the previous file untouched and none of the new values written.
//
// Section and key names match without regard to ASCII letter case; other bytes must be equal.
// Key names and section names are taken without surrounding blanks. A value is what follows
// the first "=" on its line, without surrounding blanks and without one pair of quotation marks
// around it, so that hand-edited lines such as `XSLFile = "/opt/q/style.xslt"` read as meant.
// Values are stored as they are otherwise; one with blanks at an end, or quoted already, is
// written inside quotation marks, so that every value without a line break reads back exactly.
// Lines starting with ";" or "#" are comments. When a section or a key occurs twice, the first
// one is read and written; the later ones are kept in the file as they are.
//
// Rewriting keeps every line that is not touched, comments and unrecognised lines included, in
// its order; a replaced value keeps its place, a new key goes after the last key of its section
// (the first of that name), a new section at the end of the file. Windows line breaks and a
// byte-order mark are kept. A store serves one load or save: replaced values keep their memory
// until it is destroyed.
class IniFile {
private:
    // Names hash and compare with ASCII letters folded; other bytes must be equal. Lookups by
    // string_view need no folded copy of the name.
    struct CaseBlindHash {
        using is_transparent = void;
        // Not noexcept on purpose: the standard library then keeps each node's hash and compares
        // hashes before names instead of rehashing names while walking a bucket.
        std::size_t operator()(std::string_view name) const;
    };
    struct CaseBlindEqual {
        using is_transparent = void;
        bool operator()(std::string_view a, std::string_view b) const noexcept;
    };
    using NameIndex =
        std::pmr::unordered_map<std::pmr::string, std::size_t, CaseBlindHash, CaseBlindEqual>;

public:
    explicit IniFile(std::string path);
    // Saves writes not yet released; errors are swallowed here, so callers release() themselves.
    ~IniFile();

    IniFile(const IniFile&) = delete;
    IniFile& operator=(const IniFile&) = delete;

    const std::string& path() const { return path_; }

    std::string readString(std::string_view section, std::string_view key,
                           std::string_view defaultValue) const;
    // Raises "Unable to write to %s" for a name or value the file format cannot hold (a line
    // break in any of them, "=" in a key, "]" in a section name, empty or blank-edged names).
    void writeString(std::string_view section, std::string_view key, std::string_view value);

    std::int32_t readInteger(std::string_view section, std::string_view key,
                             std::int32_t defaultValue) const;
    void writeInteger(std::string_view section, std::string_view key, std::int32_t value);

    // Makes all writes so far durable. Raises "Unable to write to %s" when the file cannot be
    // replaced, or when it existed but could not be read (it is then never overwritten); the
    // writes of a failed release are dropped, the destructor does not try them again.
    void release();

private:
    enum class Eol : std::uint8_t { None, Lf, CrLf };

    struct Line {
        std::pmr::string text;                       // without its line break
        std::size_t valueStart = std::string::npos;  // just after "=" for a key line
        Eol eol = Eol::None;
    };

    struct Section {
        explicit Section(std::pmr::memory_resource* arena)
            : body(arena), tail(arena), keys(arena) {}
        std::optional<Line> header;   // none for the lines before the first section
        std::pmr::vector<Line> body;  // up to and including the last key line
        std::pmr::vector<Line> tail;  // lines after the last key: blanks, comments, leftovers
        NameIndex keys;               // key -> index of its first line in body
    };

    void load();
    void parse(std::string_view content);
    void closeSection(Section& section);
    const Line* findLine(std::string_view section, std::string_view key) const;
    std::string serialise() const;
    [[noreturn]] void failWrite() const;

    std::string path_;
    // Everything the store holds lives here and goes at once with the store: the file's many
    // small lines and names then need no allocation or release of their own.
    std::pmr::monotonic_buffer_resource arena_;
    std::string bom_;                // a byte-order mark the file starts with, written back
    std::vector<Section> sections_;  // in file order; [0] holds the lines before any section
    NameIndex sectionIndex_;         // name -> index of its first section
    Eol defaultEol_ = Eol::Lf;
    bool unreadable_ = false;
    bool dirty_ = false;
};

}  // namespace qpt
