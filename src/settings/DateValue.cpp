/*
 * Converts between calendar dates, the picker's day numbers and their text in the settings file.
 * Storing goes through wholeDays, which drops the time of day; parseStoredDate reads the text back
 * and also accepts a fraction. dateTimeFromValue then splits the number into parts, which
 * pickerCanShow can test. The conversions share one sign rule: the value cut toward zero is the
 * day, and the size of the remainder is the time.
 */
#include "settings/DateValue.h"

#include <charconv>
#include <cmath>
#include <system_error>
#include <tuple>

#include "core/Text.h"

namespace qpt {
namespace {

using namespace std::chrono;

constexpr sys_days kDayZero = sys_days{year{1899} / December / 30};
constexpr std::int64_t kMsPerDay = 24LL * 60 * 60 * 1000;

// Day numbers of 1 January 0001 and 31 December 9999.
constexpr std::int64_t kFirstDay = (sys_days{year{1} / January / 1} - kDayZero).count();
constexpr std::int64_t kLastDay = (sys_days{year{9999} / December / 31} - kDayZero).count();

}  // namespace

std::int64_t daysSinceDayZero(year_month_day date) {
    return (sys_days{date} - kDayZero).count();
}

double dateValue(year_month_day date, milliseconds timeOfDay) {
    const auto days = static_cast<double>(daysSinceDayZero(date));
    const double fraction = static_cast<double>(timeOfDay.count()) / static_cast<double>(kMsPerDay);
    // For day -1 at 06:00 the fraction 0.25 is subtracted, giving -1.25. Adding it would give
    // -0.75, which cuts to day 0, the wrong day.
    return days < 0 ? days - fraction : days + fraction;
}

std::int64_t wholeDays(double value) {
    // NaN would slip through both comparisons below, and converting it to an integer is undefined.
    if (!std::isfinite(value)) return 0;
    const double cut = std::trunc(value);
    // Far beyond any calendar a picker can show; clamping keeps the conversion defined.
    constexpr double kLimit = 9.0e15;
    if (cut > kLimit) return static_cast<std::int64_t>(kLimit);
    if (cut < -kLimit) return -static_cast<std::int64_t>(kLimit);
    return static_cast<std::int64_t>(cut);
}

std::string storedDateText(double value) {
    return std::to_string(wholeDays(value));
}

std::optional<double> parseStoredDate(std::string_view text) {
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n && isBlank(text[i])) ++i;
    // The number is rebuilt in the C locale's form ("-", digits, ".") for from_chars.
    std::string number;
    // from_chars takes a leading "-" but no "+", so a plus sign is passed over and not copied.
    if (i < n && (text[i] == '+' || text[i] == '-')) {
        if (text[i] == '-') number += '-';
        ++i;
    }
    bool anyDigit = false;
    auto takeDigits = [&] {
        while (i < n && text[i] >= '0' && text[i] <= '9') {
            number += text[i++];
            anyDigit = true;
        }
    };
    takeDigits();
    // Digits may stand on either side of the separator, so "40077,5", "12." and ".5" are all read;
    // anyDigit turns away a separator alone.
    if (i < n && (text[i] == '.' || text[i] == ',')) {
        number += '.';
        ++i;
        takeDigits();
    }
    while (i < n && isBlank(text[i])) ++i;
    if (!anyDigit || i != n) return std::nullopt;
    double value = 0;
    const char* first = number.data();
    const char* last = first + number.size();
    const auto [end, ec] = std::from_chars(first, last, value, std::chars_format::fixed);
    if (ec != std::errc{} || end != last || value == 0 || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

std::optional<DateTimeParts> dateTimeFromValue(double value) {
    if (!std::isfinite(value)) return std::nullopt;
    const double cut = std::trunc(value);
    // Checked before the cast, so that the day fits an integer and the year stays within 1 to
    // 9999.
    if (cut < static_cast<double>(kFirstDay) || cut > static_cast<double>(kLastDay)) {
        return std::nullopt;
    }
    auto day = static_cast<std::int64_t>(cut);
    // The absolute value makes the time count forward on both sides of day 0: -1.25 leaves 0.25,
    // or 21,600,000 ms, which is 06:00.
    auto ms = static_cast<std::int64_t>(std::llround(std::fabs(value - cut) * kMsPerDay));
    if (ms >= kMsPerDay) {  // rounding reached the next midnight
        ms -= kMsPerDay;
        // Adding one is right for negative days too: just under 24 hours into day -1 rounds to
        // midnight of day 0.
        ++day;
        if (day > kLastDay) return std::nullopt;
    }
    const year_month_day date{kDayZero + days{day}};
    DateTimeParts parts;
    parts.year = static_cast<int>(date.year());
    parts.month = static_cast<int>(static_cast<unsigned>(date.month()));
    parts.day = static_cast<int>(static_cast<unsigned>(date.day()));
    // For example, 45,296,789 ms split into 12 h, 34 min, 56 s and 789 ms.
    parts.hour = static_cast<int>(ms / 3'600'000);
    parts.minute = static_cast<int>(ms / 60'000 % 60);
    parts.second = static_cast<int>(ms / 1000 % 60);
    parts.millisecond = static_cast<int>(ms % 1000);
    return parts;
}

bool pickerCanShow(const DateTimeParts& value) {
    // Tuples compare year, then month, then day. The time is left out, so the last day is accepted
    // up to its end.
    const auto day = [](const DateTimeParts& p) { return std::tuple(p.year, p.month, p.day); };
    return day(FirstPickerDay) <= day(value) && day(value) <= day(LastPickerDay);
}

}  // namespace qpt
