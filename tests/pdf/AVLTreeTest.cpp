// The AVL tree: balance and order over random permutations, removal, duplicates and iteration.
#include "CAVLTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numeric>
#include <random>
#include <vector>

namespace {

// Checks the tree's structure, order and ownership with heap items that count how many of them are
// alive. CheckedHeight walks the nodes and compares links and balance factors with heights it
// works out itself, while InOrder compares what the iterator yields with a sorted list. The count
// shows who deletes an item: the tree does so on removal and when it refuses an owned insert.
// Items still in a tree at the end of a test are freed by DeleteAll.
struct Item {
    explicit Item(int k) : key(k) { ++alive; }
    ~Item() { --alive; }
    // Compares instead of subtracting, so the sign is right even for keys whose difference would
    // overflow an int.
    int Compare(const Item* other) const { return key == other->key ? 0 : key > other->key ? 1 : -1; }
    int key;
    // Only the int constructor counts up while every destructor counts down, so items must be
    // passed by pointer: a copy would leave the count too low. Stack probes count as well.
    static int alive;
};
int Item::alive = 0;

using Tree = CAVLTree<Item>;
using Node = CAVLNode<Item>;

// Height of the subtree; checks parent links, balance factors and the AVL bound on the way.
int CheckedHeight(const Node* n, const Node* parent) {
    // An empty subtree has height 0, which gives a leaf height 1 and balance 0.
    if (n == nullptr) return 0;
    EXPECT_EQ(n->m_parent, parent);
    int l = CheckedHeight(n->m_left, n);
    int r = CheckedHeight(n->m_right, n);
    // Balance is right minus left, so a node with only a right leaf has 1 and one with only a left
    // leaf has -1.
    EXPECT_EQ(n->m_balance, r - l) << "key " << n->m_item->key;
    EXPECT_LE(std::abs(r - l), 1);
    return 1 + std::max(l, r);
}

std::vector<int> InOrder(const Tree& tree) {
    std::vector<int> keys;
    for (CAVLTreeIterator<Item> it(tree); it.IsValid(); it.Next())
        keys.push_back(it.Get()->key);
    return keys;
}

void DeleteAll(Tree& tree) {
    // The pointers are gathered before anything is deleted, so the walk never meets a freed item.
    // Afterwards the nodes still point at deleted items, so this must be the last use of the
    // tree's contents.
    std::vector<Item*> items;
    for (CAVLTreeIterator<Item> it(tree); it.IsValid(); it.Next())
        items.push_back(it.Get());
    for (Item* i : items)
        delete i;
}

TEST(AVLTree, AscendingInsertionIsPerfectlyBalanced) {
    Tree tree;
    for (int k = 1; k <= 7; ++k)
        ASSERT_NE(tree.Insert(new Item(k), true), nullptr);
    // Seven keys fill three levels exactly, with 4 in the middle. Without rotations, ascending
    // keys would form a chain of height 7 with 1 at the root.
    EXPECT_EQ(tree.GetRoot()->m_item->key, 4);
    EXPECT_EQ(CheckedHeight(tree.GetRoot(), nullptr), 3);
    EXPECT_EQ(InOrder(tree), (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
    DeleteAll(tree);
}

TEST(AVLTree, DuplicatesAreRefused) {
    Tree tree;
    Item* first = new Item(5);
    tree.Insert(first, true);
    // Taken once the first item is in, so the new duplicate raises the count by one and its
    // deletion must bring it back.
    int before = Item::alive;
    EXPECT_EQ(tree.Insert(new Item(5), true), nullptr);
    EXPECT_EQ(Item::alive, before) << "the refused item was deleted";
    // This duplicate lives on the stack and is passed with false, so the tree must refuse it
    // without deleting it.
    Item kept(5);
    EXPECT_EQ(tree.Insert(&kept, false), nullptr);
    EXPECT_EQ(tree.Find(&kept)->m_item, first);
    DeleteAll(tree);
}

TEST(AVLTree, EmptyTree) {
    Tree tree;
    Item key(1);
    EXPECT_EQ(tree.Find(&key), nullptr);
    EXPECT_EQ(tree.Search(&key), nullptr);
    EXPECT_FALSE(tree.Remove(&key));
    CAVLTreeIterator<Item> it(tree);
    EXPECT_FALSE(it.IsValid());
    EXPECT_EQ(it.Get(), nullptr);
}

TEST(AVLTree, RandomPermutationsStayBalancedThroughInsertAndRemove) {
    // A fixed seed repeats the same sequence of sizes and orders, so a failing round can be run
    // again.
    std::mt19937 rng(20240611);
    for (int round = 0; round < 40; ++round) {
        int n = 1 + static_cast<int>(rng() % 300);
        std::vector<int> keys(static_cast<std::size_t>(n));
        // The keys 0 to n-1 are distinct, so no insertion may be refused.
        std::iota(keys.begin(), keys.end(), 0);
        std::shuffle(keys.begin(), keys.end(), rng);
        Tree tree;
        int aliveBefore = Item::alive;
        for (int k : keys)
            ASSERT_NE(tree.Insert(new Item(k), true), nullptr);
        int height = CheckedHeight(tree.GetRoot(), nullptr);
        // An AVL tree's height stays below about 1.44 * log2(n + 2). For n = 300 the limit here is
        // 11 + 1 = 12, and for n = 1 it is 2 + 1 = 3.
        EXPECT_LE(height, static_cast<int>(1.45 * std::log2(n + 2)) + 1);
        std::vector<int> sorted(keys);
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(InOrder(tree), sorted);
        for (int k : keys) {
            Item probe(k);
            ASSERT_NE(tree.Search(&probe), nullptr);
        }

        // A fresh order keeps the removals independent of the insertions.
        std::shuffle(keys.begin(), keys.end(), rng);
        std::vector<int> remaining(sorted);
        for (std::size_t i = 0; i < keys.size(); ++i) {
            Item probe(keys[i]);
            ASSERT_TRUE(tree.Remove(&probe));
            // The second call must find nothing, and it can still use the probe because the tree
            // deletes its own item and not the one passed in.
            EXPECT_FALSE(tree.Remove(&probe));
            remaining.erase(std::find(remaining.begin(), remaining.end(), keys[i]));
            // A full check visits every node, so it runs on each seventh removal and on the last
            // seven, where the tree shrinks to nothing.
            if (i % 7 == 0 || keys.size() - i < 8) {
                CheckedHeight(tree.GetRoot(), nullptr);
                EXPECT_EQ(InOrder(tree), remaining);
            }
            // Stops at the first failure, since a damaged tree would fail again at each later
            // step.
            if (::testing::Test::HasFailure()) return;
        }
        EXPECT_TRUE(tree.IsEmpty());
        // The probes have gone out of scope by now, so the count covers only the items that were
        // inserted.
        EXPECT_EQ(Item::alive, aliveBefore) << "each removed item deleted exactly once";
    }
}

TEST(AVLTree, RemovingLeafOneChildAndTwoChildren) {
    // The insertions give root 6 over 3 and 9, with 1 and 4 under 3, 8 and 10 under 9, and 2 to
    // the right of 1. So 4, 8 and 10 are leaves, 1 has one child, and 3 and 6 have two. Removing 4
    // leaves 3 too heavy on the left with the extra node on the inside, which needs a double
    // rotation.
    for (int target : {1, 3, 4, 6, 8, 10}) {
        Tree tree;
        for (int k : {6, 3, 9, 1, 4, 8, 10, 2})
            tree.Insert(new Item(k), true);
        Item probe(target);
        ASSERT_TRUE(tree.Remove(&probe));
        CheckedHeight(tree.GetRoot(), nullptr);
        std::vector<int> expected;
        for (int k : {1, 2, 3, 4, 6, 8, 9, 10})
            if (k != target) expected.push_back(k);
        EXPECT_EQ(InOrder(tree), expected) << "removing " << target;
        DeleteAll(tree);
    }
    // Removing the only node has to clear the root itself.
    Tree single;
    single.Insert(new Item(1), true);
    Item one(1);
    EXPECT_TRUE(single.Remove(&one));
    EXPECT_TRUE(single.IsEmpty());
}

} // namespace
