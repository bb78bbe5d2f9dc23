// The resource table that a module carries: (type, name) to bytes.
//
// Types and names are either integers (id, with a null text) or upper-case texts. String-table
// entries have type RT_STRING (6) and the string's id as name; their bytes are the UTF-8 text
// followed by a NUL that size does not count.
//
// A resource-only shared object exports LVGetResourceTable (extern "C"); a module with its
// resources compiled in registers them with lvwin32::RegisterOwnResources at load. Both forms are
// generated from a resource script by the build (resources/CMakeLists.txt).
#ifndef PLATFORM_WIN32_RESOURCETABLE_H
#define PLATFORM_WIN32_RESOURCETABLE_H

#include <cstdint>

struct LVResourceEntry {
    std::uint32_t typeId;
    const char* typeName; // null for an integer type
    std::uint32_t nameId;
    const char* name; // null for an integer name
    const unsigned char* data;
    std::uint32_t size;
};

inline constexpr std::uint32_t kLVResourceTableMagic = 0x4C565253; // "LVRS"

struct LVResourceTable {
    std::uint32_t magic;
    std::uint32_t count;
    const LVResourceEntry* entries;
};

extern "C" typedef const LVResourceTable* (*LVGetResourceTableFn)(void);

#endif
