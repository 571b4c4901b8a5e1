/*
 * Checks the conversions between calendar dates, day numbers and the text a settings file keeps
 * for a date. Day zero is 30 December 1899; the whole part of a value counts days from it, and the
 * size of the fraction gives the time of day, for negative values too. The tests walk tables of
 * cases through single conversions, and the last one sends dates with times into a value and back.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "settings/DateValue.h"

namespace {

using namespace std::chrono;
using qpt::DateTimeParts;

// With 30 December 1899 as 0, 31 December is 1 and 1 January 1900 is 2. The last two cases are the
// first day of year 1 and the last day of year 9999.
TEST(DateValue, CivilDatesCountFromDayZero) {
    const struct {
        year_month_day date;
        std::int64_t days;
    } cases[] = {
        {2009y / September / 21, 40077}, {1899y / December / 30, 0},
        {1899y / December / 29, -1},     {1900y / January / 1, 2},
        {1y / January / 1, -693593},     {9999y / December / 31, 2958465},
    };
    for (const auto& c : cases) EXPECT_EQ(qpt::daysSinceDayZero(c.date), c.days) << c.days;
}

// The fraction is cut off toward zero. 29 December 1899 at 6:00 has the value -1.25 and must be
// stored as "-1"; rounding down would give "-2", a day too early.
TEST(DateValue, StoredTextIsTheCalendarDayWhateverTheTime) {
    const struct {
        year_month_day date;
        milliseconds time;
        const char* stored;
    } cases[] = {
        {2009y / September / 21, 23h + 59min, "40077"},
        {1899y / December / 30, 18h, "0"},
        {1899y / December / 29, 6h, "-1"},
        {1800y / January / 1, 12h, "-36522"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(qpt::storedDateText(qpt::dateValue(c.date, c.time)), c.stored);
    }
    EXPECT_EQ(qpt::wholeDays(-1.25), -1);
    EXPECT_EQ(qpt::wholeDays(std::numeric_limits<double>::quiet_NaN()), 0);
}

// Either a comma or a point may mark the decimals, and blanks around the number are ignored. Zero
// counts as no value, so the "0" stored for 30 December 1899 reads back as nothing.
TEST(DateValue, ParsesStoredNumbers) {
    const struct {
        const char* text;
        std::optional<double> value;
    } cases[] = {
        {"40077", 40077.0},
        {"40077,5", 40077.5},
        {"40077.25", 40077.25},
        {" -1.5 ", -1.5},
        {"+5", 5.0},
        {",5", 0.5},
        {"0", std::nullopt},
        {"-0,0", std::nullopt},
        {"", std::nullopt},
        {"abc", std::nullopt},
        {"1e5", std::nullopt},
        {"40077x", std::nullopt},
        {".", std::nullopt},
        {"1,2,3", std::nullopt},
        {"1 2", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(qpt::parseStoredDate(c.text), c.value) << c.text;
}

// Times are rounded to the millisecond, which can carry into the next day: 0.9999999999 becomes
// midnight of 31 December. On the last day of year 9999 the same carry leaves the range and gives
// no result.
TEST(DateValue, SplitsValuesIntoDateAndTime) {
    const struct {
        double value;
        std::optional<DateTimeParts> parts;
    } cases[] = {
        {40077, DateTimeParts{2009, 9, 21, 0, 0, 0, 0}},
        {40077.5, DateTimeParts{2009, 9, 21, 12, 0, 0, 0}},
        {-1.25, DateTimeParts{1899, 12, 29, 6, 0, 0, 0}},
        {-0.5, DateTimeParts{1899, 12, 30, 12, 0, 0, 0}},
        {0.9999999999, DateTimeParts{1899, 12, 31, 0, 0, 0, 0}},
        {-693593, DateTimeParts{1, 1, 1, 0, 0, 0, 0}},
        {2958465.9, DateTimeParts{9999, 12, 31, 21, 36, 0, 0}},
        {2958465.9999999999, std::nullopt},
        {2958466, std::nullopt},
        {-693594, std::nullopt},
        {1e300, std::nullopt},
        {std::numeric_limits<double>::infinity(), std::nullopt},
        {std::numeric_limits<double>::quiet_NaN(), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(qpt::dateTimeFromValue(c.value), c.parts) << c.value;
}

// The last millisecond of a day is the critical time: it must neither round up into the next day
// nor change the whole day, also before day zero.
TEST(DateValue, DateAndTimeSurviveTheValue) {
    const year_month_day dates[] = {2009y / September / 21, 1899y / December / 29,
                                    1752y / September / 14, 2100y / February / 28};
    const milliseconds times[] = {0ms, 1ms, 6h + 30min + 15s + 250ms, 23h + 59min + 59s + 999ms};
    for (const auto& d : dates) {
        for (const auto& t : times) {
            const double v = qpt::dateValue(d, t);
            EXPECT_EQ(qpt::wholeDays(v), qpt::daysSinceDayZero(d));
            const auto parts = qpt::dateTimeFromValue(v);
            ASSERT_TRUE(parts.has_value());
            const hh_mm_ss hms{t};
            // The extra parentheses keep the commas inside the braces from splitting the macro's
            // arguments.
            EXPECT_EQ(*parts, (DateTimeParts{static_cast<int>(d.year()),
                                             static_cast<int>(static_cast<unsigned>(d.month())),
                                             static_cast<int>(static_cast<unsigned>(d.day())),
                                             static_cast<int>(hms.hours().count()),
                                             static_cast<int>(hms.minutes().count()),
                                             static_cast<int>(hms.seconds().count()),
                                             static_cast<int>(hms.subseconds().count())}));
        }
    }
}

}  // namespace
