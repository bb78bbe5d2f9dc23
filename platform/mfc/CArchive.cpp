/*
 * Moves bytes between a CFile and one buffer that serves a single direction. When loading,
 * PeekByte and Read drain the buffer and call Fill once it is empty; when storing, Write fills it
 * and calls Flush once it is full. Values, strings and arrays all pass through Read and Write
 * without tags, so they must be loaded in the order they were stored.
 */
#include "CArchive.h"

#include <algorithm>
#include <cstring>

CArchive::CArchive(CFile* file, UINT mode, int bufferSize, void*)
    : m_file(file), m_mode(mode), m_buffer(static_cast<std::size_t>(bufferSize < 128 ? 128 : bufferSize)) {
    if (file == nullptr) throw CInvalidArgException();
}

CArchive::~CArchive() {
    // After Close or Abort m_file is null, so nothing is written a second time.
    if (m_file != nullptr && IsStoring() && !(m_mode & bNoFlushOnDelete)) {
        try {
            Flush();
        } catch (const CException&) {
            // A destructor cannot report; Close reports the same failure.
        }
    }
}

// Example for loading: with 4096 bytes read ahead and 100 used, the file is moved back by 3996.
void CArchive::Flush() {
    if (m_file == nullptr) return;
    if (IsStoring()) {
        if (m_end > 0) m_file->Write(m_buffer.data(), static_cast<UINT>(m_end));
        // Reached only when Write did not throw; after a failure the bytes still count as waiting.
        m_end = 0;
    } else if (m_begin < m_end) {
        // Give back what was read ahead, so the file position matches the archive's.
        m_file->Seek(-static_cast<LONGLONG>(m_end - m_begin), CFile::current);
        m_begin = m_end = 0;
    }
}

void CArchive::Close() {
    Flush();
    m_file = nullptr;
}

bool CArchive::Fill() {
    if (m_file == nullptr) return false;
    m_begin = 0;
    m_end = m_file->Read(m_buffer.data(), static_cast<UINT>(m_buffer.size()));
    return m_end > 0;
}

// Goes through unsigned char so that a 0xFF byte gives 255 and stays distinct from -1, the end of
// the data.
int CArchive::PeekByte() {
    if (m_begin >= m_end && !Fill()) return -1;
    return static_cast<unsigned char>(m_buffer[m_begin]);
}

// Returns fewer bytes than asked only when the file has no more; ReadValue and the string operator
// turn that into endOfFile.
UINT CArchive::Read(void* buffer, UINT count) {
    if (!IsLoading()) throw CArchiveException(CArchiveException::writeOnly);
    auto* out = static_cast<char*>(buffer);
    UINT done = 0;
    while (done < count) {
        if (m_begin >= m_end && !Fill()) break;
        std::size_t n = std::min<std::size_t>(count - done, m_end - m_begin);
        std::memcpy(out + done, m_buffer.data() + m_begin, n);
        m_begin += n;
        done += static_cast<UINT>(n);
    }
    return done;
}

void CArchive::Write(const void* buffer, UINT count) {
    if (IsLoading()) throw CArchiveException(CArchiveException::readOnly);
    if (m_file == nullptr) throw CArchiveException(CArchiveException::genericException);
    const auto* in = static_cast<const char*>(buffer);
    while (count > 0) {
        // Emptying a full buffer first keeps n above zero, so data larger than the buffer goes out
        // in buffer-sized pieces.
        if (m_end == m_buffer.size()) Flush();
        std::size_t n = std::min<std::size_t>(count, m_buffer.size() - m_end);
        std::memcpy(m_buffer.data() + m_end, in, n);
        m_end += n;
        in += n;
        count -= static_cast<UINT>(n);
    }
}

BOOL CArchive::ReadString(CString& line) {
    if (!IsLoading()) throw CArchiveException(CArchiveException::writeOnly);
    std::string text;
    // Tells a blank line (TRUE with empty text) from the end of the file (FALSE).
    bool any = false;
    for (;;) {
        int c = PeekByte();
        if (c < 0) break;
        any = true;
        ++m_begin;
        if (c == '\n') break;
        text += static_cast<char>(c);
    }
    if (!text.empty() && text.back() == '\r') text.pop_back();
    line = CString(text);
    return any ? TRUE : FALSE;
}

char* CArchive::ReadString(char* buffer, UINT max) {
    if (buffer == nullptr || max == 0) return nullptr;
    UINT n = 0;
    // Keeps one byte for the terminating zero; with max 1 nothing is read and the result is null.
    while (n + 1 < max) {
        int c = PeekByte();
        if (c < 0) break;
        ++m_begin;
        // The "\r" is already consumed, so PeekByte may refill the buffer and still recognise a
        // pair split across two fills. A lone "\r" is kept as text.
        if (c == '\r' && PeekByte() == '\n') continue; // "\r\n" reads as "\n"
        buffer[n++] = static_cast<char>(c);
        if (c == '\n') break;
    }
    buffer[n] = '\0';
    return n == 0 ? nullptr : buffer;
}

void CArchive::WriteString(const char* text) {
    if (text != nullptr) Write(text, static_cast<UINT>(std::strlen(text)));
}

// A 300-byte string does not fit the one-byte form, so it is stored as 0xFF, the 16-bit value 300,
// then the bytes.
CArchive& CArchive::operator<<(const CString& s) {
    std::size_t n = static_cast<std::size_t>(s.GetLength());
    if (n < 0xFF) {
        *this << static_cast<BYTE>(n);
    } else if (n < 0xFFFE) {
        *this << static_cast<BYTE>(0xFF) << static_cast<WORD>(n);
    } else {
        *this << static_cast<BYTE>(0xFF) << static_cast<WORD>(0xFFFF) << static_cast<DWORD>(n);
    }
    Write(s.GetString(), static_cast<UINT>(n));
    return *this;
}

CArchive& CArchive::operator>>(CString& s) {
    BYTE b = 0;
    *this >> b;
    std::size_t n = b;
    if (b == 0xFF) {
        WORD w = 0;
        *this >> w;
        n = w;
        if (w == 0xFFFE) throw CArchiveException(CArchiveException::badSchema); // wide strings: not here
        if (w == 0xFFFF) {
            DWORD d = 0;
            *this >> d;
            n = d;
        }
    }
    // The length comes from the file: read in pieces so a damaged length fails at the end of the data
    // instead of first allocating whatever it claims.
    std::string text;
    char chunk[65536];
    while (text.size() < n) {
        // A length of 100000 is read as 65536 bytes and then 34464.
        const std::size_t want = std::min(sizeof chunk, n - text.size());
        if (Read(chunk, static_cast<UINT>(want)) != want) throw CArchiveException(CArchiveException::endOfFile);
        text.append(chunk, want);
    }
    s = CString(text);
    return *this;
}

void CStringArray::Serialize(CArchive& archive) {
    if (archive.IsStoring()) {
        archive << static_cast<DWORD>(m_data.size());
        for (const CString& s : m_data)
            archive << s;
    } else {
        DWORD n = 0;
        archive >> n;
        // Filled apart and swapped in at the end, so an exception halfway leaves the array as it
        // was.
        std::vector<CString> items;
        for (DWORD i = 0; i < n; ++i) {
            CString s;
            archive >> s;
            items.push_back(s);
        }
        m_data.swap(items);
    }
}
