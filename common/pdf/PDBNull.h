// The null value. Written as " null" (always with its blank).
#ifndef COMMON_PDF_PDBNULL_H
#define COMMON_PDF_PDBNULL_H

#include "PDBaseObj.h"

class PDBNull : public PDBaseObjCore {
public:
    explicit PDBNull(PDDocExBase* document) : PDBaseObjCore(document) {}
    ~PDBNull() override;

    PDBNull* Clone() const override;
    PDBObjectType GetType() const override { return PDBTypeNull; }
    void WriteBody(CArchive& archive, bool leadingSpace) override;
};

#endif
