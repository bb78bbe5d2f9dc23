// Result marks over our own seals: the seal's layer form may be written again with only its /n1
// and /n3 layers swapped to a result-mark form the update adds, or back to a layer the seal held
// before (ResultMarkForms.h).
#include "ChangeRuleSupport.h"
#include "JudgeRules.h"
#include "JudgeValue.h"
#include "PDBArray.h"
#include "PDBDict.h"
#include "PDBIndirectRef.h"
#include "PDBStream.h"
#include "PDDocEx.h"
#include "ResultMarkForms.h"

#include <map>
#include <vector>

namespace judge {

using changerules::AsDict;

namespace {

// A stream yields its own dictionary, so a form stream and a plain dictionary go through the same
// comparison below.
PDBDict* DictOf(PDBaseObj* v) {
    v = Unwrapped(v);
    if (v != nullptr && v->GetType() == PDBTypeStream) return static_cast<PDBStream*>(v)->GetDict();
    return AsDict(v);
}

// The layer dictionary at path inside a value, through direct dictionaries only.
PDBDict* LayersAt(PDBaseObj* value, const std::vector<const char*>& path) {
    PDBDict* d = DictOf(value);
    for (const char* key : path) {
        if (d == nullptr) return nullptr;
        PDBaseObj* next = d->GetValue(key, true);
        // The walk ends at a reference as well as at a missing key, since only a direct dictionary
        // is part of the object being read. With an empty path the loop does not run and the
        // object's own dictionary is returned.
        if (next == nullptr || next->GetType() != PDBTypeDict) return nullptr;
        d = static_cast<PDBDict*>(next);
    }
    return d;
}

// Two dictionaries equal except at path, where compare judges the layer dictionaries.
bool EqualExcept(PDBDict* a, PDBDict* b, const std::vector<const char*>& path, std::size_t at,
                 const std::function<bool(PDBDict*, PDBDict*)>& compare) {
    // With the path {"Resources", "XObject"}, level 0 descends at /Resources, level 1 at /XObject,
    // and level 2 hands both dictionaries to compare. An empty path calls compare at once on the
    // outer pair.
    if (at == path.size()) return compare(a, b);
    std::map<std::string, PDBaseObj*> x, y;
    // Equal sizes here, plus the lookup of each key of x in y below, prove that both sides have
    // the same keys. A key added or dropped anywhere along the path therefore fails.
    if (a == nullptr || b == nullptr || !DecodedEntries(a, x) || !DecodedEntries(b, y) || x.size() != y.size())
        return false;
    for (const auto& [key, value] : x) {
        auto other = y.find(key);
        if (other == y.end()) return false;
        // Descends only when both sides hold direct dictionaries. If either is a reference, the
        // plain comparison applies and the reference has to stay the same.
        if (key == path[at] && value->GetType() == PDBTypeDict && other->second->GetType() == PDBTypeDict) {
            if (!EqualExcept(static_cast<PDBDict*>(value), static_cast<PDBDict*>(other->second), path, at + 1, compare))
                return false;
        } else if (!Equal(value, other->second)) {
            return false;
        }
    }
    return true;
}

} // namespace

void JudgeSealLayers(Context& c, const Change& change, RoleSet role) {
    const std::string name = "object " + std::to_string(change.num);
    // An object the update adds has no earlier definition to compare with, so only a redefinition
    // can be tolerated.
    if (change.kind != Change::kRedefined)
        throw NotAllowed{JudgeReason::kSealLayers, "the update adds " + name + " in place of a seal's layers"};
    // The role tells how far above the layer dictionary the object stands: two keys for the form,
    // one for its resources, none when the object is the layer dictionary itself.
    std::vector<const char*> path;
    if (role == kSealFrm) path = {"Resources", "XObject"};
    if (role == kSealRes) path = {"XObject"};
    const bool stream = change.now->GetType() == PDBTypeStream;
    // Only the data is compared here. The dictionary comparison further down also covers /Length
    // and /Filter, so a form encoded another way passes this test but is refused there.
    if (stream != (change.before->GetType() == PDBTypeStream) ||
        (stream && !EqualStreamData(change.before, change.now)))
        throw NotAllowed{JudgeReason::kSealLayers, "the update redraws the seal form " + name};
    auto readNew = [&](int n, int g) -> PDBaseObj* {
        const Change* added = c.AddedAs(n, g);
        return added != nullptr ? added->now : nullptr;
    };
    // A layer value the form held in one of its earlier definitions.
    auto wasOwnLayer = [&](PDBaseObj* stored) {
        // Higher revision numbers are older, and -1 ends the walk. Each earlier definition is read
        // along the same path as the current one.
        for (int before = c.doc->FindOlderRevisionOfObjectNumber(change.num, c.r); before != -1;
             before = c.doc->FindOlderRevisionOfObjectNumber(change.num, before)) {
            PDBDict* layers = LayersAt(c.doc->GetObjectDefinedIn(change.num, change.oldGen, false, before), path);
            // Either slot counts, so a layer once held as /n3 may come back as /n1. A slot that is
            // absent matches nothing, because stored comes from DecodedEntries, which leaves nulls
            // out.
            if (layers != nullptr &&
                (Equal(stored, layers->GetValue("n1", true)) || Equal(stored, layers->GetValue("n3", true))))
                return true;
        }
        return false;
    };
    bool swapped = false;
    auto compare = [&](PDBDict* old, PDBDict* now) {
        std::map<std::string, PDBaseObj*> x, y;
        if (old == nullptr || now == nullptr || !DecodedEntries(old, x) || !DecodedEntries(now, y) ||
            x.size() != y.size())
            return false;
        // The sizes are equal and each new key must exist in the old dictionary, so /n1 and /n3
        // can be exchanged but neither added nor removed.
        for (const auto& [key, stored] : y) {
            auto was = x.find(key);
            if (was == x.end()) return false;
            if (Equal(stored, was->second)) continue;
            if (key != "n1" && key != "n3") return false;
            // With old /n1 10 0 R and /n3 11 0 R, a new /n1 of 11 0 R passes on the second test.
            // The walk through older definitions comes last, so it runs only when the other tests
            // fail.
            if (Equal(stored, x.count("n1") ? x["n1"] : nullptr) || Equal(stored, x.count("n3") ? x["n3"] : nullptr) ||
                IsNewResultMarkForm(stored, readNew) || wasOwnLayer(stored)) {
                swapped = true;
                continue;
            }
            return false;
        }
        return true;
    };
    if (!EqualExcept(DictOf(change.before), DictOf(change.now), path, 0, compare))
        throw NotAllowed{JudgeReason::kSealLayers,
                         "the update changes the seal form " + name + " beyond its result layers"};
    // A form written again with equal content is tolerated but records no marked widget.
    if (!swapped) return;
    // The seal whose marks changed: the widget whose appearance leads here.
    std::vector<int> level{change.num};
    // Climbs the referrers one level per round, four at most, which also ends the climb on a
    // cycle. If form 20 is named by appearance 12 and that by /AP of widget 7, the first round
    // gives 12 and the second records 7.
    for (int depth = 0; depth < 4 && !level.empty(); ++depth) {
        std::vector<int> up;
        for (int m : level)
            c.index.ForReferrers(
                m, c.r,
                [&](const ReferenceIndex::Row& row) {
                    const int holder = c.index.DefAt(row.def).num;
                    // rfind from position 0 is a prefix test, so slots below /AP such as /AP/N
                    // match too. A holder that fails either test is climbed from in the next
                    // round.
                    if (c.index.Slot(row.slot).rfind("/AP", 0) == 0 && c.OwnStampWidget(holder)) {
                        PDBDict* widget = c.ResolveDict(c.Read(holder, c.index.DefAt(row.def).gen, c.r), c.r);
                        PDBIndirectRef* page = widget != nullptr && widget->GetValue("P", true) != nullptr &&
                                                       widget->GetValue("P", true)->GetType() == PDBTypeIndirectRef
                                                   ? static_cast<PDBIndirectRef*>(widget->GetValue("P", true))
                                                   : nullptr;
                        RevisionJudge::PlacedWidget placed;
                        placed.widget = holder;
                        // Page 0 stands for a widget whose /P is absent or is not a reference.
                        placed.page = page != nullptr ? page->GetRefObjNum() : 0;
                        c.marked.push_back(placed);
                    } else {
                        up.push_back(holder);
                    }
                },
                [](std::int32_t) {});
        level = std::move(up);
    }
}

} // namespace judge
