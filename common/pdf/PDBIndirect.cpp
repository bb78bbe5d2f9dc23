/*
 * Ties a numbered object definition to its value while that value is cloned, swapped, detached or
 * written. Installing a value makes this definition its holder; SetValue and DetachValue clear
 * that link before letting a value go.
 */
#include "PDBIndirect.h"

#include "CArchive.h"
#include "PDDocExBase.h"
#include "PDFEngineUtil.h"

PDBIndirect::PDBIndirect(PDDocExBase* document, int objNum, std::uint16_t generation, PDBaseObjCore* value)
    : PDBaseObjCore(document), m_objNum(objNum), m_generation(generation), m_value(value) {
    if (m_value) m_value->SetHolder(this);
}

PDBIndirect::~PDBIndirect() {
    if (m_value && m_value->GetType() != PDBTypeIndirectRef) delete m_value;
}

PDBIndirect* PDBIndirect::Clone() const {
    // A reference clones to itself, so both definitions then point at the same one.
    PDBaseObjCore* value = m_value ? m_value->Clone() : nullptr;
    auto* copy = new PDBIndirect(m_document, m_objNum, m_generation, value);
    copy->MarkModified();
    return copy;
}

void PDBIndirect::SetValue(PDBaseObjCore* value) {
    // Without this return, setting the current value again would release it while still in use.
    if (value == m_value) return;
    PDBaseObjCore* old = m_value;
    m_value = value;
    if (m_value) m_value->SetHolder(this);
    if (old) {
        // A value that has since gained another holder keeps it.
        if (old->GetHolder() == this) old->SetHolder(nullptr);
        PDDocExBase::Release(m_document, old);
    }
    MarkModified();
}

PDBaseObjCore* PDBIndirect::DetachValue() {
    PDBaseObjCore* value = m_value;
    m_value = nullptr;
    if (value) value->SetHolder(nullptr);
    return value;
}

// Call before WriteBody, while the archive still stands at the definition's start.
void PDBIndirect::WriteHeader(CArchive& archive) { m_offset = pdfengine::ArchivePosition(archive); }

void PDBIndirect::WriteBody(CArchive& archive, bool leadingSpace) {
    pdfengine::WriteText(archive, pdfengine::Format("%d %d obj", m_objNum, m_generation));
    if (m_value) m_value->Write(archive, true);
    pdfengine::WriteText(archive, leadingSpace ? " endobj\n" : "endobj\n");
}
