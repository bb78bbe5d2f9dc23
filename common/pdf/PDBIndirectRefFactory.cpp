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
    PDBIndirectRef key(m_document);
    key.SetNumbers(objNum, generation);
    if (auto* node = m_tree.Search(&key)) return node->m_item;
    auto* ref = new PDBIndirectRef(m_document);
    ref->SetNumbers(objNum, generation);
    if (m_tree.Insert(ref, true) == nullptr) return m_tree.Search(&key)->m_item;
    return ref;
}
