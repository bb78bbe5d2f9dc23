// The open-addressed table of numbers the readers intern references with.
#include "NumberTable.h"

#include "PdfFixtureBuilder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

struct Item {
    std::uint64_t key;
    int value;
};
std::uint64_t KeyOf(const Item* item) { return item->key; }
using Table = NumberTable<Item, &KeyOf>;

} // namespace

// The number table behind the reference interning: keys that fall on the same slot, growth while
// keys are kept, and a key set again, all give back what was kept last; a key never set is absent.
TEST(NumberTable, KeepsEveryKeyThroughGrowthAndCollisions) {
    Table table;
    EXPECT_EQ(table.Find(7), nullptr);
    std::vector<std::uint64_t> keys;
    for (std::uint64_t i = 0; i < 5000; ++i)
        keys.push_back(((i + 1) << 32) | (i * 2654435761u % 65536)); // object number high, generation low
    keys.push_back(0);                                               // key zero is a key like any other
    // Generation 0 on both sides of the numbers kept by position, and beside other generations.
    for (std::uint64_t n : {2ull, 63ull, 64ull, 4097ull, 65535ull, 65536ull, 70000ull, 4000000000ull})
        keys.push_back(n << 32);
    keys.push_back((65535ull << 32) | 1);
    std::vector<Item> items;
    for (std::size_t i = 0; i < keys.size(); ++i)
        items.push_back(Item{keys[i], static_cast<int>(i)});
    for (Item& item : items)
        table.Set(&item);
    Item again{keys[17], -17};
    table.Set(&again);
    EXPECT_EQ(table.Size(), keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const Item* kept = table.Find(keys[i]);
        ASSERT_NE(kept, nullptr) << "key " << i;
        EXPECT_EQ(kept->value, i == 17 ? -17 : static_cast<int>(i));
    }
    EXPECT_EQ(table.Find(5001ull << 32), nullptr);
    EXPECT_EQ(table.Find(65534ull << 32), nullptr);
    EXPECT_EQ(table.Find((2ull << 32) | 1), nullptr);
}

// Numbers and generations a file can choose so that a multiplicative hash puts them all on one
// slot: each insertion would walk every key before it. They spread like any other keys, and the
// table still finds each of them.
TEST(NumberTable, ChosenCollidingKeysSpreadOverTheSlots) {
    const auto chosen = lvtest::CollidingReferences(65535);
    ASSERT_EQ(chosen.size(), 65535u);
    for (std::uint64_t mask : {(1ull << 16) - 1, (1ull << 20) - 1})
        for (std::size_t i = 1; i < 64; ++i) {
            const auto& [n, g] = chosen[i];
            ASSERT_EQ(((ObjectKey(n, g) * 0x9E3779B97F4A7C15ull) >> 32) & mask, 0u) << "not a colliding key";
        }
    Table table;
    std::vector<Item> items;
    for (std::size_t i = 0; i < chosen.size(); ++i)
        items.push_back(Item{ObjectKey(chosen[i].first, chosen[i].second), static_cast<int>(i)});
    for (Item& item : items)
        table.Set(&item);
    EXPECT_EQ(table.Size(), chosen.size());
    EXPECT_LT(table.LongestProbe(), 100u);
    for (std::size_t i = 0; i < chosen.size(); ++i) {
        const Item* kept = table.Find(ObjectKey(chosen[i].first, chosen[i].second));
        ASSERT_NE(kept, nullptr) << i;
        EXPECT_EQ(kept->value, static_cast<int>(i));
    }
}
