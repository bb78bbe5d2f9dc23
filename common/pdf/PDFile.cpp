#include "PDFile.h"

#include "CFile.h"
#include "PDFEngineUtil.h"

#include <algorithm>
#include <cstring>
#include <new>

PDFileCursor::~PDFileCursor() = default;

void PDFileCursor::Advance(std::size_t n) { m_file->Advance(n); }

PDFile::PDFile(host::FileHandle file, std::uint32_t windowSize)
    : m_host(file), m_windowSize(windowSize ? windowSize : 1280), m_cursor(this) {
    if (file == nullptr) pdfengine::ThrowKeldor("cant init PDFile.", lv::kErrInternal);
    LoadAt(0, m_windowSize);
}

PDFile::PDFile(CFile* file, std::uint32_t windowSize)
    : m_seekable(file), m_windowSize(windowSize ? windowSize : 1280), m_cursor(this) {
    if (file == nullptr) pdfengine::ThrowKeldor("cant init PDFile.", lv::kErrInternal);
    LoadAt(0, m_windowSize);
}

PDFile::~PDFile() = default;

namespace {
// Loads up to this size from a stream are not measured against the file's size first.
constexpr std::size_t kUnmeasuredLoad = 64 * 1024;
constexpr std::size_t kContinuedLoad = 16 * 1024;
} // namespace

std::int64_t PDFile::GetFileSize() {
    if (m_fileSize < 0) {
        if (m_seekable)
            m_fileSize = static_cast<std::int64_t>(m_seekable->GetLength());
        else
            m_fileSize = host::FileGetSize(m_host);
    }
    return m_fileSize;
}

std::size_t PDFile::ReadSource(std::int64_t position, std::uint8_t* buffer, std::size_t size) {
    std::size_t total = 0;
    if (m_seekable) {
        // Positioned reads: one call per load. Every other reader of the stream seeks first.
        while (total < size) {
            unsigned ask = static_cast<unsigned>(std::min<std::size_t>(size - total, 0x40000000u));
            const unsigned got =
                m_seekable->ReadAtOrRaise(buffer + total, ask, static_cast<ULONGLONG>(position) + total);
            if (got == 0) break;
            total += got;
        }
    } else {
        host::FileSetPos(m_host, position);
        while (total < size) {
            host::Int64 got = host::FileRead(m_host, buffer + total, static_cast<host::Int64>(size - total));
            if (got <= 0) break;
            total += static_cast<std::size_t>(got);
        }
    }
    return total;
}

std::size_t PDFile::CopyAt(std::int64_t position, std::uint8_t* buffer, std::size_t size) {
    if (position >= m_windowStart && position - m_windowStart <= static_cast<std::int64_t>(m_loaded) &&
        size <= m_loaded - static_cast<std::size_t>(position - m_windowStart)) {
        std::memcpy(buffer, m_buffer.data() + (position - m_windowStart), size);
        return size;
    }
    return ReadSource(position, buffer, size);
}

void PDFile::LoadAt(std::int64_t position, std::size_t size) {
    // Every load learns the source's size again: the file may have grown since the last one.
    m_fileSize = -1;
    std::size_t want = size;
    // A small load from a stream just reads: a short read is the end of the file, and a full one
    // needs no size. Larger loads (a stream's data) and the host's file are measured first.
    const bool measured = !m_seekable || size > kUnmeasuredLoad;
    if (measured) {
        std::int64_t fileSize = GetFileSize();
        if (position >= fileSize) {
            want = 0;
        } else if (static_cast<std::uint64_t>(fileSize - position) < want) {
            want = static_cast<std::size_t>(fileSize - position);
        }
    }
    if (m_buffer.size() < want) {
        try {
            m_buffer.resize(want);
        } catch (const std::bad_alloc&) {
            pdfengine::ThrowNoMemory();
        }
    }
    m_windowStart = position;
    m_cursor.m_index = 0;
    m_loaded = 0;
    m_loaded = want ? ReadSource(position, m_buffer.data(), want) : 0;
    if (!measured && m_loaded > 0 && m_loaded < want) m_fileSize = position + static_cast<std::int64_t>(m_loaded);
}

std::uint8_t PDFile::PeekPastWindow() {
    std::int64_t position = Tell();
    // A stream's load finds the end by itself.
    if (!m_seekable && position >= GetFileSize()) return 0;
    LoadAt(position, ContinuedLoad(m_windowSize));
    if (m_loaded == 0) return 0;
    return m_buffer[m_cursor.m_index];
}

void PDFile::AdvancePastWindow(std::size_t n) {
    // Past the window: continue with an empty window at the target; the next read loads it.
    std::int64_t target = Tell() + static_cast<std::int64_t>(n);
    m_windowStart = target;
    m_cursor.m_index = 0;
    m_loaded = 0;
}

void PDFile::EnsureAvailable(std::size_t n) {
    std::size_t want = n ? n : m_windowSize;
    if (Remaining() >= want) return;
    // A window that already reaches the end of the file cannot offer more. A full small load left
    // the size unknown: loading again answers that as well as measuring would.
    if (Remaining() > 0 && (m_fileSize >= 0 || !m_seekable) &&
        m_windowStart + static_cast<std::int64_t>(m_loaded) >= GetFileSize())
        return;
    LoadAt(Tell(), ContinuedLoad(want));
}

std::size_t PDFile::ContinuedLoad(std::size_t want) const {
    // Reading on past a window nearly always goes on through the same object (a long array, a
    // signature's contents): a stream gives a larger piece at once for the price of one call.
    return m_seekable ? std::max(want, kContinuedLoad) : want;
}

void PDFile::Seek(std::int64_t offset, int origin) {
    std::int64_t target;
    switch (origin) {
    case 0:
        target = m_headerOffset + offset;
        break;
    case 1:
        target = Tell() + offset;
        break;
    case 2:
        if (m_seekable)
            target = GetFileSize() + offset;
        else
            target = GetFileSize() - (offset < 0 ? -offset : offset);
        // A window asked for before the start of a short file starts at its first byte.
        if (target < 0) target = 0;
        break;
    default:
        pdfengine::ThrowKeldor("bad seek.", lv::kErrInternal);
    }
    if (target < 0) pdfengine::ThrowKeldor("bad seek.", lv::kErrInternal);
    if (target >= m_windowStart && target < m_windowStart + static_cast<std::int64_t>(m_loaded)) {
        m_cursor.m_index = static_cast<std::size_t>(target - m_windowStart);
        return;
    }
    m_windowStart = target;
    m_cursor.m_index = 0;
    m_loaded = 0;
}

std::int64_t PDFile::SeekForward(const char* text, std::size_t length) {
    constexpr std::size_t kBlock = 64 * 1024;
    std::int64_t position = Tell();
    if (length == 0) return position;
    for (;;) {
        LoadAt(position, std::max<std::size_t>(kBlock, length));
        if (m_loaded < length) break;
        const std::uint8_t* data = m_buffer.data();
        const std::uint8_t* end = data + m_loaded;
        const std::uint8_t* p = data;
        while (p + length <= end) {
            p = static_cast<const std::uint8_t*>(
                std::memchr(p, static_cast<unsigned char>(text[0]), static_cast<std::size_t>(end - p - (length - 1))));
            if (p == nullptr) break;
            if (std::memcmp(p, text, length) == 0) {
                m_cursor.m_index = static_cast<std::size_t>(p - data);
                return Tell();
            }
            ++p;
        }
        if (m_windowStart + static_cast<std::int64_t>(m_loaded) >= GetFileSize()) break;
        // A match may straddle the block's end: the next block repeats its last length - 1 bytes.
        position = m_windowStart + static_cast<std::int64_t>(m_loaded - (length - 1));
    }
    m_windowStart = std::max<std::int64_t>(GetFileSize(), position);
    m_cursor.m_index = 0;
    m_loaded = 0;
    return -1;
}

PDFileCursor* PDFile::Fill(std::size_t size, std::int64_t offset, int origin) {
    Seek(offset, origin);
    // Objects of one update lie side by side: the window often holds the next one already.
    if (Remaining() >= size) return &m_cursor;
    // A positioned read costs a call whatever its size: take enough for the objects that follow.
    LoadAt(Tell(), m_seekable ? std::max(size, kUnmeasuredLoad) : size);
    return &m_cursor;
}
