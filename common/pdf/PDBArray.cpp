/*
 * Stores the items of an array and decides what is kept for each value handed in. Append and
 * Insert pass values through Adopt, which stores a reference, the value itself or a copy, and
 * records the array as holder; AppendInt and AppendReferences skip that decision. Items stay as
 * stored, so GetRawAt, AllIntegers and GetRect see references unresolved, while GetAt and
 * GetDictAt follow them through ResolvePDBValue.
 */
#include "PDBArray.h"

#include "CArchive.h"
#include "LVRect.h"
#include "PDBDict.h"
#include "PDBIndirect.h"
#include "PDBIndirectRef.h"
#include "PDBName.h"
#include "PDBNumber.h"
#include "PDDocExBase.h"
#include "PDFEngineUtil.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

PDBaseObj* ResolvePDBValue(PDBaseObj* value, int revision) {
    for (int hops = 0; value != nullptr; ++hops) {
        // The first pass counts as hop 0, so a chain of exactly kMaxReferenceChain steps still
        // resolves and one more throws.
        if (hops > pdfengine::kMaxReferenceChain) pdfengine::ThrowPdf("too long reference chain.");
        if (value->GetType() == PDBTypeIndirectRef)
            value = static_cast<PDBIndirectRef*>(value)->Resolve(revision);
        else if (value->GetType() == PDBTypeIndirect)
            value = static_cast<PDBIndirect*>(value)->GetValue();
        else
            return value;
    }
    return nullptr;
}

namespace {

// The walk starts at container itself, so a value put into itself is found too.
bool IsSelfOrAncestor(const PDBaseObj* candidate, const PDBaseObj* container) {
    for (const PDBaseObj* p = container; p != nullptr; p = p->GetHolder())
        if (p == candidate) return true;
    return false;
}

} // namespace

// Shared by arrays and dictionaries: what a container actually stores for a value handed to it.
PDBaseObjCore* AdoptPDBValue(PDBaseObjCore* container, PDBaseObj* value) {
    // A value with a number of its own is stored as the document's reference to it, never as the
    // definition; the container's document is preferred over the value's.
    if (value->IsIndirect()) {
        PDDocExBase* document = container->GetDocument() ? container->GetDocument() : value->GetDocument();
        if (document == nullptr) pdfengine::ThrowKeldor("value has no document.", lv::kErrInternal);
        return document->GetReference(value);
    }
    PDBaseObjCore* core = value->AsCore();
    // A value already held elsewhere is copied, so that two containers never release the same
    // item. The ancestor test is still needed for an outermost container, which has no holder: an
    // unheld array appended to itself stores a copy instead of forming a cycle.
    if (core == nullptr || value->GetHolder() != nullptr || IsSelfOrAncestor(value, container)) {
        PDBaseObj* copy = value->Clone();
        core = copy->AsCore();
        if (core == nullptr) {
            PDDocExBase::Release(container->GetDocument(), copy);
            pdfengine::ThrowKeldor("value cannot be stored.", lv::kErrInternal);
        }
    }
    return core;
}

PDBArray::~PDBArray() {
    for (PDBaseObjCore* item : m_items)
        PDDocExBase::Release(m_document, item);
}

PDBArray* PDBArray::Clone() const {
    auto* copy = new PDBArray(m_document);
    try {
        for (PDBaseObjCore* item : m_items)
            copy->Append(item->Clone());
    } catch (...) {
        delete copy;
        throw;
    }
    return copy;
}

PDBaseObjCore* PDBArray::Adopt(PDBaseObj* value) {
    PDBaseObjCore* stored = AdoptPDBValue(this, value);
    stored->SetHolder(this);
    return stored;
}

void PDBArray::Append(PDBaseObj* value) {
    if (value == nullptr) return;
    PDBaseObjCore* stored = Adopt(value);
    try {
        m_items.push_back(stored);
    } catch (...) {
        // When stored is value itself, the caller still owns it after the throw; only a copy or
        // reference made by Adopt is let go here.
        if (stored != value) PDDocExBase::Release(m_document, stored);
        throw;
    }
    MarkModified();
}

void PDBArray::AppendReferences(PDBIndirectRef* const* refs, std::size_t count) {
    // Readers flush their batch even when it is empty, and this keeps such a call from marking the
    // array.
    if (count == 0) return;
    m_items.insert(m_items.end(), refs, refs + count);
    MarkModified();
}

void PDBArray::AppendInt(int value) {
    // Widened through a signed type first, so -1 becomes 64 one bits and not 4294967295.
    auto* item = new PDBInt(m_document, static_cast<std::uint64_t>(static_cast<std::int64_t>(value)), true);
    item->SetHolder(this);
    m_items.push_back(item);
}

void PDBArray::AppendName(const std::string& name) { Append(new PDBName(m_document, name)); }

void PDBArray::Insert(std::size_t index, PDBaseObj* value) {
    if (value == nullptr) return;
    PDBaseObjCore* stored = Adopt(value);
    if (index < m_items.size())
        m_items.insert(m_items.begin() + static_cast<std::ptrdiff_t>(index), stored);
    else
        m_items.push_back(stored);
}

PDBaseObjCore* PDBArray::GetRawAt(std::size_t index) const { return m_items.at(index); }

PDBaseObj* PDBArray::GetAt(std::size_t index) const { return ResolvePDBValue(m_items.at(index), -1); }

PDBDict* PDBArray::GetDictAt(std::size_t index) const {
    PDBaseObj* item = GetAt(index);
    return item && item->GetType() == PDBTypeDict ? static_cast<PDBDict*>(item) : nullptr;
}

bool PDBArray::AllIntegers() const {
    // True for an empty array; a reference to an integer counts as no integer.
    return std::all_of(m_items.begin(), m_items.end(),
                       [](const PDBaseObjCore* i) { return i->GetType() == PDBTypeInt; });
}

void PDBArray::GetRect(LVRect& rect) const {
    if (m_items.size() != 4) pdfengine::ThrowKeldor("bad rect", lv::kErrPdfSyntax);
    double v[4];
    for (int i = 0; i < 4; ++i) {
        const PDBaseObjCore* item = m_items[static_cast<std::size_t>(i)];
        if (item->GetType() != PDBTypeInt && item->GetType() != PDBTypeReal)
            pdfengine::ThrowKeldor("bad rect", lv::kErrPdfSyntax);
        v[i] = static_cast<const PDBNumber*>(item)->GetReal();
    }
    // For [10 20 5 2] the normalised result is x 5, y 2, width 5, height 18; otherwise it is x 10,
    // y 20, width -5, height -18.
    if (PDDocExBase::RulesOf(m_document).normaliseRect) {
        rect.x = std::min(v[0], v[2]);
        rect.y = std::min(v[1], v[3]);
        rect.width = std::fabs(v[2] - v[0]);
        rect.height = std::fabs(v[3] - v[1]);
    } else {
        rect.x = v[0];
        rect.y = v[1];
        rect.width = v[2] - v[0];
        rect.height = v[3] - v[1];
    }
}

void PDBArray::WriteBody(CArchive& archive, bool) {
    pdfengine::WriteText(archive, "[");
    bool first = true;
    for (PDBaseObjCore* item : m_items) {
        // Only items after the first ask for a leading space, as the bracket already separates the
        // first.
        item->Write(archive, !first);
        first = false;
    }
    pdfengine::WriteText(archive, "]");
}
