// CArchive: buffered reading or writing of values and lines over a CFile.
//
// Strings are stored as the framework does: a length prefix (one byte below 255, else 0xFF and a
// 16-bit length below 0xFFFE, else 0xFF 0xFFFF and a 32-bit length; 0xFF 0xFFFE marks a wide
// string, which is not read here) and the bytes. Reading past the end raises CArchiveException
// endOfFile. A storing archive is flushed by Close, Flush or its destructor; the file itself is
// not closed.
#ifndef PLATFORM_MFC_CARCHIVE_H
#define PLATFORM_MFC_CARCHIVE_H

#include "CFile.h"
#include "CString.h"

#include <string>
#include <vector>

class CArchive {
public:
    enum Mode { store = 0, load = 1, bNoFlushOnDelete = 2 };

    CArchive(CFile* file, UINT mode, int bufferSize = 4096, void* buffer = nullptr);
    CArchive(const CArchive&) = delete;
    CArchive& operator=(const CArchive&) = delete;
    ~CArchive();

    bool IsLoading() const { return (m_mode & load) != 0; }
    bool IsStoring() const { return !IsLoading(); }
    CFile* GetFile() const { return m_file; }
    void Flush();
    void Close();
    void Abort() { m_file = nullptr; }

    UINT Read(void* buffer, UINT count);
    void Write(const void* buffer, UINT count);
    // One line without its line end ("\n" or "\r\n"); FALSE at the end of the file.
    BOOL ReadString(CString& line);
    // Up to max - 1 bytes of one line (the "\n" kept, as the framework does); null at the end.
    char* ReadString(char* buffer, UINT max);
    // Writes the text as it is (no line end added).
    void WriteString(const char* text);
    void WriteString(const std::string& text) { Write(text.data(), static_cast<UINT>(text.size())); }

    CArchive& operator<<(BYTE v) { return WriteValue(v); }
    CArchive& operator<<(WORD v) { return WriteValue(v); }
    CArchive& operator<<(DWORD v) { return WriteValue(v); }
    CArchive& operator<<(int v) { return WriteValue(static_cast<std::int32_t>(v)); }
    CArchive& operator<<(LONGLONG v) { return WriteValue(v); }
    CArchive& operator<<(ULONGLONG v) { return WriteValue(v); }
    CArchive& operator<<(bool v) { return WriteValue(static_cast<std::int32_t>(v ? 1 : 0)); }
    CArchive& operator<<(double v) { return WriteValue(v); }
    CArchive& operator<<(const CString& s);
    CArchive& operator>>(BYTE& v) { return ReadValue(v); }
    CArchive& operator>>(WORD& v) { return ReadValue(v); }
    CArchive& operator>>(DWORD& v) { return ReadValue(v); }
    CArchive& operator>>(int& v) { return ReadValue(v); }
    CArchive& operator>>(LONGLONG& v) { return ReadValue(v); }
    CArchive& operator>>(ULONGLONG& v) { return ReadValue(v); }
    CArchive& operator>>(double& v) { return ReadValue(v); }
    CArchive& operator>>(bool& v) {
        std::int32_t i = 0;
        ReadValue(i);
        v = i != 0;
        return *this;
    }
    CArchive& operator>>(CString& s);

private:
    template <class T>
    CArchive& WriteValue(T v) {
        Write(&v, sizeof v);
        return *this;
    }
    template <class T>
    CArchive& ReadValue(T& v) {
        if (Read(&v, sizeof v) != sizeof v) throw CArchiveException(CArchiveException::endOfFile);
        return *this;
    }
    bool Fill();
    int PeekByte();

    CFile* m_file;
    UINT m_mode;
    std::vector<char> m_buffer;
    std::size_t m_begin = 0; // loading: next unread byte
    std::size_t m_end = 0;   // loading: end of valid bytes; storing: bytes waiting
};

#endif
