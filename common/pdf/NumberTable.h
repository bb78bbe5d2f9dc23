// A table from 64-bit numbers (an object's number and generation, packed) to small values: open
// addressing in a power-of-two array, probed in turn, grown at half full. The readers of a long
// chain look the same few thousand numbers up once per item of every revision's arrays, where a
// node-based hash map spends its time on bucket division and pointer chasing.
#ifndef COMMON_PDF_NUMBERTABLE_H
#define COMMON_PDF_NUMBERTABLE_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

// The key of an object's number and generation.
inline std::uint64_t ObjectKey(int objNum, int generation) {
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(objNum)) << 32) |
           static_cast<std::uint32_t>(generation);
}

template <typename Value>
class NumberTable {
public:
    // The value kept for key, or null.
    Value* Find(std::uint64_t key) {
        if (m_slots.empty()) return nullptr;
        const std::size_t mask = m_slots.size() - 1;
        for (std::size_t i = SlotOf(key, mask);; i = (i + 1) & mask) {
            Slot& slot = m_slots[i];
            if (!slot.used) return nullptr;
            if (slot.key == key) return &slot.value;
        }
    }

    // Keeps value for key (a key kept already gets the new value).
    void Set(std::uint64_t key, const Value& value) {
        if (Value* kept = Find(key)) {
            *kept = value;
            return;
        }
        if ((m_used + 1) * 2 > m_slots.size()) Grow();
        Place(key, value);
    }

    std::size_t Size() const { return m_used; }

private:
    struct Slot {
        std::uint64_t key = 0;
        Value value{};
        bool used = false;
    };

    static std::size_t SlotOf(std::uint64_t key, std::size_t mask) {
        return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> 32) & mask;
    }

    void Place(std::uint64_t key, const Value& value) {
        const std::size_t mask = m_slots.size() - 1;
        std::size_t i = SlotOf(key, mask);
        while (m_slots[i].used)
            i = (i + 1) & mask;
        m_slots[i] = Slot{key, value, true};
        ++m_used;
    }

    void Grow() {
        std::vector<Slot> old(std::max<std::size_t>(64, m_slots.size() * 2));
        old.swap(m_slots);
        m_used = 0;
        for (const Slot& slot : old)
            if (slot.used) Place(slot.key, slot.value);
    }

    std::vector<Slot> m_slots;
    std::size_t m_used = 0;
};

#endif
