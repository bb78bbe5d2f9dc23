/*
 * Implements the host API twice over: built-in procedures for atoms, errors and POSIX files, and
 * thin public wrappers that reach a procedure through a numbered table slot. Each wrapper looks
 * its table up by name and version in a mutex-guarded registry, checks the slot and calls it, so a
 * table installed later takes over from the next call on. The registry starts with the built-in
 * tables, and ImportHostTables overlays those that a host serves. Failures in the built-in
 * procedures travel as HostRaise exceptions. The last error is kept per thread, while atoms and
 * tables are shared by all threads.
 */
#include "HostApi.h"

#include <cerrno>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace host {

struct HostFileRec {
    int fd = -1;
};
namespace {

// ---- built-in Core table ----
thread_local std::vector<ErrorCode> tFrames;
// Written only by DefRaise. Pushing or popping a frame does not reset it, so the code of the last
// raise on this thread stays readable after its section has ended.
thread_local ErrorCode tLastError = 0;

// Two-way mapping: an atom is the index of its text in names, and ids leads from the text back to
// that index. Entry 0 is taken from the start, so the first string interned gets atom 1. Entries
// are never removed or changed, which keeps issued atoms valid.
struct AtomTable {
    std::mutex lock;
    std::deque<std::string> names{std::string()}; // atom 0 is the null atom
    std::unordered_map<std::string, Atom> ids;
};
AtomTable& Atoms() {
    static AtomTable table;
    return table;
}

void DefPushFrame() { tFrames.push_back(0); }
// An unmatched pop is ignored, because pop_back on an empty vector is undefined behaviour.
void DefPopFrame() {
    if (!tFrames.empty()) tFrames.pop_back();
}
ErrorCode DefGetErrorCode() { return tLastError; }
// The code is stored before the throw so that DefGetErrorCode can answer it once the exception has
// been caught.
[[noreturn]] void DefRaise(ErrorCode code) {
    tLastError = code;
    throw HostRaise{code};
}
Atom DefAtomFromString(const char* text) {
    if (text == nullptr) DefRaise(kErrBadParameter);
    AtomTable& t = Atoms();
    std::lock_guard<std::mutex> g(t.lock);
    auto it = t.ids.find(text);
    if (it != t.ids.end()) return it->second;
    // The id must be taken before the append: with three names stored, the new text lands at index
    // 3 and gets atom 3.
    Atom id = static_cast<Atom>(t.names.size());
    t.names.emplace_back(text);
    t.ids.emplace(t.names.back(), id);
    return id;
}
// Unlike DefAtomFromString, this never adds the text. On a miss, *atom is left untouched; a null
// atom pointer asks only whether the text is known.
bool DefAtomExistsForString(const char* text, Atom* atom) {
    if (text == nullptr) return false;
    AtomTable& t = Atoms();
    std::lock_guard<std::mutex> g(t.lock);
    auto it = t.ids.find(text);
    if (it == t.ids.end()) return false;
    if (atom) *atom = it->second;
    return true;
}
const char* DefAtomGetString(Atom atom) {
    AtomTable& t = Atoms();
    std::lock_guard<std::mutex> g(t.lock);
    if (atom >= t.names.size()) DefRaise(kErrBadParameter);
    // The pointer is used after the lock is released, so it relies on names only ever growing at
    // its end. A vector would move the strings when it grows and leave callers with dangling
    // pointers.
    return t.names[atom].c_str(); // deque keeps element addresses stable
}

// ---- built-in Support table: files over POSIX ----
FileHandle DefFileOpen(const char* path, const char* mode) {
    if (path == nullptr || mode == nullptr) DefRaise(kErrBadParameter);
    int flags = O_RDONLY;
    if (std::strcmp(mode, "r+") == 0)
        flags = O_RDWR;
    else if (std::strcmp(mode, "w") == 0)
        flags = O_RDWR | O_CREAT | O_TRUNC;
    else if (std::strcmp(mode, "r") != 0)
        DefRaise(kErrBadParameter);
    // The permission bits count only when O_CREAT makes a new file, and the umask reduces them.
    // O_CLOEXEC keeps the descriptor from leaking into programs started with exec.
    int fd = ::open(path, flags | O_CLOEXEC, 0644);
    if (fd < 0) DefRaise(kErrFileOpen);
    auto* f = new HostFileRec;
    f->fd = fd;
    return f;
}
// Closing null does nothing, whereas the other file procedures raise kErrFileClosed for it through
// CheckedFd. The record is freed here, so the handle must not be used again.
void DefFileClose(FileHandle f) {
    if (f == nullptr) return;
    if (f->fd >= 0) ::close(f->fd);
    delete f;
}
int CheckedFd(FileHandle f) {
    if (f == nullptr || f->fd < 0) DefRaise(kErrFileClosed);
    return f->fd;
}
// Loops because read may deliver fewer bytes than asked. A result below count therefore means the
// end of the file: asking for 100 bytes with 60 left reads 60, then gets 0 and answers 60. An
// error part way raises, and the count read so far is lost although the file position has moved.
Int64 DefFileRead(FileHandle f, void* buffer, Int64 count) {
    int fd = CheckedFd(f);
    if (count < 0 || (buffer == nullptr && count > 0)) DefRaise(kErrBadParameter);
    Int64 done = 0;
    auto* p = static_cast<char*>(buffer);
    while (done < count) {
        ssize_t n = ::read(fd, p + done, static_cast<size_t>(count - done));
        if (n < 0) {
            // A signal interrupted the call before any byte was transferred, so the same request
            // is simply repeated.
            if (errno == EINTR) continue;
            DefRaise(kErrFileRead);
        }
        if (n == 0) break;
        done += n;
    }
    return done;
}
// Repeats after partial writes, so a normal return means that all count bytes were accepted. After
// a raise, part of the data may already be in the file.
Int64 DefFileWrite(FileHandle f, const void* buffer, Int64 count) {
    int fd = CheckedFd(f);
    if (count < 0 || (buffer == nullptr && count > 0)) DefRaise(kErrBadParameter);
    Int64 done = 0;
    auto* p = static_cast<const char*>(buffer);
    while (done < count) {
        ssize_t n = ::write(fd, p + done, static_cast<size_t>(count - done));
        if (n < 0) {
            if (errno == EINTR) continue;
            DefRaise(kErrFileWrite);
        }
        done += n;
    }
    return done;
}
void DefFileSetPos(FileHandle f, Int64 pos) {
    int fd = CheckedFd(f);
    // A position past the end is accepted for regular files: lseek does not change the size, and
    // only a later write there extends the file.
    if (pos < 0 || ::lseek(fd, pos, SEEK_SET) < 0) DefRaise(kErrFileSeek);
}
Int64 DefFileGetPos(FileHandle f) {
    int fd = CheckedFd(f);
    off_t p = ::lseek(fd, 0, SEEK_CUR);
    if (p < 0) DefRaise(kErrFileSeek);
    return p;
}
Int64 DefFileGetSize(FileHandle f) {
    int fd = CheckedFd(f);
    struct stat st;
    if (::fstat(fd, &st) != 0) DefRaise(kErrFileRead);
    return st.st_size;
}
const char* DefGetErrorString(ErrorCode code, char* buffer, std::size_t size) {
    const char* text = "An internal error occurred.";
    switch (code) {
    case kErrNoMemory:
        text = "Out of memory.";
        break;
    case kErrBadParameter:
        text = "Bad parameter.";
        break;
    case kErrFileOpen:
        text = "The file could not be opened.";
        break;
    case kErrFileRead:
        text = "The file could not be read.";
        break;
    case kErrFileSeek:
        text = "The file position could not be set.";
        break;
    case kErrFileWrite:
        text = "The file could not be written.";
        break;
    case kErrFileClosed:
        text = "The file is not open.";
        break;
    default:
        break;
    }
    // Text that does not fit is cut. With size 5, "Out of memory." becomes "Out " plus the
    // terminator, which is set by hand because strncpy adds none when it truncates.
    if (buffer != nullptr && size > 0) {
        std::strncpy(buffer, text, size - 1);
        buffer[size - 1] = '\0';
    }
    return buffer;
}

void DefFileFlush(FileHandle f) {
    int fd = CheckedFd(f);
    // EINVAL (the descriptor's file type cannot be synced) and EROFS are tolerated, since fsync
    // reports them for files that do not support syncing rather than for lost data.
    if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS) DefRaise(kErrFileWrite);
}

// Slots not filled here stay null, and TableSlot turns a null slot into kErrGeneral. Storing as
// void* drops the signature, so a changed procedure needs the same change in the cast of its
// wrapper below; the compiler will not notice a mismatch.
struct CoreSlots {
    void* slots[core::kSlotCount] = {};
    CoreSlots() {
        slots[core::kRaise] = reinterpret_cast<void*>(&DefRaise);
        slots[core::kPushFrame] = reinterpret_cast<void*>(&DefPushFrame);
        slots[core::kPopFrame] = reinterpret_cast<void*>(&DefPopFrame);
        slots[core::kGetErrorCode] = reinterpret_cast<void*>(&DefGetErrorCode);
        slots[core::kAtomFromString] = reinterpret_cast<void*>(&DefAtomFromString);
        slots[core::kAtomExistsForString] = reinterpret_cast<void*>(&DefAtomExistsForString);
        slots[core::kAtomGetString] = reinterpret_cast<void*>(&DefAtomGetString);
    }
};
struct SupportSlots {
    void* slots[support::kSlotCount] = {};
    SupportSlots() {
        slots[support::kGetErrorString] = reinterpret_cast<void*>(&DefGetErrorString);
        slots[support::kFileRead] = reinterpret_cast<void*>(&DefFileRead);
        slots[support::kFileFlush] = reinterpret_cast<void*>(&DefFileFlush);
        slots[support::kFileSetPos] = reinterpret_cast<void*>(&DefFileSetPos);
        slots[support::kFileGetSize] = reinterpret_cast<void*>(&DefFileGetSize);
        slots[support::kFileOpen] = reinterpret_cast<void*>(&DefFileOpen);
        slots[support::kFileClose] = reinterpret_cast<void*>(&DefFileClose);
        slots[support::kFileWrite] = reinterpret_cast<void*>(&DefFileWrite);
        slots[support::kFileGetPos] = reinterpret_cast<void*>(&DefFileGetPos);
    }
};
const CoreSlots kCoreSlots;
const SupportSlots kSupportSlots;
const Table kCoreTable{"Core", 1, core::kSlotCount, kCoreSlots.slots};
const Table kSupportTable{"AcroSupport", 1, support::kSlotCount, kSupportSlots.slots};

// Holds borrowed pointers: an installed table and its slot array must outlive every call made
// through them.
struct Registry {
    std::mutex lock;
    std::map<std::pair<std::string, std::uint32_t>, const Table*> tables{{{"Core", 1}, &kCoreTable},
                                                                         {{"AcroSupport", 1}, &kSupportTable}};
};
Registry& Tables() {
    static Registry r;
    return r;
}

} // namespace

const Table* FindTable(const char* name, std::uint32_t version) {
    if (name == nullptr) return nullptr;
    Registry& r = Tables();
    std::lock_guard<std::mutex> g(r.lock);
    auto it = r.tables.find({name, version});
    return it == r.tables.end() ? nullptr : it->second;
}

// Bypasses the registry, so it still answers the built-in table after InstallTable has replaced
// that name.
const Table* DefaultTable(const char* name, std::uint32_t version) {
    if (name == nullptr || version != 1) return nullptr;
    if (std::strcmp(name, "Core") == 0) return &kCoreTable;
    if (std::strcmp(name, "AcroSupport") == 0) return &kSupportTable;
    return nullptr;
}

void ImportHostTables(const Table* coreTable) {
    // The count must exceed 10 before slot 10 may be read, so a table with fewer than 11 slots is
    // refused.
    if (coreTable == nullptr || coreTable->slotCount <= core::kGetHFT) throw HostRaise{kErrBadParameter};
    InstallTable(coreTable);
    auto atom = reinterpret_cast<Atom (*)(const char*)>(coreTable->slots[core::kAtomFromString]);
    auto get = reinterpret_cast<const Table* (*)(Atom, std::uint32_t)>(coreTable->slots[core::kGetHFT]);
    if (atom == nullptr || get == nullptr) throw HostRaise{kErrBadParameter};
    static const char* const kHostTables[] = {"AcroSupport",    "Cos",      "PDModel", "AcroView", "ASExtra", "Win",
                                              "PagePDEContent", "PDSWrite", "PDSRead", "PDSysFont"};
    for (const char* name : kHostTables) {
        // The name is interned through the host's own procedure, because an atom number has
        // meaning only in the table that issued it.
        const Table* t = get(atom(name), 1);
        if (t != nullptr) InstallTable(t);
    }
}

void InstallTable(const Table* table) {
    if (table == nullptr || table->name == nullptr) return;
    Registry& r = Tables();
    std::lock_guard<std::mutex> g(r.lock);
    // Assigning through the key replaces an entry with the same name and version; a different
    // version becomes a separate entry.
    r.tables[{table->name, table->version}] = table;
}

void PushFrame() { TableSlot<void (*)()>("Core", core::kPushFrame)(); }
void PopFrame() { TableSlot<void (*)()>("Core", core::kPopFrame)(); }
ErrorCode GetErrorCode() { return TableSlot<ErrorCode (*)()>("Core", core::kGetErrorCode)(); }
void Raise(ErrorCode code) {
    TableSlot<void (*)(ErrorCode)>("Core", core::kRaise)(code);
    throw HostRaise{code}; // a table's raise must not return
}
Atom AtomFromString(const char* text) { return TableSlot<Atom (*)(const char*)>("Core", core::kAtomFromString)(text); }
bool AtomExistsForString(const char* text, Atom* atom) {
    return TableSlot<bool (*)(const char*, Atom*)>("Core", core::kAtomExistsForString)(text, atom);
}
const char* AtomGetString(Atom atom) { return TableSlot<const char* (*)(Atom)>("Core", core::kAtomGetString)(atom); }
std::string GetErrorString(ErrorCode code) {
    // Zeroed first, so a procedure that writes nothing yields an empty string. The procedure's
    // returned pointer is ignored.
    char buffer[256] = {0};
    TableSlot<const char* (*)(ErrorCode, char*, std::size_t)>("AcroSupport", support::kGetErrorString)(code, buffer,
                                                                                                       sizeof buffer);
    return buffer;
}

// The handle belongs to the table that opened it. Later file calls go to whichever AcroSupport
// table is installed then, so replacing that table while files are open hands their handles to
// another implementation.
FileHandle FileOpen(const char* path, const char* mode) {
    return TableSlot<FileHandle (*)(const char*, const char*)>("AcroSupport", support::kFileOpen)(path, mode);
}
void FileClose(FileHandle file) { TableSlot<void (*)(FileHandle)>("AcroSupport", support::kFileClose)(file); }
Int64 FileRead(FileHandle file, void* buffer, Int64 count) {
    return TableSlot<Int64 (*)(FileHandle, void*, Int64)>("AcroSupport", support::kFileRead)(file, buffer, count);
}
Int64 FileWrite(FileHandle file, const void* buffer, Int64 count) {
    return TableSlot<Int64 (*)(FileHandle, const void*, Int64)>("AcroSupport", support::kFileWrite)(file, buffer,
                                                                                                    count);
}
void FileSetPos(FileHandle file, Int64 position) {
    TableSlot<void (*)(FileHandle, Int64)>("AcroSupport", support::kFileSetPos)(file, position);
}
Int64 FileGetPos(FileHandle file) {
    return TableSlot<Int64 (*)(FileHandle)>("AcroSupport", support::kFileGetPos)(file);
}
Int64 FileGetSize(FileHandle file) {
    return TableSlot<Int64 (*)(FileHandle)>("AcroSupport", support::kFileGetSize)(file);
}

} // namespace host
