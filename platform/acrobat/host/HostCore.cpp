// Core and AcroSupport: errors, atoms, callbacks, table lookup and servers, memory, fixed-point
// arithmetic, paths and streams. File slots are the built-in ones (one file implementation).
#include "HostState.h"

#include "UiBroker.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace acrohost {
namespace {

using namespace host;

// The procedure comes back unchanged, so a wrapped address and a raw one are the same pointer and
// either can be stored in a slot.
void* WrapCallback(void* proc) { return proc; }

// Lookup runs in a fixed order: withheld names first, then the host's own tables, then the plug-in
// servers. A withheld name is therefore hidden even if a plug-in serves it.
const Table* GetHFT(Atom name, std::uint32_t version) {
    std::string text = AtomText(name);
    Host& h = Host::Get();
    if (h.withheld.count(text) != 0) return nullptr;
    auto it = h.tables.find(text);
    // The version must match exactly. A host table of another version ends the search with null; a
    // server of the same name is not tried.
    if (it != h.tables.end()) return version == it->second->version ? &it->second->table : nullptr;
    if (text == "ADBE:DebugWindow") return nullptr; // optional: this host has no debug window
    for (auto& s : h.servers) {
        // Servers are tried in registration order and the first of that name has the last word,
        // even when its procedure answers null. Judging the version is left to that procedure.
        if (s->name == text && s->provide != nullptr) return s->provide(s.get(), version, s->rock);
    }
    return nullptr;
}

const char* GetConfig(const char* key) {
    if (key != nullptr && std::strcmp(key, "Product") == 0) return "Reader";
    return nullptr;
}

// Memory is zeroed and comes from the C heap, so it must go back through Free or std::free. Size 0
// still yields one byte, and a failed allocation raises, so callers never see null.
void* Allocate(std::size_t size) {
    void* p = std::calloc(size == 0 ? 1 : size, 1);
    if (p == nullptr) Raise(kErrNoMemory);
    return p;
}
void Free(void* p) { std::free(p); }

HFTServer NewHFTServer(const char* name, HFTProvideProc provide, void* rock, void*) {
    if (name == nullptr || provide == nullptr) Raise(kErrBadParameter);
    auto s = std::make_unique<HostServerRec>();
    s->name = name;
    s->provide = provide;
    s->rock = rock;
    HostServerRec* out = s.get();
    // The raw pointer is taken before this move, which leaves `s` empty. The host keeps the record
    // from here on; the caller only borrows it.
    Host::Get().servers.push_back(std::move(s));
    return out;
}
// Creates a table with every slot null, to be filled through ReplaceEntry. It goes into
// servedTables and not into the map GetHFT searches, so other plug-ins reach it only through the
// server's procedure.
Table* NewHFT(HFTServer server, std::uint32_t size) {
    if (server == nullptr || size == 0) Raise(kErrBadParameter);
    auto t = std::make_unique<OwnedTable>();
    t->name = server->name;
    t->slots.assign(size, nullptr);
    t->Publish();
    Table* out = &t->table;
    Host::Get().servedTables.push_back(std::move(t));
    return out;
}
void ReplaceEntry(Table* table, std::uint32_t selector, void* proc, std::uint32_t) {
    // Slot 0 cannot be replaced: valid selectors run from 1 to slotCount - 1, so a table created
    // with size 1 has no replaceable entry. A null procedure is accepted and clears the slot.
    if (table == nullptr || selector == 0 || selector >= table->slotCount) Raise(kErrBadParameter);
    const_cast<void**>(table->slots)[selector] = proc;
}

// Scales by 65536 and rounds to the nearest step: 1.5 becomes 98304. The limits are tested while
// the value is still a double, because casting an out-of-range double to an integer is undefined.
Fixed ToFixed(double d) {
    double v = std::round(d * 65536.0);
    if (v > std::numeric_limits<Fixed>::max()) return std::numeric_limits<Fixed>::max();
    if (v < std::numeric_limits<Fixed>::min()) return std::numeric_limits<Fixed>::min();
    return static_cast<Fixed>(v);
}
// Both factors are unscaled in double, so the product cannot overflow before ToFixed clamps it:
// 98304 (1.5) times 131072 (2.0) gives 196608 (3.0).
Fixed FixedMul(Fixed a, Fixed b) { return ToFixed(a / 65536.0 * (b / 65536.0)); }
Fixed FixedDiv(Fixed a, Fixed b) {
    // Division by zero saturates by the sign of the dividend instead of raising; 0 / 0 counts as
    // positive and gives the maximum.
    if (b == 0) return a >= 0 ? std::numeric_limits<Fixed>::max() : std::numeric_limits<Fixed>::min();
    // The scale cancels out in the quotient and ToFixed puts it back: 65536 / 131072 is 0.5,
    // stored as 32768.
    return ToFixed(static_cast<double>(a) / b);
}
// Up to `places` decimals (at most 4), trailing zeros dropped.
void FixedToCString(Fixed f, char* buffer, std::size_t size, std::int32_t places) {
    if (buffer == nullptr || size == 0) Raise(kErrBadParameter);
    if (places < 0 || places > 4) places = 4;
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", places, f / 65536.0);
    std::string s = text;
    // Zeros are stripped only behind a decimal point, otherwise "100" printed with 0 places would
    // shrink to "1". With 4 places 2.0 goes from "2.0000" to "2." and then to "2".
    if (s.find('.') != std::string::npos) {
        while (!s.empty() && s.back() == '0')
            s.pop_back();
        if (!s.empty() && s.back() == '.') s.pop_back();
    }
    // A tiny negative value such as -1/65536 prints as "-0.0000" and is stripped to "-0"; the sign
    // is dropped here.
    if (s == "-0") s = "0";
    // strncpy writes no terminator when the text fills the space, so the last byte is set by hand.
    // A text that does not fit is cut without an error.
    std::strncpy(buffer, s.c_str(), size - 1);
    buffer[size - 1] = '\0';
}
// out = a × b (apply a, then b).
void MatrixConcat(FixedMatrix* out, const FixedMatrix* a, const FixedMatrix* b) {
    if (out == nullptr || a == nullptr || b == nullptr) Raise(kErrBadParameter);
    auto d = [](Fixed x) { return x / 65536.0; };
    // The result is collected in a local, so `out` may be the same matrix as `a` or `b`.
    FixedMatrix r;
    r.a = ToFixed(d(a->a) * d(b->a) + d(a->b) * d(b->c));
    r.b = ToFixed(d(a->a) * d(b->b) + d(a->b) * d(b->d));
    r.c = ToFixed(d(a->c) * d(b->a) + d(a->d) * d(b->c));
    r.d = ToFixed(d(a->c) * d(b->b) + d(a->d) * d(b->d));
    // The first matrix's translation passes through the second: a shift of 10 followed by a scale
    // of 2 ends as a shift of 20, plus b's own.
    r.h = ToFixed(d(a->h) * d(b->a) + d(a->v) * d(b->c) + d(b->h));
    r.v = ToFixed(d(a->h) * d(b->b) + d(a->v) * d(b->d) + d(b->v));
    *out = r;
}
// The bounding box of the transformed rectangle, normalised (left < right, bottom < top).
void MatrixTransformRect(FixedRect* out, const FixedMatrix* m, const FixedRect* in) {
    if (out == nullptr || m == nullptr || in == nullptr) Raise(kErrBadParameter);
    auto d = [](Fixed x) { return x / 65536.0; };
    // The corners are paired by index: left-top, right-top, left-bottom, right-bottom. All four
    // are needed because a rotation can make any of them the extreme one.
    double xs[4] = {d(in->left), d(in->right), d(in->left), d(in->right)};
    double ys[4] = {d(in->top), d(in->top), d(in->bottom), d(in->bottom)};
    double minX = 1e300, maxX = -1e300, minY = 1e300, maxY = -1e300;
    for (int i = 0; i < 4; ++i) {
        // Worked case: a quarter turn (a 0, b 1, c -1, d 0) of a rectangle 100 wide and 50 high
        // from the origin gives x from -50 to 0 and y from 0 to 100.
        double x = xs[i] * d(m->a) + ys[i] * d(m->c) + d(m->h);
        double y = xs[i] * d(m->b) + ys[i] * d(m->d) + d(m->v);
        minX = std::min(minX, x), maxX = std::max(maxX, x), minY = std::min(minY, y), maxY = std::max(maxY, y);
    }
    *out = FixedRect{ToFixed(minX), ToFixed(maxY), ToFixed(maxX), ToFixed(minY)};
}

// ---- paths ----
} // namespace
} // namespace acrohost

namespace host {
struct HostPathRec {
    std::string path;
};
// `pos` stays between 0 and data.size(). Reads move it forward and nothing here moves it back, so
// a stream can be consumed once.
struct HostStreamRec {
    std::string data;
    std::size_t pos = 0;
};
} // namespace host

namespace acrohost {
namespace {
using namespace host;

PathName PathFromCString(const char* text) {
    if (text == nullptr) Raise(kErrBadParameter);
    return new HostPathRec{text};
}
void ReleasePath(PathName p) { delete p; }
// The path's text, copied into a host allocation the caller frees (AcroSupport 3).
char* PathText(PathName p) {
    if (p == nullptr) Raise(kErrBadParameter);
    // One byte more than the text, so that the copy takes the terminator along.
    char* out = static_cast<char*>(Allocate(p->path.size() + 1));
    std::memcpy(out, p->path.c_str(), p->path.size() + 1);
    return out;
}
// The path of a document's file (the file handle of PDModel 79).
PathName FileAcquirePath(FileHandle file) {
    Host& h = Host::Get();
    // Closed documents are passed over. The answer is a new record the caller must release, and a
    // handle that belongs to no open document raises instead of giving null.
    for (auto& d : h.docs) {
        // During a signing the file is the one being prepared.
        if (d->file == file && !d->closed) return new HostPathRec{d->workPath.empty() ? d->path : d->workPath};
    }
    Raise(kErrBadParameter);
}
// The file-name part of a path, into buffer.
std::int32_t PathFileName(PathName p, char* buffer, std::size_t size) {
    if (p == nullptr || buffer == nullptr || size == 0) Raise(kErrBadParameter);
    // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole text is the
    // name. A path ending in a slash gives an empty name.
    std::string name = p->path.substr(p->path.find_last_of('/') + 1);
    std::strncpy(buffer, name.c_str(), size - 1);
    buffer[size - 1] = '\0';
    // The full length is returned even when the buffer held less, so a result of `size` or more
    // tells the caller that the name was cut.
    return static_cast<std::int32_t>(name.size());
}

Stream MemReadStream(const char* data, std::size_t size) {
    if (data == nullptr && size > 0) Raise(kErrBadParameter);
    auto* s = new HostStreamRec;
    s->data.assign(data == nullptr ? "" : data, size);
    return s;
}
// Reads count elements of elementSize bytes; answers the elements read.
std::size_t StreamRead(void* buffer, std::size_t elementSize, std::size_t count, Stream s) {
    if (s == nullptr || elementSize == 0 || (buffer == nullptr && count > 0)) Raise(kErrBadParameter);
    // Only whole elements are read: with 10 bytes left and elements of 4, a request for 5 answers
    // 2, and the last 2 bytes stay unread.
    std::size_t n = std::min(count, (s->data.size() - s->pos) / elementSize);
    std::memcpy(buffer, s->data.data() + s->pos, n * elementSize);
    s->pos += n * elementSize;
    return n;
}
void StreamClose(Stream s) { delete s; }

} // namespace

// Stream records are shared with the Cos layer (open stream data, new stream).
host::Stream NewStream(std::string data) {
    auto* s = new host::HostStreamRec;
    s->data = std::move(data);
    return s;
}
std::string StreamRest(host::Stream s) {
    if (s == nullptr) Raise(host::kErrBadParameter);
    // Drains the stream from its current position; a second call gives an empty string. The record
    // itself still has to be closed.
    std::string out = s->data.substr(s->pos);
    s->pos = s->data.size();
    return out;
}

// Never destroyed: documents and plug-in procedures must not be touched during static
// destruction, after libraries the host uses have torn down their own statics.
Host& Host::Get() {
    static Host* host = new Host;
    return *host;
}

[[noreturn]] void Raise(ErrorCode code) {
    // The error goes out through the default Core table's raise entry. The throw below keeps the
    // noreturn promise should that entry come back.
    reinterpret_cast<void (*)(ErrorCode)>(host::DefaultTable("Core", 1)->slots[core::kRaise])(code);
    throw HostRaise{code};
}
host::Atom AtomOf(const char* text) { return host::AtomFromString(text); }
std::string AtomText(host::Atom atom) {
    const char* s = host::AtomGetString(atom);
    return s == nullptr ? std::string() : std::string(s);
}

host::Table* HostTable(const char* name, std::uint32_t slotCount) {
    Host& h = Host::Get();
    auto& t = h.tables[name];
    if (!t) {
        t = std::make_unique<OwnedTable>();
        t->name = name;
    }
    // Tables only grow: a smaller count leaves the size alone, and filled slots keep their values.
    // Growing can move the storage, hence the publishing afterwards.
    if (t->slots.size() < slotCount) t->slots.resize(slotCount, nullptr);
    t->Publish();
    return &t->table;
}
void SetSlot(const char* table, std::uint32_t selector, void* proc) {
    // A selector is an index, so the table needs one slot more than its number: selector 20 needs
    // 21 slots.
    HostTable(table, selector + 1);
    Host::Get().tables[table]->slots[selector] = proc;
}

// Works in two layers: the default entries are copied first, then the host's own functions are
// served over them. Reversing the order would let the defaults overwrite the host's versions.
void InstallCoreTables() {
    const Table* defCore = host::DefaultTable("Core", 1);
    const Table* defSupport = host::DefaultTable("AcroSupport", 1);
    HostTable("Core", core::kSlotCount);
    for (std::uint32_t i = 0; i < defCore->slotCount; ++i)
        if (defCore->slots[i] != nullptr) SetSlot("Core", i, defCore->slots[i]);
    Serve<core::kWrapCallback, &WrapCallback>();
    Serve<core::kGetHFT, &GetHFT>();
    Serve<core::kGetConfig, &GetConfig>();

    HostTable("AcroSupport", support::kSlotCount);
    for (std::uint32_t i = 0; i < defSupport->slotCount; ++i)
        if (defSupport->slots[i] != nullptr) SetSlot("AcroSupport", i, defSupport->slots[i]);
    Serve<support::kAllocate, &Allocate>();
    Serve<support::kFree, &Free>();
    Serve<support::kNewHFTServer, &NewHFTServer>();
    Serve<support::kNewHFT, &NewHFT>();
    Serve<support::kReplaceEntry, &ReplaceEntry>();
    Serve<support::kFixedMul, &FixedMul>();
    Serve<support::kFixedDiv, &FixedDiv>();
    Serve<support::kFixedToCString, &FixedToCString>();
    Serve<support::kMatrixConcat, &MatrixConcat>();
    Serve<support::kMatrixTransformRect, &MatrixTransformRect>();
    Serve<support::kPathGetText, &PathText>();
    Serve<support::kPathRelease, &ReleasePath>();
    Serve<support::kFileAcquirePath, &FileAcquirePath>();
    Serve<support::kMemoryStreamOpen, &MemReadStream>();
    Serve<support::kStreamRead, &StreamRead>();
    Serve<support::kStreamClose, &StreamClose>();
    Serve<support::kPathFromCString, &PathFromCString>();
    Serve<support::kPathGetFileName, &PathFileName>();
    Serve<support::kPathGetDisplayText, &PathText>();
    Serve<support::kDoubleToFixed, &ToFixed>();

    // Tables the plug-ins import whose selectors nobody calls yet: present and empty.
    for (const char* name : {"ASExtra", "Win", "PagePDEContent", "PDSWrite", "PDSRead", "PDSysFont"})
        HostTable(name, 1);
}

void SetHostVersion(std::uint32_t word) { Host::Get().version = word; }
// Takes effect at the next GetHFT; a table already handed out stays usable.
void WithholdTable(const std::string& name) { Host::Get().withheld.insert(name); }

void InstallHostTables() {
    static bool done = false;
    if (done) return;
    done = true;
    InstallCoreTables();
    InstallCosTable();
    InstallPDModelTable();
    InstallViewTables();
    InstallDigSigTable();
    InstallFormsTables();
    // Runs after every layer has filled its slots, so what gets installed has its final size and
    // entries.
    for (auto& [name, t] : Host::Get().tables) {
        t->Publish();
        host::InstallTable(&t->table);
    }
}

void Record(const char* kind, const std::string& text) { LVUIRecord(kind, "", text.c_str(), 0, 1); }
void Fail(const std::string& why) {
    Host::Get().failures.push_back(why);
    LVUIRecord("Failure", "", why.c_str(), 0, 1);
}

} // namespace acrohost
