/*
 * Answers identity and change state by climbing the holder chain, and covers writing and releasing
 * values. Object number and generation come from the holder, so they follow whatever SetHolder
 * last set. The offset ties writing to change tracking: Write records it, and MarkModified ignores
 * a value when neither it nor any holder has one.
 */
#include "PDBaseObj.h"

#include "CArchive.h"
#include "PDBIndirect.h"
#include "PDDocExBase.h"
#include "PDFEngineUtil.h"

PDBaseObj::~PDBaseObj() = default;

PDBaseObjCore::~PDBaseObjCore() = default;

int PDBaseObjCore::GetObjNum() const { return m_holder ? m_holder->GetObjNum() : kPDBNoObjNum; }

int PDBaseObjCore::GetGeneration() const { return m_holder ? m_holder->GetGeneration() : kPDBNoGeneration; }

int ComparePDBNumbers(int objNum, int generation, int otherObjNum, int otherGeneration) {
    if (objNum == otherObjNum && generation == otherGeneration) return 0;
    if (objNum != otherObjNum) return objNum > otherObjNum ? 1 : -1;
    // Unsigned, so a generation of -1 counts as 4294967295: (5, -1) against (5, 65535) gives 1.
    return static_cast<unsigned>(generation) > static_cast<unsigned>(otherGeneration) ? 1 : -1;
}

int PDBaseObjCore::Compare(const PDBaseObj* other) const {
    return ComparePDBNumbers(GetObjNum(), GetGeneration(), other->GetObjNum(), other->GetGeneration());
}

bool PDBaseObjCore::IsModified() const {
    if (m_modified) return true;
    return m_holder ? m_holder->IsModified() : false;
}

// The walk starts at the holder, so the value's own offset is not considered; MarkModified tests
// that separately.
bool PDBaseObjCore::HasStoredAncestor() const {
    for (const PDBaseObj* h = m_holder; h != nullptr; h = h->GetHolder())
        if (h->GetOffset() != 0) return true;
    return false;
}

void PDBaseObjCore::MarkModified() {
    if (m_offset == 0 && !(m_holder && HasStoredAncestor())) return;
    // A modified holder counts too: the climb ends here and this value's own flag stays unset.
    if (IsModified()) return;
    m_modified = true;
    if (GetType() == PDBTypeIndirect) {
        if (m_document) m_document->RegisterModified(static_cast<PDBIndirect*>(this));
    } else if (m_holder) {
        m_holder->MarkModified();
    }
}

// The position is taken before WriteHeader, so the offset points at the header's first byte.
void PDBaseObjCore::Write(CArchive& archive, bool leadingSpace) {
    // Offsets are kept in 64 bits so that values written past 4 GiB are still found again.
    m_offset = pdfengine::ArchivePosition(archive);
    WriteHeader(archive);
    WriteBody(archive, leadingSpace);
}

void PDBaseObjCore::WriteHeader(CArchive&) {}

PDDocExBase::~PDDocExBase() = default;

const PDFEngineRules& PDDocExBase::RulesOf(const PDDocExBase* document) {
    return document ? document->GetRules() : kPlugInEngineRules;
}

void PDDocExBase::Release(PDDocExBase* document, PDBaseObj* value) {
    if (value == nullptr) return;
    if (document) {
        document->ReleaseObject(value);
    } else if (value->GetType() != PDBTypeIndirectRef) {
        delete value;
    }
}

void PDDocExBase::ReleaseObject(PDBaseObj* value) {
    if (value != nullptr && value->GetType() != PDBTypeIndirectRef) delete value;
}
