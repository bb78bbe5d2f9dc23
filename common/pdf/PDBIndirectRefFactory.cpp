#include "PDBIndirectRefFactory.h"

#include <algorithm>
#include <vector>

PDBIndirectRefFactory::~PDBIndirectRefFactory() {
    std::vector<PDBIndirectRef*> refs;
    for (CAVLTreeIterator<PDBIndirectRef> it(m_tree); it.IsValid(); it.Next())
        refs.push_back(it.Get());
    for (PDBIndirectRef* ref : refs)
        delete ref;
}

namespace {

std::size_t SlotOf(std::uint64_t numbers, std::size_t mask) {
    return static_cast<std::size_t>((numbers * 0x9E3779B97F4A7C15ull) >> 32) & mask;
}

} // namespace

PDBIndirectRef* PDBIndirectRefFactory::FindByNumbers(std::uint64_t numbers) const {
    if (m_slots.empty()) return nullptr;
    const std::size_t mask = m_slots.size() - 1;
    for (std::size_t i = SlotOf(numbers, mask);; i = (i + 1) & mask) {
        const Slot& slot = m_slots[i];
        if (slot.ref == nullptr) return nullptr;
        if (slot.numbers == numbers) return slot.ref;
    }
}

void PDBIndirectRefFactory::Remember(std::uint64_t numbers, PDBIndirectRef* ref) {
    if ((m_used + 1) * 2 > m_slots.size()) {
        std::vector<Slot> old(std::max<std::size_t>(64, m_slots.size() * 2));
        old.swap(m_slots);
        m_used = 0;
        for (const Slot& slot : old)
            if (slot.ref != nullptr) Remember(slot.numbers, slot.ref);
    }
    const std::size_t mask = m_slots.size() - 1;
    std::size_t i = SlotOf(numbers, mask);
    while (m_slots[i].ref != nullptr)
        i = (i + 1) & mask;
    m_slots[i] = Slot{numbers, ref};
    ++m_used;
}

PDBIndirectRef* PDBIndirectRefFactory::GetRef(int objNum, std::uint16_t generation) {
    const std::uint64_t numbers = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(objNum)) << 16) | generation;
    if (PDBIndirectRef* found = FindByNumbers(numbers)) return found;
    PDBIndirectRef key(m_document);
    key.SetNumbers(objNum, generation);
    PDBIndirectRef* ref = nullptr;
    if (auto* node = m_tree.Search(&key)) {
        ref = node->m_item;
    } else {
        ref = new PDBIndirectRef(m_document);
        ref->SetNumbers(objNum, generation);
        if (m_tree.Insert(ref, true) == nullptr) ref = m_tree.Search(&key)->m_item;
    }
    Remember(numbers, ref);
    return ref;
}
