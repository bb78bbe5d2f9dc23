// Little-endian stream of integers and byte arrays, in plain or tagged form.
//
// Plain form is the bare concatenation of values: the reader must know every array length. Tagged
// form puts a one-byte type tag before every value and a 4-byte length before every array.
// Writers append at the end; readers consume from the read position. SetBuffer replaces the bytes
// but keeps the read position: call Rewind before reading new bytes from the start.
// Errors: LVException kErrSerializerBuffer [4000] (buffer missing or too small), kErrSerializerTag [4001]
// (tag mismatch, position unchanged), kErrSerializerNotArray [4002] (not an array); reading past the end
// raises CInvalidArgException, keeping what was consumed.
#ifndef COMMON_FOUNDATION_BINARYSERIALIZER_H
#define COMMON_FOUNDATION_BINARYSERIALIZER_H

#include "LVBase.h"

#include <cstdint>
#include <vector>

class BinarySerializer : public LVBase {
public:
    enum Tag : std::uint8_t {
        kTagChar = 0,
        kTagUChar = 1,
        kTagShort = 2,
        kTagUShort = 3,
        kTagInt = 4,
        kTagUInt = 5,
        kTagLong = 6,
        kTagULong = 7,
        kTagCharArray = 8,
        kTagByteArray = 9,
    };

    explicit BinarySerializer(bool tagged = false);
    ~BinarySerializer() override;

    int WriteChar(std::int8_t v);
    int WriteUChar(std::uint8_t v);
    int WriteShort(std::int16_t v);
    int WriteUShort(std::uint16_t v);
    int WriteInt(std::int32_t v);
    int WriteUInt(std::uint32_t v);
    int WriteLong(std::int32_t v);
    int WriteULong(std::uint32_t v);
    int WriteBytes(const std::uint8_t* data, std::uint32_t length);

    void ReadChar(std::int8_t& v);
    void ReadUChar(std::uint8_t& v);
    void ReadShort(std::int16_t& v);
    void ReadUShort(std::uint16_t& v);
    void ReadInt(std::int32_t& v);
    void ReadUInt(std::uint32_t& v);
    void ReadLong(std::int32_t& v);
    void ReadULong(std::uint32_t& v);
    // Tagged arrays: reads the 4-byte length into count, then that many bytes into out.
    // out must have room for the count the stream announces.
    void ReadCharArray(std::uint8_t* out, std::uint32_t& count);
    void ReadByteArray(std::uint8_t* out, std::uint32_t& count);
    // Copies exactly length bytes; reads no length field.
    void ReadBytes(std::uint8_t* out, std::uint32_t length);

    std::uint32_t PeekArrayLength() const;
    void GetBuffer(std::uint8_t* out, std::uint32_t size) const;
    std::uint32_t GetSize() const { return static_cast<std::uint32_t>(m_bytes.size()); }
    void SetBuffer(const std::uint8_t* data, std::uint32_t length);
    void Rewind() { m_readPos = 0; }
    void Clear();
    std::uint32_t GetReadPosition() const { return m_readPos; }

private:
    int WriteValue(Tag tag, std::uint64_t value, int size);
    std::uint64_t ReadValue(Tag tag, int size);
    void CheckTag(Tag tag) const;
    void ReadArray(Tag tag, std::uint8_t* out, std::uint32_t& count);
    std::uint8_t TakeByte();

    bool m_tagWritten = false;
    std::uint32_t m_readPos = 0;
    bool m_tagged;
    std::vector<std::uint8_t> m_bytes;
};

#endif
