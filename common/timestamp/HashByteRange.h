// The signed byte ranges of a signature.
//
// Offsets count from the file's "%PDF-" header, not from the start of the file: add the header
// offset before seeking. A range is unset (offset and length -1) until both are given.
#ifndef COMMON_TIMESTAMP_HASHBYTERANGE_H
#define COMMON_TIMESTAMP_HASHBYTERANGE_H

#include "LVBase.h"

#include <cstdint>
#include <vector>

class HashByteRange : public LVBase {
public:
    HashByteRange() = default;
    HashByteRange(std::int64_t offset, std::int64_t length);
    HashByteRange(const HashByteRange&) = default;
    HashByteRange& operator=(const HashByteRange&) = default;
    ~HashByteRange() override;

    std::int64_t GetOffset() const { return m_offset; }
    std::int64_t GetLength() const { return m_length; }
    // A negative offset raises LVException kErrNegativeByteRange [2003] and leaves the range unchanged.
    void SetOffset(std::int64_t offset);
    void SetLength(std::int64_t length) { m_length = length; }

    bool operator==(const HashByteRange& o) const { return m_offset == o.m_offset && m_length == o.m_length; }

private:
    std::int64_t m_offset = -1;
    std::int64_t m_length = -1;
};

// The ranges of one signature in file order; copies are element-wise. The CArray-style names are
// kept beside the standard ones for code that treats it as the framework's array.
class LVByteRangeArray : public std::vector<HashByteRange> {
public:
    using std::vector<HashByteRange>::vector;
    LVByteRangeArray() = default;
    explicit LVByteRangeArray(const std::vector<HashByteRange>& other) : std::vector<HashByteRange>(other) {}

    std::int64_t GetSize() const { return static_cast<std::int64_t>(size()); }
    std::int64_t Add(const HashByteRange& range) {
        push_back(range);
        return GetSize() - 1;
    }
    const HashByteRange& GetAt(std::int64_t i) const { return at(static_cast<std::size_t>(i)); }
    HashByteRange& ElementAt(std::int64_t i) { return at(static_cast<std::size_t>(i)); }
    void RemoveAll() { clear(); }

    // Builds the list from a flat "/ByteRange" array of offset/length pairs. An odd element count
    // is refused: the list is left empty and the answer is false. A negative offset raises
    // LVException kErrNegativeByteRange [2003] (the list is then left empty too).
    bool SetFromPairs(const std::int64_t* values, std::size_t count);
    // The flat offset/length form (for ByteRangeManager).
    std::vector<std::uint64_t> ToPairs() const;
};

#endif
