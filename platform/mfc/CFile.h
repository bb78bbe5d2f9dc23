// Binary files of the application framework: a POSIX file descriptor behind the framework's
// interface (Read, Write, Seek from begin/current/end, GetLength, GetPosition).
//
// Failures are thrown as CFileException by value; m_cause holds the errno when there is one.
// The object closes what it opened; a descriptor handed over with the fd constructor is closed
// too unless Detach is called first.
#ifndef PLATFORM_MFC_CFILE_H
#define PLATFORM_MFC_CFILE_H

#include <cstdint>

class CFileException;

class CFile {
public:
    enum OpenFlags : unsigned {
        modeRead = 0x0000,
        modeWrite = 0x0001,
        modeReadWrite = 0x0002,
        shareDenyNone = 0x0040,
        modeCreate = 0x1000,
        modeNoTruncate = 0x2000,
        typeBinary = 0x8000,
    };
    enum SeekPosition : unsigned { begin = 0, current = 1, end = 2 };
    static constexpr int hFileNull = -1;

    CFile();
    explicit CFile(int fd);
    CFile(const char* path, unsigned flags); // throws CFileException when it cannot open
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;
    virtual ~CFile();

    // Answers false (and fills error when given) instead of throwing.
    virtual bool Open(const char* path, unsigned flags, CFileException* error = nullptr);
    virtual unsigned Read(void* buffer, unsigned count);
    virtual void Write(const void* buffer, unsigned count);
    // Answers the new position; a negative target throws.
    virtual std::uint64_t Seek(std::int64_t offset, unsigned from);
    virtual std::uint64_t GetPosition() const;
    virtual std::uint64_t GetLength() const;
    virtual void SetLength(std::uint64_t length);
    virtual void Flush();
    virtual void Close();
    // Closes without throwing.
    virtual void Abort();

    std::uint64_t SeekToEnd() { return Seek(0, end); }
    void SeekToBegin() { Seek(0, begin); }
    bool IsOpen() const { return m_fd != hFileNull; }
    int Detach();

protected:
    int m_fd;
};

#endif
