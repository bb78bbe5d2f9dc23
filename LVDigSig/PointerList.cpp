/*
 * Keeps pointers in one contiguous block that doubles when an insert finds it full and halves when
 * a removal leaves it sparse. Inserts go through PointerListInsertAt, which calls Grow before it
 * moves anything, so a failed growth leaves the items in their old order. Removing only drops a
 * pointer from the list, while the functions that take a disposal also release the item.
 * PointerListDestroy frees the slots but not the items, so an owner of items uses
 * PointerListClearAndDestroy.
 */
#include "PointerList.h"

#include "HostApi.h"

#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

// Shared by all lists. Blocks it returns are later released with std::free, so a replacement must
// hand out memory that std::free accepts.
PointerListReallocator gReallocate = nullptr;

void* Reallocate(void* block, std::size_t size) {
    return gReallocate != nullptr ? gReallocate(block, size) : std::realloc(block, size);
}

// Passes the address of the slot, so the disposal may clear it itself; the slot is null afterwards
// in either case.
void Dispose(void** slot, PointerListDisposal dispose) {
    if (dispose != nullptr) {
        dispose(slot);
    } else {
        std::free(*slot);
    }
    *slot = nullptr;
}

// Makes room for one more item. 1: room made; 0: a host error left no room; -1: the allocation
// failed (the old slots stay).
int Grow(PointerList* list) {
    // Doubling stops at INT_MAX instead of overflowing the 32-bit capacity, and an empty list
    // starts with one slot.
    std::int32_t capacity = list->capacity > INT_MAX / 2 ? INT_MAX : (list->capacity > 0 ? list->capacity * 2 : 1);
    for (;;) {
        void** items = nullptr;
        // Tells a host error, which is worth a retry with less, from a plain null answer, which
        // ends the attempt at once.
        bool raised = false;
        HOST_DURING
        items = static_cast<void**>(Reallocate(list->items, static_cast<std::size_t>(capacity) * sizeof(void*)));
        HOST_HANDLER
        raised = true;
        HOST_END_HANDLER
        if (!raised) {
            if (items == nullptr) return -1;
            list->items = items;
            list->capacity = capacity;
            return 1;
        }
        // A smaller step between the count and the size that failed; it shrinks every round.
        const std::int64_t sum = static_cast<std::int64_t>(list->count) + capacity;
        // With 4 items in 4 slots the sizes tried are 8, then (4 + 8) / 2 = 6, then 5; the next
        // would be 4, which makes no room, so the answer is 0.
        capacity = sum < 4 ? 1 : static_cast<std::int32_t>(sum / 2);
        if (capacity <= list->count || (capacity == 1 && list->count <= 1)) return 0;
    }
}

} // namespace

void PointerListSetReallocator(PointerListReallocator reallocate) { gReallocate = reallocate; }

PointerList* PointerListCreate(std::int32_t capacity) {
    // calloc leaves the count and capacity 0 and the slots null, which is the valid state of an
    // empty list.
    auto* list = static_cast<PointerList*>(std::calloc(1, sizeof(PointerList)));
    if (list == nullptr) return nullptr;
    if (capacity > 0) {
        list->items = static_cast<void**>(std::calloc(static_cast<std::size_t>(capacity), sizeof(void*)));
        if (list->items == nullptr) {
            std::free(list);
            return nullptr;
        }
        list->capacity = capacity;
    }
    return list;
}

std::int32_t PointerListCount(const PointerList* list) { return list == nullptr ? -1 : list->count; }

void* PointerListGet(const PointerList* list, std::int32_t index) {
    if (list == nullptr || index < 0 || index >= list->count) return nullptr;
    return list->items[index];
}

std::int32_t PointerListIndexOf(const PointerList* list, const void* item) {
    if (list == nullptr || item == nullptr) return -1;
    for (std::int32_t i = 0; i < list->count; ++i)
        if (list->items[i] == item) return i;
    return -1;
}

// Answers the first item for which the comparison gives 0. Null items are handed to the comparison
// too, since inserting accepts them.
void* PointerListFind(const PointerList* list, PointerListComparison comparison, const void* context) {
    if (list == nullptr || comparison == nullptr) return nullptr;
    for (std::int32_t i = 0; i < list->count; ++i)
        if (comparison(list->items[i], context) == 0) return list->items[i];
    return nullptr;
}

std::int32_t PointerListInsertAt(PointerList* list, std::int32_t index, void* item) {
    if (list == nullptr) return -1;
    if (index < 0) index = 0;
    // Clamping lets PointerListAddUnique pass INT_MAX to mean "at the end".
    if (index > list->count) index = list->count;
    if (list->capacity <= list->count) {
        const int grown = Grow(list);
        if (grown == 0) return 0;
        if (grown < 0) return list->count;
    }
    // The ranges overlap, hence memmove. Inserting at 1 in a list of 4 moves three pointers one
    // slot up.
    if (index < list->count)
        std::memmove(list->items + index + 1, list->items + index,
                     static_cast<std::size_t>(list->count - index) * sizeof(void*));
    list->items[index] = item;
    return ++list->count;
}

// A pointer already held gives the unchanged count. Null is never found by PointerListIndexOf, so
// each null is appended.
std::int32_t PointerListAddUnique(PointerList* list, void* item) {
    if (list == nullptr) return -1;
    if (PointerListIndexOf(list, item) >= 0) return list->count;
    return PointerListInsertAt(list, INT_MAX, item);
}

std::int32_t PointerListInsertCopy(PointerList* list, std::int32_t index, const void* source, PointerListCopier copy) {
    if (list == nullptr || copy == nullptr) return -1;
    void* item = copy(source);
    if (item == nullptr) return -1;
    return PointerListInsertAt(list, index, item);
}

void PointerListRemoveAt(PointerList* list, std::int32_t index) {
    if (list == nullptr || index < 0 || index >= list->count) return;
    // The count drops first, so below it is the number of items left: taking index 1 out of 5
    // items moves 4 - 1 = 3 pointers down.
    --list->count;
    if (list->count == 0) {
        std::free(list->items);
        list->items = nullptr;
        list->capacity = 0;
        return;
    }
    std::memmove(list->items + index, list->items + index + 1,
                 static_cast<std::size_t>(list->count - index) * sizeof(void*));
    // From 8 slots, going down to 3 items halves to 4, while 4 items keep all 8. Half the slots
    // still hold every item whenever this condition is true.
    if (list->count * 2 < list->capacity) {
        const std::int32_t capacity = list->capacity / 2;
        void** items = nullptr;
        HOST_DURING
        items = static_cast<void**>(Reallocate(list->items, static_cast<std::size_t>(capacity) * sizeof(void*)));
        HOST_HANDLER
        items = nullptr;
        HOST_END_HANDLER
        // A failed shrink keeps the larger slots, which still hold every item.
        if (items != nullptr) {
            list->items = items;
            list->capacity = capacity;
        }
    }
}

void PointerListDeleteAt(PointerList* list, std::int32_t index, PointerListDisposal dispose) {
    // A slot that holds null is left in the list; PointerListRemoveAt takes such a slot out.
    if (list == nullptr || index < 0 || index >= list->count || list->items[index] == nullptr) return;
    Dispose(&list->items[index], dispose);
    PointerListRemoveAt(list, index);
}

std::int32_t PointerListRemove(PointerList* list, void* item, PointerListDisposal dispose) {
    const std::int32_t index = PointerListIndexOf(list, item);
    if (index < 0) return 0;
    // Disposal clears the pointer it is given, so it works on a local copy and the slot goes away
    // in the removal that follows.
    void* copy = item;
    Dispose(&copy, dispose);
    PointerListRemoveAt(list, index);
    return 1;
}

void PointerListClear(PointerList* list, PointerListDisposal dispose) {
    if (list == nullptr || list->items == nullptr) return;
    for (std::int32_t i = 0; i < list->count; ++i)
        if (list->items[i] != nullptr) Dispose(&list->items[i], dispose);
    // The slots and the capacity stay, ready for new items.
    list->count = 0;
}

// Nulls the caller's pointer, so a second call does nothing.
void PointerListDestroy(PointerList** list) {
    if (list == nullptr || *list == nullptr) return;
    std::free((*list)->items);
    std::free(*list);
    *list = nullptr;
}

void PointerListClearAndDestroy(PointerList** list, PointerListDisposal dispose) {
    if (list == nullptr) return;
    PointerListClear(*list, dispose);
    PointerListDestroy(list);
}

// The value plays no part; a buffer with room for at least one character becomes an empty string.
void FormatLinePrefix(std::int32_t, char* buffer, std::int32_t size) {
    if (buffer != nullptr && size > 0) buffer[0] = '\0';
}
