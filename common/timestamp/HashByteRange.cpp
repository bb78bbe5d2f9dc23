/*
 * Checks and stores signed ranges, and converts a list of them from and to the flat offset/length
 * form. Values 0, 100, 300, 50 become two ranges, (0, 100) and (300, 50).
 */
#include "HashByteRange.h"

#include "LVException.h"
#include "LVResultCodes.h"

HashByteRange::HashByteRange(std::int64_t offset, std::int64_t length) {
    SetOffset(offset);
    SetLength(length);
}

HashByteRange::~HashByteRange() = default;

void HashByteRange::SetOffset(std::int64_t offset) {
    if (offset < 0) ThrowLVException(lv::kErrNegativeByteRange);
    m_offset = offset;
}

bool LVByteRangeArray::SetFromPairs(const std::int64_t* values, std::size_t count) {
    clear();
    if (count % 2 != 0 || (count > 0 && values == nullptr)) return false;
    // Filled aside and swapped in at the end, so a negative offset that throws midway leaves no
    // partial list.
    LVByteRangeArray ranges;
    ranges.reserve(count / 2);
    for (std::size_t i = 0; i < count; i += 2)
        ranges.emplace_back(values[i], values[i + 1]);
    swap(ranges);
    return true;
}

std::vector<std::uint64_t> LVByteRangeArray::ToPairs() const {
    std::vector<std::uint64_t> pairs;
    pairs.reserve(2 * size());
    for (const HashByteRange& r : *this) {
        pairs.push_back(static_cast<std::uint64_t>(r.GetOffset()));
        pairs.push_back(static_cast<std::uint64_t>(r.GetLength()));
    }
    return pairs;
}
