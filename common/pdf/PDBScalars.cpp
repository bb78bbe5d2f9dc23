// Null, boolean, name and reference values.
#include "CArchive.h"
#include "PDBBool.h"
#include "PDBIndirectRef.h"
#include "PDBName.h"
#include "PDBNull.h"
#include "PDDocExBase.h"
#include "PDFEngineUtil.h"

using pdfengine::WriteText;

PDBNull::~PDBNull() = default;

PDBNull* PDBNull::Clone() const { return new PDBNull(m_document); }

void PDBNull::WriteBody(CArchive& archive, bool) { WriteText(archive, " null"); }

PDBBool::~PDBBool() = default;

PDBBool* PDBBool::Clone() const { return new PDBBool(m_document, m_value); }

void PDBBool::SetValue(bool value) {
    m_value = value;
    MarkModified();
}

void PDBBool::WriteBody(CArchive& archive, bool leadingSpace) {
    if (leadingSpace) WriteText(archive, " ");
    WriteText(archive, m_value ? "true" : "false");
}

PDBName::~PDBName() = default;

PDBName* PDBName::Clone() const { return new PDBName(m_document, m_name); }

void PDBName::SetName(const std::string& name) {
    m_name = name;
    MarkModified();
}

std::string PDBName::Decode(const std::string& written) {
    if (written.find('#') == std::string::npos) return written;
    std::string out;
    out.reserve(written.size());
    for (std::size_t i = 0; i < written.size(); ++i) {
        if (written[i] == '#' && i + 2 < written.size()) {
            const int high = pdfengine::HexValue(static_cast<unsigned char>(written[i + 1]));
            const int low = pdfengine::HexValue(static_cast<unsigned char>(written[i + 2]));
            if (high >= 0 && low >= 0) {
                out.push_back(static_cast<char>(high * 16 + low));
                i += 2;
                continue;
            }
        }
        out.push_back(written[i]);
    }
    return out;
}

void PDBName::WriteBody(CArchive& archive, bool) {
    WriteText(archive, "/");
    WriteText(archive, m_name);
}

PDBIndirectRef::~PDBIndirectRef() = default;

int PDBIndirectRef::Compare(const PDBaseObj* other) const {
    int otherNum;
    int otherGen;
    if (other->GetType() == PDBTypeIndirectRef) {
        const auto* ref = static_cast<const PDBIndirectRef*>(other);
        otherNum = ref->m_objNum;
        otherGen = ref->m_generation;
    } else {
        otherNum = other->GetObjNum();
        otherGen = other->GetGeneration();
    }
    return ComparePDBNumbers(m_objNum, m_generation, otherNum, otherGen);
}

void PDBIndirectRef::WriteBody(CArchive& archive, bool leadingSpace) {
    WriteText(archive, pdfengine::Format(leadingSpace ? " %d %d R" : "%d %d R", m_objNum, m_generation));
}

PDBaseObj* PDBIndirectRef::Resolve(int revision) const {
    if (m_document == nullptr) return nullptr;
    return m_document->GetObject(m_objNum, m_generation, false, revision);
}
