#include "DocumentHandle.h"

#include "CFile.h"
#include "LVResultCodes.h"
#include "MfcExceptions.h"
#include "Win32Api.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace keldorpdf {
namespace {

// A CFile over a descriptor this module opened itself (to lock it before anyone reads).
class DescriptorFile : public CFile {
public:
    DescriptorFile(int fd, const char* path) {
        m_fd = fd;
        m_path = path;
    }
    int Descriptor() const { return m_fd; }

    // A written file is flushed to the disk before it replaces anything: its write-back is started
    // as it grows, so that the disk works while the writer goes on and the final flush waits only
    // for the tail. Only a hint; the flush reports what failed.
    void Write(const void* buffer, UINT count) override {
        CFile::Write(buffer, count);
        m_unstarted += count;
        if (m_unstarted >= kWriteBackChunk) {
            // Writes are mostly sequential: the bytes just before the position are the new ones.
            const off_t end = ::lseek(m_fd, 0, SEEK_CUR);
            const off_t length =
                static_cast<off_t>(std::min<std::uint64_t>(m_unstarted, static_cast<std::uint64_t>(end)));
            if (end > 0) ::sync_file_range(m_fd, end - length, length, SYNC_FILE_RANGE_WRITE);
            m_unstarted = 0;
        }
    }

private:
    // Small enough that little is left unstarted when the copy ends and the writer waits for its
    // token: the final flush then waits for a short tail, not for the last chunk's whole write.
    static constexpr std::uint64_t kWriteBackChunk = std::uint64_t{1} << 20;
    std::uint64_t m_unstarted = 0;
};

bool IsFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool Exists(const std::string& path, struct stat* st) { return ::stat(path.c_str(), st) == 0; }

// Read-only as the original platform's attribute means it: nobody may write, whoever asks (the
// superuser's access(2) would say yes).
bool IsReadOnly(const std::string& path, const struct stat& st) {
    return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || ::access(path.c_str(), W_OK) != 0;
}

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return std::string();
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// Opens the target as an exclusive reader and writer would, without creating it, and lets it go:
// only another opener (a lock held on it) counts as a failure.
int ProbeTarget(const char* path) {
    const int fd = ::open(path, O_RDWR | O_CLOEXEC);
    if (fd < 0) return lv::kOk;
    const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return locked ? lv::kOk : kErrSharingViolation;
}

void DeleteStream(KELDORPDFDocument* document) {
    if (document->stream == nullptr) return;
    document->stream->Abort();
    delete document->stream;
    document->stream = nullptr;
}

bool WriteAll(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// A full copy of the work file into a new private file beside the target (for a work folder on
// another file system, where rename(2) cannot reach). Answers its path, empty on failure.
std::string CopyBesideTarget(const char* workPath, const std::string& target) {
    std::string folder = FolderOf(target);
    if (folder.empty()) folder = ".";
    std::string name = folder + "/LVPXXXXXX";
    int out = -1;
    {
        lvwin32::EndingSignalsHeld held;
        out = ::mkstemp(name.data());
        if (out >= 0) lvwin32::ListWorkFile(name.c_str());
    }
    if (out < 0) return std::string();
    const int in = ::open(workPath, O_RDONLY | O_CLOEXEC);
    bool ok = in >= 0;
    struct stat st {};
    // The copy is what gets published: it takes the mode the work file was given.
    if (ok && ::fstat(in, &st) == 0) ::fchmod(out, st.st_mode & 0777);
    std::uint8_t buffer[8192];
    while (ok) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        if (n <= 0) break;
        ok = WriteAll(out, buffer, static_cast<std::size_t>(n));
    }
    if (in >= 0) ::close(in);
    ok = ok && ::fsync(out) == 0;
    ok = ::close(out) == 0 && ok;
    if (!ok) {
        ::unlink(name.c_str());
        lvwin32::ForgetWorkFile(name.c_str());
        return std::string();
    }
    return name;
}

// Puts `from` in the target's place in one step: replacing an existing target (overwrite), or
// only when there is none. A failure leaves the target as it was.
bool Publish(const char* from, const char* target, bool replace) {
    if (replace) return ::rename(from, target) == 0;
    if (::link(from, target) != 0) return false; // never replaces: EEXIST when a target appeared
    ::unlink(from);
    return true;
}

// The work file becomes the target; false when the target is unchanged (the work file then still
// exists unless the failure happened after it was consumed).
bool MoveOverTarget(const char* workPath, const char* target, bool replace) {
    if (Publish(workPath, target, replace)) return true;
    if (errno != EXDEV) return false;
    const std::string copy = CopyBesideTarget(workPath, target);
    if (copy.empty()) return false;
    const bool published = Publish(copy.c_str(), target, replace);
    const int reason = errno;
    if (!published) ::unlink(copy.c_str());
    lvwin32::ForgetWorkFile(copy.c_str());
    errno = reason;
    if (!published) return false;
    ::unlink(workPath);
    return true;
}

// The work file's failure code after it was removed (kErrWorkFileDelete when even that failed),
// with errno left at `reason`, the system's word for what went wrong.
int RemoveWorkFile(const char* workPath, int code, int reason) {
    const bool removed = ::unlink(workPath) == 0 || errno == ENOENT;
    lvwin32::ForgetWorkFile(workPath);
    errno = reason;
    return removed ? code : kErrWorkFileDelete;
}

int CloseFileOutput(KELDORPDFDocument* document) {
    auto* file = static_cast<DescriptorFile*>(document->stream);
    // The work file is private while it is written; published, it is the user's document: an
    // existing target's mode, or a new file's under the umask (a web folder's server must read it).
    ::fchmod(file->Descriptor(), static_cast<mode_t>(lvwin32::OutputFileMode(document->targetPath)));
    // Flushed to the disk before it can replace anything.
    const bool flushed = ::fsync(file->Descriptor()) == 0;
    const int flushError = errno;
    DeleteStream(document);
    if (document->workPath[0] == '\0') return lv::kErrInternal;
    if (!flushed) return RemoveWorkFile(document->workPath, lv::kErrInternal, flushError);
    // A device node or a FIFO takes the bytes; renamed over, it would be gone.
    if (lvwin32::IsWriteThroughTarget(document->targetPath)) {
        int error = 0;
        const bool written = lvwin32::CopyThrough(document->workPath, document->targetPath, &error);
        return RemoveWorkFile(document->workPath, written ? lv::kOk : lv::kErrInternal, error);
    }
    // A copy of the user's document nobody can name any more is never left behind.
    const int probe = ProbeTarget(document->targetPath);
    if (probe != lv::kOk) return RemoveWorkFile(document->workPath, probe, EBUSY);
    const bool replace = (document->openFlags & DocumentOpenOverwrite) != 0;
    if (MoveOverTarget(document->workPath, document->targetPath, replace)) {
        lvwin32::ForgetWorkFile(document->workPath);
        return lv::kOk;
    }
    return RemoveWorkFile(document->workPath, lv::kErrInternal, errno);
}

int CheckPasswordLengths(std::uint32_t user, std::uint32_t owner, std::uint32_t limit, bool writing) {
    if (user > limit) return lv::kErrUserPassword;
    if (writing && owner > limit) return lv::kErrOwnerPassword;
    return lv::kOk;
}

// A uniquely named work file "LVP......" in folder, opened for reading and writing.
int CreateWorkFile(KELDORPDFDocument* document, const char* workFolder) {
    std::string folder;
    if (workFolder != nullptr && workFolder[0] != '\0') {
        folder = workFolder;
    } else {
        char temp[MAX_PATH] = {};
        if (GetTempPathA(sizeof temp, temp) == 0 || GetTempPathA(sizeof temp, temp) >= sizeof temp) {
            errno = ENAMETOOLONG;
            return kErrWorkFileCreate;
        }
        folder = temp;
    }
    if (folder.back() != '/') folder += '/';
    std::string name = folder + "LVPXXXXXX";
    if (name.size() >= sizeof document->workPath) {
        errno = ENAMETOOLONG;
        return kErrWorkFileCreate;
    }
    int fd = -1;
    {
        lvwin32::EndingSignalsHeld held;
        fd = ::mkstemp(name.data());
        if (fd >= 0) lvwin32::ListWorkFile(name.c_str());
    }
    if (fd < 0) return kErrWorkFileCreate;
    std::memcpy(document->workPath, name.c_str(), name.size() + 1);
    document->stream = new DescriptorFile(fd, name.c_str());
    return lv::kOk;
}

// Throws away what a failed writing operation left.
int DiscardOutput(KELDORPDFDocument* document) {
    document->outputLength = 0;
    if (document->mode == kModeMemory) {
        auto* memory = static_cast<CMemFile*>(document->stream);
        const std::uint64_t used = memory->GetLength();
        if (document->callerBuffer != nullptr && used != 0)
            std::memset(document->callerBuffer + kLengthPrefix, 0, static_cast<std::size_t>(used));
        memory->SeekToBegin();
        return lv::kOk;
    }
    DeleteStream(document);
    if (document->workPath[0] == '\0') return lv::kOk;
    const bool deleted = ::unlink(document->workPath) == 0 || errno == ENOENT;
    lvwin32::ForgetWorkFile(document->workPath);
    document->workPath[0] = '\0';
    return deleted ? lv::kOk : kErrWorkFileDelete;
}

} // namespace

bool AreOpenFlagsValid(std::int32_t flags) {
    constexpr std::int32_t known =
        DocumentOpenRead | DocumentOpenUpdate | DocumentOpenOverwrite | DocumentOpenShareDenyNone;
    if ((flags & ~known) != 0) return false;
    const bool read = (flags & DocumentOpenRead) != 0;
    const bool update = (flags & DocumentOpenUpdate) != 0;
    if (read == update) return false;
    if ((flags & DocumentOpenShareDenyNone) != 0 && (flags & (DocumentOpenUpdate | DocumentOpenOverwrite)) != 0)
        return false;
    return true;
}

int CheckHandle(const KELDORPDFDocument* document, std::int32_t requiredBits, bool mustBeUnwritten) {
    if (document == nullptr || document->tag != kHandleTag) return kErrBadHandle;
    if (mustBeUnwritten && document->written != 0) return kErrAlreadyWritten;
    if (requiredBits != 0 && (document->openFlags & requiredBits) == 0) return kErrBadOpenFlags;
    return lv::kOk;
}

int CheckDocumentRequest(const PDFDocumentRequest* request, bool writing) {
    if (request == nullptr) return kErrNullArgument;
    const int rc = CheckHandle(request->document, DocumentOpenRead, false);
    if (rc != lv::kOk) return rc;
    if (request->passwords == nullptr) return lv::kOk;
    return CheckPasswordLengths(request->passwords->userPasswordLength, request->passwords->ownerPasswordLength, 32,
                                writing);
}

int CheckDocumentRequest(const PDFDocumentRequestEx3* request, bool writing) {
    if (request == nullptr) return kErrNullArgument;
    const int rc = CheckHandle(request->document, DocumentOpenRead, false);
    if (rc != lv::kOk) return rc;
    if (request->passwords == nullptr) return lv::kOk;
    return CheckPasswordLengths(request->passwords->userPasswordLength, request->passwords->ownerPasswordLength, 127,
                                writing);
}

int CheckOutputRequest(const PDFOutputRequest* request) {
    if (request == nullptr) return kErrNullArgument;
    const int rc = CheckHandle(request->output, DocumentOpenUpdate, true);
    if (rc != lv::kOk) return rc;
    if (request->output->mode != kModeFile || request->workFolder[0] == '\0') return lv::kOk;
    if (!IsBoundedText(request->workFolder, kMaxPathLength)) return lv::kErrStringTooLong;
    if (!IsFolder(request->workFolder)) return kErrWorkFolderMissing;
    return lv::kOk;
}

bool IsBoundedText(const char* text, std::size_t maxChars) {
    return text != nullptr && std::memchr(text, '\0', maxChars + 1) != nullptr;
}

int CheckProxySettings(const ProxySettings* settings, ProxyCheck check) {
    if (settings == nullptr) return lv::kOk;
    if (settings->mode < 0 || settings->mode > 2) return kErrProxyMode;
    if (check == ProxyCheck::Creation && settings->mode == 1) return lv::kOk;
    if (settings->mode == 2 && !IsBoundedText(settings->proxy, 127)) return kErrProxyText;
    if (settings->interactive != 0 && settings->interactive != 1) return kErrProxyInteractive;
    if (settings->interactive == 1) {
        const bool parentGiven = settings->parent != nullptr || check == ProxyCheck::Verification;
        if (parentGiven && !IsWindow(static_cast<HWND>(settings->parent))) return kErrProxyWindow;
        return lv::kOk;
    }
    if (!IsBoundedText(settings->auth[0], 255)) return kErrProxyUser;
    if (!IsBoundedText(settings->auth[1], 255)) return kErrProxyPassword;
    if (!IsBoundedText(settings->auth[2], 255)) return kErrProxyThirdText;
    return lv::kOk;
}

PDFPasswordsEx3 ToPasswordsEx3(const PDFPasswords& passwords) {
    PDFPasswordsEx3 out{};
    const std::uint32_t owner = passwords.ownerPasswordLength < 32 ? passwords.ownerPasswordLength : 32;
    const std::uint32_t user = passwords.userPasswordLength < 32 ? passwords.userPasswordLength : 32;
    std::memcpy(out.ownerPassword, passwords.ownerPassword, owner);
    std::memcpy(out.userPassword, passwords.userPassword, user);
    out.ownerPasswordLength = passwords.ownerPasswordLength;
    out.userPasswordLength = passwords.userPasswordLength;
    return out;
}

int OpenFileHandle(const char* path, std::int32_t flags, KELDORPDFDocument** out) {
    if (path == nullptr) return kErrNullArgument;
    const std::size_t length = std::strlen(path);
    if (length > kMaxPathLength) return lv::kErrStringTooLong;
    if (out == nullptr) return kErrNullArgument;
    if (!AreOpenFlagsValid(flags)) return kErrBadOpenFlags;

    const std::string target(path, length);
    const std::string folder = FolderOf(target);
    if (!folder.empty() && !IsFolder(folder)) return kErrFileMissing;
    struct stat st {};
    const bool exists = Exists(target, &st);
    if (exists && S_ISDIR(st.st_mode)) return kErrFileMissing;
    const bool read = (flags & DocumentOpenRead) != 0;
    if (read && !exists) return kErrFileMissing;
    if (!read && exists) {
        if (IsReadOnly(target, st)) return kErrReadOnlyTarget;
        if ((flags & DocumentOpenOverwrite) == 0) return kErrTargetExists;
    }

    auto* document = static_cast<KELDORPDFDocument*>(std::calloc(1, sizeof(KELDORPDFDocument)));
    if (document == nullptr) return lv::kErrNoMemory;
    document->tag = kHandleTag;
    document->openFlags = flags;
    std::memcpy(document->targetPath, path, length + 1);

    int rc = lv::kOk;
    if (!read) {
        // Opening a device only to look for a lock could already act on it.
        if (!lvwin32::IsWriteThroughTarget(target)) rc = ProbeTarget(path);
    } else {
        const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            rc = kErrFileMissing; // "file not found." or "can not open the file."
        } else {
            const int lock = (flags & DocumentOpenShareDenyNone) != 0 ? LOCK_SH : LOCK_EX;
            if (::flock(fd, lock | LOCK_NB) != 0) {
                ::close(fd);
                rc = errno == EWOULDBLOCK ? kErrSharingViolation : kErrFileMissing;
            } else {
                document->stream = new (std::nothrow) DescriptorFile(fd, path);
                if (document->stream == nullptr) {
                    ::close(fd);
                    rc = lv::kErrNoMemory;
                }
            }
        }
    }
    if (rc != lv::kOk) {
        std::free(document);
        return rc;
    }
    document->mode = kModeFile;
    *out = document;
    return lv::kOk;
}

int OpenMemoryHandle(std::uint8_t* buffer, std::uint32_t length, std::int32_t flags, KELDORPDFDocument** out) {
    if (length == 0) return lv::kErrBadArgument;
    if (out == nullptr) return kErrNullArgument;
    if (!AreOpenFlagsValid(flags)) return kErrBadOpenFlags;
    if (buffer == nullptr) return kErrNullArgument;
    const bool update = (flags & DocumentOpenUpdate) != 0;
    if (update && length < kLengthPrefix) return kErrMemoryTooShort;

    auto* document = static_cast<KELDORPDFDocument*>(std::calloc(1, sizeof(KELDORPDFDocument)));
    if (document == nullptr) return lv::kErrNoMemory;
    CMemFile* stream = nullptr;
    if (update) {
        std::memset(buffer, 0, kLengthPrefix);
        stream = new (std::nothrow) CMemFile(buffer + kLengthPrefix, length - kLengthPrefix, 0);
        // The output is written from its start; what the buffer held before does not count.
        if (stream != nullptr) stream->SetLength(0);
    } else {
        stream = new (std::nothrow) CMemFile(buffer, length, 0);
    }
    if (stream == nullptr) {
        std::free(document);
        *out = nullptr;
        return lv::kErrNoMemory;
    }
    document->tag = kHandleTag;
    document->mode = kModeMemory;
    document->callerBuffer = buffer;
    document->openFlags = flags;
    document->stream = stream;
    *out = document;
    return lv::kOk;
}

int CloseHandle(KELDORPDFDocument* document) {
    if (document == nullptr || document->tag != kHandleTag) return kErrBadHandle;
    int rc = lv::kOk;
    if (document->stream != nullptr && document->outputLength != 0) {
        if (document->mode == kModeMemory) {
            const std::uint32_t n = document->outputLength;
            const std::uint8_t prefix[4] = {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8),
                                            static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 24)};
            std::memcpy(document->callerBuffer, prefix, sizeof prefix);
            DeleteStream(document);
        } else {
            rc = CloseFileOutput(document);
        }
    }
    DeleteStream(document);
    document->tag = 0;
    std::free(document);
    return rc;
}

CFile* SourceStream(KELDORPDFDocument* document) {
    if (document == nullptr || (document->openFlags & DocumentOpenRead) == 0) return nullptr;
    return document->stream;
}

int WriteOutput(const PDFOutputRequest* request, const std::function<std::uint64_t(CFile&)>& write) {
    KELDORPDFDocument* document = request->output;
    document->written = 1;
    if (document->mode == kModeFile) {
        const int rc = CreateWorkFile(document, request->workFolder);
        if (rc != lv::kOk) return rc;
    }
    std::uint64_t length = 0;
    int reason = 0;
    try {
        try {
            document->stream->SeekToBegin();
            length = write(*document->stream);
            if (length > 0xFFFFFFFFull) throw CMemoryException();
        } catch (const CFileException& e) {
            reason = static_cast<int>(e.m_lOsError);
            throw;
        }
    } catch (...) {
        const int discarded = DiscardOutput(document);
        // The caller reads the system's reason (a full disk, the file-size limit) from errno.
        if (reason != 0) errno = reason;
        if (discarded != lv::kOk) return discarded;
        throw;
    }
    document->outputLength = static_cast<std::uint32_t>(length);
    return lv::kOk;
}

int DiscardWrittenOutput(KELDORPDFDocument* output) { return DiscardOutput(output); }

} // namespace keldorpdf
