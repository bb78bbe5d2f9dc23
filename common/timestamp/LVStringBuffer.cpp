/*
 * Each append checks the room, writes at m_length and only then advances m_length, so GetText
 * covers finished writes only.
 */
#include "LVStringBuffer.h"

#include "KELDORException.h"
#include "LVResultCodes.h"

#include <cstring>

namespace {

[[noreturn]] void Overflow() { throw KELDORException("LVStringBuffer error", lv::kErrInternal); }

} // namespace

LVStringBuffer::~LVStringBuffer() = default;

void LVStringBuffer::AppendByte(std::uint8_t byte) {
    if (m_length >= m_capacity) Overflow();
    m_buffer[m_length++] = byte;
}

void LVStringBuffer::AppendString(const char* text) {
    if (text == nullptr) return;
    AppendString(std::string_view(text));
}

// With capacity 10 and length 6, three bytes fit but four are refused, since 4 >= 10 - 6. In a
// full buffer even an empty text is refused.
void LVStringBuffer::AppendString(std::string_view text) {
    // Compared without adding first, so that no length can wrap around.
    if (m_length >= m_capacity || text.size() >= m_capacity - m_length) Overflow();
    // An empty view may carry a null pointer, which memcpy must not receive.
    if (!text.empty()) std::memcpy(m_buffer + m_length, text.data(), text.size());
    m_length += text.size();
}

void LVStringBuffer::AppendBlanks(int count) {
    if (count <= 0) return;
    if (m_length >= m_capacity || static_cast<std::uint64_t>(count) >= m_capacity - m_length) Overflow();
    std::memset(m_buffer + m_length, ' ', static_cast<std::size_t>(count));
    m_length += static_cast<std::uint64_t>(count);
}
