/*
 * Looks for an existing reference before creating one, and remembers reference lists per object in
 * slots reused in rotation.
 */
#include "PDBIndirectRefFactory.h"

#include <vector>

PDBIndirectRefFactory::~PDBIndirectRefFactory() = default;

PDBIndirectRef* PDBIndirectRefFactory::GetRef(int objNum, std::uint16_t generation) {
    if (PDBIndirectRef* found = m_byNumbers.Find(ObjectKey(objNum, generation))) return found;
    // References made in this mode are not indexed, so a repeated request creates another object.
    if (m_shortLivedWhile != nullptr && *m_shortLivedWhile) {
        PDBIndirectRef& ref = m_shortLived.emplace_back(m_document);
        ref.SetNumbers(objNum, generation);
        return &ref;
    }
    PDBIndirectRef& ref = m_refs.emplace_back(m_document);
    ref.SetNumbers(objNum, generation);
    m_byNumbers.Set(&ref);
    return &ref;
}

// A memo with empty refs counts as not found.
const ReferenceListMemo* PDBIndirectRefFactory::FindListMemo(std::uint64_t object) const {
    for (const ReferenceListMemo& memo : m_lists)
        if (memo.object == object && !memo.refs.empty()) return &memo;
    return nullptr;
}

ReferenceListMemo& PDBIndirectRefFactory::KeepListMemo(std::uint64_t object) {
    for (ReferenceListMemo& memo : m_lists)
        if (memo.object == object) return memo;
    ReferenceListMemo& memo = m_lists[m_nextList];
    // With four slots the index runs 0, 1, 2, 3, 0, replacing the earliest claimed. Old refs stay
    // until the caller overwrites them.
    m_nextList = (m_nextList + 1) % m_lists.size();
    memo.object = object;
    return memo;
}
