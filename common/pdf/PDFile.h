// One window of a document's file in memory, with a cursor in it.
//
// The byte source is either the host's file (the plug-ins read documents open in the host and never
// open a file themselves) or a seekable file or memory file (CFile/CMemFile) of the PDF time-stamp
// library. Neither is owned: the caller keeps the file open for the life of the PDFile.
//
// Positions: with origin 0 an offset counts from the header offset ("%PDF-", set by the document
// reader, 0 until then); origin 1 counts from the cursor; origin 2 counts from the end of the file.
// Tell always answers absolute file positions. Seeking from the end differs by source: over the host
// file the target is size - |offset|; over a seekable file it is size + offset; a target before the
// first byte becomes the first byte (a short file's whole content is its last window).
//
// The window is reloaded transparently: Peek and Advance load the next window when the cursor walks
// past the loaded bytes, so lexers may read to the end of the file. Past the end Peek answers 0;
// lexers test IsEOF. Host failures pass through unchanged (the caller's protected section sees them);
// file failures of a seekable file arrive as CFileException.
#ifndef COMMON_PDF_PDFILE_H
#define COMMON_PDF_PDFILE_H

#include "HostApi.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class CFile;
class PDFile;

// The cursor inside the loaded window.
class PDFileCursor {
public:
    explicit PDFileCursor(PDFile* file) : m_file(file) {}
    virtual ~PDFileCursor();

    // The current byte's address (valid for Remaining bytes).
    inline const std::uint8_t* GetData() const;
    inline std::size_t Remaining() const;
    // No loaded byte at or after the cursor.
    inline bool AtEnd() const;
    void Advance(std::size_t n);

private:
    friend class PDFile;
    PDFile* m_file;
    std::size_t m_index = 0;
};

class PDFile {
public:
    // Over a host file; windowSize is what a load without a size asks for (1280 everywhere).
    PDFile(host::FileHandle file, std::uint32_t windowSize);
    // Over a seekable file or memory file.
    PDFile(CFile* file, std::uint32_t windowSize);
    PDFile(const PDFile&) = delete;
    PDFile& operator=(const PDFile&) = delete;
    virtual ~PDFile();

    // The byte at the cursor (0 past the end of the file). Inside the window these are a load and
    // an add: lexers call them once a byte.
    std::uint8_t Peek() { return m_cursor.m_index < m_loaded ? m_buffer[m_cursor.m_index] : PeekPastWindow(); }
    void Advance(std::size_t n) {
        if (m_cursor.m_index + n <= m_loaded)
            m_cursor.m_index += n;
        else
            AdvancePastWindow(n);
    }
    // Loaded bytes from the cursor on.
    std::size_t Remaining() const { return m_cursor.Remaining(); }
    // Makes n bytes (the window size for 0) available at the cursor as far as the file has them.
    void EnsureAvailable(std::size_t n);
    PDFileCursor* GetCursor() { return &m_cursor; }
    // Positions with Seek, then loads size bytes there; a short read is no failure.
    PDFileCursor* Fill(std::size_t size, std::int64_t offset, int origin);
    // Positions the cursor; a target outside the window empties it (the next read reloads).
    // "bad seek." (KELDORException kErrInternal [1000]) for an unknown origin or a negative target.
    void Seek(std::int64_t offset, int origin);
    std::int64_t Tell() const { return m_windowStart + static_cast<std::int64_t>(m_cursor.m_index); }
    bool AtWindowEnd() const { return m_cursor.AtEnd(); }
    // A byte under the cursor was read from the file, so the file reaches past it.
    bool IsEOF() { return m_cursor.m_index < m_loaded ? false : Tell() >= GetFileSize(); }
    std::int64_t GetFileSize();
    // Moves the cursor to the first occurrence of text at or after it and answers that absolute
    // position. The source is scanned in large blocks, not byte by byte, so a file without text
    // is rejected at the speed of reading it. When text does not occur the answer is -1 and the
    // cursor stands at the end of the file.
    std::int64_t SeekForward(const char* text, std::size_t length);

    host::FileHandle GetHandle() const { return m_host; }
    CFile* GetSeekableFile() const { return m_seekable; }
    bool IsHostFile() const { return m_seekable == nullptr; }
    std::uint32_t GetWindowSize() const { return m_windowSize; }
    std::int64_t GetHeaderOffset() const { return m_headerOffset; }
    void SetHeaderOffset(std::int64_t offset) { m_headerOffset = offset; }
    // The loaded window (for searches that look at it as a whole).
    const std::uint8_t* GetWindowData() const { return m_buffer.data(); }
    std::size_t GetLoadedCount() const { return m_loaded; }
    std::int64_t GetWindowStart() const { return m_windowStart; }
    // Copies size bytes from the absolute position without moving the window or the cursor; the
    // count copied (fewer at the end of the file).
    std::size_t CopyAt(std::int64_t position, std::uint8_t* buffer, std::size_t size);

private:
    friend class PDFileCursor;
    std::uint8_t PeekPastWindow();
    void AdvancePastWindow(std::size_t n);
    void LoadAt(std::int64_t position, std::size_t size);
    std::size_t ReadSource(std::int64_t position, std::uint8_t* buffer, std::size_t size);
    std::size_t ContinuedLoad(std::size_t want) const;

    host::FileHandle m_host = nullptr;
    CFile* m_seekable = nullptr;
    std::uint32_t m_windowSize;
    std::vector<std::uint8_t> m_buffer;
    std::size_t m_loaded = 0;
    std::int64_t m_windowStart = 0;
    std::int64_t m_headerOffset = 0;
    std::int64_t m_fileSize = -1;
    PDFileCursor m_cursor;
};

// Asked for at every byte a reader looks at: inline.
const std::uint8_t* PDFileCursor::GetData() const { return m_file->m_buffer.data() + m_index; }
std::size_t PDFileCursor::Remaining() const { return m_index < m_file->m_loaded ? m_file->m_loaded - m_index : 0; }
bool PDFileCursor::AtEnd() const { return m_index >= m_file->m_loaded; }

#endif
