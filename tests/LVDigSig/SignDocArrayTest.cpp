/*
 * Checks a list that stores heap blocks under number keys or pointer keys. The tests add blocks,
 * look them up and remove them, watching that the list stays usable after its tail or its only
 * node is gone. Removing hands the block back, and the test then frees it.
 */
#include "SignDocArray.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Allocated with malloc because removed blocks are released with std::free.
void* Block(int value) {
    int* p = static_cast<int*>(std::malloc(sizeof(int)));
    *p = value;
    return p;
}
// Answers -1 for null, so a missing entry fails the comparison instead of crashing. Test values
// must not be -1 themselves.
int ValueOf(void* p) { return p == nullptr ? -1 : *static_cast<int*>(p); }

TEST(SignDocArrayTest, RemovingTheTailMovesItBackSoAppendsStillWork) {
    SignDocArray list;
    list.AddByKey(1, Block(10));
    list.AddByKey(2, Block(20));
    void* removed = list.RemoveByKey(2);
    EXPECT_EQ(ValueOf(removed), 20);
    std::free(removed);
    list.AddByKey(3, Block(30)); // appended behind the new tail, reachable
    EXPECT_EQ(ValueOf(list.FindByKey(3)), 30);
    EXPECT_EQ(ValueOf(list.FindByKey(1)), 10);
}

TEST(SignDocArrayTest, RemovingTheOnlyNodeEmptiesTheList) {
    SignDocArray list;
    list.AddByKey(7, Block(70));
    std::free(list.RemoveByKey(7));
    EXPECT_TRUE(list.IsEmpty());
    list.AddByKey(8, Block(80));
    EXPECT_EQ(ValueOf(list.FindByKey(8)), 80);
}

TEST(SignDocArrayTest, MissingKeysAnswerNullAndRemoveNothing) {
    SignDocArray list;
    EXPECT_EQ(list.FindByKey(1), nullptr);
    // Any non-null address would do as the unknown key, and the list's own is at hand.
    EXPECT_EQ(list.RemoveByPointer(&list), nullptr);
    list.AddByKey(1, Block(10));
    EXPECT_EQ(list.FindByKey(2), nullptr);
    EXPECT_EQ(list.RemoveByKey(2), nullptr);
    EXPECT_EQ(ValueOf(list.FindByKey(1)), 10);
}

TEST(SignDocArrayTest, DocumentsAreFoundByTheirOwnHandleOnly) {
    // Two handles whose objects begin with the same value are still two documents.
    struct Doc {
        int first;
    } a{42}, b{42};
    SignDocArray list;
    list.AddByPointer(&a, Block(1));
    EXPECT_EQ(ValueOf(list.FindByPointer(&a)), 1);
    EXPECT_EQ(list.FindByPointer(&b), nullptr);
    EXPECT_EQ(list.RemoveByPointer(&b), nullptr);
    list.AddByPointer(&b, Block(2));
    EXPECT_EQ(ValueOf(list.FindByPointer(&b)), 2);
}

TEST(SignDocArrayTest, PointerAndNumberKeysDoNotMatchEachOther) {
    SignDocArray list;
    // Number 0 and a null pointer could look like the same key, so the list has to tell the two
    // kinds apart.
    list.AddByKey(0, Block(5));
    EXPECT_EQ(list.FindByPointer(nullptr), nullptr);
    EXPECT_EQ(ValueOf(list.FindByKey(0)), 5);
}

} // namespace
