/*
 * Runs one parameterized check over tables of texts, pairing each with the number it must parse to
 * or with an empty optional when it must be refused.
 */
#include <gtest/gtest.h>

#include "settings/IniFile.h"

namespace {

struct IntegerCase {
    const char* text;
    // Empty means refused, which keeps a refusal distinct from a parsed 0.
    std::optional<std::int32_t> expected;
};

class ProfileInteger : public ::testing::TestWithParam<IntegerCase> {};

TEST_P(ProfileInteger, Parses) {
    EXPECT_EQ(qpt::parseProfileInteger(GetParam().text), GetParam().expected)
        << "text: \"" << GetParam().text << "\"";
}

// The accepted range is that of a signed 32-bit integer, and one step past either end is refused,
// not clamped. The lowest value is written as a subtraction because 2147483648 does not fit a
// 32-bit int.
INSTANTIATE_TEST_SUITE_P(Decimal, ProfileInteger,
                         ::testing::Values(IntegerCase{"0", 0}, IntegerCase{"42", 42},
                                           IntegerCase{"  \t42", 42}, IntegerCase{"-7", -7},
                                           IntegerCase{"+15", 15}, IntegerCase{"000012", 12},
                                           IntegerCase{"2147483647", 2147483647},
                                           IntegerCase{"-2147483648", -2147483647 - 1},
                                           IntegerCase{"2147483648", std::nullopt},
                                           IntegerCase{"-2147483649", std::nullopt},
                                           IntegerCase{"99999999999999999999999", std::nullopt}));

// Prefix letters and digits work in either case, so x1a is 1 * 16 + 10 = 26. $80000000 is refused
// rather than read as a negative number.
INSTANTIATE_TEST_SUITE_P(
    Hexadecimal, ProfileInteger,
    ::testing::Values(IntegerCase{"$ff", 255}, IntegerCase{"$FF", 255}, IntegerCase{"x1a", 26},
                      IntegerCase{"X1A", 26}, IntegerCase{"0x10", 16}, IntegerCase{"0XaB", 171},
                      IntegerCase{"  $3A", 58}, IntegerCase{"$7FFFFFFF", 2147483647},
                      IntegerCase{"$80000000", std::nullopt},
                      IntegerCase{"$FFFFFFFF", std::nullopt},
                      // The sign belongs to decimal numbers only.
                      IntegerCase{"-$10", std::nullopt}, IntegerCase{"+0x10", std::nullopt},
                      IntegerCase{"0x-1", std::nullopt}));

// Blanks may lead a number but not follow it, and a prefix or sign needs at least one digit after
// it.
INSTANTIATE_TEST_SUITE_P(
    Garbage, ProfileInteger,
    ::testing::Values(IntegerCase{"", std::nullopt}, IntegerCase{"   ", std::nullopt},
                      IntegerCase{"-", std::nullopt}, IntegerCase{"$", std::nullopt},
                      IntegerCase{"0x", std::nullopt}, IntegerCase{"12abc", std::nullopt},
                      IntegerCase{"12 ", std::nullopt}, IntegerCase{"1e3", std::nullopt},
                      IntegerCase{"1.0", std::nullopt}, IntegerCase{"$fg", std::nullopt},
                      IntegerCase{"\xD9\xA1", std::nullopt}));

}  // namespace
