// A reference "n g R". References are interned per document (PDBIndirectRefFactory): two references
// to the same object number and generation are the same object, owned by the factory. As a value a
// reference belongs to no object (GetObjNum answers -1) and never has a holder; its clone is itself.
#ifndef COMMON_PDF_PDBINDIRECTREF_H
#define COMMON_PDF_PDBINDIRECTREF_H

#include "PDBaseObj.h"

#include <cstdint>

class PDBIndirectRef : public PDBaseObjCore {
public:
    explicit PDBIndirectRef(PDDocExBase* document) : PDBaseObjCore(document) {}
    ~PDBIndirectRef() override;

    PDBIndirectRef* Clone() const override { return const_cast<PDBIndirectRef*>(this); }
    PDBObjectType GetType() const override { return PDBTypeIndirectRef; }
    int GetObjNum() const override { return kPDBNoObjNum; }
    int GetGeneration() const override { return kPDBNoGeneration; }
    void SetHolder(PDBaseObj*) override { m_holder = nullptr; }
    PDBaseObj* GetHolder() const override { return nullptr; }
    // References compare their own numbers.
    int Compare(const PDBaseObj* other) const override;
    void WriteBody(CArchive& archive, bool leadingSpace) override;

    int GetRefObjNum() const { return m_objNum; }
    int GetRefGeneration() const { return m_generation; }
    // Only the reference factory numbers a reference.
    void SetNumbers(int objNum, std::uint16_t generation) {
        m_objNum = objNum;
        m_generation = generation;
    }
    // The referenced value in a revision (-1: current), or null.
    PDBaseObj* Resolve(int revision = -1) const;

private:
    int m_objNum = 0;
    std::uint16_t m_generation = 0;
};

#endif
