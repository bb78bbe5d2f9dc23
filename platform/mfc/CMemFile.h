// A file held in memory. Without an attached buffer the memory grows as bytes are written and is
// freed with the object; an attached buffer stays the caller's and grows only when grow bytes
// were given (then it is reallocated with realloc, so it must come from malloc).
#ifndef PLATFORM_MFC_CMEMFILE_H
#define PLATFORM_MFC_CMEMFILE_H

#include "CFile.h"

#include <cstddef>
#include <cstdint>

class CMemFile : public CFile {
public:
    explicit CMemFile(unsigned growBytes = 1024);
    CMemFile(std::uint8_t* buffer, unsigned size, unsigned growBytes = 0);
    ~CMemFile() override;

    // Uses buffer as the file's contents (size bytes); growBytes as in the constructor.
    void Attach(std::uint8_t* buffer, unsigned size, unsigned growBytes = 0);
    // Hands the memory to the caller (who frees it with free) and empties the file.
    std::uint8_t* Detach();

    bool Open(const char* path, unsigned flags, CFileException* error = nullptr) override;
    unsigned Read(void* buffer, unsigned count) override;
    void Write(const void* buffer, unsigned count) override;
    std::uint64_t Seek(std::int64_t offset, unsigned from) override;
    std::uint64_t GetPosition() const override;
    std::uint64_t GetLength() const override;
    void SetLength(std::uint64_t length) override;
    void Flush() override;
    void Close() override;
    void Abort() override;

    const std::uint8_t* GetData() const { return m_buffer; }

private:
    void Grow(std::size_t needed);

    std::uint8_t* m_buffer = nullptr;
    std::size_t m_size = 0;
    std::size_t m_capacity = 0;
    std::size_t m_position = 0;
    unsigned m_growBytes;
    bool m_autoDelete = true;
};

#endif
