#include "PDBIndirectRefFactory.h"

#include <vector>

PDBIndirectRefFactory::~PDBIndirectRefFactory() {
    std::vector<PDBIndirectRef*> refs;
    for (CAVLTreeIterator<PDBIndirectRef> it(m_tree); it.IsValid(); it.Next())
        refs.push_back(it.Get());
    for (PDBIndirectRef* ref : refs)
        delete ref;
}

PDBIndirectRef* PDBIndirectRefFactory::GetRef(int objNum, std::uint16_t generation) {
    const std::uint64_t numbers = ObjectKey(objNum, generation);
    if (PDBIndirectRef** found = m_byNumbers.Find(numbers)) return *found;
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
    m_byNumbers.Set(numbers, ref);
    return ref;
}

const ReferenceListMemo* PDBIndirectRefFactory::FindListMemo(std::uint64_t object) const {
    for (const ReferenceListMemo& memo : m_lists)
        if (memo.object == object && !memo.refs.empty()) return &memo;
    return nullptr;
}

ReferenceListMemo& PDBIndirectRefFactory::KeepListMemo(std::uint64_t object) {
    for (ReferenceListMemo& memo : m_lists)
        if (memo.object == object) return memo;
    ReferenceListMemo& memo = m_lists[m_nextList];
    m_nextList = (m_nextList + 1) % m_lists.size();
    memo.object = object;
    return memo;
}
