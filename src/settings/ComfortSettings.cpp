/*
 * Moves the comfort settings between a ComfortSettings value and an IniFile, and keeps the recent
 * schemas in order. Reading starts from the defaults and replaces what the file holds in usable
 * form. Writing changes the IniFile's lines in memory; the disk follows when that object is
 * released or destroyed. Reading, writing and list updates share one check on paths, so a path
 * that would make writeString fail is skipped before it gets there.
 */
#include "settings/ComfortSettings.h"

#include <algorithm>
#include <limits>

#include "settings/IniFile.h"

namespace qpt::settings {

namespace {

constexpr char History[] = "HISTORY";
constexpr char Recent[] = "RECENT";
constexpr char Setup[] = "SETUP";
constexpr std::uint64_t Megabyte = std::uint64_t{1024} * 1024;

std::string recentKey(std::size_t i) {
    return "Schema" + std::to_string(i + 1);
}

bool storable(const std::string& path) {
    return !path.empty() && path.find_first_of("\r\n") == std::string::npos;
}

}  // namespace

ComfortSettings readComfortSettings(const IniFile& ini) {
    ComfortSettings s;
    const history::Limits defaults;
    const std::int32_t calls =
        ini.readInteger(History, "MaxCalls", static_cast<std::int32_t>(defaults.maxCalls));
    if (calls >= 0) s.historyLimits.maxCalls = static_cast<std::size_t>(calls);
    const std::int32_t megabytes = ini.readInteger(
        History, "MaxMegabytes", static_cast<std::int32_t>(defaults.maxBytes / Megabyte));
    // The product is formed in 64 bits: 5000 megabytes are 5,242,880,000 bytes, more than 32 bits
    // hold.
    if (megabytes >= 0) s.historyLimits.maxBytes = static_cast<std::uint64_t>(megabytes) * Megabyte;

    for (std::size_t i = 0; i < MaxRecentSchemas; ++i) {
        const std::string path = ini.readString(Recent, recentKey(i), "");
        // Gaps and repeats close up here: Schema1=a, Schema3=a, Schema4=b gives the list a, b.
        if (storable(path) && std::find(s.recentSchemas.begin(), s.recentSchemas.end(), path) ==
                                  s.recentSchemas.end())
            s.recentSchemas.push_back(path);
    }
    s.highlightCustom = ini.readInteger(Setup, "HighlightCustom", 1) != 0;
    return s;
}

void writeComfortSettings(IniFile& ini, const ComfortSettings& s) {
    constexpr auto IntMax = static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max());
    // Without the bound, a count above 2,147,483,647 could turn negative in the cast and read back
    // as the default.
    ini.writeInteger(
        History, "MaxCalls",
        static_cast<std::int32_t>(std::min<std::uint64_t>(s.historyLimits.maxCalls, IntMax)));
    ini.writeInteger(
        History, "MaxMegabytes",
        static_cast<std::int32_t>(std::min(s.historyLimits.maxBytes / Megabyte, IntMax)));
    // The list only grows (up to its length), so earlier entries are always overwritten.
    std::size_t key = 0;
    for (const std::string& path : s.recentSchemas) {
        if (key == MaxRecentSchemas) break;
        // The number advances only for a path that is written, so a skipped path leaves no gap in
        // the keys.
        if (storable(path)) ini.writeString(Recent, recentKey(key++), path);
    }
    ini.writeInteger(Setup, "HighlightCustom", s.highlightCustom ? 1 : 0);
}

std::vector<std::string> withRecentSchema(std::vector<std::string> list, const std::string& path) {
    if (!storable(path)) return list;
    // Removing first lets the list grow by one at most: c put before a, b, c gives c, a, b.
    list.erase(std::remove(list.begin(), list.end(), path), list.end());
    list.insert(list.begin(), path);
    if (list.size() > MaxRecentSchemas) list.resize(MaxRecentSchemas);
    return list;
}

}  // namespace qpt::settings
