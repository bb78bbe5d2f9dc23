/*
 * Checks hex conversion both ways, through the stateful converters (SetInput, then GetOutputLength
 * or Convert) and through the one-call lvhex helpers. Encoding is pinned for letter case and for
 * how far it writes into the caller's buffer, decoding for mixed case, in-place use, bad digits
 * and odd lengths. A round trip over the 256 byte values ties the two directions together.
 */
#include "BinaryTextConverter.h"
#include "LVException.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

TEST(HexConverter, EncodesUpperCaseAndRespectsBufferSize) {
    const std::uint8_t bytes[] = {0x00, 0xAB, 0xFF};
    BinaryToHexTextConverter c;
    c.SetInput(bytes, 3, false);
    EXPECT_EQ(c.GetOutputLength(), 6);
    std::uint8_t out[7];
    std::memset(out, 'x', sizeof out);
    c.Convert(out, 7);
    EXPECT_STREQ(reinterpret_cast<char*>(out), "00ABFF");

    // The six digits would fit here but the terminating NUL would not, so Convert must leave the
    // buffer untouched. The reported length of 6 leaves the NUL out, so a caller allocates one
    // more.
    std::uint8_t small[6];
    std::memset(small, 'x', sizeof small);
    c.Convert(small, 6);
    for (std::uint8_t b : small)
        EXPECT_EQ(b, 'x');
}

// Either case, every byte value: the digits decode back and agree with Encode up to case.
TEST(HexConverter, EncodesIntoEitherCase) {
    std::vector<std::uint8_t> bytes(256);
    for (int i = 0; i < 256; ++i)
        bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    const std::string upper = lvhex::Encode(bytes.data(), bytes.size());
    for (bool upperCase : {true, false}) {
        // EncodeInto adds no terminator, unlike Convert; the spare 'x' at the end would reveal
        // one.
        std::string text(2 * bytes.size() + 1, 'x');
        lvhex::EncodeInto(bytes.data(), bytes.size(), reinterpret_cast<std::uint8_t*>(text.data()), upperCase);
        EXPECT_EQ(text.back(), 'x') << "nothing written past the digits";
        text.pop_back();
        EXPECT_EQ(lvhex::Decode(text), bytes);
        std::string expected = upper;
        if (!upperCase)
            for (char& c : expected)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_EQ(text, expected);
    }
}

TEST(HexConverter, DecodesMixedCaseAndInPlace) {
    for (const char* text : {"00abFF", "00ABff"}) {
        EXPECT_EQ(lvhex::Decode(text), (std::vector<std::uint8_t>{0x00, 0xAB, 0xFF})) << text;
    }
    // Input and output share a buffer: two digits become one byte, so byte i never lands beyond
    // digits 2i and 2i+1 it came from.
    char buf[] = "1a2B3c";
    HexTextToBinaryConverter c;
    c.SetInput(reinterpret_cast<std::uint8_t*>(buf), 6, false);
    c.Convert(reinterpret_cast<std::uint8_t*>(buf));
    EXPECT_EQ(static_cast<std::uint8_t>(buf[0]), 0x1A);
    EXPECT_EQ(static_cast<std::uint8_t>(buf[1]), 0x2B);
    EXPECT_EQ(static_cast<std::uint8_t>(buf[2]), 0x3C);
}

TEST(HexConverter, BadDigitRaises8000AfterEarlierPairs) {
    for (const char* text : {"0G", "G0", "00ZZ"}) {
        try {
            lvhex::Decode(text);
            FAIL() << text;
        } catch (const LVException& e) {
            EXPECT_EQ(e.GetCode(), 8000);
        }
    }
    // The pair AB is already stored when 0G fails, so after the exception the output is partly
    // filled.
    const char* text = "AB0G";
    std::uint8_t out[2] = {0, 0};
    HexTextToBinaryConverter c;
    c.SetInput(reinterpret_cast<const std::uint8_t*>(text), 4, true);
    EXPECT_THROW(c.Convert(out), LVException);
    EXPECT_EQ(out[0], 0xAB);
}

TEST(HexConverter, EmptyAndOddInputs) {
    EXPECT_EQ(lvhex::Encode(nullptr, 0), "");
    EXPECT_TRUE(lvhex::Decode("").empty());
    HexTextToBinaryConverter c;
    // An odd digit count reports length 0, not the 1 byte that AB alone would give.
    c.SetInput(reinterpret_cast<const std::uint8_t*>("ABC"), 3, true);
    EXPECT_EQ(c.GetOutputLength(), 0);
}

TEST(HexConverter, RoundTripAllByteValues) {
    std::vector<std::uint8_t> all(256);
    for (int i = 0; i < 256; ++i)
        all[i] = static_cast<std::uint8_t>(i);
    EXPECT_EQ(lvhex::Decode(lvhex::Encode(all.data(), all.size())), all);
}
