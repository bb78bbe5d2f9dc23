/*
 * Keeps a file's contents in one memory block with a size, a capacity and a position. Write and
 * SetLength ask Grow for room before they touch the block, and fill any newly exposed range with
 * zeros. m_autoDelete tells whether the destructor, Attach and Abort free the block, and a zero
 * m_growBytes marks a block of fixed size.
 */
#include "CMemFile.h"

#include "MfcExceptions.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

// Zero would mean a fixed block to Grow, so the default step takes its place.
CMemFile::CMemFile(unsigned growBytes) : m_growBytes(growBytes ? growBytes : 1024) {}

CMemFile::CMemFile(std::uint8_t* buffer, unsigned size, unsigned growBytes) : m_growBytes(growBytes) {
    Attach(buffer, size, growBytes);
}

CMemFile::~CMemFile() {
    if (m_autoDelete) std::free(m_buffer);
}

void CMemFile::Attach(std::uint8_t* buffer, unsigned size, unsigned growBytes) {
    if (m_autoDelete) std::free(m_buffer);
    m_buffer = buffer;
    // The whole attached block counts as data at once, whatever the growth step.
    m_size = size;
    m_capacity = size;
    m_position = 0;
    m_growBytes = growBytes;
    m_autoDelete = false;
}

std::uint8_t* CMemFile::Detach() {
    std::uint8_t* data = m_buffer;
    m_buffer = nullptr;
    m_size = m_capacity = m_position = 0;
    m_autoDelete = true;
    // A fixed block has left a step of zero; without a new one the emptied file could not be
    // written again.
    if (m_growBytes == 0) m_growBytes = 1024;
    return data;
}

bool CMemFile::Open(const char*, unsigned, CFileException* error) {
    if (error) error->m_cause = EINVAL; // a memory file has no path
    return false;
}

void CMemFile::Grow(std::size_t needed) {
    if (needed <= m_capacity) return;
    if (m_growBytes == 0) throw CFileException(ENOSPC); // a fixed attached buffer
    std::size_t capacity = m_capacity;
    while (capacity < needed) {
        // Grows by half the capacity or by m_growBytes, whichever is larger: with steps of 1024,
        // 4096 becomes 6144 and 1000 becomes 2024. The test below stops the sum from wrapping
        // round.
        std::size_t step = capacity / 2 > m_growBytes ? capacity / 2 : m_growBytes;
        if (capacity > SIZE_MAX - step) throw CMemoryException();
        capacity += step;
    }
    auto* grown = static_cast<std::uint8_t*>(std::realloc(m_buffer, capacity));
    if (grown == nullptr) throw CMemoryException();
    m_buffer = grown;
    m_capacity = capacity;
}

unsigned CMemFile::Read(void* buffer, unsigned count) {
    // Also keeps the unsigned subtraction below from wrapping after a seek past the end.
    if (m_position >= m_size) return 0;
    std::size_t n = m_size - m_position;
    if (n > count) n = count;
    std::memcpy(buffer, m_buffer + m_position, n);
    m_position += n;
    return static_cast<unsigned>(n);
}

void CMemFile::Write(const void* buffer, unsigned count) {
    if (count == 0) return;
    std::size_t end = m_position + count;
    Grow(end);
    if (m_position > m_size) std::memset(m_buffer + m_size, 0, m_position - m_size);
    std::memcpy(m_buffer + m_position, buffer, count);
    m_position = end;
    if (end > m_size) m_size = end;
}

std::uint64_t CMemFile::Seek(std::int64_t offset, unsigned from) {
    // An unknown origin gives -1, which is refused below; a real base is not negative.
    std::int64_t base = from == begin ? 0 : from == current ? static_cast<std::int64_t>(m_position)
                        : from == end ? static_cast<std::int64_t>(m_size) : -1;
    if (base < 0) throw CFileException(EINVAL);
    std::int64_t target = base + offset;
    if (target < 0) throw CFileException(EINVAL);
    m_position = static_cast<std::size_t>(target);
    return m_position;
}

std::uint64_t CMemFile::GetPosition() const { return m_position; }
std::uint64_t CMemFile::GetLength() const { return m_size; }

void CMemFile::SetLength(std::uint64_t length) {
    Grow(static_cast<std::size_t>(length));
    if (length > m_size) std::memset(m_buffer + m_size, 0, static_cast<std::size_t>(length) - m_size);
    m_size = static_cast<std::size_t>(length);
    // A position beyond the shortened end moves back to it.
    if (m_position > m_size) m_position = m_size;
}

void CMemFile::Flush() {}
void CMemFile::Close() { Abort(); }

void CMemFile::Abort() {
    if (m_autoDelete) std::free(m_buffer);
    m_buffer = nullptr;
    // With the pointer null, a repeated Abort or the destructor frees nothing.
    m_size = m_capacity = m_position = 0;
}
