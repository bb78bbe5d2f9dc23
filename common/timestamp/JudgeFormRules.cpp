// The form: its field list may gain new signature fields, its flags the signature bits, its
// default resources new entries; /DA may be added while fields are not drawn anew, and
// /NeedAppearances must mean the same in both states.
#include "ChangeRuleSupport.h"
#include "JudgeRules.h"
#include "JudgeValue.h"
#include "PDBArray.h"
#include "PDBBool.h"
#include "PDBDict.h"

#include <map>

namespace judge {

using changerules::AsArray;
using changerules::AsDict;

namespace {

bool IsTrue(PDBaseObj* v) {
    v = Unwrapped(v);
    return v != nullptr && v->GetType() == PDBTypeBool && static_cast<PDBBool*>(v)->GetValue();
}

bool IsFalseOrAbsent(PDBaseObj* v) {
    v = Unwrapped(v);
    return v == nullptr || v->GetType() == PDBTypeNull ||
           (v->GetType() == PDBTypeBool && !static_cast<PDBBool*>(v)->GetValue());
}

// Default resources: entries may be added, one level deep; none changes.
void JudgeResources(Context& c, PDBaseObj* a, PDBaseObj* b) {
    const int r = c.r;
    PDBDict* before = c.ResolveDict(a, r + 1);
    PDBDict* after = c.ResolveDict(b, r);
    if (after == nullptr) {
        if (before == nullptr && b == nullptr) return;
        throw NotAllowed{JudgeReason::kForm, "the form loses /DR"};
    }
    if (before == nullptr) return;
    std::map<std::string, PDBaseObj*> x, y;
    if (!DecodedEntries(before, x) || !DecodedEntries(after, y))
        throw NotAllowed{JudgeReason::kAmbiguous, "the form's /DR names a key twice"};
    for (const auto& [key, value] : x) {
        auto other = y.find(key);
        if (other == y.end()) throw NotAllowed{JudgeReason::kForm, "the form's /DR loses /" + key};
        // The same reference may name a rewritten dictionary: compare what it names.
        PDBaseObj* inner = Unwrapped(value);
        if (Equal(value, other->second) && (inner == nullptr || inner->GetType() != PDBTypeIndirectRef)) continue;
        PDBDict* old = c.ResolveDict(value, r + 1);
        PDBDict* now = c.ResolveDict(other->second, r);
        if (old == nullptr || now == nullptr) {
            if (Equal(c.Resolve(value, r + 1), c.Resolve(other->second, r))) continue;
            throw NotAllowed{JudgeReason::kForm, "the form's /DR changes /" + key};
        }
        std::map<std::string, PDBaseObj*> p, q;
        if (!DecodedEntries(old, p) || !DecodedEntries(now, q))
            throw NotAllowed{JudgeReason::kAmbiguous, "the form's /DR names a key twice"};
        for (const auto& [k, v] : p) {
            auto o = q.find(k);
            if (o == q.end() || !Equal(v, o->second))
                throw NotAllowed{JudgeReason::kForm, "the form's /DR changes /" + key + " /" + k};
        }
    }
}

} // namespace

void JudgeForm(Context& c, PDBaseObj* beforeStored, PDBaseObj* afterStored) {
    const int r = c.r;
    PDBDict* before = c.ResolveDict(beforeStored, r + 1);
    PDBDict* after = c.ResolveDict(afterStored, r);
    if (after == nullptr) {
        if (before == nullptr) return;
        throw NotAllowed{JudgeReason::kForm, "the form is gone"};
    }
    PDBaseObj* needAppearances = after->GetValue("NeedAppearances", true);
    JudgeEntries(before, after, {"Fields", "SigFlags", "DR", "DA", "NeedAppearances"}, JudgeReason::kForm, "the form",
                 [&](const std::string& key, PDBaseObj* a, PDBaseObj* b) {
                     if (key == "Fields") {
                         if (Equal(a, b)) return; // a list object of its own is judged by its role
                         JudgeList(c, c.ResolveArray(a, r + 1), c.ResolveArray(b, r), ListKind::kFields, -1,
                                   "the form's /Fields");
                     } else if (key == "SigFlags") {
                         std::int64_t old = 0, now = 0;
                         if (a != nullptr && !IntegerValue(c.Resolve(a, r + 1), old))
                             throw NotAllowed{JudgeReason::kForm, "the form's /SigFlags is not a number"};
                         if (b == nullptr) {
                             if (a != nullptr) throw NotAllowed{JudgeReason::kForm, "the form loses /SigFlags"};
                             return;
                         }
                         if (!IntegerValue(c.Resolve(b, r), now))
                             throw NotAllowed{JudgeReason::kForm, "the form's /SigFlags is not a number"};
                         // The signature bits may only be added.
                         if ((now & ~std::int64_t{3}) != (old & ~std::int64_t{3}) || (now & old & 3) != (old & 3))
                             throw NotAllowed{JudgeReason::kForm, "the form's /SigFlags change"};
                     } else if (key == "DR") {
                         JudgeResources(c, a, b);
                     } else if (key == "DA") {
                         if (Equal(c.Resolve(a, r + 1), c.Resolve(b, r))) return;
                         if (a == nullptr && !IsTrue(c.Resolve(needAppearances, r))) return;
                         throw NotAllowed{JudgeReason::kForm, "the form changes /DA"};
                     } else {
                         // Asking readers to draw fields anew, or no longer, changes what they show.
                         PDBaseObj* x = c.Resolve(a, r + 1);
                         PDBaseObj* y = c.Resolve(b, r);
                         if (Equal(x, y) || (IsFalseOrAbsent(x) && IsFalseOrAbsent(y))) return;
                         throw NotAllowed{JudgeReason::kForm, "the form changes whether readers draw its fields anew"};
                     }
                 });
}

void JudgeFieldListObject(Context& c, const Change& list) {
    if (list.kind == Change::kRedefined && (list.rolesBefore & kFieldList) && (list.rolesNow & kFieldList)) {
        JudgeList(c, AsArray(list.before), AsArray(list.now), ListKind::kFields, -1, "the form's /Fields");
    }
    // A list the form names only in one state was compared with the form.
}

} // namespace judge
