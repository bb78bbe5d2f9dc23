/*
 * Pins how byte ranges, flat offset/length tables and hash values behave at their edges.
 * LVByteRangeArray turns a table of pairs into range objects and back, while ByteRangeManager
 * works on the flat values and finds the gap behind a pair. Refused input shows as an LVException
 * or a false result, and the tests then look at the object again to see what the refusal left
 * behind.
 */
#include "ByteRangeManager.h"
#include "HashByteRange.h"
#include "LVException.h"
#include "LVHashValue.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Returns 0 when f throws nothing, so it suits codes other than 0. The plain function pointer
// takes lambdas without captures, and exceptions of other types pass through to the test.
int CodeOf(void (*f)()) {
    try {
        f();
    } catch (const LVException& e) {
        return e.GetCode();
    }
    return 0;
}

} // namespace

TEST(HashByteRange, UnsetUntilGivenAndRefusesNegativeOffsets) {
    HashByteRange r;
    EXPECT_EQ(r.GetOffset(), -1);
    EXPECT_EQ(r.GetLength(), -1);
    r.SetOffset(17226);
    r.SetLength(3000);
    EXPECT_THROW(r.SetOffset(-1), LVException);
    EXPECT_EQ(r.GetOffset(), 17226); // unchanged by the refused offset
    EXPECT_EQ(CodeOf([] { HashByteRange(-5, 1); }), 2003);
    r.SetLength(-7); // lengths are stored as given
    EXPECT_EQ(r.GetLength(), -7);
    EXPECT_EQ(HashByteRange(1LL << 40, 5).GetOffset(), 1LL << 40);
}

TEST(LVByteRangeArray, FromByteRangePairs) {
    LVByteRangeArray ranges;
    const std::int64_t even[] = {0, 840, 17226, 3000};
    ASSERT_TRUE(ranges.SetFromPairs(even, 4));
    ASSERT_EQ(ranges.GetSize(), 2);
    EXPECT_EQ(ranges.GetAt(1), HashByteRange(17226, 3000));
    std::vector<std::uint64_t> flat = ranges.ToPairs();
    EXPECT_EQ(flat, (std::vector<std::uint64_t>{0, 840, 17226, 3000}));

    LVByteRangeArray copy(ranges); // element-wise
    copy.ElementAt(0).SetLength(1);
    EXPECT_EQ(ranges.GetAt(0).GetLength(), 840);

    const std::int64_t odd[] = {0, 840, 17226};
    // An odd count is reported by false, not by an exception, and the two ranges from the earlier
    // call are dropped as well.
    EXPECT_FALSE(ranges.SetFromPairs(odd, 3));
    EXPECT_EQ(ranges.GetSize(), 0);

    const std::int64_t negative[] = {0, 840, -1, 10};
    // Filled again first, so that size 0 after the throw shows that neither the old ranges nor the
    // good first pair {0, 840} remain.
    ranges.SetFromPairs(even, 4);
    EXPECT_THROW(ranges.SetFromPairs(negative, 4), LVException);
    EXPECT_EQ(ranges.GetSize(), 0);

    EXPECT_TRUE(ranges.SetFromPairs(nullptr, 0));
    EXPECT_EQ(ranges.GetSize(), 0);
}

TEST(ByteRangeManager, GapAfterAPair) {
    // Holds flat offset/length values, the pair asked about and the gap expected. In the first
    // case pair 0 ends at 0 + 840 = 840 and the next start is 17226, so the gap is 17226 - 840 =
    // 16386 bytes long.
    struct Case {
        std::vector<std::uint64_t> values;
        int pair;
        bool found;
        std::uint64_t start;
        std::uint32_t length;
    } cases[] = {
        {{0, 840, 17226, 3000}, 0, true, 840, 16386},
        {{0, 840, 17226, 3000}, 1, false, 0, 0},
        // Out of file order: the nearest later start wins, not the next pair.
        {{0, 100, 300, 50, 200, 20}, 0, true, 100, 100},
        {{0, 100, 300, 50, 200, 20}, 2, true, 220, 80},
        {{0, 100, 300, 50, 200, 20}, 1, false, 0, 0},
        // A range that starts right at the end is no later start: the gap reaches the next one.
        {{0, 100, 100, 50, 400, 1}, 0, true, 100, 300},
        {{0, 100, 100, 50, 400, 1}, 1, true, 150, 250},
        // Outside the table.
        {{0, 840, 17226, 3000}, 2, false, 0, 0},
        {{0, 840, 17226, 3000}, -1, false, 0, 0},
        {{}, 0, false, 0, 0},
        // Offsets compare as unsigned; the length keeps its low 32 bits.
        {{0, 10, (1ULL << 32) + 20, 5}, 0, true, 10, 10},
    };
    for (const auto& c : cases) {
        ByteRangeManager m(c.values.data(), c.values.size());
        ByteRangeManager::Gap gap{99, 99};
        EXPECT_EQ(m.GetGapAfter(c.pair, gap), c.found) << c.pair;
        if (c.found) {
            EXPECT_EQ(gap.start, c.start);
            EXPECT_EQ(gap.length, c.length);
        }
    }
}

TEST(LVHashValue, SetBytesReplacesAPrefix) {
    std::uint8_t ones[20];
    std::memset(ones, 0x11, sizeof ones);
    LVHashValue v(ones, 20);
    std::uint8_t nineteen[19] = {};
    // Nineteen zeros overwrite bytes 0 to 18; the size stays 20.
    v.SetBytes(nineteen, 19);
    EXPECT_EQ(v.GetBytes()[18], 0);
    EXPECT_EQ(v.GetBytes()[19], 0x11);
    EXPECT_EQ(v.GetSize(), 20);

    std::uint8_t big[21] = {};
    for (int bad : {21, -1}) {
        try {
            v.SetBytes(big, bad);
            ADD_FAILURE();
        } catch (const LVException& e) {
            EXPECT_EQ(e.GetCode(), 5000);
        }
    }
    EXPECT_EQ(v.GetBytes()[19], 0x11);
}

TEST(LVHashValue, EqualityCopiesAndText) {
    std::uint8_t seq[20];
    for (int i = 0; i < 20; ++i)
        seq[i] = static_cast<std::uint8_t>(i);
    LVHashValue a(seq, 20);
    LVHashValue b;
    EXPECT_FALSE(a.Equals(b));
    b = a;
    EXPECT_TRUE(a.Equals(b));
    LVHashValue c(a);
    EXPECT_TRUE(c.Equals(a));
    EXPECT_TRUE(LVHashValue().Equals(LVHashValue(seq, 0)));

    // Twenty bytes give 40 hex digits plus 3 blanks between groups of five bytes, 43 characters; a
    // null prefix adds nothing.
    std::string text = a.ToText(nullptr);
    EXPECT_EQ(text, "0001020304 0506070809 0A0B0C0D0E 0F10111213");
    EXPECT_EQ(text.size(), 43u);
    EXPECT_STREQ(a.ToText("SHA-1: "), "SHA-1: 0001020304 0506070809 0A0B0C0D0E 0F10111213");
    // The prefix is cut to 256 characters, yet the hash text after it stays whole.
    std::string longPrefix(400, 'p');
    std::string cut = a.ToText(longPrefix.c_str());
    EXPECT_EQ(cut, std::string(256, 'p') + text);
}
