#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qpt {

// A date picker's value is kept as a number of days since 30 December 1899 (day 0). The whole
// part names the calendar day; the fraction is the time of day. Before day 0 the whole part is
// negative and the fraction still counts forward from midnight, so -1.25 is 29 December 1899
// at 06:00: cutting the value toward zero always gives the calendar day.

// Shown when the picker refuses a stored date.
inline constexpr std::string_view kFailedToSetCalendarDate = "Failed to set calendar date or time";

// Whole days from 30 December 1899 to the given civil date (21 September 2009 gives 40077).
std::int64_t daysSinceDayZero(std::chrono::year_month_day date);

// The picker's value for a date and a time of day (0 <= timeOfDay < 24 h).
double dateValue(std::chrono::year_month_day date, std::chrono::milliseconds timeOfDay);

// The whole number of days of a value, cut toward zero: what the settings file stores.
std::int64_t wholeDays(double value);

// The stored form of a value: its whole days in decimal, with "-" when negative.
std::string storedDateText(double value);

// Reads a stored value: optional blanks, an optional sign, decimal digits and an optional
// fraction after "." or ",". A missing or unreadable value, or the value 0, gives nullopt:
// the caller then takes today's date with no time of day.
std::optional<double> parseStoredDate(std::string_view text);

struct DateTimeParts {
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;

    friend bool operator==(const DateTimeParts&, const DateTimeParts&) = default;
};

// The first and last day a date picker shows; it refuses any other day with
// "Failed to set calendar date or time".
inline constexpr DateTimeParts FirstPickerDay{1752, 9, 14, 0, 0, 0, 0};
inline constexpr DateTimeParts LastPickerDay{9999, 12, 31, 0, 0, 0, 0};
bool pickerCanShow(const DateTimeParts& value);

// Splits a value into calendar date and time of day, rounded to the millisecond. Gives nullopt
// when the value is not finite or its date falls outside the years 1 to 9999.
std::optional<DateTimeParts> dateTimeFromValue(double value);

}  // namespace qpt
