// An object definition "n g obj value endobj". The definition owns its value (a reference value is
// only pointed to) and is the value's holder, so values inside it report its number.
#ifndef COMMON_PDF_PDBINDIRECT_H
#define COMMON_PDF_PDBINDIRECT_H

#include "PDBaseObj.h"

#include <cstdint>

class PDBIndirect : public PDBaseObjCore {
public:
    PDBIndirect(PDDocExBase* document, int objNum, std::uint16_t generation, PDBaseObjCore* value);
    ~PDBIndirect() override;

    PDBIndirect* Clone() const override;
    PDBObjectType GetType() const override { return PDBTypeIndirect; }
    int GetObjNum() const override { return m_objNum; }
    int GetGeneration() const override { return m_generation; }
    void WriteHeader(CArchive& archive) override;
    void WriteBody(CArchive& archive, bool leadingSpace) override;

    PDBaseObjCore* GetValue() const { return m_value; }
    // Replaces the value (the old one is released); the definition becomes the new value's holder.
    void SetValue(PDBaseObjCore* value);
    // Hands the value to the caller, who then owns it.
    PDBaseObjCore* DetachValue();

private:
    int m_objNum;
    std::uint16_t m_generation;
    PDBaseObjCore* m_value;
};

#endif
