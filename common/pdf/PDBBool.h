// A boolean value.
#ifndef COMMON_PDF_PDBBOOL_H
#define COMMON_PDF_PDBBOOL_H

#include "PDBaseObj.h"

// Carries one true or false as a document object, so that a dictionary or array can hold it like
// other values and tell it apart through GetType.
class PDBBool : public PDBaseObjCore {
public:
    PDBBool(PDDocExBase* document, bool value) : PDBaseObjCore(document), m_value(value) {}
    ~PDBBool() override;

    PDBBool* Clone() const override;
    PDBObjectType GetType() const override { return PDBTypeBool; }
    void WriteBody(CArchive& archive, bool leadingSpace) override;

    bool GetValue() const { return m_value; }
    void SetValue(bool value);

private:
    bool m_value;
};

#endif
