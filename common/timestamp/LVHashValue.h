// A 20-byte SHA-1 digest value with a text form.
#ifndef COMMON_TIMESTAMP_LVHASHVALUE_H
#define COMMON_TIMESTAMP_LVHASHVALUE_H

#include "LVBase.h"

#include <cstdint>

class LVHashValue : public LVBase {
public:
    static constexpr int kSize = 20;

    LVHashValue() = default; // 20 zero bytes
    LVHashValue(const LVHashValue& other);
    LVHashValue(const std::uint8_t* bytes, int length);
    LVHashValue& operator=(const LVHashValue& other);
    ~LVHashValue() override;

    const std::uint8_t* GetBytes() const { return m_value; }
    int GetSize() const { return kSize; }
    // Replaces the first `length` bytes; the rest keep their contents. A length above 20 (taken
    // as unsigned, so negative ones too) or null bytes with a length raise LVException
    // kErrDigestLength [5000].
    void SetBytes(const std::uint8_t* bytes, int length);
    virtual bool Equals(const LVHashValue& other) const;

    // prefix (null: none; at most 256 characters kept) and the bytes as upper-case hex in four
    // groups of five bytes. The text lives in this object until the next ToText.
    const char* ToText(const char* prefix);

private:
    std::uint8_t m_value[kSize] = {};
    char m_text[300] = {};
};

#endif
