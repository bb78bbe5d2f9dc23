// Hands out the one PDBIndirectRef of a document for each (object number, generation) and owns it
// until the factory (with its document) goes away.
#ifndef COMMON_PDF_PDBINDIRECTREFFACTORY_H
#define COMMON_PDF_PDBINDIRECTREFFACTORY_H

#include "CAVLTree.h"
#include "NumberTable.h"
#include "PDBIndirectRef.h"

#include <cstdint>

class PDDocExBase;

class PDBIndirectRefFactory {
public:
    explicit PDBIndirectRefFactory(PDDocExBase* document) : m_document(document) {}
    PDBIndirectRefFactory(const PDBIndirectRefFactory&) = delete;
    PDBIndirectRefFactory& operator=(const PDBIndirectRefFactory&) = delete;
    virtual ~PDBIndirectRefFactory();

    // Never null: the interned reference, created on first use.
    PDBIndirectRef* GetRef(int objNum, std::uint16_t generation);
    const CAVLTree<PDBIndirectRef>& GetTree() const { return m_tree; }

private:
    PDDocExBase* m_document;
    CAVLTree<PDBIndirectRef> m_tree;
    // The same references by their numbers: a document of many revisions asks for the same few
    // thousand references again in every revision's arrays.
    NumberTable<PDBIndirectRef*> m_byNumbers;
};

#endif
