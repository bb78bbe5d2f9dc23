// A table of items found by 64-bit numbers (an object's number and generation, packed): open
// addressing in a power-of-two array, probed in turn, grown at half full; generation 0 of the
// lower object numbers in an array by number. The readers of a long
// chain look the same few thousand numbers up once per item of every revision's arrays, where a
// node-based hash map spends its time on bucket division and pointer chasing.
//
// The keys come from the file: the slot of a key is a full 64-bit mix of the key and a seed drawn
// once per process, so no choice of numbers and generations piles the keys on a few slots (which
// made every insertion walk all the keys before it).
#ifndef COMMON_PDF_NUMBERTABLE_H
#define COMMON_PDF_NUMBERTABLE_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

// The key of an object's number and generation.
inline std::uint64_t ObjectKey(int objNum, int generation) {
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(objNum)) << 32) |
           static_cast<std::uint32_t>(generation);
}

// The slot of a key among mask + 1 (a power of two): splitmix64's finalizer over the key and a
// seed drawn once per process, so every bit of the slot depends on every bit of the key and no
// choice of numbers in a file piles them on a few slots.
inline std::size_t MixedSlot(std::uint64_t key, std::size_t mask) {
    static const std::uint64_t seed = [] {
        std::random_device device;
        return (static_cast<std::uint64_t>(device()) << 32) ^ device();
    }();
    std::uint64_t z = key ^ seed;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    return static_cast<std::size_t>(z) & mask;
}

// Items found by their key: open addressing over pointers to the items themselves (a slot is the
// item, null when empty; KeyOf gives an item's key), grown at half full; generation 0 of the lower
// object numbers in an array by number. Eight bytes a slot: a document of half a million objects
// refers to nearly all of them, and slots that held the key and value beside the item cost three
// times as much, twice over while the table grew.
template <typename Item, std::uint64_t (*KeyOf)(const Item*)>
class NumberTable {
public:
    // The item kept for key, or null.
    Item* Find(std::uint64_t key) const {
        if (IsDense(key)) {
            const std::size_t n = static_cast<std::size_t>(key >> 32);
            return n < m_dense.size() ? m_dense[n] : nullptr;
        }
        if (m_slots.empty()) return nullptr;
        const std::size_t mask = m_slots.size() - 1;
        for (std::size_t i = MixedSlot(key, mask);; i = (i + 1) & mask) {
            Item* item = m_slots[i];
            if (item == nullptr) return nullptr;
            if (KeyOf(item) == key) return item;
        }
    }

    // Keeps item under its key (in place of one kept with the same key).
    void Set(Item* item) {
        const std::uint64_t key = KeyOf(item);
        if (IsDense(key)) {
            const std::size_t n = static_cast<std::size_t>(key >> 32);
            if (n >= m_dense.size())
                m_dense.resize(std::min<std::size_t>(kDenseLimit, std::max<std::size_t>(64, n * 2)), nullptr);
            if (m_dense[n] == nullptr) ++m_denseUsed;
            m_dense[n] = item;
            return;
        }
        if (!m_slots.empty()) {
            const std::size_t mask = m_slots.size() - 1;
            for (std::size_t i = MixedSlot(key, mask); m_slots[i] != nullptr; i = (i + 1) & mask)
                if (KeyOf(m_slots[i]) == key) {
                    m_slots[i] = item;
                    return;
                }
        }
        if ((m_used + 1) * 2 > m_slots.size()) Grow();
        Place(item, key);
    }

    std::size_t Size() const { return m_used + m_denseUsed; }
    // The most slots one insertion has looked at: stays small whatever the keys.
    std::size_t LongestProbe() const { return m_longestProbe; }

private:
    // Generation 0 below this object number sits at its number: the references of a page's or a
    // form's list come in rising numbers, read one after the other instead of scattered. The
    // limit bounds what a single large number in a file can make the table hold.
    static constexpr std::size_t kDenseLimit = std::size_t{1} << 16;
    static bool IsDense(std::uint64_t key) { return static_cast<std::uint32_t>(key) == 0 && (key >> 32) < kDenseLimit; }

    void Place(Item* item, std::uint64_t key) {
        const std::size_t mask = m_slots.size() - 1;
        std::size_t i = MixedSlot(key, mask);
        std::size_t probe = 1;
        for (; m_slots[i] != nullptr; ++probe)
            i = (i + 1) & mask;
        m_slots[i] = item;
        ++m_used;
        m_longestProbe = std::max(m_longestProbe, probe);
    }

    void Grow() {
        std::vector<Item*> old(std::max<std::size_t>(64, m_slots.size() * 2), nullptr);
        old.swap(m_slots);
        m_used = 0;
        for (Item* item : old)
            if (item != nullptr) Place(item, KeyOf(item));
    }

    std::vector<Item*> m_dense;
    std::vector<Item*> m_slots;
    std::size_t m_used = 0; // in m_slots
    std::size_t m_denseUsed = 0;
    std::size_t m_longestProbe = 0;
};

#endif
