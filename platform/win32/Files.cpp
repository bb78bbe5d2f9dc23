// Errors, folders, file copies and moves, temporary files, message boxes.
#include "Win32Api.h"
#include "UiBroker.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Implements the Windows error, folder, file, temporary-name and message-box calls on POSIX. The
// file calls leave their outcome in a per-thread last-error value, mostly by turning errno into a
// Windows code. Copies and whole-file replacements write a temporary file and rename or link it
// into place, while targets such as devices and FIFOs are opened and written directly. Those
// temporary files are listed in a fixed table while ending signals are blocked, and leave it once
// renamed or removed, so RemoveListedWorkFiles can delete what an interrupted run leaves behind.
thread_local DWORD tLastError = ERROR_SUCCESS;

// An errno without a case becomes ERROR_WRITE_FAULT. ENOENT gives "file not found" here; callers
// that can tell a missing folder use MissingError or set ERROR_PATH_NOT_FOUND themselves.
DWORD FromErrno(int e) {
    switch (e) {
    case 0:
        return ERROR_SUCCESS;
    case ENOENT:
        return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
        return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
        return ERROR_ACCESS_DENIED;
    case EEXIST:
        return ERROR_ALREADY_EXISTS;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    case ENOSPC:
        return ERROR_WRITE_FAULT;
    case EINVAL:
        return ERROR_INVALID_PARAMETER;
    default:
        return ERROR_WRITE_FAULT;
    }
}

BOOL Fail(int e) {
    tLastError = FromErrno(e);
    return FALSE;
}

// A missing parent folder is "path not found", a missing file itself "file not found".
DWORD MissingError(const char* path) {
    std::string p = path;
    std::size_t slash = p.rfind('/');
    // A bare name has no parent to test, and a slash at position 0 means the root. For "/a/b" the
    // folder tested is "/a".
    if (slash != std::string::npos && slash > 0) {
        struct stat st {};
        if (::stat(p.substr(0, slash).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return ERROR_PATH_NOT_FOUND;
    }
    return ERROR_FILE_NOT_FOUND;
}

// The work files a signal handler removes: a slot is filled before it is marked used, so the
// handler never reads a half-written path.
struct WorkFileSlot {
    // volatile sig_atomic_t is the type that a handler may read while the interrupted code writes
    // it.
    volatile std::sig_atomic_t used;
    char path[4096];
};
constexpr int kWorkFileSlots = 16;
WorkFileSlot gWorkFiles[kWorkFileSlots];

// An existing target opened for writing through it (see IsWriteThroughTarget), or -1 with errno.
int OpenThrough(const char* path) {
    // Not waiting for a FIFO's reader: without one the open fails with ENXIO.
    // Never through a link put there since it was looked at: a link is replaced, not followed.
    const int fd = ::open(path, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return -1;
    struct stat st {};
    int e = 0;
    // The type is checked on the opened descriptor, not on the path, so the answer holds for the
    // very object that will be written.
    if (::fstat(fd, &st) != 0)
        e = errno;
    else if (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))
        e = EEXIST; // replaced since it was looked at: never written without being replaced whole
    else if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)
        e = errno;
    // O_NONBLOCK served only the open and has been cleared by now, so later writes wait as usual
    // instead of failing with EAGAIN.
    if (e == 0) return fd;
    ::close(fd);
    // close may change errno, so the saved code is put back for the caller.
    errno = e;
    return -1;
}

// Copies through a temporary file next to the target, then renames it into place, so a failed
// copy never leaves a half-written target.
BOOL CopyContents(const char* from, const char* to, bool failIfExists) {
    int in = ::open(from, O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        if (errno == ENOENT) {
            tLastError = MissingError(from);
            return FALSE;
        }
        return Fail(errno);
    }
    struct stat st {};
    ::fstat(in, &st);
    if (S_ISDIR(st.st_mode)) {
        ::close(in);
        return Fail(EACCES);
    }
    // An early refusal that spares the copy. access follows links, so a dangling link passes here
    // and is refused by link() at the end.
    if (failIfExists && ::access(to, F_OK) == 0) {
        ::close(in);
        tLastError = ERROR_FILE_EXISTS;
        return FALSE;
    }
    // A device or FIFO must receive the bytes itself, since renaming over it would put a regular
    // file in its place.
    if (!failIfExists && lvwin32::IsWriteThroughTarget(to)) {
        ::close(in);
        int error = 0;
        if (!lvwin32::CopyThrough(from, to, &error)) return Fail(error);
        tLastError = ERROR_SUCCESS;
        return TRUE;
    }
    // The temporary file shares the target's folder because rename and link work only within one
    // file system.
    std::string tmp = std::string(to) + ".XXXXXX";
    int out = -1;
    {
        // Ending signals wait until the new file is listed; one arriving between creation and
        // listing would leave a file that nobody removes.
        lvwin32::EndingSignalsHeld held;
        out = ::mkstemp(tmp.data());
        if (out >= 0) lvwin32::ListWorkFile(tmp.c_str());
    }
    if (out < 0) {
        int e = errno;
        ::close(in);
        // mkstemp creates the file itself, so ENOENT can only mean that the target's folder is
        // missing.
        if (e == ENOENT) {
            tLastError = ERROR_PATH_NOT_FOUND;
            return FALSE;
        }
        return Fail(e);
    }
    char buf[65536];
    bool ok = true;
    int e = 0;
    for (;;) {
        ssize_t r = ::read(in, buf, sizeof buf);
        if (r < 0) {
            if (errno == EINTR) continue;
            ok = false;
            e = errno;
            break;
        }
        if (r == 0) break;
        if (!lvwin32::WriteAll(out, buf, static_cast<std::size_t>(r))) {
            ok = false;
            e = errno;
            break;
        }
    }
    ::close(in);
    ::fchmod(out, st.st_mode & 0777);
    // On disk before it takes the target's name, as every file replacement.
    if (ok && ::fsync(out) != 0) {
        ok = false;
        e = errno;
    }
    // close can report a delayed write error. It counts only when nothing failed earlier, so the
    // first error is the one reported.
    if (::close(out) != 0 && ok) {
        ok = false;
        e = errno;
    }
    if (ok) {
        // link gives the finished file its second name and the temporary one is then removed;
        // rename in the other branch replaces an existing target in one step.
        if (failIfExists) {
            // link() refuses an existing target, which closes the gap since the check above.
            if (::link(tmp.c_str(), to) != 0) {
                ok = false;
                e = errno;
            }
            ::unlink(tmp.c_str());
        } else if (::rename(tmp.c_str(), to) != 0) {
            ok = false;
            e = errno;
        }
    }
    if (!ok) ::unlink(tmp.c_str());
    // Unlisted only after the temporary name is gone. A signal in between makes the handler unlink
    // a name that no longer exists, which does no harm.
    lvwin32::ForgetWorkFile(tmp.c_str());
    if (!ok) {
        if (e == EEXIST) {
            tLastError = ERROR_FILE_EXISTS;
            return FALSE;
        }
        return Fail(e);
    }
    tLastError = ERROR_SUCCESS;
    return TRUE;
}

} // namespace

DWORD GetLastError() { return tLastError; }
void SetLastError(DWORD error) { tLastError = error; }

// Both folder ids give the same path. The buffer is emptied first, so a caller that ignores E_FAIL
// finds an empty text, and the folder itself is not created.
HRESULT SHGetFolderPathA(HWND, int folder, HANDLE, DWORD, LPSTR path) {
    if (path == nullptr) return E_FAIL;
    path[0] = '\0';
    if (folder != CSIDL_APPDATA && folder != CSIDL_LOCAL_APPDATA) return E_FAIL;
    std::string dir = lvwin32::AppDataFolder();
    // A length equal to MAX_PATH is refused too, because the terminating zero must fit into the
    // caller's MAX_PATH characters.
    if (dir.empty() || dir.size() >= MAX_PATH) return E_FAIL;
    std::memcpy(path, dir.c_str(), dir.size() + 1);
    return S_OK;
}

BOOL CreateDirectoryA(LPCSTR path, LPSECURITY_ATTRIBUTES) {
    if (path == nullptr || *path == '\0') return Fail(ENOENT);
    // The umask narrows the mode, so 022 gives 0755. An existing folder fails with
    // ERROR_ALREADY_EXISTS.
    if (::mkdir(path, 0777) != 0) {
        if (errno == ENOENT) {
            tLastError = ERROR_PATH_NOT_FOUND;
            return FALSE;
        }
        return Fail(errno);
    }
    tLastError = ERROR_SUCCESS;
    return TRUE;
}

// The template only has to exist; nothing is copied from it.
BOOL CreateDirectoryExA(LPCSTR templateDirectory, LPCSTR path, LPSECURITY_ATTRIBUTES security) {
    if (templateDirectory != nullptr) {
        struct stat st {};
        if (::stat(templateDirectory, &st) != 0) {
            tLastError = ERROR_PATH_NOT_FOUND;
            return FALSE;
        }
    }
    return CreateDirectoryA(path, security);
}

BOOL RemoveDirectoryA(LPCSTR path) {
    // Only an empty folder goes. ENOTEMPTY has no case in FromErrno, so a folder with content
    // gives ERROR_WRITE_FAULT.
    if (path == nullptr || ::rmdir(path) != 0) return Fail(path ? errno : EINVAL);
    tLastError = ERROR_SUCCESS;
    return TRUE;
}

BOOL CopyFileA(LPCSTR existing, LPCSTR target, BOOL failIfExists) {
    if (existing == nullptr || target == nullptr) return Fail(EINVAL);
    return CopyContents(existing, target, failIfExists != FALSE);
}

BOOL DeleteFileA(LPCSTR path) {
    if (path == nullptr) return Fail(EINVAL);
    struct stat st {};
    // lstat looks at the name itself, so a link to a folder is removed like a file, while a real
    // folder gives "access denied".
    if (::lstat(path, &st) == 0 && S_ISDIR(st.st_mode)) return Fail(EACCES);
    if (::unlink(path) != 0) {
        if (errno == ENOENT) {
            tLastError = MissingError(path);
            return FALSE;
        }
        return Fail(errno);
    }
    tLastError = ERROR_SUCCESS;
    return TRUE;
}

BOOL MoveFileExA(LPCSTR existing, LPCSTR target, DWORD flags) {
    if (existing == nullptr || target == nullptr) return Fail(EINVAL);
    struct stat st {};
    // With lstat a link is moved as a link, even when what it points to is missing.
    if (::lstat(existing, &st) != 0) {
        tLastError = MissingError(existing);
        return FALSE;
    }
    // rename replaces an existing file without asking, so the flag has to be looked at beforehand.
    if (!(flags & MOVEFILE_REPLACE_EXISTING) && ::access(target, F_OK) == 0) {
        tLastError = ERROR_ALREADY_EXISTS;
        return FALSE;
    }
    if (::rename(existing, target) == 0) {
        tLastError = ERROR_SUCCESS;
        return TRUE;
    }
    // rename cannot cross file systems and says EXDEV. A non-folder is then copied and its source
    // unlinked; when the copy fails, the source stays and CopyContents has already set the last
    // error.
    if (errno == EXDEV && (flags & MOVEFILE_COPY_ALLOWED) && !S_ISDIR(st.st_mode)) {
        if (!CopyContents(existing, target, !(flags & MOVEFILE_REPLACE_EXISTING))) return FALSE;
        ::unlink(existing);
        tLastError = ERROR_SUCCESS;
        return TRUE;
    }
    return Fail(errno);
}

BOOL MoveFileA(LPCSTR existing, LPCSTR target) { return MoveFileExA(existing, target, MOVEFILE_COPY_ALLOWED); }

// Attributes come from the type and from whether this process may write: a writable file gives
// NORMAL, a folder it cannot write gives DIRECTORY and READONLY together. stat follows links, so a
// dangling link counts as missing.
DWORD GetFileAttributesA(LPCSTR path) {
    struct stat st {};
    if (path == nullptr || ::stat(path, &st) != 0) {
        tLastError = path ? MissingError(path) : ERROR_INVALID_PARAMETER;
        return INVALID_FILE_ATTRIBUTES;
    }
    DWORD a = 0;
    if (S_ISDIR(st.st_mode)) a |= FILE_ATTRIBUTE_DIRECTORY;
    if (::access(path, W_OK) != 0) a |= FILE_ATTRIBUTE_READONLY;
    return a == 0 ? FILE_ATTRIBUTE_NORMAL : a;
}

DWORD GetTempPathA(DWORD size, LPSTR buffer) {
    std::string dir;
    // Only an absolute TMPDIR counts, so the result never depends on the current folder.
    if (const char* t = std::getenv("TMPDIR"); t != nullptr && t[0] == '/')
        dir = t;
    else
        dir = "/tmp";
    if (dir.back() != '/') dir += '/';
    // When the buffer is too small it stays untouched and the size needed, with the zero, is
    // returned; success returns the length without it. For "/tmp/" a size of 5 answers 6 and a
    // size of 6 answers 5, so only a result below size means success.
    if (buffer == nullptr || size <= dir.size()) return static_cast<DWORD>(dir.size() + 1);
    std::memcpy(buffer, dir.c_str(), dir.size() + 1);
    return static_cast<DWORD>(dir.size());
}

UINT GetTempFileNameA(LPCSTR path, LPCSTR prefix, UINT unique, LPSTR tempFileName) {
    if (path == nullptr || tempFileName == nullptr) {
        tLastError = ERROR_INVALID_PARAMETER;
        return 0;
    }
    std::string base = path;
    if (!base.empty() && base.back() != '/') base += '/';
    std::string pre = prefix ? std::string(prefix).substr(0, 3) : std::string();
    auto nameFor = [&](UINT n) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "%X", n & 0xFFFFu);
        return base + pre + hex + ".tmp";
    };
    // A number chosen by the caller only forms the name; no file is created or looked for. Prefix
    // "ab" and 0x1F give "ab1F.tmp".
    if (unique != 0) {
        std::string name = nameFor(unique);
        if (name.size() >= MAX_PATH) {
            tLastError = ERROR_INVALID_PARAMETER;
            return 0;
        }
        std::memcpy(tempFileName, name.c_str(), name.size() + 1);
        return unique & 0xFFFFu;
    }
    // Process id and a stack address are mixed so that processes tend to start at different
    // numbers; the loop wraps around within 16 bits.
    UINT start = static_cast<UINT>(::getpid() ^ static_cast<UINT>(reinterpret_cast<UINT_PTR>(&base))) & 0xFFFFu;
    for (UINT i = 0; i < 0x10000u; ++i) {
        UINT n = (start + i) & 0xFFFFu;
        // Zero is the failure answer, so it cannot serve as a file number.
        if (n == 0) continue;
        std::string name = nameFor(n);
        if (name.size() >= MAX_PATH) {
            tLastError = ERROR_INVALID_PARAMETER;
            return 0;
        }
        // O_EXCL joins the existence check and the creation in one step. A taken name gives EEXIST
        // and the next number is tried; the empty file stays behind to reserve the name.
        int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            std::memcpy(tempFileName, name.c_str(), name.size() + 1);
            tLastError = ERROR_SUCCESS;
            return n;
        }
        if (errno != EEXIST) {
            tLastError = errno == ENOENT ? ERROR_PATH_NOT_FOUND : FromErrno(errno);
            return 0;
        }
    }
    tLastError = ERROR_FILE_EXISTS;
    return 0;
}

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    return LVUIMessageBox(owner, text, caption, type);
}

namespace {
// The pointer is kept without taking ownership, so the object must outlive its use here. While it
// is null, the window functions answer null or FALSE.
const lvwin32::WindowQueries* gWindowQueries = nullptr;
}

HWND GetFocus() { return gWindowQueries != nullptr ? gWindowQueries->focus() : nullptr; }
HWND GetActiveWindow() { return gWindowQueries != nullptr ? gWindowQueries->active() : nullptr; }
HWND GetDesktopWindow() { return nullptr; }
BOOL IsWindow(HWND window) {
    return window != nullptr && gWindowQueries != nullptr && gWindowQueries->isWindow(window) ? TRUE : FALSE;
}

// Only the part before the last slash is created: "a/b/c" and "a/b/" both make "a/b". A name
// without a slash needs no folder and succeeds.
BOOL MakeSureDirectoryPathExists(LPCSTR path) {
    if (path == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::string p = path;
    std::size_t slash = p.rfind('/');
    if (slash == std::string::npos) return TRUE;
    std::error_code ec;
    std::filesystem::create_directories(p.substr(0, slash == 0 ? 1 : slash), ec);
    if (ec) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    return TRUE;
}

HINSTANCE ShellExecuteA(HWND, LPCSTR verb, LPCSTR file, LPCSTR parameters, LPCSTR, int show) {
    std::string text = file != nullptr ? file : "";
    if (parameters != nullptr && parameters[0] != '\0') text += std::string(" ") + parameters;
    LVUIRecord("Shell", verb != nullptr ? verb : "open", text.c_str(), show, 0);
    // Callers of ShellExecute take a value above 32 as success. This function starts nothing
    // itself; it only passes the request to LVUIRecord.
    return reinterpret_cast<HINSTANCE>(static_cast<UINT_PTR>(42));
}

namespace lvwin32 {

// The answer can be opened as it stands: "a" gives ".", "/a" gives "/" and "/a/b" gives "/a".
std::string FolderOfPath(const std::string& path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string NameOfPath(const std::string& path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// write may take only part of the data, so the loop goes on from where it stopped. On false, errno
// holds the reason and some bytes may already be written.
bool WriteAll(int fd, const void* data, std::size_t size) {
    const auto* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = ::write(fd, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) {
            errno = EIO; // nothing taken: do not spin
            return false;
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

void SetWindowQueries(const WindowQueries* queries) { gWindowQueries = queries; }

bool ReplaceFileContents(const std::string& path, const std::string& content, unsigned mode, int* error) {
    return ReplaceFileContents(path, content.data(), content.size(), mode, error);
}

// On failure error receives the errno, or 0 when verify refused the content. verify gets the path
// of the complete, closed temporary file before the target is touched.
bool ReplaceFileContents(const std::string& path, const void* data, std::size_t size, unsigned mode, int* error,
                         const std::function<bool(const std::string&)>& verify) {
    if (error) *error = 0;
    const bool through = IsWriteThroughTarget(path);
    if (through && !verify) return WriteThrough(path, data, size, error);
    // Written through, the bytes are checked first in a work file of the temporary folder.
    std::string tmp;
    if (through) {
        char folder[MAX_PATH] = {};
        // GetTempPathA answers the needed size when the folder does not fit, hence the check
        // against the buffer size before its text is used.
        const DWORD n = GetTempPathA(sizeof folder, folder);
        tmp = std::string(n != 0 && n < sizeof folder ? folder : "/tmp/") + "LVWXXXXXX";
    } else {
        tmp = path + ".XXXXXX";
    }
    int fd = -1;
    {
        EndingSignalsHeld held;
        fd = ::mkostemp(tmp.data(), O_CLOEXEC);
        if (fd >= 0) ListWorkFile(tmp.c_str());
    }
    if (fd < 0) {
        if (error) *error = errno;
        return false;
    }
    int e = 0;
    bool ok = WriteAll(fd, data, size);
    if (!ok) e = errno;
    // mkostemp creates the file for the owner only. fchmod then sets the mode exactly, as the
    // umask does not apply to it.
    if (ok && ::fchmod(fd, static_cast<mode_t>(mode)) != 0) {
        ok = false;
        e = errno;
    }
    // The content must be on disk before the rename, or a crash could leave the target's name on
    // an incomplete file.
    if (ok && ::fsync(fd) != 0) {
        ok = false;
        e = errno;
    }
    if (::close(fd) != 0 && ok) {
        ok = false;
        e = errno;
    }
    if (ok && verify && !verify(tmp)) {
        ok = false;
        e = 0;
    }
    // Here the temporary file served only the check. It is removed, and the caller's own bytes are
    // written to the target.
    if (through) {
        ::unlink(tmp.c_str());
        ForgetWorkFile(tmp.c_str());
        if (ok) return WriteThrough(path, data, size, error);
        if (error) *error = e;
        return false;
    }
    if (ok && ::rename(tmp.c_str(), path.c_str()) != 0) {
        ok = false;
        e = errno;
    }
    if (!ok) ::unlink(tmp.c_str());
    ForgetWorkFile(tmp.c_str());
    if (!ok) {
        if (error) *error = e;
        return false;
    }
    // The new name lasts only once the folder is on disk too; a folder that cannot be synced
    // (some file systems refuse it) still holds the new file.
    const int folder = ::open(FolderOfPath(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return true;
}

// True for things like devices and FIFOs. lstat does not follow links, so links, regular files,
// folders and missing paths answer false.
bool IsWriteThroughTarget(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode) && !S_ISLNK(st.st_mode);
}

// Nothing is undone on failure: the target may already have taken part of the bytes.
bool WriteThrough(const std::string& path, const void* data, std::size_t size, int* error) {
    if (error) *error = 0;
    const int fd = OpenThrough(path.c_str());
    bool ok = fd >= 0 && WriteAll(fd, data, size);
    int e = ok ? 0 : errno;
    if (fd >= 0 && ::close(fd) != 0 && ok) {
        ok = false;
        e = errno;
    }
    if (!ok && error) *error = e;
    return ok;
}

bool CopyThrough(const std::string& from, const std::string& path, int* error) {
    if (error) *error = 0;
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        if (error) *error = errno;
        return false;
    }
    const int out = OpenThrough(path.c_str());
    bool ok = out >= 0;
    int e = ok ? 0 : errno;
    char buffer[65536];
    while (ok) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        // Zero is the end of the source and counts as success; a negative result is a read error.
        if (n <= 0) {
            ok = n == 0;
            if (!ok) e = errno;
            break;
        }
        if (!WriteAll(out, buffer, static_cast<std::size_t>(n))) {
            ok = false;
            e = errno;
        }
    }
    ::close(in);
    if (out >= 0 && ::close(out) != 0 && ok) {
        ok = false;
        e = errno;
    }
    if (!ok && error) *error = e;
    return ok;
}

// Answers the slot number, or -1 when the path with its zero does not fit or every slot is taken;
// the file is then not listed.
int ListWorkFile(const char* path) {
    const std::size_t length = std::strlen(path);
    if (length >= sizeof gWorkFiles[0].path) return -1;
    for (int i = 0; i < kWorkFileSlots; ++i) {
        if (gWorkFiles[i].used != 0) continue;
        std::memcpy(gWorkFiles[i].path, path, length + 1);
        // Keeps the compiler from moving the path copy below the mark, which a handler on this
        // thread could otherwise see too early.
        std::atomic_signal_fence(std::memory_order_seq_cst);
        gWorkFiles[i].used = 1;
        return i;
    }
    return -1;
}

// The previous mask is saved and restored by the destructor, so a signal held back meanwhile is
// delivered then. Nested objects must end in reverse order.
EndingSignalsHeld::EndingSignalsHeld() {
    sigset_t held;
    sigemptyset(&held);
    for (const int signal : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGPIPE})
        sigaddset(&held, signal);
    ::sigprocmask(SIG_BLOCK, &held, &m_saved);
}

EndingSignalsHeld::~EndingSignalsHeld() { ::sigprocmask(SIG_SETMASK, &m_saved, nullptr); }

// Slots are found by their text, so pass the path exactly as it was listed; an unlisted path
// changes nothing.
void ForgetWorkFile(const char* path) {
    for (WorkFileSlot& slot : gWorkFiles)
        if (slot.used != 0 && std::strcmp(slot.path, path) == 0) slot.used = 0;
}

void RemoveListedWorkFiles() {
    // Files first, then the listed folders they were in (now empty).
    for (WorkFileSlot& slot : gWorkFiles)
        if (slot.used != 0 && (::unlink(slot.path) == 0 || errno != EISDIR)) slot.used = 0;
    // Still marked are the slots whose unlink gave EISDIR, Linux's answer for a folder. They are
    // freed whether or not rmdir succeeds.
    for (WorkFileSlot& slot : gWorkFiles)
        if (slot.used != 0) {
            ::rmdir(slot.path);
            slot.used = 0;
        }
}

// On success out holds the whole file, on failure it is empty. A file of exactly limit bytes is
// accepted.
bool ReadFileBounded(const std::string& path, std::size_t limit, std::vector<std::uint8_t>& out, int* error) {
    out.clear();
    if (error) *error = 0;
    // Opened without waiting: a named pipe without a writer reads as empty instead of blocking.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (error) *error = errno;
        return false;
    }
    int e = 0;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        e = errno;
    } else if (S_ISDIR(st.st_mode)) {
        e = EISDIR;
    } else if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        e = errno;
    }
    std::uint8_t chunk[64 * 1024];
    while (e == 0) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            e = errno;
            break;
        }
        if (n == 0) break;
        // out never grows beyond limit, so the subtraction cannot wrap. With limit 10 and 8 bytes
        // held, 3 more give EFBIG.
        if (static_cast<std::size_t>(n) > limit - out.size()) {
            e = EFBIG;
            break;
        }
        out.insert(out.end(), chunk, chunk + n);
    }
    ::close(fd);
    if (e != 0) {
        out.clear();
        if (error) *error = e;
        return false;
    }
    return true;
}

namespace {

// The mask without changing it: umask(2) can only be read by setting it, which would race with
// another thread creating a file, so the kernel's report comes first.
mode_t ProcessUmask() {
    if (std::FILE* status = std::fopen("/proc/self/status", "re")) {
        char line[256];
        unsigned mask = 0;
        bool found = false;
        while (!found && std::fgets(line, sizeof line, status) != nullptr)
            found = std::sscanf(line, "Umask: %o", &mask) == 1;
        std::fclose(status);
        if (found) return static_cast<mode_t>(mask & 0777);
    }
    // Used when the kernel's report cannot be read or has no such line; the old mask is put back
    // at once.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

} // namespace

// An existing regular file keeps its permission bits. A new one gets what an ordinary creation
// would give: 0666 under umask 022 becomes 0644.
unsigned OutputFileMode(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return st.st_mode & 0777;
    return 0666 & ~ProcessUmask();
}

// Empty when neither variable names a folder, which SHGetFolderPathA turns into E_FAIL.
// XDG_CONFIG_HOME counts only when absolute; otherwise HOME "/home/u/" gives "/home/u/.config".
std::string AppDataFolder() {
    std::string dir;
    if (const char* x = std::getenv("XDG_CONFIG_HOME"); x != nullptr && x[0] == '/') {
        dir = x;
    } else if (const char* h = std::getenv("HOME"); h != nullptr && h[0] != '\0') {
        dir = h;
        while (dir.size() > 1 && dir.back() == '/')
            dir.pop_back();
        dir += "/.config";
    }
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    return dir;
}

} // namespace lvwin32
