/*
 * Finds pages in a PDF page tree by index or by object number, and reads or completes the
 * attributes of a single page. PDRPageTree has a full walk that counts page by page and two
 * shortcuts, by /Count and by /Parent. The shortcuts give up with null or -1 when the tree does
 * not add up, and the walk then decides. Walks also fill the optional memo, which GetPageIndex
 * asks before it tries anything else. PDRPage climbs /Parent for inherited values.
 */
#include "PDRPageTree.h"

#include "LVRect.h"
#include "PDBArray.h"
#include "PDBDict.h"
#include "PDBName.h"
#include "PDBIndirectRef.h"
#include "PDBNumber.h"
#include "PDDocEx.h"
#include "PDDocExBase.h"
#include "PDFEngineUtil.h"

#include <climits>
#include <new>
#include <string>

PDRBaseObjRole::~PDRBaseObjRole() = default;

// These calls go straight to the dictionary, so a holder, offset or modified mark set through a
// role stays on the dictionary after the role is gone. m_dict is not tested for null.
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
    // A ProcSet of another type counts as missing: the new empty array takes its place.
    if (procSet != nullptr && procSet->GetType() == PDBTypeArray) return static_cast<PDBArray*>(procSet);
    res->SetValue("ProcSet", new PDBArray(m_dict->GetDocument()));
    PDBaseObj* made = res->GetValue("ProcSet");
    return made != nullptr && made->GetType() == PDBTypeArray ? static_cast<PDBArray*>(made) : nullptr;
}

namespace {
const PDFEngineRules& RulesOf(const PDBDict* dict) { return PDDocExBase::RulesOf(dict->GetDocument()); }
} // namespace

PDRPageTree::PDRPageTree(PDBDict* node, PageIndexMemo* memo)
    : PDRBaseObjRole(node), m_memo(memo), m_document(dynamic_cast<PDDocEx*>(node->GetDocument())) {}

// The start is kept because a walk by index counts down: a walk for index 5 whose counter has come
// down to 3 stands at index 5 - 3 = 2, which is what the memo needs.
PDBDict* PDRPageTree::Walk(int& counter, int* rotation, int objNum, int generation) {
    m_walkStart = counter;
    std::set<std::pair<int, int>> visited;
    return WalkNode(m_dict, counter, rotation, objNum, generation, 0, visited);
}

// Goes through the kids in order and recurses into those of type Pages. counter is passed by
// reference, so the count runs on across subtrees: with counter 4 and nodes of 3 and 4 pages, the
// first node brings it to 1 and the second page of the second node is the hit.
PDBDict* PDRPageTree::WalkNode(PDBDict* node, int& counter, int* rotation, int objNum, int generation, int depth,
                               std::set<std::pair<int, int>>& visited) {
    // A node met twice on the walk, or a tree deeper than any real one, is not a tree.
    if (depth > kMaxDepth) pdfengine::ThrowPdf("bad page");
    // Nodes without an object number stay out of the set: they could share one key, and the second
    // would look like a loop.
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
        // Without the strict rule a broken node ends only its own subtree: the caller's loop takes
        // the null as "not found here" and goes on with its next kid, keeping the count so far.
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
        // A page the walk reads only to count it is given back after: a flat tree of many thousand
        // pages is read whole to find its last page, and would stay in memory.
        PDDocExLook counted(m_document, raw);
        PDBaseObj* kid = kids->GetAt(i);
        // This check and the next do not depend on the strict rule: such a kid ends the whole walk
        // with an exception.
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
        // By index counter counts down from the index asked for; by object it counts up from 0.
        if (m_memo != nullptr)
            m_memo->indexOf.emplace(PageIndexMemo::Key(kidDict->GetObjNum(), kidDict->GetGeneration()),
                                    objNum == -1 ? m_walkStart - counter : counter);
        bool hit = false;
        // By index, the hit is the page met with counter at 0. A negative start only falls
        // further, so that walk passes the pages and finds none.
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
        // Comes after the last use of a page that was only counted. A hit is kept, because its
        // dictionary is returned.
        if (!hit) counted.GiveBack();
        if (hit) {
            if (rotation != nullptr) {
                // Only the page's own /Rotate is read; *rotation stays untouched when there is
                // none or it is no integer.
                PDBaseObj* rotate = kidDict->GetValue("Rotate");
                if (rotate != nullptr && rotate->GetType() == PDBTypeInt)
                    *rotation = static_cast<PDBInt*>(rotate)->GetValue();
            }
            return kidDict;
        }
    }
    return nullptr;
}

namespace {

// The pages a kid of a page-tree node holds: 1 for a page, its /Count for a node; -1 when that is
// not plain (not an indirect dictionary with a /Type name, a node's /Count no integer >= 0, another
// type where the rules refuse one). kid receives the kid's dictionary, node whether it is a node.
long long KidPages(PDBArray& kids, std::size_t i, bool strict, PDBDict*& kid, bool& node) {
    // Set first, so that an early -1 leaves both defined. kid may be set along with -1, when its
    // /Type or /Count is at fault.
    kid = nullptr;
    node = false;
    PDBaseObjCore* raw = kids.GetRawAt(i);
    if (raw == nullptr || raw->GetType() != PDBTypeIndirectRef) return -1;
    PDBaseObj* value = kids.GetAt(i);
    if (value == nullptr || value->GetType() != PDBTypeDict) return -1;
    kid = static_cast<PDBDict*>(value);
    PDBaseObj* type = kid->GetValue("Type");
    if (type == nullptr || type->GetType() != PDBTypeName) return -1;
    const std::string& name = static_cast<PDBName*>(type)->GetName();
    if (name == "Pages") {
        // The /Count is taken as it stands; FindByCount compares it with the kids' sum when it
        // steps into that node.
        node = true;
        PDBaseObj* count = kid->GetValue("Count");
        if (count == nullptr || count->GetType() != PDBTypeInt || static_cast<PDBInt*>(count)->GetValue() < 0)
            return -1;
        return static_cast<PDBInt*>(count)->GetValue();
    }
    return strict && name != "Page" ? -1 : 1;
}

bool SameObject(const PDBDict* dict, int objNum, int generation) {
    // Generations are compared by their low 16 bits, as in PageIndexMemo::Key, so -1 and 65535 are
    // the same.
    return dict->GetObjNum() == objNum && (dict->GetGeneration() & 0xFFFF) == (generation & 0xFFFF);
}

} // namespace

// Goes down one node per round. Null means undecided, not that the page is missing. Example: index
// 12 under a root with nodes of /Count 10 and 5: 12 is not below 10 but is below 15, so the second
// node is taken and remaining becomes 2, its third page.
PDBDict* PDRPageTree::FindByCount(int index) {
    // Checking the counts reads every kid of the root: a page before that many is walked to as
    // cheaply (a flat tree is walked as before).
    PDBaseObj* rootKids = m_dict->GetValue("Kids");
    if (rootKids == nullptr || rootKids->GetType() != PDBTypeArray ||
        static_cast<long long>(index) < static_cast<long long>(static_cast<PDBArray*>(rootKids)->GetCount()))
        return nullptr;
    const PDFEngineRules& rules = RulesOf(m_dict);
    const bool strict = rules.malformedPageNodesRefused;
    std::set<std::pair<int, int>> visited;
    PDBDict* node = m_dict;
    long long remaining = index;
    for (int depth = 0; depth <= kMaxDepth; ++depth) {
        // What makes WalkNode throw only gives null here, so an exception that is due comes from
        // the walk.
        if (node->GetObjNum() != kPDBNoObjNum && !visited.insert({node->GetObjNum(), node->GetGeneration()}).second)
            return nullptr;
        if (rules.rotateMustBeInteger) {
            PDBaseObj* rotate = node->GetValue("Rotate");
            if (rotate != nullptr && rotate->GetType() != PDBTypeInt && rotate->GetType() != PDBTypeNull)
                return nullptr;
        }
        PDBaseObj* kidsValue = node->GetValue("Kids");
        PDBaseObj* countValue = node->GetValue("Count");
        if (kidsValue == nullptr || kidsValue->GetType() != PDBTypeArray || countValue == nullptr ||
            countValue->GetType() != PDBTypeInt)
            return nullptr;
        auto* kids = static_cast<PDBArray*>(kidsValue);
        // Every kid is read, so that the node's /Count is checked against its kids' own.
        long long total = 0;
        PDBDict* next = nullptr;
        bool nextIsPage = false;
        for (std::size_t i = 0; i < kids->GetCount(); ++i) {
            PDBDict* kid = nullptr;
            bool isNode = false;
            PDDocExLook counted(m_document, kids->GetRawAt(i));
            const long long pages = KidPages(*kids, i, strict, kid, isNode);
            if (pages < 0) return nullptr;
            // The first kid that reaches past remaining is chosen. An empty node never is, since
            // remaining is not below total at that point. The loop still runs on to complete the
            // sum.
            if (next == nullptr && remaining < total + pages) {
                next = kid;
                nextIsPage = !isNode;
                remaining -= total;
            } else if (!isNode) {
                // The chosen kid is not given back, as it is used after the loop.
                counted.GiveBack();
            }
            total += pages;
        }
        // An index past the last page leaves next null and goes to the walk as well.
        if (total != static_cast<PDBInt*>(countValue)->GetValue() || next == nullptr) return nullptr;
        if (nextIsPage) return remaining == 0 ? next : nullptr;
        node = next;
    }
    return nullptr;
}

// Climbs from the page to the root and adds, on each level, the pages of the kids before the one
// it came from. Example: the third page of a node that follows nodes of 10 and 4 pages gets 2 + 10
// + 4 = 16.
int PDRPageTree::IndexByParents(int objNum, int generation) {
    PDDocExBase* document = m_dict->GetDocument();
    if (document == nullptr || objNum <= 0) return -1;
    PDBaseObj* object = document->GetObject(objNum, generation, false, -1);
    if (object == nullptr || object->GetType() != PDBTypeDict) return -1;
    const bool strict = RulesOf(m_dict).malformedPageNodesRefused;
    PDBDict* child = static_cast<PDBDict*>(object);
    // A page right under the root is found by reading the kids before it, which is the walk.
    if (child->GetValue("Parent") == m_dict) return -1;
    long long index = 0;
    // The climb ends at the very dictionary this tree was made with, compared by pointer. The
    // depth limit stops a /Parent chain that loops.
    for (int depth = 0; child != m_dict; ++depth) {
        if (depth > kMaxDepth) return -1;
        PDBaseObj* parentValue = child->GetValue("Parent");
        if (parentValue == nullptr || parentValue->GetType() != PDBTypeDict) return -1;
        auto* parent = static_cast<PDBDict*>(parentValue);
        PDBaseObj* kidsValue = parent->GetValue("Kids");
        if (kidsValue == nullptr || kidsValue->GetType() != PDBTypeArray) return -1;
        auto* kids = static_cast<PDBArray*>(kidsValue);
        bool found = false;
        for (std::size_t i = 0; i < kids->GetCount() && !found; ++i) {
            PDBaseObjCore* raw = kids->GetRawAt(i);
            if (raw == nullptr || raw->GetType() != PDBTypeIndirectRef) return -1;
            const auto* ref = static_cast<PDBIndirectRef*>(raw);
            // The child is recognised by the numbers in the reference, before it is counted, so
            // its own pages are not added and it is not given back.
            if (SameObject(child, ref->GetRefObjNum(), ref->GetRefGeneration())) {
                found = true;
                break;
            }
            PDBDict* kid = nullptr;
            bool isNode = false;
            PDDocExLook counted(m_document, raw);
            const long long pages = KidPages(*kids, i, strict, kid, isNode);
            if (pages < 0) return -1;
            if (!isNode) counted.GiveBack();
            index += pages;
        }
        // The sum is 64-bit and checked on each level, so the casts to int below lose nothing.
        if (!found || index > INT_MAX) return -1;
        child = parent;
    }
    PDBDict* confirmed = FindByCount(static_cast<int>(index));
    return confirmed != nullptr && SameObject(confirmed, objNum, generation) ? static_cast<int>(index) : -1;
}

// *rotation must hold a value on entry: it is adjusted below even when the page has no integer
// /Rotate and left it alone.
PDBDict* PDRPageTree::FindPage(int index, int* rotation) {
    PDBDict* page = index >= 0 ? FindByCount(index) : nullptr;
    if (page != nullptr) {
        // What the walk reads of the page it stops at.
        if (rotation != nullptr) {
            PDBaseObj* rotate = page->GetValue("Rotate");
            if (rotate != nullptr && rotate->GetType() == PDBTypeInt)
                *rotation = static_cast<PDBInt*>(rotate)->GetValue();
        }
    } else {
        int counter = index;
        page = Walk(counter, rotation, -1, 0);
    }
    if (page != nullptr && rotation != nullptr) {
        // With rotationNormalised the result lies in 0 to 359: -90 gives 270 and 450 gives 90.
        // Otherwise a negative value gets one turn added and no more: -90 gives 270, 450 stays,
        // -450 becomes -90.
        if (RulesOf(m_dict).rotationNormalised)
            *rotation = ((*rotation % 360) + 360) % 360;
        else if (*rotation < 0)
            *rotation += 360;
    }
    return page;
}

// Nothing in this class clears the memo, so its owner has to call Clear when the tree changes.
int PDRPageTree::GetPageIndex(int objNum, int generation) {
    if (m_memo != nullptr) {
        if (auto known = m_memo->indexOf.find(PageIndexMemo::Key(objNum, generation)); known != m_memo->indexOf.end())
            return known->second;
        if (m_memo->complete) return m_memo->pages;
    }
    const int byParents = IndexByParents(objNum, generation);
    if (byParents >= 0) return byParents;
    if (m_memo != nullptr && !m_memo->indexOf.empty()) {
        // Asked again for a page no walk passed yet: one walk through the whole tree answers this
        // and every later question, where each would walk the pages before it again. A tree that
        // cannot be read past the page is walked to the page alone, as ever.
        try {
            int pages = 0;
            // kNoPage differs from -1, which would make this a walk by index.
            Walk(pages, nullptr, kNoPage, 0);
            // Set only once Walk has returned: after an exception the memo keeps the indexes noted
            // so far but does not claim to know the whole tree.
            m_memo->complete = true;
            m_memo->pages = pages;
            auto known = m_memo->indexOf.find(PageIndexMemo::Key(objNum, generation));
            return known != m_memo->indexOf.end() ? known->second : pages;
        } catch (const std::bad_alloc&) {
            // Lack of memory says nothing about the tree, so it is passed on instead of starting
            // another walk.
            throw;
        } catch (...) {
        }
    }
    int counter = 0;
    // The returned page is not needed: counter holds its index, or the number of pages passed when
    // it was not found.
    Walk(counter, nullptr, objNum, generation);
    return counter;
}

// The nearest dictionary that has the key decides, even with a null value, unless
// nullInheritedValueSkipped sends the climb on past it. The depth limit ends a /Parent chain that
// loops.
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

// A CropBox that is missing or no array falls back to the MediaBox, so this throws only when
// GetMediaBox or the reading of the array does.
void PDRPage::GetCropBox(LVRect& rect) {
    PDBaseObj* box = GetInheritedValue("CropBox");
    if (box == nullptr || box->GetType() != PDBTypeArray) {
        GetMediaBox(rect);
        return;
    }
    static_cast<PDBArray*>(box)->GetRect(rect);
}

// Looks only at the page's own /Resources, not at inherited ones, and returns null without them.
// An XObject entry that is no dictionary is replaced by an empty one.
PDBDict* PDRPage::EnsureXObjectResources() {
    PDBaseObj* resources = m_dict->GetValue("Resources");
    if (resources == nullptr || resources->GetType() != PDBTypeDict) return nullptr;
    auto* res = static_cast<PDBDict*>(resources);
    PDBaseObj* xobject = res->GetValue("XObject");
    if (xobject != nullptr && xobject->GetType() == PDBTypeDict) return static_cast<PDBDict*>(xobject);
    res->SetValue("XObject", new PDBDict(m_dict->GetDocument()));
    if (PDBArray* procSet = GetProcSet()) {
        // Searched first, so that ImageC is not listed twice. A page that already had an XObject
        // dictionary returned above with its ProcSet unchanged.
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
