// Files: CFile over a POSIX descriptor, CMemFile over a growing memory block.
//
// The throwing forms (constructor with a path, Read, Write, Seek, SetLength) raise CFileException
// with the framework's cause; Open answers FALSE and fills the optional exception instead.
// Share flags are accepted and ignored (no locking).
#ifndef PLATFORM_MFC_CFILE_H
#define PLATFORM_MFC_CFILE_H

#include "CString.h"
#include "Collections.h"
#include "MfcExceptions.h"
#include "Win32Types.h"

class CFile : public CObject {
public:
    enum OpenFlags : UINT {
        modeRead = 0x0000,
        modeWrite = 0x0001,
        modeReadWrite = 0x0002,
        shareCompat = 0x0000,
        shareExclusive = 0x0010,
        shareDenyWrite = 0x0020,
        shareDenyRead = 0x0030,
        shareDenyNone = 0x0040,
        modeNoInherit = 0x0080,
        modeCreate = 0x1000,
        modeNoTruncate = 0x2000,
        typeText = 0x4000,
        typeBinary = 0x8000,
    };
    enum SeekPosition { begin = 0, current = 1, end = 2 };

    CFile() = default;
    CFile(const char* path, UINT flags);
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;
    ~CFile() override;

    virtual BOOL Open(const char* path, UINT flags, CFileException* error = nullptr);
    virtual UINT Read(void* buffer, UINT count);
    virtual void Write(const void* buffer, UINT count);
    virtual ULONGLONG Seek(LONGLONG offset, UINT from);
    virtual ULONGLONG GetLength() const;
    virtual void SetLength(ULONGLONG length);
    virtual ULONGLONG GetPosition() const;
    virtual void Flush();
    virtual void Close();
    virtual void Abort(); // closes without raising
    // Reads at an absolute position without moving the file pointer and without raising, so that a
    // second thread may read while the first seeks and reads as usual; answers the bytes read (0
    // at the end or on failure).
    virtual UINT ReadAt(void* buffer, UINT count, ULONGLONG position) const;
    // ReadAt where a failure must not pass for the end: when it reads nothing, the stream's own
    // read at that position tells the two apart (and raises for a failure), moving the pointer.
    UINT ReadAtOrRaise(void* buffer, UINT count, ULONGLONG position);
    void SeekToBegin() { Seek(0, begin); }
    ULONGLONG SeekToEnd() { return Seek(0, end); }
    CString GetFilePath() const { return m_path; }
    CString GetFileName() const;
    bool IsOpen() const { return m_fd >= 0; }

protected:
    int m_fd = -1;
    CString m_path;
};

class CMemFile : public CFile {
public:
    explicit CMemFile(UINT growBytes = 1024);
    // Reads and writes the caller's block; with growBytes 0 it cannot grow past size.
    CMemFile(BYTE* buffer, UINT size, UINT growBytes = 0);
    ~CMemFile() override;

    void Attach(BYTE* buffer, UINT size, UINT growBytes = 0);
    // Gives up the block (allocated with malloc when the file grew it; the caller frees it).
    BYTE* Detach();
    // The file's bytes, valid until the next write or Close.
    const BYTE* GetData() const { return m_buffer; }

    BOOL Open(const char*, UINT, CFileException* = nullptr) override { return FALSE; }
    UINT Read(void* buffer, UINT count) override;
    void Write(const void* buffer, UINT count) override;
    ULONGLONG Seek(LONGLONG offset, UINT from) override;
    ULONGLONG GetLength() const override { return m_size; }
    void SetLength(ULONGLONG length) override;
    ULONGLONG GetPosition() const override { return m_pos; }
    UINT ReadAt(void* buffer, UINT count, ULONGLONG position) const override;
    void Flush() override {}
    void Close() override;
    void Abort() override { Close(); }

private:
    void Grow(std::size_t needed);
    BYTE* m_buffer = nullptr;
    std::size_t m_size = 0;
    std::size_t m_capacity = 0;
    std::size_t m_pos = 0;
    UINT m_growBytes = 1024;
    bool m_owned = true;
};

#endif
