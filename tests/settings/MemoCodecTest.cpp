/*
 * Checks memo text encoding and decoding against tables of inputs and exact results. A round trip
 * over every byte value ties the two directions together, while the decoding tables also cover
 * forms the encoder does not write and the errors for malformed escapes. The tests share no state.
 */
#include <gtest/gtest.h>

#include "core/Error.h"
#include "settings/MemoCodec.h"

namespace {

using qpt::DecodeMemoText;
using qpt::EncodeMemoText;

TEST(MemoCodec, EncodesByTheCharacterClasses) {
    // The NUL case passes its length, 3, because a string built from the bare literal would end
    // after the a.
    const struct {
        std::string text;
        std::string encoded;
    } cases[] = {
        {"x+y 50%", "x%2By+50%25"},
        {"one\r\ntwo", "one%0D%0Atwo"},
        {"AZaz09!$'()*-.@_", "AZaz09!$'()*-.@_"},
        {"\"=&<>~#", "%22%3D%26%3C%3E%7E%23"},
        {"\xC4\x8D", "%C4%8D"},
        {std::string("a\0b", 3), "a%00b"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(EncodeMemoText(c.text), c.encoded) << c.text;
}

TEST(MemoCodec, EveryByteRoundTripsThroughOneProfileLine) {
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    all += all;
    const std::string encoded = EncodeMemoText(all);
    EXPECT_EQ(encoded.find_first_of(" \"=\r\n\t"), std::string::npos);
    for (char c : encoded) EXPECT_LT(static_cast<unsigned char>(c), 128u);
    EXPECT_EQ(DecodeMemoText(encoded), all);
}

TEST(MemoCodec, DecodesLenientForms) {
    // A doubled percent stands for one, so 100%%+done gives 100% done, and hex digits count in
    // either case.
    const struct {
        std::string stored;
        std::string text;
    } cases[] = {
        {"a+b", "a b"},
        {"%%", "%"},
        {"100%%+done", "100% done"},
        {"%2b%2B", "++"},
        {"%c4%8D", "\xC4\x8D"},
        {"raw\xC4\x8D=\"kept\"", "raw\xC4\x8D=\"kept\""},
        {"%00", std::string(1, '\0')},
    };
    for (const auto& c : cases) EXPECT_EQ(DecodeMemoText(c.stored), c.text) << c.stored;
}

TEST(MemoCodec, DecodingErrorsNameTheEscapeAndItsPosition) {
    // Positions count from 1 and point at the percent sign: in line%0D%0A%4 ten characters precede
    // the cut escape, hence 11. An escape cut short and one with a wrong digit get different
    // messages.
    const struct {
        std::string stored;
        std::string message;
    } cases[] = {
        {"%4", "Error decoding URL style (%XX) encoded string at position 1"},
        {"line%0D%0A%4", "Error decoding URL style (%XX) encoded string at position 11"},
        {"ab%", "Error decoding URL style (%XX) encoded string at position 3"},
        {"%%%", "Error decoding URL style (%XX) encoded string at position 3"},
        {"%zz", "Invalid URL encoded character (%zz) at position 1"},
        {"ok+%4g", "Invalid URL encoded character (%4g) at position 4"},
        {"%4%", "Invalid URL encoded character (%4%) at position 1"},
    };
    for (const auto& c : cases) {
        try {
            DecodeMemoText(c.stored);
            // Without this a call that returns normally would pass unnoticed.
            ADD_FAILURE() << "no error for " << c.stored;
        } catch (const qpt::Error& e) {
            EXPECT_EQ(e.message(), c.message) << c.stored;
        }
    }
}

}  // namespace
