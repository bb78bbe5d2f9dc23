/*
 * Turns integers and byte arrays into a growing byte vector, lowest byte first, and reads them
 * back in the order they were written. The integer writers and readers are thin casts around one
 * pair, WriteValue and ReadValue, which also handle the tag in tagged mode. Payload bytes are read
 * through TakeByte, which checks for the end and moves the read position, while CheckTag and
 * PeekArrayLength look without moving it. Writing leaves that position alone, so a fresh object
 * can be filled and then read without a Rewind.
 */
#include "BinarySerializer.h"

#include "LVException.h"
#include "LVResultCodes.h"
#include "MfcExceptions.h"

#include <cstring>

BinarySerializer::BinarySerializer(bool tagged) : m_tagged(tagged) {}
BinarySerializer::~BinarySerializer() = default;

// Emits size bytes from the low end: 0x1234 with size 2 becomes 34 12. The result counts value
// bytes only, so a tagged short returns 2 although 3 bytes were added.
int BinarySerializer::WriteValue(Tag tag, std::uint64_t value, int size) {
    if (m_tagged && !m_tagWritten) m_bytes.push_back(tag);
    for (int i = 0; i < size; ++i)
        m_bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    return size;
}

int BinarySerializer::WriteChar(std::int8_t v) { return WriteValue(kTagChar, static_cast<std::uint8_t>(v), 1); }
int BinarySerializer::WriteUChar(std::uint8_t v) { return WriteValue(kTagUChar, v, 1); }
int BinarySerializer::WriteShort(std::int16_t v) { return WriteValue(kTagShort, static_cast<std::uint16_t>(v), 2); }
int BinarySerializer::WriteUShort(std::uint16_t v) { return WriteValue(kTagUShort, v, 2); }
int BinarySerializer::WriteInt(std::int32_t v) { return WriteValue(kTagInt, static_cast<std::uint32_t>(v), 4); }
int BinarySerializer::WriteUInt(std::uint32_t v) { return WriteValue(kTagUInt, v, 4); }
// Int and Long are both 4 bytes wide but carry different tags, so in tagged form a value written
// as one cannot be read as the other.
int BinarySerializer::WriteLong(std::int32_t v) { return WriteValue(kTagLong, static_cast<std::uint32_t>(v), 4); }
int BinarySerializer::WriteULong(std::uint32_t v) { return WriteValue(kTagULong, v, 4); }

// In tagged form the bytes AA BB CC go out as 09 03 00 00 00 AA BB CC. The result is the payload
// length, without the 5 header bytes.
int BinarySerializer::WriteBytes(const std::uint8_t* data, std::uint32_t length) {
    if (m_tagged) {
        m_bytes.push_back(kTagByteArray);
        // The length goes out as a plain value: only the outer write carries a tag.
        m_tagWritten = true;
        WriteValue(kTagUInt, length, 4);
        m_tagWritten = false;
    }
    if (length > 0 && data != nullptr) m_bytes.insert(m_bytes.end(), data, data + length);
    return static_cast<int>(length);
}

std::uint8_t BinarySerializer::TakeByte() {
    if (m_readPos >= m_bytes.size()) throw CInvalidArgException();
    return m_bytes[m_readPos++];
}

void BinarySerializer::CheckTag(Tag tag) const {
    if (m_readPos >= m_bytes.size()) throw CInvalidArgException();
    if (m_bytes[m_readPos] != tag) ThrowLVException(lv::kErrSerializerTag);
}

std::uint64_t BinarySerializer::ReadValue(Tag tag, int size) {
    if (m_tagged) {
        CheckTag(tag);
        // CheckTag only compares; stepping over the tag here, after it matched, is what leaves the
        // position in place on a mismatch.
        ++m_readPos;
    }
    std::uint64_t v = 0;
    for (int i = 0; i < size; ++i)
        v |= static_cast<std::uint64_t>(TakeByte()) << (8 * i);
    return v;
}

// These readers assign v after ReadValue has returned, so a throw leaves the caller's variable as
// it was. The narrowing cast restores the sign: FE FF is read as 0xFFFE, which becomes -2 as a
// short.
void BinarySerializer::ReadChar(std::int8_t& v) { v = static_cast<std::int8_t>(ReadValue(kTagChar, 1)); }
void BinarySerializer::ReadUChar(std::uint8_t& v) { v = static_cast<std::uint8_t>(ReadValue(kTagUChar, 1)); }
void BinarySerializer::ReadShort(std::int16_t& v) { v = static_cast<std::int16_t>(ReadValue(kTagShort, 2)); }
void BinarySerializer::ReadUShort(std::uint16_t& v) { v = static_cast<std::uint16_t>(ReadValue(kTagUShort, 2)); }
void BinarySerializer::ReadInt(std::int32_t& v) { v = static_cast<std::int32_t>(ReadValue(kTagInt, 4)); }
void BinarySerializer::ReadUInt(std::uint32_t& v) { v = static_cast<std::uint32_t>(ReadValue(kTagUInt, 4)); }
void BinarySerializer::ReadLong(std::int32_t& v) { v = static_cast<std::int32_t>(ReadValue(kTagLong, 4)); }
void BinarySerializer::ReadULong(std::uint32_t& v) { v = static_cast<std::uint32_t>(ReadValue(kTagULong, 4)); }

// Expects tag and length even in plain mode, since m_tagged is not consulted.
void BinarySerializer::ReadArray(Tag tag, std::uint8_t* out, std::uint32_t& count) {
    CheckTag(tag);
    ++m_readPos;
    std::uint32_t n = 0;
    for (int i = 0; i < 4; ++i)
        n |= static_cast<std::uint32_t>(TakeByte()) << (8 * i);
    // Set before the payload is read, so the caller has the announced length even if the payload
    // runs short.
    count = n;
    ReadBytes(out, n);
}

void BinarySerializer::ReadCharArray(std::uint8_t* out, std::uint32_t& count) { ReadArray(kTagCharArray, out, count); }
void BinarySerializer::ReadByteArray(std::uint8_t* out, std::uint32_t& count) { ReadArray(kTagByteArray, out, count); }

void BinarySerializer::ReadBytes(std::uint8_t* out, std::uint32_t length) {
    for (std::uint32_t i = 0; i < length; ++i) {
        std::uint8_t b = TakeByte();
        // With a null out the bytes are still consumed, which skips them.
        if (out != nullptr) out[i] = b;
    }
}

std::uint32_t BinarySerializer::PeekArrayLength() const {
    if (m_readPos >= m_bytes.size()) throw CInvalidArgException();
    std::uint8_t tag = m_bytes[m_readPos];
    if (tag != kTagCharArray && tag != kTagByteArray) ThrowLVException(lv::kErrSerializerNotArray);
    // One tag byte and four length bytes must be present; the payload is not checked here. The end
    // test above keeps this unsigned subtraction from wrapping.
    if (m_bytes.size() - m_readPos < 5) throw CInvalidArgException();
    std::uint32_t n = 0;
    for (int i = 0; i < 4; ++i)
        n |= static_cast<std::uint32_t>(m_bytes[m_readPos + 1 + i]) << (8 * i);
    return n;
}

void BinarySerializer::GetBuffer(std::uint8_t* out, std::uint32_t size) const {
    if (out == nullptr || size < m_bytes.size()) ThrowLVException(lv::kErrSerializerBuffer);
    // An empty vector may return null from data(), which memcpy must not be given.
    if (!m_bytes.empty()) std::memcpy(out, m_bytes.data(), m_bytes.size());
}

void BinarySerializer::SetBuffer(const std::uint8_t* data, std::uint32_t length) {
    if (data == nullptr) ThrowLVException(lv::kErrSerializerBuffer);
    m_bytes.assign(data, data + length);
}

void BinarySerializer::Clear() {
    m_bytes.clear();
    m_readPos = 0;
}
