#include "CArchive.h"

#include "CFile.h"
#include "MfcExceptions.h"

#include <cstring>

CArchive::CArchive(CFile* file, unsigned mode, int bufferSize) : m_file(file), m_mode(mode) {
    if (file == nullptr) throw CInvalidArgException();
    m_buffer.resize(bufferSize > 0 ? static_cast<std::size_t>(bufferSize) : 4096);
}

CArchive::~CArchive() {
    try {
        Close();
    } catch (...) {
        // A failing flush here cannot be reported; Close() is the place to see it.
    }
}

void CArchive::Write(const void* data, unsigned count) {
    if (m_file == nullptr || m_mode != store) throw CArchiveException();
    const auto* in = static_cast<const std::uint8_t*>(data);
    while (count > 0) {
        if (m_used == m_buffer.size()) Flush();
        std::size_t n = m_buffer.size() - m_used;
        if (n > count) n = count;
        std::memcpy(m_buffer.data() + m_used, in, n);
        m_used += n;
        in += n;
        count -= static_cast<unsigned>(n);
    }
}

unsigned CArchive::Read(void* data, unsigned count) {
    if (m_file == nullptr || m_mode != load) throw CArchiveException();
    auto* out = static_cast<std::uint8_t*>(data);
    unsigned total = 0;
    while (total < count) {
        if (m_next == m_used) {
            m_used = m_file->Read(m_buffer.data(), static_cast<unsigned>(m_buffer.size()));
            m_next = 0;
            if (m_used == 0) break;
        }
        std::size_t n = m_used - m_next;
        if (n > count - total) n = count - total;
        std::memcpy(out + total, m_buffer.data() + m_next, n);
        m_next += n;
        total += static_cast<unsigned>(n);
    }
    return total;
}

void CArchive::Flush() {
    if (m_file == nullptr) return;
    if (m_mode == store) {
        if (m_used > 0) {
            std::size_t n = m_used;
            m_used = 0;
            m_file->Write(m_buffer.data(), static_cast<unsigned>(n));
        }
    } else if (m_next < m_used) {
        m_file->Seek(-static_cast<std::int64_t>(m_used - m_next), CFile::current);
        m_used = m_next = 0;
    }
}

void CArchive::Close() {
    if (m_file == nullptr) return;
    Flush();
    m_file = nullptr;
}

void CArchive::Abort() {
    m_file = nullptr;
    m_used = m_next = 0;
}
