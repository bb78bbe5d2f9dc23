// A buffered byte stream over a CFile, for storing or for loading.
//
// Storing: Write collects bytes in the buffer; Flush hands them to the file, so the file's
// position is only meaningful right after a Flush. Loading: Read refills the buffer from the file;
// Flush puts the file position back to the first byte not yet consumed.
// The archive does not own the file. Close flushes and detaches; Abort detaches without flushing;
// the destructor closes (a failure there is swallowed; call Close to see it).
#ifndef PLATFORM_MFC_CARCHIVE_H
#define PLATFORM_MFC_CARCHIVE_H

#include <cstdint>
#include <string>
#include <vector>

class CFile;

class CArchive {
public:
    enum Mode : unsigned { store = 0, load = 1 };

    CArchive(CFile* file, unsigned mode, int bufferSize = 4096);
    CArchive(const CArchive&) = delete;
    CArchive& operator=(const CArchive&) = delete;
    ~CArchive();

    void Write(const void* data, unsigned count);
    void WriteString(const std::string& text) { Write(text.data(), static_cast<unsigned>(text.size())); }
    unsigned Read(void* data, unsigned count);
    void Flush();
    void Close();
    void Abort();

    CFile* GetFile() const { return m_file; }
    bool IsStoring() const { return m_mode == store; }
    bool IsLoading() const { return m_mode == load; }

private:
    CFile* m_file;
    unsigned m_mode;
    std::vector<std::uint8_t> m_buffer;
    std::size_t m_used = 0; // store: bytes waiting; load: bytes filled
    std::size_t m_next = 0; // load: next byte to hand out
};

#endif
