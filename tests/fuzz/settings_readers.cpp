// The readers of the settings file: the INI store, the memo codec, and the date and integer
// readers. Every one reads the whole input; each has a round trip that must hold.

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "core/Error.h"
#include "core/TextFile.h"
#include "fuzz/FuzzSupport.h"
#include "settings/DateValue.h"
#include "settings/IniFile.h"
#include "settings/MemoCodec.h"

namespace {

using qpt::fuzz::finding;

void integers(std::string_view input) {
    const auto value = qpt::parseProfileInteger(input);
    if (value && qpt::parseProfileInteger(std::to_string(*value)) != value)
        finding("a profile integer does not read back from its decimal form");
}

void memos(std::string_view input) {
    try {
        qpt::DecodeMemoText(input);
    } catch (const qpt::Error&) {
    }
    if (qpt::DecodeMemoText(qpt::EncodeMemoText(input)) != input)
        finding("a memo text does not come back from its stored form");
}

void dates(std::string_view input) {
    const auto value = qpt::parseStoredDate(input);
    if (!value) return;
    const std::int64_t whole = qpt::wholeDays(*value);
    const auto stored = qpt::parseStoredDate(qpt::storedDateText(*value));
    if (whole != 0 && stored != static_cast<double>(whole))
        finding("a stored date does not read back as its whole days");
    const auto parts = qpt::dateTimeFromValue(*value);
    if (!parts) return;
    using namespace std::chrono;
    const year_month_day date{year{parts->year}, month{static_cast<unsigned>(parts->month)},
                              day{static_cast<unsigned>(parts->day)}};
    const milliseconds time = hours{parts->hour} + minutes{parts->minute} +
                              seconds{parts->second} + milliseconds{parts->millisecond};
    if (qpt::dateTimeFromValue(qpt::dateValue(date, time)) != parts)
        finding("a date value does not come back from its parts");
}

// Section and key names as a careless reader of the file would take them: enough to ask the
// store about names that occur, and about their near misses.
std::vector<std::pair<std::string, std::string>> namesIn(std::string_view input) {
    std::vector<std::pair<std::string, std::string>> names;
    std::string section;
    std::size_t at = 0;
    while (at < input.size() && names.size() < 16) {
        std::size_t end = input.find('\n', at);
        if (end == std::string_view::npos) end = input.size();
        std::string_view line = input.substr(at, end - at);
        at = end + 1;
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (line.starts_with('[') && line.find(']') != std::string_view::npos) {
            section = std::string(line.substr(1, line.find(']') - 1));
        } else if (const std::size_t eq = line.find('='); eq != std::string_view::npos) {
            names.emplace_back(section, std::string(line.substr(0, eq)));
        }
    }
    return names;
}

// The store takes names without surrounding blanks and without regard to ASCII letter case.
bool sameNameAs(std::string_view a, std::string_view b) {
    while (!a.empty() && (a.front() == ' ' || a.front() == '\t')) a.remove_prefix(1);
    while (!a.empty() && (a.back() == ' ' || a.back() == '\t')) a.remove_suffix(1);
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

// Writing one value must keep every other value of the file as it read before.
void profile(std::string_view input) {
    static const std::string path = qpt::fuzz::scratchDirectory() + "settings.ini";
    qpt::writeFileBytes(path, input);
    const auto names = namesIn(input);
    std::vector<std::pair<std::string, std::int32_t>> before;
    std::string written;
    {
        qpt::IniFile ini(path);
        for (const auto& [section, key] : names)
            before.emplace_back(ini.readString(section, key, "\n"),
                                ini.readInteger(section, key, -7));
        // The value written is the input's first line, which may hold anything but a break.
        written = std::string(input.substr(0, input.find_first_of("\r\n")));
        ini.writeString("FuzzSection", "FuzzKey", written);
        ini.release();
    }
    qpt::IniFile again(path);
    if (again.readString("FuzzSection", "FuzzKey", "\n") != written)
        finding("a written value does not read back");
    for (std::size_t i = 0; i < names.size(); ++i) {
        const auto& [section, key] = names[i];
        if (sameNameAs(section, "FuzzSection") && sameNameAs(key, "FuzzKey")) continue;
        if (again.readString(section, key, "\n") != before[i].first ||
            again.readInteger(section, key, -7) != before[i].second)
            finding("saving one value changed another: [" + section + "] " + key);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = qpt::fuzz::bytesOf(data, size);
    integers(input);
    memos(input);
    dates(input);
    try {
        profile(input);
    } catch (const qpt::Error& e) {
        qpt::fuzz::finding("the settings file could not be saved: " + e.message());
    }
    return 0;
}
