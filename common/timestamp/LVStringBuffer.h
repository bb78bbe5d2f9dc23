// A byte buffer of fixed capacity over memory the caller owns: the seal contents are assembled in
// one. Nothing is ever zero-terminated, and the destructor frees nothing.
//
// Contract:
//  - A text append always leaves at least one byte free: it is refused when length + text length
//    reaches the capacity. A byte append may fill the last byte.
//  - A refused append leaves the buffer as it was and raises KELDORException "LVStringBuffer
//    error" (1000).
#ifndef COMMON_TIMESTAMP_LVSTRINGBUFFER_H
#define COMMON_TIMESTAMP_LVSTRINGBUFFER_H

#include <cstddef>
#include <cstdint>
#include <string_view>

class LVStringBuffer {
public:
    LVStringBuffer(std::uint8_t* buffer, std::uint64_t capacity) : m_buffer(buffer), m_capacity(capacity) {}
    virtual ~LVStringBuffer();
    LVStringBuffer(const LVStringBuffer&) = delete;
    LVStringBuffer& operator=(const LVStringBuffer&) = delete;

    void AppendByte(std::uint8_t byte);
    // The text's bytes without a terminator; a null text appends nothing.
    void AppendString(const char* text);
    void AppendString(std::string_view text);
    // count blanks as one text append; nothing for a count of 0 or less.
    void AppendBlanks(int count);

    const std::uint8_t* GetBuffer() const { return m_buffer; }
    std::uint64_t GetLength() const { return m_length; }
    std::uint64_t GetCapacity() const { return m_capacity; }
    std::string_view GetText() const {
        return std::string_view(reinterpret_cast<const char*>(m_buffer), static_cast<std::size_t>(m_length));
    }

private:
    std::uint8_t* m_buffer;
    std::uint64_t m_capacity;
    std::uint64_t m_length = 0;
};

#endif
