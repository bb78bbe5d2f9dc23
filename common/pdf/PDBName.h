// A name, held as the bytes it stands for (without its "/"): a number sign and two hex digits
// read as written are one byte, as readers take them, so /Contents and /Content#73 are one name.
// A "#" without two hex digits after it, or with "00" (a name holds no zero byte), stays as it
// is. Written back with each byte outside the regular characters (and "#") as #xx, never with a
// blank before it.
#ifndef COMMON_PDF_PDBNAME_H
#define COMMON_PDF_PDBNAME_H

#include "PDBaseObj.h"

#include <string>
#include <utility>

class PDBName : public PDBaseObjCore {
public:
    // name: the bytes, not a written spelling.
    explicit PDBName(PDDocExBase* document, std::string name = std::string())
        : PDBaseObjCore(document), m_name(std::move(name)) {}
    ~PDBName() override;

    PDBName* Clone() const override;
    PDBObjectType GetType() const override { return PDBTypeName; }
    void WriteBody(CArchive& archive, bool leadingSpace) override;

    const std::string& GetName() const { return m_name; }
    void SetName(const std::string& name);
    bool Is(const char* name) const { return m_name == name; }
    // The same bytes as GetName (the name is held decoded).
    const std::string& GetDecodedName() const { return m_name; }
    // The bytes a written name (without "/") stands for: what the readers hold. Never for a name
    // already read (GetName holds the bytes).
    static std::string FromWritten(const std::string& written);
    // The spelling the writer gives the bytes (without "/"): a name of regular characters as it
    // is, any other byte and "#" as "#" and two upper-case hex digits.
    static std::string Encode(const std::string& name);
    // Appends that spelling to out.
    static void AppendEncoded(std::string& out, const std::string& name);
    // Writes "/" and the spelling of name: every name and dictionary key the engine writes.
    static void WriteName(CArchive& archive, const std::string& name);

private:
    std::string m_name;
};

#endif
