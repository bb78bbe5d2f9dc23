// A flat table of byte-range pairs that finds the hole after a range: the start of the hole is
// the end of the range, its end the nearest later range start (the pairs need not be in file
// order). This is how a signature's "/Contents" hole is found from its "/ByteRange".
#ifndef COMMON_TIMESTAMP_BYTERANGEMANAGER_H
#define COMMON_TIMESTAMP_BYTERANGEMANAGER_H

#include <cstdint>

class ByteRangeManager {
public:
    struct Gap {
        std::uint64_t start;
        std::uint32_t length;
    };

    // Copies `count` values (twice the number of pairs). No memory: KELDORPDFNoMemoryException.
    ByteRangeManager(const std::uint64_t* values, std::uint64_t count);
    ByteRangeManager(const ByteRangeManager&) = delete;
    ByteRangeManager& operator=(const ByteRangeManager&) = delete;
    virtual ~ByteRangeManager();

    // False when no range starts after the pair, or when the pair is not in the table.
    bool GetGapAfter(int pairIndex, Gap& out) const;
    std::uint64_t GetCount() const { return m_count; }

private:
    std::uint64_t* m_values = nullptr;
    std::uint64_t m_count = 0;
};

#endif
