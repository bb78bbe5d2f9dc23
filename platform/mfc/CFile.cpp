#include "CFile.h"

#include "MfcExceptions.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

[[noreturn]] void ThrowFileError(int cause) { throw CFileException(cause); }

int OpenFlagsToPosix(unsigned flags) {
    int posix = 0;
    if (flags & CFile::modeReadWrite) posix = O_RDWR;
    else if (flags & CFile::modeWrite) posix = O_WRONLY;
    else posix = O_RDONLY;
    if (flags & CFile::modeCreate) {
        posix |= O_CREAT;
        if (!(flags & CFile::modeNoTruncate)) posix |= O_TRUNC;
    }
    return posix | O_CLOEXEC;
}

} // namespace

CFile::CFile() : m_fd(hFileNull) {}

CFile::CFile(int fd) : m_fd(fd) {}

CFile::CFile(const char* path, unsigned flags) : m_fd(hFileNull) {
    CFileException error;
    if (!Open(path, flags, &error)) throw error;
}

CFile::~CFile() {
    if (m_fd != hFileNull) ::close(m_fd);
}

bool CFile::Open(const char* path, unsigned flags, CFileException* error) {
    if (m_fd != hFileNull) Abort();
    if (path == nullptr) {
        if (error) error->m_cause = EINVAL;
        return false;
    }
    int fd = ::open(path, OpenFlagsToPosix(flags), 0644);
    if (fd < 0) {
        if (error) error->m_cause = errno;
        return false;
    }
    m_fd = fd;
    return true;
}

unsigned CFile::Read(void* buffer, unsigned count) {
    if (m_fd == hFileNull) ThrowFileError(EBADF);
    unsigned total = 0;
    auto* out = static_cast<char*>(buffer);
    while (total < count) {
        ssize_t n = ::read(m_fd, out + total, count - total);
        if (n < 0) {
            if (errno == EINTR) continue;
            ThrowFileError(errno);
        }
        if (n == 0) break;
        total += static_cast<unsigned>(n);
    }
    return total;
}

void CFile::Write(const void* buffer, unsigned count) {
    if (m_fd == hFileNull) ThrowFileError(EBADF);
    unsigned total = 0;
    auto* in = static_cast<const char*>(buffer);
    while (total < count) {
        ssize_t n = ::write(m_fd, in + total, count - total);
        if (n < 0) {
            if (errno == EINTR) continue;
            ThrowFileError(errno);
        }
        total += static_cast<unsigned>(n);
    }
}

std::uint64_t CFile::Seek(std::int64_t offset, unsigned from) {
    if (m_fd == hFileNull) ThrowFileError(EBADF);
    int whence = from == begin ? SEEK_SET : from == current ? SEEK_CUR : from == end ? SEEK_END : -1;
    if (whence < 0) ThrowFileError(EINVAL);
    off_t pos = ::lseek(m_fd, static_cast<off_t>(offset), whence);
    if (pos < 0) ThrowFileError(errno);
    return static_cast<std::uint64_t>(pos);
}

std::uint64_t CFile::GetPosition() const {
    if (m_fd == hFileNull) ThrowFileError(EBADF);
    off_t pos = ::lseek(m_fd, 0, SEEK_CUR);
    if (pos < 0) ThrowFileError(errno);
    return static_cast<std::uint64_t>(pos);
}

std::uint64_t CFile::GetLength() const {
    if (m_fd == hFileNull) ThrowFileError(EBADF);
    struct stat st {};
    if (::fstat(m_fd, &st) != 0) ThrowFileError(errno);
    return static_cast<std::uint64_t>(st.st_size);
}

void CFile::SetLength(std::uint64_t length) {
    if (m_fd == hFileNull) ThrowFileError(EBADF);
    if (::ftruncate(m_fd, static_cast<off_t>(length)) != 0) ThrowFileError(errno);
}

void CFile::Flush() {
    if (m_fd == hFileNull) return;
    if (::fsync(m_fd) != 0 && errno != EINVAL && errno != EROFS) ThrowFileError(errno);
}

void CFile::Close() {
    if (m_fd == hFileNull) return;
    int fd = m_fd;
    m_fd = hFileNull;
    if (::close(fd) != 0) ThrowFileError(errno);
}

void CFile::Abort() {
    if (m_fd != hFileNull) ::close(m_fd);
    m_fd = hFileNull;
}

int CFile::Detach() {
    int fd = m_fd;
    m_fd = hFileNull;
    return fd;
}
