// Splits a fuzz input into a few leading parameters and the bytes that follow. Reading past the end
// answers zeros, so every input is usable; the parameters come from the front so that the mutator
// can change them without disturbing the data behind.
#ifndef FUZZ_FUZZINPUT_H
#define FUZZ_FUZZINPUT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class FuzzInput {
public:
    FuzzInput(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}

    std::uint8_t Byte() { return m_pos < m_size ? m_data[m_pos++] : 0; }
    std::uint32_t U32() {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v |= static_cast<std::uint32_t>(Byte()) << (8 * i);
        return v;
    }
    std::uint64_t U64() { return U32() | static_cast<std::uint64_t>(U32()) << 32; }
    std::int32_t I32() { return static_cast<std::int32_t>(U32()); }
    std::int64_t I64() { return static_cast<std::int64_t>(U64()); }

    // Everything not taken yet.
    std::string_view Rest() const {
        return std::string_view(reinterpret_cast<const char*>(m_data) + m_pos, m_size - m_pos);
    }
    std::string RestString() const { return std::string(Rest()); }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_pos = 0;
};

#endif
