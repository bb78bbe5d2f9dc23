// The host's function tables as product code sees them.
//
// A table is found by name and version and called through numbered slots. Slots that product code
// names keep their numbers (Core 1 raise, 2 push frame, 3 pop frame, 4 error code, 5 atom from
// string, 7 atom to string, 8 wrap a callback, 10 table by name atom and version; Support 1
// allocate, 3 free, 4 error text, 6/8/10 table servers, 34 file read, 36 flush, 114 set position,
// 117 size). The file slots that no product code names (open, close, write, position) sit past
// the named ones. Host failures are raised as HostRaise and are caught
// only by a protected section (HOST_DURING ... HOST_HANDLER ... HOST_END_HANDLER); product code
// must convert them into its own exceptions after the section has ended, never inside it.
//
// The default tables are built in and serve a process that has no host program; a host program
// replaces them with InstallTable before it loads any plug-in. Each shared object holds its own
// registry (this library is static), so a plug-in's set-up installs the host's tables into its
// own registry with ImportHostTables, from the Core table that the handshake hands it.
#ifndef PLATFORM_ACROBAT_HOSTAPI_H
#define PLATFORM_ACROBAT_HOSTAPI_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

namespace host {

using Atom = std::uint32_t;
using ErrorCode = std::int32_t;
struct HostFileRec;
using FileHandle = HostFileRec*;
using Int64 = std::int64_t;

inline constexpr Atom kNullAtom = 0;

// Host error codes: severity and system in the high bits, the error in the low 16 bits.
inline constexpr ErrorCode kErrGeneral = 0x40000001;
inline constexpr ErrorCode kErrNoMemory = 0x40000002;
inline constexpr ErrorCode kErrBadParameter = 0x40000003;
inline constexpr ErrorCode kErrFileOpen = 0x40010001;
inline constexpr ErrorCode kErrFileRead = 0x40010002;
inline constexpr ErrorCode kErrFileSeek = 0x40010003;
inline constexpr ErrorCode kErrFileWrite = 0x40010004;
inline constexpr ErrorCode kErrFileClosed = 0x40010005;

// What the host throws; only a protected section catches it.
struct HostRaise {
    ErrorCode code;
};

struct Table {
    const char* name;
    std::uint32_t version;
    std::size_t slotCount;
    void* const* slots; // slot 0 is unused, as in the host's numbering
};

// The form-layout table ("Forms") is served at this version; every other host table at 1.
inline constexpr std::uint32_t kFormsVersion = 0x10002;

// Looks a table up by name and version; null when the host has none.
const Table* FindTable(const char* name, std::uint32_t version);
// Replaces (or adds) a table; used by a host program before plug-ins are loaded.
void InstallTable(const Table* table);

// Looks a table up by name and version in the built-in set only (a host program copies slots from
// it so that one file implementation serves both).
const Table* DefaultTable(const char* name, std::uint32_t version);
// Installs `core` and every table the host serves through its slot 10 (absent ones are skipped),
// into this shared object's registry.
void ImportHostTables(const Table* core);

namespace core {
enum Selector : std::uint32_t {
    kRaise = 1,
    kPushFrame = 2,
    kPopFrame = 3,
    kGetErrorCode = 4,
    kAtomFromString = 5,
    kAtomExistsForString = 6,
    kAtomGetString = 7,
    kWrapCallback = 8, // the host's callback for a procedure
    kGetHFT = 10,      // a served table by name and version; null when absent
    kGetConfig = 11,   // null when the host has no such value
    kSlotCount = 12,
};
} // namespace core

namespace support {
enum Selector : std::uint32_t {
    kAllocate = 1,
    kFree = 3,
    kGetErrorString = 4,
    kNewHFTServer = 6,
    kNewHFT = 8,
    kReplaceEntry = 10,
    kFixedMul = 12,
    kFixedDiv = 13,
    kFixedToCString = 14,
    kMatrixConcat = 16,
    kMatrixTransformRect = 19,
    kPathGetText = 22,
    kPathRelease = 25,
    kFileAcquirePath = 37,
    kMemoryStreamOpen = 41,
    kStreamRead = 43,
    kStreamClose = 45,
    kPathFromCString = 52,
    kPathGetFileName = 64,
    kPathGetDisplayText = 71,
    kDoubleToFixed = 111,
    kFileRead = 34,
    kFileFlush = 36,
    kFileSetPos = 114,
    kFileGetSize = 117,
    kFileOpen = 120,
    kFileClose = 121,
    kFileWrite = 122,
    kFileGetPos = 123,
    kSlotCount = 124,
};
} // namespace support

// The function in a table's slot; raises kErrGeneral when the table or the slot is missing.
template <typename Fn>
Fn TableSlot(const char* table, std::uint32_t slot, std::uint32_t version = 1) {
    const Table* t = FindTable(table, version);
    if (t == nullptr || slot >= t->slotCount || t->slots[slot] == nullptr) throw HostRaise{kErrGeneral};
    return reinterpret_cast<Fn>(t->slots[slot]);
}

// Slots by name. Each table's selectors are one enum (host::core::Selector, host::view::Selector,
// ...); TableOf<enum> names the table and the version it is served at, and Proc<selector> is the
// one procedure type of that slot (HostSlots.h holds them all). Slot<selector>() answers the
// typed procedure and Call<selector>(...) calls it, both raising kErrGeneral like TableSlot.
template <typename SelectorEnum>
struct TableOf;
template <auto Selector>
struct Proc;
template <auto Selector>
using ProcType = typename Proc<Selector>::Type;

template <auto Selector>
ProcType<Selector> Slot() {
    using Table = TableOf<decltype(Selector)>;
    return TableSlot<ProcType<Selector>>(Table::kName, Selector, Table::kVersion);
}
template <auto Selector, typename... Args>
decltype(auto) Call(Args&&... args) {
    return Slot<Selector>()(static_cast<Args&&>(args)...);
}
// F as the untyped entry a table holds for that selector; F must have the slot's one type.
template <auto Selector, auto F>
void* SlotEntry() {
    static_assert(std::is_same_v<decltype(F), ProcType<Selector>>, "the procedure does not fit its slot");
    return reinterpret_cast<void*>(F);
}

// Calls through the current tables.
void PushFrame();
void PopFrame();
ErrorCode GetErrorCode();
[[noreturn]] void Raise(ErrorCode code);
Atom AtomFromString(const char* text);
bool AtomExistsForString(const char* text, Atom* atom);
const char* AtomGetString(Atom atom);
std::string GetErrorString(ErrorCode code);

FileHandle FileOpen(const char* path, const char* mode); // mode "r", "r+" or "w"
void FileClose(FileHandle file);
Int64 FileRead(FileHandle file, void* buffer, Int64 count); // answers the bytes read (0 at the end)
Int64 FileWrite(FileHandle file, const void* buffer, Int64 count);
void FileSetPos(FileHandle file, Int64 position);
Int64 FileGetPos(FileHandle file);
Int64 FileGetSize(FileHandle file);

// A protected section's frame: pushed on entry, popped on every exit.
class Frame {
public:
    Frame() { PushFrame(); }
    ~Frame() { PopFrame(); }
    Frame(const Frame&) = delete;
    Frame& operator=(const Frame&) = delete;
    void Caught(ErrorCode code) { code_ = code; }
    ErrorCode Code() const { return code_; }

private:
    ErrorCode code_ = 0;
};

} // namespace host

// HOST_DURING { host calls } HOST_HANDLER { use HOST_ERRORCODE } HOST_END_HANDLER
#define HOST_DURING               \
    {                             \
        ::host::Frame hostFrame_; \
        try {
#define HOST_HANDLER                              \
    }                                             \
    catch (const ::host::HostRaise& hostRaise_) { \
        hostFrame_.Caught(hostRaise_.code);
#define HOST_END_HANDLER \
    }                    \
    }
#define HOST_ERRORCODE (hostFrame_.Code())

#endif
