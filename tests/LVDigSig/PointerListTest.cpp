/*
 * Exercises the pointer list through its free functions: growth and shrinking of the slot block,
 * index clamping, null lists, lookup, disposal of owned items and failing reallocation. The list
 * stores bare addresses, so most cases insert the addresses of fixture integers and compare
 * pointers, while the disposal case inserts heap copies that must be freed. Failure cases swap in
 * a reallocator that raises a host error or returns null, and the teardown puts the default back
 * before the next test. Insertions answer the resulting count, which is what most expectations
 * check.
 */
#include "PointerList.h"

#include "HostApi.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Keeps its value across tests, so a case that counts disposals must reset it first.
int gDisposed = 0;
// Receives the address of the item pointer, not the item itself, hence the extra dereference
// before freeing. It pairs with the malloc in Dup; using it on the fixture's integers would free
// memory that is not on the heap.
void CountingDisposal(void** item) {
    ++gDisposed;
    std::free(*item);
}

void* Dup(const void* source) {
    void* p = std::malloc(sizeof(int));
    std::memcpy(p, source, sizeof(int));
    return p;
}

// Answers 0 for a match, in the manner of strcmp, because the search takes zero as found.
std::int16_t EqualInt(const void* item, const void* context) {
    return *static_cast<const int*>(item) == *static_cast<const int*>(context) ? 0 : 1;
}

class PointerListTest : public ::testing::Test {
protected:
    // The reallocator is set without naming a list, so one left in place would reach later tests.
    // The list may already be null here, as after the disposal case.
    void TearDown() override {
        PointerListSetReallocator(nullptr);
        PointerListDestroy(&list_);
    }
    PointerList* list_ = nullptr;
    // Each value equals its index, and the array outlives the list's use of its addresses, so
    // plain removal and destruction need not free the items.
    int values_[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
};

TEST_F(PointerListTest, GrowsByDoublingFromNothing) {
    list_ = PointerListCreate(0);
    ASSERT_NE(list_, nullptr);
    EXPECT_EQ(list_->items, nullptr);
    std::vector<int> capacities;
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(PointerListInsertAt(list_, i, &values_[i]), i + 1);
        capacities.push_back(list_->capacity);
    }
    EXPECT_EQ(capacities, (std::vector<int>{1, 2, 4, 4, 8}));
}

// Capacity halves only when the count falls below half of it: 4 items of 8 keep 8 slots, 3 drop to
// 4, 2 keep 4, and 1 drops to 2.
TEST_F(PointerListTest, ShrinksByHalvingAndFreesTheSlotsWithTheLastItem) {
    list_ = PointerListCreate(8);
    for (int i = 0; i < 8; ++i)
        PointerListInsertAt(list_, i, &values_[i]);
    std::vector<int> capacities;
    while (PointerListCount(list_) > 0) {
        PointerListRemoveAt(list_, 0);
        capacities.push_back(list_->capacity);
    }
    // After 7, 6, 5, 4, 3, 2, 1, 0 items.
    EXPECT_EQ(capacities, (std::vector<int>{8, 8, 8, 8, 4, 4, 2, 0}));
    EXPECT_EQ(list_->items, nullptr);
}

TEST_F(PointerListTest, IndexesOutsideTheListAreClampedOnInsert) {
    list_ = PointerListCreate(0);
    PointerListInsertAt(list_, 0, &values_[1]);
    PointerListInsertAt(list_, 1, &values_[2]);
    // The list holds 1 and 2 at this point; -5 becomes the front and 1000 the end, giving 0, 1, 2,
    // 3.
    EXPECT_EQ(PointerListInsertAt(list_, -5, &values_[0]), 3);
    EXPECT_EQ(PointerListInsertAt(list_, 1000, &values_[3]), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(PointerListGet(list_, i), &values_[i]) << i;
    EXPECT_EQ(PointerListGet(list_, 4), nullptr);
    EXPECT_EQ(PointerListGet(list_, -1), nullptr);
}

TEST_F(PointerListTest, NullListsAreAnsweredWithoutTouchingAnything) {
    // A null list answers -1, which keeps it distinct from an empty one with count 0.
    EXPECT_EQ(PointerListCount(nullptr), -1);
    EXPECT_EQ(PointerListInsertAt(nullptr, 0, &values_[0]), -1);
    EXPECT_EQ(PointerListAddUnique(nullptr, &values_[0]), -1);
    EXPECT_EQ(PointerListIndexOf(nullptr, &values_[0]), -1);
    EXPECT_EQ(PointerListGet(nullptr, 0), nullptr);
    EXPECT_EQ(PointerListInsertCopy(nullptr, 0, &values_[0], &Dup), -1);
    PointerListRemoveAt(nullptr, 0);
    PointerListClear(nullptr, nullptr);
    PointerList* none = nullptr;
    PointerListDestroy(&none);
    PointerListClearAndDestroy(&none, nullptr);
    list_ = PointerListCreate(-3); // a negative capacity counts as 0
    ASSERT_NE(list_, nullptr);
    EXPECT_EQ(list_->capacity, 0);
    EXPECT_EQ(list_->items, nullptr);
}

TEST_F(PointerListTest, AddUniqueComparesPointersNotValues) {
    list_ = PointerListCreate(0);
    int a = 7, b = 7;
    EXPECT_EQ(PointerListAddUnique(list_, &a), 1);
    // A repeated pointer leaves the list alone and answers the unchanged count, not an index.
    EXPECT_EQ(PointerListAddUnique(list_, &a), 1);
    EXPECT_EQ(PointerListAddUnique(list_, &b), 2);
    EXPECT_EQ(PointerListIndexOf(list_, &b), 1);
    EXPECT_EQ(PointerListIndexOf(list_, nullptr), -1);
}

TEST_F(PointerListTest, FindStopsAtTheFirstMatch) {
    list_ = PointerListCreate(0);
    int first = 5, second = 5, other = 6;
    PointerListAddUnique(list_, &other);
    PointerListAddUnique(list_, &first);
    PointerListAddUnique(list_, &second);
    int wanted = 5;
    EXPECT_EQ(PointerListFind(list_, &EqualInt, &wanted), &first);
    int missing = 9;
    EXPECT_EQ(PointerListFind(list_, &EqualInt, &missing), nullptr);
    EXPECT_EQ(PointerListFind(list_, nullptr, &wanted), nullptr);
}

TEST_F(PointerListTest, DisposalUsesTheGivenFunctionAndSkipsNullSlots) {
    list_ = PointerListCreate(0);
    gDisposed = 0;
    PointerListInsertCopy(list_, 0, &values_[3], &Dup);
    PointerListInsertAt(list_, 1, nullptr);
    PointerListInsertCopy(list_, 2, &values_[4], &Dup);
    PointerListDeleteAt(list_, 1, &CountingDisposal); // a null item stays
    EXPECT_EQ(PointerListCount(list_), 3);
    EXPECT_EQ(gDisposed, 0);
    void* last = PointerListGet(list_, 2);
    EXPECT_EQ(PointerListRemove(list_, last, &CountingDisposal), 1);
    EXPECT_EQ(gDisposed, 1);
    EXPECT_EQ(PointerListRemove(list_, last, &CountingDisposal), 0);
    // One copy and the null slot remain, so disposal runs once more and the total reaches 2.
    PointerListClearAndDestroy(&list_, &CountingDisposal);
    EXPECT_EQ(gDisposed, 2);
    EXPECT_EQ(list_, nullptr);
}

void* Raising(void*, std::size_t) { throw host::HostRaise{host::kErrNoMemory}; }
// Overwritten at each refusal, so it ends with the latest refused size in bytes, not the greatest:
// 8 slots, then 6.
std::size_t gLargestRefused = 0;
// Refuses (as the host does) anything above 5 slots.
void* RaisingAboveFive(void* block, std::size_t size) {
    if (size > 5 * sizeof(void*)) {
        gLargestRefused = size;
        throw host::HostRaise{host::kErrNoMemory};
    }
    // The list's slot block goes straight to realloc, so it has to come from the malloc family.
    return std::realloc(block, size);
}
void* Failing(void*, std::size_t) { return nullptr; }

TEST_F(PointerListTest, AHostErrorWhileGrowingTriesASmallerStep) {
    list_ = PointerListCreate(4);
    for (int i = 0; i < 4; ++i)
        PointerListInsertAt(list_, i, &values_[i]);
    PointerListSetReallocator(&RaisingAboveFive);
    EXPECT_EQ(PointerListInsertAt(list_, 4, &values_[4]), 5);
    EXPECT_EQ(list_->capacity, 5); // 8 refused, then (4 + 8) / 2 = 6 refused, then 5
    EXPECT_EQ(gLargestRefused, 6 * sizeof(void*));
    EXPECT_EQ(PointerListGet(list_, 4), &values_[4]);
}

TEST_F(PointerListTest, AHostErrorThatLeavesNoRoomAnswersZeroAndKeepsTheItems) {
    list_ = PointerListCreate(1);
    PointerListInsertAt(list_, 0, &values_[0]);
    PointerListSetReallocator(&Raising);
    // Doubling asks for 2 slots; once that is refused, the midpoint (1 + 2) / 2 = 1 gains nothing,
    // so the insert gives up with 0.
    EXPECT_EQ(PointerListInsertAt(list_, 1, &values_[1]), 0);
    EXPECT_EQ(PointerListCount(list_), 1);
    EXPECT_EQ(PointerListGet(list_, 0), &values_[0]);
}

TEST_F(PointerListTest, AFailedAllocationKeepsTheSlotsAndTheCount) {
    list_ = PointerListCreate(2);
    PointerListInsertAt(list_, 0, &values_[0]);
    PointerListInsertAt(list_, 1, &values_[1]);
    void** before = list_->items;
    PointerListSetReallocator(&Failing);
    // A null result, unlike a raised error, answers the old count rather than 0, so a caller
    // notices this failure only by comparing counts.
    EXPECT_EQ(PointerListInsertAt(list_, 2, &values_[2]), 2);
    EXPECT_EQ(list_->items, before);
    EXPECT_EQ(list_->capacity, 2);
}

TEST_F(PointerListTest, TheLinePrefixIsAlwaysEmpty) {
    // Filled beforehand so that the empty result proves a terminator was written at the first
    // character.
    char buffer[8] = "xxxxxxx";
    FormatLinePrefix(42, buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "");
    FormatLinePrefix(42, nullptr, 8); // nothing to write into
}

} // namespace
