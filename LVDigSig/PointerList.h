// PointerList: a growable array of untyped pointers with plain functions around it.
//
// The list never looks at what its items point to. Disposing of an item calls the caller's
// disposal function with the address of a pointer holding the item (it must release the item and
// what it owns), or free() when none is given. Null lists and bad indexes are answered with -1,
// null or nothing as each function says; the list raises nothing of its own.
//
// Growth doubles the capacity (at least 1) when an insert finds no room; a removal that leaves
// fewer than half the slots in use halves the capacity; the last removal frees the slots. When
// growing fails with a host error, a smaller step ((count + capacity) / 2, or 1) is tried while
// it still makes room; when the allocation simply fails, the list keeps its slots and the insert
// answers the unchanged count. Not synchronised: one user at a time.
#ifndef LVDIGSIG_POINTERLIST_H
#define LVDIGSIG_POINTERLIST_H

#include <cstddef>
#include <cstdint>

struct PointerList {
    std::int32_t count;
    std::int32_t capacity;
    void** items; // `capacity` slots; null while the capacity is 0
};

using PointerListDisposal = void (*)(void** item);
using PointerListComparison = std::int16_t (*)(const void* item, const void* context); // 0: found
using PointerListCopier = void* (*)(const void* source);

// Null when an allocation fails (nothing is left allocated); a negative capacity counts as 0.
PointerList* PointerListCreate(std::int32_t capacity);
std::int32_t PointerListCount(const PointerList* list); // -1 for a null list
void* PointerListGet(const PointerList* list, std::int32_t index);
std::int32_t PointerListIndexOf(const PointerList* list, const void* item); // the very pointer
void* PointerListFind(const PointerList* list, PointerListComparison comparison, const void* context);
// A negative index inserts first, one past the count (or more) last. Answers the new count; -1
// for a null list; 0 when the list cannot grow after a host error; the unchanged count when the
// allocation failed.
std::int32_t PointerListInsertAt(PointerList* list, std::int32_t index, void* item);
std::int32_t PointerListAddUnique(PointerList* list, void* item);
std::int32_t PointerListInsertCopy(PointerList* list, std::int32_t index, const void* source, PointerListCopier copy);
void PointerListRemoveAt(PointerList* list, std::int32_t index);
void PointerListDeleteAt(PointerList* list, std::int32_t index, PointerListDisposal dispose);
// 1 when the item was found, disposed of and removed; 0 when absent.
std::int32_t PointerListRemove(PointerList* list, void* item, PointerListDisposal dispose);
void PointerListClear(PointerList* list, PointerListDisposal dispose);
void PointerListDestroy(PointerList** list);
void PointerListClearAndDestroy(PointerList** list, PointerListDisposal dispose);

// The prefix written before each line of a signature dictionary: always empty.
void FormatLinePrefix(std::int32_t value, char* buffer, std::int32_t size);

// Tests only: the reallocation the list grows and shrinks with (null: std::realloc). It may
// raise a host error (host::HostRaise) or answer null.
using PointerListReallocator = void* (*)(void* block, std::size_t size);
void PointerListSetReallocator(PointerListReallocator reallocate);

#endif
