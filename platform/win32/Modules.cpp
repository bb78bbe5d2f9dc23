// Modules and resources over dlopen. A module handle points at an LVModule record that this copy
// of the library keeps for as long as the process runs (records are few: one per loaded library).
#include "Win32Api.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <link.h>
#include <memory>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

// Loads, finds and releases shared objects through the dynamic linker, and looks up resources and
// strings in the tables they export. A handle points at a record in one registry, found by the
// object's link map, so loading an object twice gives the same handle with two references.
// LoadLibraryA and GetModuleHandleA attach the exported table, FindResourceA returns an entry of
// it, and LoadResource and SizeofResource read that entry. Releasing the last reference drops the
// tables but keeps the record.
struct LVModule {
    static constexpr std::uint32_t kMagic = 0x4C564D44; // "LVMD"
    std::uint32_t magic = kMagic;
    const void* identity = nullptr; // the object's link map: one record per loaded object
    std::string path;
    // Searched in order, so the first table with a match wins. The record does not own the tables.
    std::vector<const LVResourceTable*> tables;
    std::vector<void*> dlHandles; // one per LoadLibrary reference
};

namespace {

struct Registry {
    std::mutex lock;
    // unique_ptr keeps each record at its address when the vector grows; that address is the
    // handle callers hold.
    std::vector<std::unique_ptr<LVModule>> modules;
    // Filled by OwnLocked on first use.
    LVModule* own = nullptr;
    LVModule* current = nullptr;
};

Registry& Modules() {
    static Registry r;
    return r;
}

bool Valid(HMODULE m) { return m != nullptr && m->magic == LVModule::kMagic; }

std::string ExecutablePath() {
    char buf[PATH_MAX];
    // readlink adds no terminating zero, so one byte is kept free for it.
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return std::string();
    buf[n] = '\0';
    return buf;
}

// The main program has an empty name in its link map, so its path comes from /proc/self/exe. When
// realpath fails, the linker's own name is used.
std::string PathOfLinkMap(const link_map* map) {
    if (map == nullptr || map->l_name == nullptr || map->l_name[0] == '\0') return ExecutablePath();
    char resolved[PATH_MAX];
    if (::realpath(map->l_name, resolved) != nullptr) return resolved;
    return map->l_name;
}

const link_map* LinkMapOfAddress(const void* address) {
    Dl_info info{};
    link_map* map = nullptr;
    if (::dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0) return nullptr;
    return map;
}

// The record for a loaded object; the caller holds the lock.
LVModule* RecordFor(Registry& r, const link_map* map) {
    for (auto& m : r.modules)
        if (m->identity == map) return m.get();
    auto m = std::make_unique<LVModule>();
    m->identity = map;
    m->path = PathOfLinkMap(map);
    r.modules.push_back(std::move(m));
    return r.modules.back().get();
}

LVModule* OwnLocked(Registry& r) {
    if (r.own == nullptr) {
        // A static object lies in the library or program that holds this code, so its address
        // leads to that object's link map.
        static const char marker = 0;
        r.own = RecordFor(r, LinkMapOfAddress(&marker));
    }
    return r.own;
}

// The exported table of a dlopen'ed object, only when the object defines it itself.
const LVResourceTable* ExportedTable(void* handle, const link_map* map) {
    void* sym = ::dlsym(handle, "LVGetResourceTable");
    // dlsym also searches the object's dependencies, so the function found may belong to another
    // library, whose table must not be attached to this record.
    if (sym == nullptr || LinkMapOfAddress(sym) != map) return nullptr;
    auto fn = reinterpret_cast<LVGetResourceTableFn>(sym);
    const LVResourceTable* t = fn();
    return (t != nullptr && t->magic == kLVResourceTableMagic) ? t : nullptr;
}

bool EndsWithNoCase(const std::string& s, const char* suffix) {
    std::size_t n = std::strlen(suffix);
    return s.size() >= n && strcasecmp(s.c_str() + s.size() - n, suffix) == 0;
}

// The file names a Windows library name stands for here.
std::vector<std::string> Candidates(const std::string& name) {
    std::string mapped = name;
    if (EndsWithNoCase(mapped, ".dll")) mapped = mapped.substr(0, mapped.size() - 4) + ".so";
    std::vector<std::string> out{mapped};
    std::size_t slash = mapped.rfind('/');
    std::string dir = slash == std::string::npos ? std::string() : mapped.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? mapped : mapped.substr(slash + 1);
    // "dir/foo.dll" gives "dir/foo.so" and then "dir/libfoo.so"; a file name already starting with
    // "lib" gives one candidate.
    if (base.compare(0, 3, "lib") != 0) out.push_back(dir + "lib" + base);
    return out;
}

std::string UpperCase(const char* s) {
    std::string out = s;
    // Taking each byte as unsigned char keeps toupper defined for bytes above 127.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::toupper(c); });
    return out;
}

// A resource type or name as given by the caller: an integer, "#nnn", or a text.
struct Key {
    bool isId = false;
    std::uint32_t id = 0;
    std::string text;
};

// An integer passed in place of a pointer must not be read as text, so it is tested first. The
// integer 12 and the text "#12" give the same key.
Key MakeKey(LPCSTR p) {
    Key k;
    if (IS_INTRESOURCE(p)) {
        k.isId = true;
        k.id = static_cast<std::uint32_t>(reinterpret_cast<ULONG_PTR>(p));
    } else if (p[0] == '#') {
        k.isId = true;
        k.id = static_cast<std::uint32_t>(std::strtoul(p + 1, nullptr, 10));
    } else {
        k.text = UpperCase(p);
    }
    return k;
}

// A number matches only entries without a text. Texts are compared exactly against the upper-case
// key, so a table must store its names in upper case to be found.
bool Matches(const Key& k, std::uint32_t id, const char* text) {
    if (k.isId) return text == nullptr && id == k.id;
    return text != nullptr && k.text == text;
}

const LVResourceEntry* Find(HMODULE module, const Key& type, const Key& name) {
    for (const LVResourceTable* t : module->tables)
        for (std::uint32_t i = 0; i < t->count; ++i) {
            const LVResourceEntry& e = t->entries[i];
            if (Matches(type, e.typeId, e.typeName) && Matches(name, e.nameId, e.name)) return &e;
        }
    return nullptr;
}

// Null means the main program. GetModuleHandleA takes the registry lock, which is not recursive,
// so never call this while holding it.
HMODULE Resolve(HMODULE module) {
    if (module != nullptr) return module;
    return GetModuleHandleA(nullptr);
}

// Each string is an entry of its own, with type id 6 and the string id as its name, so one lookup
// leads straight to the text.
const LVResourceEntry* FindString(HMODULE module, UINT id) {
    module = Resolve(module);
    if (!Valid(module)) return nullptr;
    Key type;
    type.isId = true;
    type.id = 6;
    Key name;
    name.isId = true;
    name.id = id;
    return Find(module, type, name);
}

} // namespace

HMODULE LoadLibraryA(LPCSTR name) {
    if (name == nullptr || *name == '\0') {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    for (const std::string& candidate : Candidates(name)) {
        // RTLD_NOW makes an object with unresolved functions fail here rather than at a later
        // call; RTLD_LOCAL keeps its symbols out of other libraries' lookups.
        void* handle = ::dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) continue;
        link_map* map = nullptr;
        if (::dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0) {
            ::dlclose(handle);
            continue;
        }
        Registry& r = Modules();
        std::lock_guard<std::mutex> g(r.lock);
        LVModule* m = RecordFor(r, map);
        // A repeated load finds the table already attached and must not add it twice. After a last
        // FreeLibrary the list is empty and the table is fetched anew.
        if (m->tables.empty()) {
            if (const LVResourceTable* t = ExportedTable(handle, map)) m->tables.push_back(t);
        }
        // Each load keeps its own dlopen reference, which FreeLibrary gives back one at a time.
        m->dlHandles.push_back(handle);
        SetLastError(ERROR_SUCCESS);
        return m;
    }
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

BOOL FreeLibrary(HMODULE module) {
    if (!Valid(module)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    Registry& r = Modules();
    void* handle = nullptr;
    {
        // The handle is taken under the lock but closed after it is released: dlclose may run the
        // library's destructors, and one that called back into this code would block.
        std::lock_guard<std::mutex> g(r.lock);
        if (module->dlHandles.empty()) return TRUE; // not loaded by LoadLibrary: nothing to release
        handle = module->dlHandles.back();
        module->dlHandles.pop_back();
        // The own record keeps its tables, because those added by RegisterOwnResources live there
        // too.
        if (module->dlHandles.empty() && module != r.own) {
            // The object may be unmapped now: forget its tables, and stop using it for resources.
            module->tables.clear();
            if (r.current == module) r.current = nullptr;
        }
    }
    ::dlclose(handle);
    return TRUE;
}

// Adds no reference to the record, unlike LoadLibraryA. Passing the result to FreeLibrary would
// give back a reference some LoadLibraryA call took, if there is one.
HMODULE GetModuleHandleA(LPCSTR name) {
    Registry& r = Modules();
    if (name == nullptr) {
        std::lock_guard<std::mutex> g(r.lock);
        LVModule* own = OwnLocked(r);
        // A null name opens the main program, which may be a different object from the one holding
        // this code; the own record is only the fallback.
        void* self = ::dlopen(nullptr, RTLD_NOW);
        link_map* map = nullptr;
        if (self != nullptr) ::dlinfo(self, RTLD_DI_LINKMAP, &map);
        LVModule* m = map != nullptr ? RecordFor(r, map) : own;
        if (self != nullptr) ::dlclose(self);
        return m;
    }
    for (const std::string& candidate : Candidates(name)) {
        std::string wanted = lvwin32::NameOfPath(candidate);
        bool byPath = candidate.find('/') != std::string::npos;
        // RTLD_NOLOAD finds an object only if it is already loaded, so asking for a handle never
        // loads anything.
        void* handle = byPath ? ::dlopen(candidate.c_str(), RTLD_NOW | RTLD_NOLOAD) : nullptr;
        link_map* map = nullptr;
        if (handle != nullptr) {
            ::dlinfo(handle, RTLD_DI_LINKMAP, &map);
        } else if (!byPath) {
            // A bare name: any loaded object with that file name.
            struct Search {
                std::string wanted;
                std::string found;
            } search{wanted, {}};
            ::dl_iterate_phdr(
                [](dl_phdr_info* info, std::size_t, void* data) -> int {
                    auto* s = static_cast<Search*>(data);
                    if (info->dlpi_name != nullptr && lvwin32::NameOfPath(info->dlpi_name) == s->wanted) {
                        s->found = info->dlpi_name;
                        // A non-zero answer ends the walk at the first match.
                        return 1;
                    }
                    return 0;
                },
                &search);
            if (!search.found.empty()) {
                handle = ::dlopen(search.found.c_str(), RTLD_NOW | RTLD_NOLOAD);
                if (handle != nullptr) ::dlinfo(handle, RTLD_DI_LINKMAP, &map);
            }
        }
        if (handle == nullptr || map == nullptr) {
            if (handle != nullptr) ::dlclose(handle);
            continue;
        }
        std::lock_guard<std::mutex> g(r.lock);
        LVModule* m = RecordFor(r, map);
        if (m->tables.empty()) {
            if (const LVResourceTable* t = ExportedTable(handle, map)) m->tables.push_back(t);
        }
        ::dlclose(handle); // RTLD_NOLOAD took a reference
        SetLastError(ERROR_SUCCESS);
        return m;
    }
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size) {
    module = Resolve(module);
    if (!Valid(module) || buffer == nullptr || size == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const std::string& p = module->path;
    // A path that does not fit is cut and size itself is returned: 10 characters into a size of 5
    // leave 4 and a zero, and answer 5. A full copy answers the length, which is below size.
    if (p.size() >= size) {
        std::memcpy(buffer, p.data(), size - 1);
        buffer[size - 1] = '\0';
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    std::memcpy(buffer, p.c_str(), p.size() + 1);
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(p.size());
}

HRSRC FindResourceA(HMODULE module, LPCSTR name, LPCSTR type) {
    module = Resolve(module);
    if (!Valid(module) || name == nullptr || type == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const LVResourceEntry* e = Find(module, MakeKey(type), MakeKey(name));
    if (e == nullptr) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    // The handle is the table entry itself, so it must not be used after the object holding the
    // table is unloaded.
    return reinterpret_cast<HRSRC>(const_cast<LVResourceEntry*>(e));
}

// The result points at the stored bytes without a copy, which is why LockResource returns it
// unchanged and FreeResource has nothing to release.
HGLOBAL LoadResource(HMODULE, HRSRC resource) {
    if (resource == nullptr) return nullptr;
    const auto* e = reinterpret_cast<const LVResourceEntry*>(resource);
    return const_cast<unsigned char*>(e->data);
}

LPVOID LockResource(HGLOBAL data) { return data; }

DWORD SizeofResource(HMODULE, HRSRC resource) {
    if (resource == nullptr) return 0;
    return reinterpret_cast<const LVResourceEntry*>(resource)->size;
}

// For this call FALSE is the success answer.
BOOL FreeResource(HGLOBAL) { return FALSE; }

int LoadStringA(HINSTANCE instance, UINT id, LPSTR buffer, int size) {
    if (buffer == nullptr) return 0;
    const LVResourceEntry* e = FindString(instance, id);
    // Size 0 asks for a pointer to the stored text instead of a copy, so buffer is then taken as
    // the address of a pointer. Go by the returned length, as the text need not end in a zero.
    if (size == 0) {
        *reinterpret_cast<const char**>(buffer) = e ? reinterpret_cast<const char*>(e->data) : nullptr;
        return e ? static_cast<int>(e->size) : 0;
    }
    if (size < 0) return 0;
    if (e == nullptr) {
        buffer[0] = '\0';
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return 0;
    }
    // One byte is kept for the zero: "abcdef" with size 4 gives "abc" and answers 3.
    std::size_t n = std::min<std::size_t>(e->size, static_cast<std::size_t>(size) - 1);
    std::memcpy(buffer, e->data, n);
    buffer[n] = '\0';
    return static_cast<int>(n);
}

namespace lvwin32 {

HMODULE OwnModule() {
    Registry& r = Modules();
    std::lock_guard<std::mutex> g(r.lock);
    return OwnLocked(r);
}

// Only the pointer is stored, so the table must stay in place while the module is used.
bool RegisterOwnResources(const LVResourceTable* table) {
    if (table == nullptr || table->magic != kLVResourceTableMagic) return false;
    Registry& r = Modules();
    std::lock_guard<std::mutex> g(r.lock);
    OwnLocked(r)->tables.push_back(table);
    return true;
}

HMODULE CurrentResourceModule() {
    Registry& r = Modules();
    std::lock_guard<std::mutex> g(r.lock);
    return r.current != nullptr ? r.current : OwnLocked(r);
}

void SetCurrentResourceModule(HMODULE module) {
    Registry& r = Modules();
    std::lock_guard<std::mutex> g(r.lock);
    // A null or invalid handle goes back to the default, the own module.
    r.current = Valid(module) ? module : nullptr;
}

// Null means the current resource module here, whereas LoadStringA takes it as the main program.
// The length comes from the entry, so the text is not cut.
bool LoadStringText(HMODULE module, UINT id, std::string& out) {
    if (module == nullptr) module = CurrentResourceModule();
    const LVResourceEntry* e = FindString(module, id);
    if (e == nullptr) {
        out.clear();
        return false;
    }
    out.assign(reinterpret_cast<const char*>(e->data), e->size);
    return true;
}

} // namespace lvwin32
