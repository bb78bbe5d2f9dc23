/*
 * Checks how byte ranges of a file are read piece by piece and handed to a digest. MemoryWindow
 * stands for the file and Collected for the digest; both can be told to fail, and the window
 * counts its reads. DigestRanges adds the header position to each range offset, and DigestRange
 * handles a single range at a position in the file. A false result covers bad arguments, short
 * reads and a digest that refuses data.
 */
#include "RangeHashing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

// The file's bytes in memory; it can be told to give fewer bytes than asked once.
class MemoryWindow : public lvts::FileWindow {
public:
    explicit MemoryWindow(std::string bytes) : m_bytes(std::move(bytes)) {}
    std::int64_t Size() override { return static_cast<std::int64_t>(m_bytes.size()); }
    // Answers -1 for a position outside the bytes, and clips a count that runs past the end. A
    // position right at the end is valid and gives 0.
    std::int64_t ReadAt(std::int64_t position, std::uint8_t* buffer, std::int64_t count) override {
        ++reads;
        if (position < 0 || position > Size()) return -1;
        std::int64_t n = std::min(count, Size() - position);
        // Applies to one read with data, then switches itself off.
        if (shortRead && n > 0) {
            --n;
            shortRead = false;
        }
        std::memcpy(buffer, m_bytes.data() + position, static_cast<std::size_t>(n));
        return n;
    }
    int reads = 0;
    bool shortRead = false;

private:
    std::string m_bytes;
};

// Collects what a digest would be given, and can refuse it.
struct Collected {
    bool Update(const std::uint8_t* data, std::size_t length) {
        if (refuse) return false;
        text.append(reinterpret_cast<const char*>(data), length);
        return true;
    }
    std::string text;
    bool refuse = false;
};

LVByteRangeArray Ranges(std::initializer_list<std::pair<std::int64_t, std::int64_t>> pairs) {
    LVByteRangeArray r;
    for (const auto& p : pairs)
        r.push_back(HashByteRange(p.first, p.second));
    return r;
}

TEST(RangeStage, RangesCountFromTheHeaderAndArriveWholeWhateverTheBufferSize) {
    for (const std::size_t bufferSize : {std::size_t{1}, std::size_t{3}, std::size_t{4096}}) {
        MemoryWindow window("junk%PDF-abc<hole>def");
        Collected digest;
        std::vector<std::uint8_t> buffer(bufferSize);
        // Offset 14 plus header position 4 is 18, where "def" begins. With a 3-byte buffer the
        // first range of 8 bytes arrives as 3, 3 and 2.
        ASSERT_TRUE(lvts::DigestRanges(window, 4, Ranges({{0, 8}, {14, 3}}), digest, buffer.data(), buffer.size()))
            << bufferSize;
        EXPECT_EQ(digest.text, "%PDF-abcdef") << bufferSize;
    }
}

TEST(RangeStage, ARangePastTheEndFailsBeforeAnyByteIsRead) {
    MemoryWindow window("0123456789");
    Collected digest;
    std::uint8_t buffer[4];
    // 8 + 3 = 11 exceeds the 10 bytes. Position 11 fails even with length 0, since it already lies
    // behind the end.
    EXPECT_FALSE(lvts::DigestRange(window, 8, 3, digest, buffer, sizeof buffer));
    EXPECT_FALSE(lvts::DigestRange(window, 11, 0, digest, buffer, sizeof buffer));
    EXPECT_EQ(window.reads, 0);
    EXPECT_TRUE(digest.text.empty());
    EXPECT_TRUE(lvts::DigestRange(window, 10, 0, digest, buffer, sizeof buffer)); // empty, at the end
}

TEST(RangeStage, AShortReadOrARefusedUpdateFails) {
    std::uint8_t buffer[4];
    {
        MemoryWindow window("0123456789");
        window.shortRead = true;
        Collected digest;
        // The first read gives 3 of the 4 bytes asked for; this ends the range instead of being
        // continued.
        EXPECT_FALSE(lvts::DigestRange(window, 0, 10, digest, buffer, sizeof buffer));
    }
    {
        MemoryWindow window("0123456789");
        Collected digest;
        digest.refuse = true;
        EXPECT_FALSE(lvts::DigestRange(window, 0, 10, digest, buffer, sizeof buffer));
        // The refusal of the first piece must stop the loop before a second read.
        EXPECT_EQ(window.reads, 1);
    }
}

TEST(RangeStage, BadPositionsHeadersAndBuffersFail) {
    MemoryWindow window("0123456789");
    Collected digest;
    std::uint8_t buffer[4];
    EXPECT_FALSE(lvts::DigestRanges(window, -1, Ranges({{0, 1}}), digest, buffer, sizeof buffer));
    // Header position 2 plus an offset of the maximum minus 1 would overflow 64 bits, so the sum
    // has to be checked before it is used.
    EXPECT_FALSE(lvts::DigestRanges(window, 2, Ranges({{std::numeric_limits<std::int64_t>::max() - 1, 1}}), digest,
                                    buffer, sizeof buffer));
    EXPECT_FALSE(lvts::DigestRange(window, 0, -1, digest, buffer, sizeof buffer));
    EXPECT_FALSE(lvts::DigestRange(window, 0, 1, digest, nullptr, 4));
    EXPECT_FALSE(lvts::DigestRange(window, 0, 1, digest, buffer, 0));
    EXPECT_EQ(window.reads, 0);
}

} // namespace
