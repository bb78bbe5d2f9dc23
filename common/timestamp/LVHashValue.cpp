/*
 * Keeps a digest in a fixed 20-byte array and formats it on request into a text array in the same
 * object. Copies carry the digest only, so a text made by ToText stays with its own object.
 */
#include "LVHashValue.h"

#include "LVException.h"
#include "LVResultCodes.h"

#include <cstdio>
#include <cstring>

LVHashValue::LVHashValue(const LVHashValue& other) : LVBase() { std::memcpy(m_value, other.m_value, kSize); }

LVHashValue::LVHashValue(const std::uint8_t* bytes, int length) { SetBytes(bytes, length); }

LVHashValue& LVHashValue::operator=(const LVHashValue& other) {
    std::memmove(m_value, other.m_value, kSize);
    return *this;
}

LVHashValue::~LVHashValue() = default;

void LVHashValue::SetBytes(const std::uint8_t* bytes, int length) {
    if (static_cast<unsigned>(length) > static_cast<unsigned>(kSize)) ThrowLVException(lv::kErrDigestLength);
    // Tested before the pointer, so null with length 0 is accepted and changes nothing.
    if (length == 0) return;
    if (bytes == nullptr) ThrowLVException(lv::kErrDigestLength);
    std::memmove(m_value, bytes, static_cast<std::size_t>(length));
}

bool LVHashValue::Equals(const LVHashValue& other) const {
    return GetSize() == other.GetSize() && std::memcmp(m_value, other.m_value, kSize) == 0;
}

const char* LVHashValue::ToText(const char* prefix) {
    const std::uint8_t* v = m_value;
    // The fullest text takes 256 prefix characters, 40 hex digits and 3 blanks, 299 in all; the
    // terminator then fills the 300-byte m_text exactly.
    std::snprintf(m_text, sizeof m_text,
                  "%.256s%02X%02X%02X%02X%02X %02X%02X%02X%02X%02X %02X%02X%02X%02X%02X %02X%02X%02X%02X%02X",
                  prefix ? prefix : "", v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10], v[11], v[12],
                  v[13], v[14], v[15], v[16], v[17], v[18], v[19]);
    return m_text;
}
