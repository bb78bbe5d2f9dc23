/*
 * Implements files twice behind one interface: CFile passes each call to a POSIX descriptor, while
 * CMemFile keeps its bytes, size and position in memory. In CFile a negative m_fd means closed,
 * and Open sets it only once all checks have passed; system errors become framework causes through
 * CauseOf. In CMemFile, Write and SetLength go through Grow, the one place where the block is
 * enlarged, and m_owned decides whether Close frees that block. Seeking a memory file moves only
 * the position, so space is claimed by the next write.
 */
#include "CFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Several system errors share one cause: EROFS and EISDIR both come out as accessDenied. An errno
// without a case, such as EIO, becomes genericException.
int CauseOf(int e) {
    switch (e) {
    case ENOENT:
        return CFileException::fileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
        return CFileException::badPath;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
        return CFileException::accessDenied;
    case ENOSPC:
        return CFileException::diskFull;
    default:
        return CFileException::genericException;
    }
}

[[noreturn]] void Raise(int e) { throw CFileException(CauseOf(e), e); }

} // namespace

CObject::~CObject() = default;
void CObject::Serialize(CArchive&) {}

// A virtual call made in a constructor stays in this class, so CFile::Open runs here even when a
// derived class overrides it.
CFile::CFile(const char* path, UINT flags) {
    CFileException error;
    if (!Open(path, flags, &error)) throw error;
}

// Calls the system close directly and ignores its result, because Close can raise and a destructor
// must not.
CFile::~CFile() {
    if (m_fd >= 0) ::close(m_fd);
}

BOOL CFile::Open(const char* path, UINT flags, CFileException* error) {
    if (m_fd >= 0) Close();
    if (path == nullptr) {
        if (error) error->m_cause = CFileException::badPath;
        return FALSE;
    }
    int o = O_CLOEXEC;
    // The two lowest bits hold the access mode: modeCreate | modeWrite is 0x1001, and 0x1001 & 3
    // is 1, so the file opens for writing only. The values 0 and 3 both open for reading.
    switch (flags & 3) {
    case modeWrite:
        o |= O_WRONLY;
        break;
    case modeReadWrite:
        o |= O_RDWR;
        break;
    default:
        o |= O_RDONLY;
        break;
    }
    // Creating empties an existing file unless modeNoTruncate is given too.
    if (flags & modeCreate) {
        o |= O_CREAT;
        if (!(flags & modeNoTruncate)) o |= O_TRUNC;
    }
    int fd = ::open(path, o, 0666);
    if (fd < 0) {
        if (error) error->m_cause = CauseOf(errno);
        return FALSE;
    }
    // POSIX lets a directory be opened for reading, so it must be recognised and refused here.
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        if (error) error->m_cause = CFileException::accessDenied;
        return FALSE;
    }
    m_fd = fd;
    m_path = path;
    return TRUE;
}

UINT CFile::Read(void* buffer, UINT count) {
    if (m_fd < 0) throw CFileException(CFileException::genericException);
    UINT done = 0;
    auto* p = static_cast<char*>(buffer);
    // One system read may deliver less than asked, for example from a pipe, so the loop goes on
    // until count is reached or a read gives 0. A short result therefore means the end of the
    // data, and an interrupted call is repeated.
    while (done < count) {
        ssize_t n = ::read(m_fd, p + done, count - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            Raise(errno);
        }
        if (n == 0) break;
        done += static_cast<UINT>(n);
    }
    return done;
}

void CFile::Write(const void* buffer, UINT count) {
    if (m_fd < 0) throw CFileException(CFileException::genericException);
    const auto* p = static_cast<const char*>(buffer);
    // A system write may take only part of the data; the pointer and the remaining count move on
    // by what was taken. If a later round raises, the earlier bytes are already written.
    while (count > 0) {
        ssize_t n = ::write(m_fd, p, count);
        if (n < 0) {
            if (errno == EINTR) continue;
            Raise(errno);
        }
        p += n;
        count -= static_cast<UINT>(n);
    }
}

ULONGLONG CFile::Seek(LONGLONG offset, UINT from) {
    if (m_fd < 0) throw CFileException(CFileException::genericException);
    // A value of from other than current or end counts from the beginning.
    int whence = from == current ? SEEK_CUR : (from == end ? SEEK_END : SEEK_SET);
    off_t r = ::lseek(m_fd, static_cast<off_t>(offset), whence);
    if (r < 0) throw CFileException(CFileException::genericException);
    return static_cast<ULONGLONG>(r);
}

UINT CFile::ReadAt(void* buffer, UINT count, ULONGLONG position) const {
    UINT done = 0;
    auto* p = static_cast<char*>(buffer);
    while (m_fd >= 0 && done < count) {
        const ssize_t n = ::pread(m_fd, p + done, count - done, static_cast<off_t>(position + done));
        if (n < 0 && errno == EINTR) continue;
        // A failure after some bytes ends the loop like the end of the file, and the bytes read so
        // far are still answered.
        if (n <= 0) break;
        done += static_cast<UINT>(n);
    }
    return done;
}

UINT CFile::ReadAtOrRaise(void* buffer, UINT count, ULONGLONG position) {
    const UINT got = ReadAt(buffer, count, position);
    if (got != 0 || count == 0) return got;
    Seek(static_cast<LONGLONG>(position), begin);
    return Read(buffer, count);
}

ULONGLONG CFile::GetLength() const {
    struct stat st {};
    if (m_fd < 0 || ::fstat(m_fd, &st) != 0) throw CFileException(CFileException::genericException);
    return static_cast<ULONGLONG>(st.st_size);
}

void CFile::SetLength(ULONGLONG length) {
    if (m_fd < 0 || ::ftruncate(m_fd, static_cast<off_t>(length)) != 0) Raise(errno);
}

ULONGLONG CFile::GetPosition() const {
    if (m_fd < 0) throw CFileException(CFileException::genericException);
    off_t r = ::lseek(m_fd, 0, SEEK_CUR);
    if (r < 0) throw CFileException(CFileException::genericException);
    return static_cast<ULONGLONG>(r);
}

void CFile::Flush() {
    // EINVAL and EROFS mean that the descriptor's target cannot be synchronised, as with a pipe,
    // and are not treated as lost data.
    if (m_fd >= 0 && ::fsync(m_fd) != 0 && errno != EINVAL && errno != EROFS) Raise(errno);
}

void CFile::Close() {
    if (m_fd < 0) return;
    int fd = m_fd;
    // Cleared before the system call, so that the object is closed even when Raise throws and the
    // destructor does not close the same number again.
    m_fd = -1;
    if (::close(fd) != 0 && errno != EINTR) Raise(errno);
}

void CFile::Abort() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
}

CString CFile::GetFileName() const {
    // For "/a/b.txt" the last slash is at 2 and the name starts at 3, giving "b.txt". A path
    // without a slash is already a name.
    int slash = m_path.ReverseFind('/');
    return slash < 0 ? m_path : m_path.Mid(slash + 1);
}

// ---- CMemFile ----

CMemFile::CMemFile(UINT growBytes) : m_growBytes(growBytes == 0 ? 1024 : growBytes) { m_fd = -1; }

CMemFile::CMemFile(BYTE* buffer, UINT size, UINT growBytes) { Attach(buffer, size, growBytes); }

CMemFile::~CMemFile() { Close(); }

void CMemFile::Attach(BYTE* buffer, UINT size, UINT growBytes) {
    // Releases the former block first. Close also sets m_owned to true, so the false below must
    // come after it.
    Close();
    m_buffer = buffer;
    m_capacity = size;
    m_size = growBytes == 0 ? size : 0; // a fixed block holds data, a growing one is empty
    m_pos = 0;
    m_growBytes = growBytes;
    m_owned = false;
}

BYTE* CMemFile::Detach() {
    BYTE* b = m_buffer;
    m_buffer = nullptr;
    m_size = m_capacity = m_pos = 0;
    // With no block left, the file counts as owner again, so that a later Grow can allocate
    // through realloc on the null pointer.
    m_owned = true;
    return b;
}

void CMemFile::Close() {
    if (m_owned) std::free(m_buffer);
    m_buffer = nullptr;
    m_size = m_capacity = m_pos = 0;
    m_owned = true;
}

// Enlarges in whole steps of m_growBytes: from capacity 0 with steps of 1024, a need of 1500 gives
// 2048. The members change only after the allocation has succeeded, so a CMemoryException leaves
// the contents as they were.
void CMemFile::Grow(std::size_t needed) {
    if (needed <= m_capacity) return;
    if (m_growBytes == 0) throw CMemoryException();
    std::size_t cap = m_capacity;
    while (cap < needed)
        cap += m_growBytes;
    BYTE* b;
    if (m_owned) {
        b = static_cast<BYTE*>(std::realloc(m_buffer, cap));
        if (b == nullptr) throw CMemoryException();
    } else {
        // The caller's block cannot be reallocated: move to a block of our own.
        b = static_cast<BYTE*>(std::malloc(cap));
        if (b == nullptr) throw CMemoryException();
        if (m_size) std::memcpy(b, m_buffer, m_size);
        m_owned = true;
    }
    m_buffer = b;
    m_capacity = cap;
}

UINT CMemFile::ReadAt(void* buffer, UINT count, ULONGLONG position) const {
    // The test must come before the subtraction below, which is unsigned and would wrap for a
    // position past the end.
    if (position >= m_size || count == 0) return 0;
    const std::size_t n = std::min<std::size_t>(count, m_size - static_cast<std::size_t>(position));
    std::memcpy(buffer, m_buffer + position, n);
    return static_cast<UINT>(n);
}

UINT CMemFile::Read(void* buffer, UINT count) {
    if (m_pos >= m_size || count == 0) return 0;
    std::size_t n = std::min<std::size_t>(count, m_size - m_pos);
    std::memcpy(buffer, m_buffer + m_pos, n);
    m_pos += n;
    return static_cast<UINT>(n);
}

void CMemFile::Write(const void* buffer, UINT count) {
    if (count == 0) return;
    Grow(m_pos + count);
    // A write after a seek past the end leaves a gap: it reads back as zeros, never stale heap bytes.
    if (m_pos > m_size) std::memset(m_buffer + m_size, 0, m_pos - m_size);
    std::memcpy(m_buffer + m_pos, buffer, count);
    m_pos += count;
    m_size = std::max(m_size, m_pos);
}

ULONGLONG CMemFile::Seek(LONGLONG offset, UINT from) {
    // The target may lie beyond the end of the data but not before its start.
    LONGLONG base = from == current ? static_cast<LONGLONG>(m_pos) : (from == end ? static_cast<LONGLONG>(m_size) : 0);
    LONGLONG target = base + offset;
    if (target < 0) throw CFileException(CFileException::genericException);
    m_pos = static_cast<std::size_t>(target);
    return static_cast<ULONGLONG>(m_pos);
}

void CMemFile::SetLength(ULONGLONG length) {
    // Does nothing when the file shrinks, so the capacity is kept; a position beyond the new end
    // is pulled back to it.
    Grow(static_cast<std::size_t>(length));
    if (length > m_size) std::memset(m_buffer + m_size, 0, static_cast<std::size_t>(length) - m_size);
    m_size = static_cast<std::size_t>(length);
    if (m_pos > m_size) m_pos = m_size;
}
