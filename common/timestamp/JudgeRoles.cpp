/*
 * Works out which roles an object plays in one state of a document, by how the trailer's entries
 * lead to it. RolesOf gathers the object's referrers, and theirs in turn, from the reference
 * index, gives starting roles to those the trailer names, and passes roles down the references
 * until no set grows. Edge checks that a reference can be relied on, and StepThrough turns the
 * referrer's role and the key path into the target's role. Results are kept by number and state,
 * and parsed slots by slot id, so the index has to be built before roles are asked for.
 */
#include "JudgeRoles.h"

#include "JudgeChain.h"
#include "PDBDict.h"
#include "PDBIndirectRef.h"

#include <algorithm>
#include <utility>

namespace judge {

namespace {

// The slot's segments: names and array positions ("[]", "[0]").
std::vector<std::string> Segments(const std::string& slot) {
    // "/Annots[]" gives "Annots" and "[]". A name loses its slash while a position keeps its
    // brackets, and that is how IsItem tells them apart.
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < slot.size()) {
        if (slot[i] == '/') {
            std::size_t j = i + 1;
            while (j < slot.size() && slot[j] != '/' && slot[j] != '[')
                ++j;
            out.push_back(slot.substr(i + 1, j - i - 1));
            i = j;
        } else if (slot[i] == '[') {
            const std::size_t j = slot.find(']', i);
            // An unclosed bracket ends the split; the segments found so far are kept.
            if (j == std::string::npos) break;
            out.push_back(slot.substr(i, j - i + 1));
            i = j + 1;
        } else {
            ++i;
        }
    }
    return out;
}

// A name segment stops before any '[', so only a position can begin with one. The empty check is
// needed because a slash with nothing after it yields an empty name.
bool IsItem(const std::string& segment) { return !segment.empty() && segment[0] == '['; }

// An array's first element: a destination's page, or an element like any other (/Kids[0]).
bool IsHead(const std::string& slot) { return slot.size() >= 3 && slot.compare(slot.size() - 3, 3, "[0]") == 0; }

} // namespace

// Only the last piece of the slot counts: "/A/Parent" is judged as "/Parent" and "/Annots[0]" as
// "[0]", while "/Kids[]" gives 0. Zero means the slot is no pointer, so its reference passes roles
// on in the ordinary way.
RoleSet PointerExpects(const std::string& slot) {
    const std::size_t cut = slot.find_last_of("/[");
    if (cut == std::string::npos) return 0;
    const std::string last = slot.substr(cut);
    if (last == "/P" || last == "/Pg" || last == "[0]") return kPage;
    if (last == "/Parent") return kPagesNode | kField | kNewWidget | kAnnot;
    return 0;
}

std::string RoleNames(RoleSet roles) {
    static const std::pair<RoleSet, const char*> kNames[] = {
        {kCatalog, "catalog"},
        {kInfo, "document information"},
        {kEncrypt, "encryption"},
        {kMetadata, "metadata"},
        {kForm, "form"},
        {kFieldList, "field list"},
        {kField, "field"},
        {kFieldKids, "field"},
        {kNewWidget, "new field"},
        {kNewKids, "new field"},
        {kNewPart, "new field's part"},
        {kPagesNode, "page tree"},
        {kPageKids, "page tree"},
        {kPage, "page"},
        {kAnnotList, "annotation list"},
        {kAnnot, "annotation"},
        {kOwnAP, "seal"},
        {kSealN, "seal"},
        {kSealNRes, "seal"},
        {kSealNXObj, "seal"},
        {kSealFrm, "seal layers"},
        {kSealRes, "seal layers"},
        {kSealXObj, "seal layers"},
        {kSealLayer, "seal layer"},
        {kData, "validation data"},
        {kDR, "form resources"},
        {kDRPart, "form resources"},
        {kDRValue, "form resources"},
        {kOther, "page content or other document part"},
    };
    std::string out;
    for (const auto& [bit, name] : kNames) {
        if ((roles & bit) == 0) continue;
        if (out.find(name) != std::string::npos) continue;
        if (!out.empty()) out += ", ";
        out += name;
    }
    return out;
}

// These are the starting points that all other roles grow from. Only an entry that is itself a
// reference counts, and it is matched by number alone; an object named under several keys gets
// several roles.
RoleSet RoleWalk::TrailerEdges(int n, int s) const {
    PDBDict* trailer = m_chain.Trailer(s);
    if (trailer == nullptr) return 0;
    auto names = [&](const char* key) {
        PDBaseObj* v = trailer->GetValue(key, true);
        return v != nullptr && v->GetType() == PDBTypeIndirectRef &&
               static_cast<PDBIndirectRef*>(v)->GetRefObjNum() == n;
    };
    RoleSet out = 0;
    if (names("Root")) out |= kCatalog;
    if (names("Info")) out |= kInfo;
    if (names("Encrypt")) out |= kEncrypt;
    return out;
}

// Parses a slot on first use and keeps the result. The returned reference points into m_shapes, so
// it must not be held across a call that could resize it; asking again for the same slot does not.
const RoleWalk::SlotShape& RoleWalk::ShapeOf(std::uint32_t slot) {
    // Every slot is interned by the time roles are asked for: one resize holds them all.
    if (slot >= m_shapes.size()) m_shapes.resize(std::max<std::size_t>(m_index.SlotCount(), slot + 1));
    SlotShape& shape = m_shapes[slot];
    if (!shape.known) {
        const std::string& text = m_index.Slot(slot);
        shape.segments = Segments(text);
        shape.expects = PointerExpects(text);
        shape.head = IsHead(text);
        shape.known = true;
    }
    return shape;
}

// Each role in the set walks the segments by itself and the end roles are united. From kCatalog,
// "/AcroForm/Fields[]" goes through kForm and kFieldList to kField. If the form is an object of
// its own, "/AcroForm" ends at kForm and a later call goes on with "/Fields[]", so both layouts
// give the same role. Once a walk reaches kOther it stays there.
RoleSet RoleWalk::StepThrough(RoleSet from, const std::vector<std::string>& segments, int referrer, int target, int s) {
    RoleSet out = 0;
    for (RoleSet bit = 1; bit != 0 && bit <= kOther; bit <<= 1) {
        if ((from & bit) == 0) continue;
        RoleSet role = bit;
        for (std::size_t i = 0; i < segments.size() && role != kOther; ++i) {
            const std::string& seg = segments[i];
            const bool last = i + 1 == segments.size();
            const bool item = IsItem(seg);
            // Only the last segment lands on the target; the earlier ones pass through values held
            // inside the referrer, about which the target's number says nothing.
            auto added = [&]() { return last && m_questions.Added(target); };
            switch (role) {
            case kCatalog:
                role = seg == "AcroForm"   ? kForm
                       : seg == "DSS"      ? kData
                       : seg == "Metadata" ? kMetadata
                       : seg == "Pages"    ? kPagesNode
                                           : kOther;
                break;
            case kInfo:
                role = kInfo;
                break;
            // Like kInfo, this role covers whatever hangs below it, whatever the key.
            case kData:
                role = kData;
                break;
            case kForm:
                role = seg == "Fields" ? kFieldList : seg == "DR" ? kDR : kOther;
                break;
            // From kPage, "/Annots[]" ends at kNewWidget if the target was added and at kAnnot if
            // not. An element written directly in the list, with more segments after it, takes the
            // existing role.
            case kFieldList:
            case kFieldKids:
            case kAnnotList:
                if (!item) {
                    role = kOther;
                } else if (added()) {
                    role = kNewWidget;
                } else {
                    role = role == kAnnotList ? kAnnot : kField;
                }
                break;
            case kField:
            case kAnnot:
                // The stamp question is asked about the referrer, so AP must be its own first key.
                // In "/Annots[]/AP" the AP belongs to a dictionary inside the referrer, and the
                // walk ends at kOther.
                if (seg == "Kids" && role == kField)
                    role = kFieldKids;
                else if (seg == "AP" && i == 0 && m_questions.OwnStampWidget(referrer))
                    role = kOwnAP;
                else
                    role = kOther;
                break;
            case kNewWidget:
                role = seg == "Kids" ? kNewKids : kNewPart;
                break;
            // Only an added kid continues the new field; a kid that was there before becomes
            // kOther.
            case kNewKids:
                role = item && added() ? kNewWidget : kOther;
                break;
            case kNewPart:
                role = kNewPart;
                break;
            case kPagesNode:
                role = seg == "Kids" ? kPageKids : kOther;
                break;
            case kPageKids:
                // A kid has to be a reference of its own, since the target decides between node
                // and page.
                role = item && last ? (m_questions.PageTreeNode(target, s) ? kPagesNode : kPage) : kOther;
                break;
            case kPage:
                role = seg == "Annots" ? kAnnotList : kOther;
                break;
            // From here each role lets a single key through, down to the layers: N, Resources,
            // XObject, FRM, Resources, XObject, then n1 or n3. Any other key on the way gives
            // kOther.
            case kOwnAP:
                role = seg == "N" ? kSealN : kOther;
                break;
            case kSealN:
                role = seg == "Resources" ? kSealNRes : kOther;
                break;
            case kSealNRes:
                role = seg == "XObject" ? kSealNXObj : kOther;
                break;
            case kSealNXObj:
                role = seg == "FRM" ? kSealFrm : kOther;
                break;
            case kSealFrm:
                role = seg == "Resources" ? kSealRes : kOther;
                break;
            case kSealRes:
                role = seg == "XObject" ? kSealXObj : kOther;
                break;
            case kSealXObj:
                role = seg == "n1" || seg == "n3" ? kSealLayer : kOther;
                break;
            case kSealLayer:
                role = kSealLayer;
                break;
            // "/DR/Font/F1" passes kDRPart at Font and ends at kDRValue, which then holds for
            // everything deeper.
            case kDR:
                role = item ? kOther : kDRPart;
                break;
            case kDRPart:
            case kDRValue:
                role = kDRValue;
                break;
            // kEncrypt and kMetadata end here: whatever they refer to is kOther.
            default:
                role = kOther;
                break;
            }
        }
        out |= role;
    }
    return out;
}

RoleSet RoleWalk::Edge(RoleSet from, const ReferenceIndex::Row& row, int s) {
    if (from == 0) return 0;
    const ReferenceIndex::Def& def = m_index.DefAt(row.def);
    // A referrer on the way whose reading is in doubt, or a reference to another generation, is a
    // path the judge cannot vouch for.
    if (def.flags != 0) return kOther;
    // A target with no definition in this state has no generation to compare and goes on to the
    // walk.
    const std::int32_t target = m_index.DefOf(row.target, s);
    if (target >= 0 && m_index.DefAt(target).gen != row.targetGen) return kOther;
    return StepThrough(from, ShapeOf(row.slot).segments, def.num, row.target, s);
}

RoleSet RoleWalk::RolesOf(int n, int s) {
    if (auto found = m_memo.find(Key{n, s}); found != m_memo.end()) return found->second;
    // The region: n and its ancestors in s not yet known.
    std::vector<int> region;
    std::unordered_map<int, std::size_t> at;
    std::vector<int> stack{n};
    while (!stack.empty()) {
        const int m = stack.back();
        stack.pop_back();
        // This check also ends cycles, such as two objects that refer to each other, and numbers
        // pushed twice.
        if (m_memo.count(Key{m, s}) != 0 || at.count(m) != 0) continue;
        at.emplace(m, region.size());
        region.push_back(m);
        // A pointer gives no role: whatever holds it need not be walked (see the pointers below).
        m_index.ForReferrers(
            m, s,
            [&](const ReferenceIndex::Row& row) {
                // Array heads are followed although they may be pointers, because /Kids[0] hands
                // down a role like any other element.
                const SlotShape& shape = ShapeOf(row.slot);
                if (shape.expects == 0 || shape.head) stack.push_back(m_index.DefAt(row.def).num);
            },
            [&](std::int32_t d) { stack.push_back(m_index.DefAt(d).num); });
    }
    std::vector<RoleSet> roles(region.size(), 0);
    for (std::size_t i = 0; i < region.size(); ++i)
        roles[i] = TrailerEdges(region[i], s);
    // Reads the set as it stands during the iteration for numbers in the region, and the finished
    // set for those settled by an earlier call.
    auto rolesOf = [&](int m) -> RoleSet {
        if (auto f = at.find(m); f != at.end()) return roles[f->second];
        auto k = m_memo.find(Key{m, s});
        return k != m_memo.end() ? k->second : 0;
    };
    // Roles only grow along the edges: iterate until nothing changes. Pointers are looked at
    // once the roles they point at are known, and then only add Other.
    auto settle = [&](bool pointers) {
        // Each round starts from the present set and only adds bits, so the loop must end, even on
        // cycles.
        for (bool changed = true; changed;) {
            changed = false;
            for (std::size_t i = 0; i < region.size(); ++i) {
                RoleSet next = roles[i];
                const int m = region[i];
                m_index.ForReferrers(
                    m, s,
                    [&](const ReferenceIndex::Row& row) {
                        const SlotShape& shape = ShapeOf(row.slot);
                        const RoleSet expects = shape.expects;
                        if (shape.head) {
                            const ReferenceIndex::Def& def = m_index.DefAt(row.def);
                            const RoleSet from = rolesOf(def.num);
                            if (from == 0) return;
                            // From a page tree node, "/Kids[0]" gives kPage and is done. From an
                            // annotation, "/Dest[0]" gives kOther, which is held back here: the
                            // second round adds it only if the target has not proved to be a page.
                            const RoleSet e = Edge(from, row, s);
                            next |= e & ~kOther;
                            if ((e & kOther) == 0) return;
                            // Where no role holds it, a readable array's head is taken as a
                            // destination: a pointer when it names a page by another path.
                            const std::int32_t target = m_index.DefOf(row.target, s);
                            const bool sameGen = target < 0 || m_index.DefAt(target).gen == row.targetGen;
                            if (def.flags != 0 || !sameGen || (pointers && (roles[i] & expects) == 0)) next |= kOther;
                            return;
                        }
                        if (expects != 0) {
                            // Whoever holds it, a pointer to what is not the role it points at is
                            // a path of its own.
                            if (pointers && (roles[i] & expects) == 0) next |= kOther;
                            return;
                        }
                        const RoleSet from = rolesOf(m_index.DefAt(row.def).num);
                        if (from == 0) return;
                        next |= Edge(from, row, s);
                    },
                    [&](std::int32_t d) {
                        // Unreadable: it may refer to anything.
                        if (rolesOf(m_index.DefAt(d).num) != 0 || TrailerEdges(m_index.DefAt(d).num, s) != 0)
                            next |= kOther;
                    });
                if (next != roles[i]) {
                    roles[i] = next;
                    changed = true;
                }
            }
        }
    };
    // The order matters because no role is ever taken back. If pointers were judged first, a /P to
    // a page whose kPage had not yet arrived would mark that page kOther for good.
    settle(false);
    settle(true);
    // The whole region is settled, not just n, so each ancestor's set is stored as final and later
    // calls stop their walk there.
    for (std::size_t i = 0; i < region.size(); ++i)
        m_memo[Key{region[i], s}] = roles[i];
    return roles[at[n]];
}

} // namespace judge
