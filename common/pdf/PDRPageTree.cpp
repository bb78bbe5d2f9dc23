#include "PDRPageTree.h"

#include "LVRect.h"
#include "PDBArray.h"
#include "PDBDict.h"
#include "PDBName.h"
#include "PDBNumber.h"
#include "PDDocExBase.h"
#include "PDFEngineUtil.h"

PDRBaseObjRole::~PDRBaseObjRole() = default;

PDBObjectType PDRBaseObjRole::GetType() const { return m_dict->GetType(); }
int PDRBaseObjRole::GetObjNum() const { return m_dict->GetObjNum(); }
int PDRBaseObjRole::GetGeneration() const { return m_dict->GetGeneration(); }
bool PDRBaseObjRole::IsIndirect() const { return m_dict->IsIndirect(); }
void PDRBaseObjRole::SetHolder(PDBaseObj* holder) { m_dict->SetHolder(holder); }
PDBaseObj* PDRBaseObjRole::GetHolder() const { return m_dict->GetHolder(); }
int PDRBaseObjRole::Compare(const PDBaseObj* other) const { return m_dict->Compare(other); }
bool PDRBaseObjRole::IsModified() const { return m_dict->IsModified(); }
void PDRBaseObjRole::SetOffset(std::uint64_t offset) { m_dict->SetOffset(offset); }
std::uint64_t PDRBaseObjRole::GetOffset() const { return m_dict->GetOffset(); }
PDDocExBase* PDRBaseObjRole::GetDocument() const { return m_dict->GetDocument(); }
void PDRBaseObjRole::MarkModified() { m_dict->MarkModified(); }
void PDRBaseObjRole::Write(CArchive& archive, bool leadingSpace) { m_dict->Write(archive, leadingSpace); }

PDBArray* PDRDictRole::GetProcSet() {
    PDBaseObj* resources = m_dict->GetValue("Resources");
    if (resources == nullptr || resources->GetType() != PDBTypeDict) return nullptr;
    auto* res = static_cast<PDBDict*>(resources);
    PDBaseObj* procSet = res->GetValue("ProcSet");
    if (procSet != nullptr && procSet->GetType() == PDBTypeArray) return static_cast<PDBArray*>(procSet);
    res->SetValue("ProcSet", new PDBArray(m_dict->GetDocument()));
    PDBaseObj* made = res->GetValue("ProcSet");
    return made != nullptr && made->GetType() == PDBTypeArray ? static_cast<PDBArray*>(made) : nullptr;
}

namespace {
const PDFEngineRules& RulesOf(const PDBDict* dict) { return PDDocExBase::RulesOf(dict->GetDocument()); }
} // namespace

PDBDict* PDRPageTree::Walk(int& counter, int* rotation, int objNum, int generation) {
    std::set<std::pair<int, int>> visited;
    return WalkNode(m_dict, counter, rotation, objNum, generation, 0, visited);
}

PDBDict* PDRPageTree::WalkNode(PDBDict* node, int& counter, int* rotation, int objNum, int generation, int depth,
                               std::set<std::pair<int, int>>& visited) {
    // A node met twice on the walk, or a tree deeper than any real one, is not a tree.
    if (depth > kMaxDepth) pdfengine::ThrowPdf("bad page");
    if (node->GetObjNum() != kPDBNoObjNum && !visited.insert({node->GetObjNum(), node->GetGeneration()}).second)
        pdfengine::ThrowPdf("bad page");
    const PDFEngineRules& rules = RulesOf(node);
    const bool strict = rules.malformedPageNodesRefused;
    if (rules.rotateMustBeInteger) {
        PDBaseObj* rotate = node->GetValue("Rotate");
        if (rotate != nullptr && rotate->GetType() != PDBTypeInt && rotate->GetType() != PDBTypeNull)
            pdfengine::ThrowPdf("bad Rotate");
    }
    PDBaseObj* kidsValue = node->GetValue("Kids");
    if (kidsValue == nullptr || kidsValue->GetType() != PDBTypeArray) {
        if (strict) pdfengine::ThrowPdf("bad pages");
        return nullptr;
    }
    auto* kids = static_cast<PDBArray*>(kidsValue);
    for (std::size_t i = 0; i < kids->GetCount(); ++i) {
        PDBaseObjCore* raw = kids->GetRawAt(i);
        if (raw == nullptr || raw->GetType() != PDBTypeIndirectRef) {
            if (strict) pdfengine::ThrowPdf("bad page");
            return nullptr;
        }
        PDBaseObj* kid = kids->GetAt(i);
        if (kid == nullptr || kid->GetType() != PDBTypeDict) pdfengine::ThrowPdf("bad page");
        auto* kidDict = static_cast<PDBDict*>(kid);
        PDBaseObj* type = kidDict->GetValue("Type");
        if (type == nullptr || type->GetType() != PDBTypeName) pdfengine::ThrowPdf("bad page");
        const std::string& typeName = static_cast<PDBName*>(type)->GetName();
        if (typeName == "Pages") {
            if (PDBDict* found = WalkNode(kidDict, counter, rotation, objNum, generation, depth + 1, visited))
                return found;
            continue;
        }
        if (strict && typeName != "Page") pdfengine::ThrowPdf("bad page");
        bool hit = false;
        if (objNum == -1) {
            if (counter == 0)
                hit = true;
            else
                --counter;
        } else if (kidDict->GetObjNum() == objNum && (kidDict->GetGeneration() & 0xFFFF) == (generation & 0xFFFF)) {
            hit = true;
        } else {
            ++counter;
        }
        if (hit) {
            if (rotation != nullptr) {
                PDBaseObj* rotate = kidDict->GetValue("Rotate");
                if (rotate != nullptr && rotate->GetType() == PDBTypeInt)
                    *rotation = static_cast<PDBInt*>(rotate)->GetValue();
            }
            return kidDict;
        }
    }
    return nullptr;
}

PDBDict* PDRPageTree::FindPage(int index, int* rotation) {
    int counter = index;
    PDBDict* page = Walk(counter, rotation, -1, 0);
    if (page != nullptr && rotation != nullptr) {
        if (RulesOf(m_dict).rotationNormalised)
            *rotation = ((*rotation % 360) + 360) % 360;
        else if (*rotation < 0)
            *rotation += 360;
    }
    return page;
}

int PDRPageTree::GetPageIndex(int objNum, int generation) {
    int counter = 0;
    Walk(counter, nullptr, objNum, generation);
    return counter;
}

PDBaseObj* PDRPage::GetInheritedValue(const char* key) {
    const bool skipNull = RulesOf(m_dict).nullInheritedValueSkipped;
    PDBDict* node = m_dict;
    for (int depth = 0; node != nullptr && depth <= PDRPageTree::kMaxDepth; ++depth) {
        if (node->HasKey(key)) {
            PDBaseObj* v = node->GetValue(key);
            if (!(skipNull && (v == nullptr || v->GetType() == PDBTypeNull))) return v;
        }
        PDBaseObj* parent = node->GetValue("Parent");
        node = parent != nullptr && parent->GetType() == PDBTypeDict ? static_cast<PDBDict*>(parent) : nullptr;
    }
    return nullptr;
}

void PDRPage::GetMediaBox(LVRect& rect) {
    PDBaseObj* box = GetInheritedValue("MediaBox");
    if (box == nullptr || box->GetType() != PDBTypeArray) pdfengine::ThrowPdf("meda box does not exist.");
    static_cast<PDBArray*>(box)->GetRect(rect);
}

void PDRPage::GetCropBox(LVRect& rect) {
    PDBaseObj* box = GetInheritedValue("CropBox");
    if (box == nullptr || box->GetType() != PDBTypeArray) {
        GetMediaBox(rect);
        return;
    }
    static_cast<PDBArray*>(box)->GetRect(rect);
}

PDBDict* PDRPage::EnsureXObjectResources() {
    PDBaseObj* resources = m_dict->GetValue("Resources");
    if (resources == nullptr || resources->GetType() != PDBTypeDict) return nullptr;
    auto* res = static_cast<PDBDict*>(resources);
    PDBaseObj* xobject = res->GetValue("XObject");
    if (xobject != nullptr && xobject->GetType() == PDBTypeDict) return static_cast<PDBDict*>(xobject);
    res->SetValue("XObject", new PDBDict(m_dict->GetDocument()));
    if (PDBArray* procSet = GetProcSet()) {
        bool has = false;
        for (std::size_t i = 0; i < procSet->GetCount() && !has; ++i) {
            PDBaseObj* item = procSet->GetAt(i);
            has =
                item != nullptr && item->GetType() == PDBTypeName && static_cast<PDBName*>(item)->GetName() == "ImageC";
        }
        if (!has) procSet->Append(new PDBName(m_dict->GetDocument(), "ImageC"));
    }
    PDBaseObj* made = res->GetValue("XObject");
    return made != nullptr && made->GetType() == PDBTypeDict ? static_cast<PDBDict*>(made) : nullptr;
}
