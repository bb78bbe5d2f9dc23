// A table from 64-bit numbers (an object's number and generation, packed) to small values: open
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

template <typename Value>
class NumberTable {
public:
    // The value kept for key, or null.
    Value* Find(std::uint64_t key) {
        if (IsDense(key)) {
            const std::size_t n = static_cast<std::size_t>(key >> 32);
            return n < m_dense.size() && m_dense[n].used ? &m_dense[n].value : nullptr;
        }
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
        if (IsDense(key)) {
            const std::size_t n = static_cast<std::size_t>(key >> 32);
            if (n >= m_dense.size())
                m_dense.resize(std::min<std::size_t>(kDenseLimit, std::max<std::size_t>(64, n * 2)));
            if (!m_dense[n].used) ++m_denseUsed;
            m_dense[n] = DenseSlot{value, true};
            return;
        }
        if (Value* kept = Find(key)) {
            *kept = value;
            return;
        }
        if ((m_used + 1) * 2 > m_slots.size()) Grow();
        Place(key, value);
    }

    std::size_t Size() const { return m_used + m_denseUsed; }
    // The most slots one insertion has looked at: stays small whatever the keys.
    std::size_t LongestProbe() const { return m_longestProbe; }

private:
    // Generation 0 below this object number sits at its number: the references of a page's or a
    // form's list come in rising numbers, read one after the other instead of scattered. The
    // limit bounds what a single large number in a file can make the table hold.
    static constexpr std::size_t kDenseLimit = std::size_t{1} << 16;
    struct DenseSlot {
        Value value{};
        bool used = false;
    };
    static bool IsDense(std::uint64_t key) { return static_cast<std::uint32_t>(key) == 0 && (key >> 32) < kDenseLimit; }

    struct Slot {
        std::uint64_t key = 0;
        Value value{};
        bool used = false;
    };

    static std::uint64_t Seed() {
        static const std::uint64_t seed = [] {
            std::random_device device;
            return (static_cast<std::uint64_t>(device()) << 32) ^ device();
        }();
        return seed;
    }

    // splitmix64's finalizer: every bit of the result depends on every bit of the key.
    static std::size_t SlotOf(std::uint64_t key, std::size_t mask) {
        std::uint64_t z = key ^ Seed();
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z ^= z >> 31;
        return static_cast<std::size_t>(z) & mask;
    }

    void Place(std::uint64_t key, const Value& value) {
        const std::size_t mask = m_slots.size() - 1;
        std::size_t i = SlotOf(key, mask);
        std::size_t probe = 1;
        for (; m_slots[i].used; ++probe)
            i = (i + 1) & mask;
        m_slots[i] = Slot{key, value, true};
        ++m_used;
        m_longestProbe = std::max(m_longestProbe, probe);
    }

    void Grow() {
        std::vector<Slot> old(std::max<std::size_t>(64, m_slots.size() * 2));
        old.swap(m_slots);
        m_used = 0;
        for (const Slot& slot : old)
            if (slot.used) Place(slot.key, slot.value);
    }

    std::vector<DenseSlot> m_dense;
    std::vector<Slot> m_slots;
    std::size_t m_used = 0; // in m_slots
    std::size_t m_denseUsed = 0;
    std::size_t m_longestProbe = 0;
};

#endif
