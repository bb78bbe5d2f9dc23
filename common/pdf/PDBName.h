// A name, kept as written without its "/" (a number sign with two hex digits is not decoded), and
// written back the same way, never with a blank before it. Readers that compare names compare the
// decoded form: /Contents and /Content#73 are one name.
#ifndef COMMON_PDF_PDBNAME_H
#define COMMON_PDF_PDBNAME_H

#include "PDBaseObj.h"

#include <string>
#include <utility>

class PDBName : public PDBaseObjCore {
public:
    explicit PDBName(PDDocExBase* document, std::string name = std::string())
        : PDBaseObjCore(document), m_name(std::move(name)) {}
    ~PDBName() override;

    PDBName* Clone() const override;
    PDBObjectType GetType() const override { return PDBTypeName; }
    void WriteBody(CArchive& archive, bool leadingSpace) override;

    const std::string& GetName() const { return m_name; }
    void SetName(const std::string& name);
    bool Is(const char* name) const { return m_name == name; }
    // The bytes the name stands for: each "#" and two hex digits become that byte; a "#" without
    // two hex digits after it stays as it is.
    std::string GetDecodedName() const { return Decode(m_name); }
    static std::string Decode(const std::string& written);

private:
    std::string m_name;
};

#endif
