// Pages and the widgets they gain. A page may change only its /Annots, and a list of annotations
// or fields only by gaining new signature fields and widgets. A new widget shows only when it is a
// time stamp that counts, signed up to this update and verified over its own bytes; any other is
// hidden by its flags.
#include "ChangeRuleSupport.h"
#include "JudgeRules.h"
#include "JudgeValue.h"
#include "PDBArray.h"
#include "PDBDict.h"
#include "PDBIndirectRef.h"
#include "PDBNumber.h"
#include "PDDocEx.h"

#include <map>
#include <set>

namespace judge {

using changerules::AsArray;
using changerules::AsDict;
using changerules::IsName;

namespace {

PDBIndirectRef* AsRef(PDBaseObj* v) {
    v = Unwrapped(v);
    return v != nullptr && v->GetType() == PDBTypeIndirectRef ? static_cast<PDBIndirectRef*>(v) : nullptr;
}

// Gathers where a widget sits and decides nothing: whatever is thrown here, NotAllowed included,
// ends in page index -1 instead of refusing the update. A throw while reading /Rect also skips the
// page lookup, and coordinates read before it stay in place.
RevisionJudge::PlacedWidget Placed(Context& c, int widget, PDBDict* dict, int page) {
    RevisionJudge::PlacedWidget placed;
    placed.widget = widget;
    placed.page = page;
    try {
        if (PDBArray* rect = c.ResolveArray(dict->GetValue("Rect", true), c.r);
            rect != nullptr && rect->GetCount() == 4)
            for (std::size_t i = 0; i < 4; ++i) {
                PDBaseObj* v = c.Resolve(rect->GetRawAt(i), c.r);
                if (v != nullptr && (v->GetType() == PDBTypeInt || v->GetType() == PDBTypeReal))
                    placed.rect[i] = static_cast<PDBNumber*>(v)->GetReal();
            }
        const std::int32_t d = c.index.DefOf(page, c.r);
        placed.pageIndex = c.doc->GetPageIndex(page, d >= 0 ? c.index.DefAt(d).gen : 0);
    } catch (...) {
        placed.pageIndex = -1;
    }
    return placed;
}

// The signature verifies over its own bytes, and those bytes end with the update under judgement.
bool VerifiesInThisUpdate(Context& c, PDBDict* signature, PDBIndirectRef* value) {
    // The order matters: the byte range must first end at this update, and only then is the check
    // asked. Without a check no signature verifies. The value reference is dereferenced here, so
    // callers must not get this far with null.
    return c.SignedRevisionOfSignature(signature) == c.r && c.check != nullptr &&
           c.check->VerifiesOverItsOwnBytes(signature, value->GetRefObjNum(), value->GetRefGeneration());
}

} // namespace

bool IsHiddenFlags(PDBaseObj* flags) {
    std::int64_t v = 0;
    // In PDF's annotation flags the bit worth 2 means hidden. So 2 and 6 (4 + 2) are hidden, 4 is
    // not, and 1026 is not accepted as hidden although it has the bit, because it exceeds 1023.
    return IntegerValue(flags, v) && v >= 0 && v <= 1023 && (v & 2) != 0;
}

// Walks the new list once while next points at the old entry still to be met. From [A B] to [A N
// B], A and B match in turn and N goes to AcceptNewWidget. From [A B] to [B A], B does not equal A
// and is not an added object, so the list is refused. A repeated old entry fails the same way.
void JudgeList(Context& c, PDBArray* before, PDBArray* after, ListKind kind, int page, const std::string& what) {
    if (after == nullptr) {
        if (before == nullptr || before->GetCount() == 0) return;
        throw NotAllowed{JudgeReason::kList, what + " loses its entries"};
    }
    const std::size_t kept = before != nullptr ? before->GetCount() : 0;
    if (after->GetCount() < kept) throw NotAllowed{JudgeReason::kList, what + " loses an entry"};
    std::size_t next = 0; // the next old entry to meet
    for (std::size_t i = 0; i < after->GetCount(); ++i) {
        PDBaseObj* item = after->GetRawAt(i);
        if (next < kept && Equal(before->GetRawAt(next), item)) {
            ++next;
            continue;
        }
        PDBIndirectRef* ref = AsRef(item);
        // Added looks at the object number only; AcceptNewWidget then checks that the generation
        // fits too.
        if (ref == nullptr || !c.Added(ref->GetRefObjNum()))
            throw NotAllowed{JudgeReason::kList, what + " changes entry " + std::to_string(next)};
        AcceptNewWidget(c, ref, kind, page);
    }
    // The count test above does not catch a replaced entry: [A B] turned into [A N] still has two
    // entries, but the walk ends with next at 1 and B unmet.
    if (next < kept) throw NotAllowed{JudgeReason::kList, what + " loses or reorders entry " + std::to_string(next)};
}

// The value a page takes from the page tree above it for an inheritable key, as of state s.
PDBaseObj* Inherited(Context& c, PDBDict* page, const char* key, int s) {
    PDBDict* node = c.ResolveDict(page->GetValue("Parent", true), s);
    // The limit of 64 levels ends a /Parent loop. The result is then null, which JudgePage treats
    // as a change of the attribute.
    for (int depth = 0; node != nullptr && depth < 64; ++depth) {
        if (PDBaseObj* v = node->GetValue(key, true)) return v;
        node = c.ResolveDict(node->GetValue("Parent", true), s);
    }
    return nullptr;
}

void JudgePage(Context& c, const Change& page) {
    const std::string name = "page " + std::to_string(page.num);
    // The object must have been a page before and still be one now, so a new page is refused, as
    // is an object that takes on or drops the page role.
    if (page.kind != Change::kRedefined || !(page.rolesBefore & kPage) || !(page.rolesNow & kPage))
        throw NotAllowed{JudgeReason::kPage, "the update adds or moves " + name};
    PDBDict* before = AsDict(page.before);
    PDBDict* after = AsDict(page.now);
    if (before == nullptr || after == nullptr) throw NotAllowed{JudgeReason::kPage, name + " is not a dictionary"};
    const int r = c.r;
    JudgeEntries(before, after, {"Annots", "MediaBox", "CropBox", "Resources", "Rotate"}, JudgeReason::kPage, name,
                 [&](const std::string& key, PDBaseObj* a, PDBaseObj* b) {
                     if (Equal(a, b)) return; // a list object of its own is judged by its role
                     if (key != "Annots") {
                         // A writer may copy an inherited attribute into the page: the page reads
                         // the same as long as the value it takes does not change.
                         PDBaseObj* was = a != nullptr ? a : Inherited(c, before, key.c_str(), r + 1);
                         // With /Rotate 90 on the parent and none on the old page, a new page with
                         // /Rotate 90 compares 90 with 90 and passes, while 180 is refused. If
                         // neither the page nor its ancestors give a value in one of the states,
                         // that side is null and the change is refused.
                         PDBaseObj* is = b != nullptr ? b : Inherited(c, after, key.c_str(), r);
                         if (was == nullptr || is == nullptr || !Equal(c.Resolve(was, r + 1), c.Resolve(is, r)))
                             throw NotAllowed{JudgeReason::kPage, name + " changes /" + key};
                         return;
                     }
                     // Records the list so that JudgeAnnotListObject can accept it as an added
                     // object. That makes JudgePage a step that must come first for such a list.
                     if (PDBIndirectRef* ref = AsRef(b)) c.coveredLists.insert(ref->GetRefObjNum());
                     JudgeList(c, c.ResolveArray(a, r + 1), c.ResolveArray(b, r), ListKind::kAnnots, page.num,
                               "the /Annots of " + name);
                 });
}

void JudgeAnnotListObject(Context& c, const Change& list) {
    const std::string name = "annotation list " + std::to_string(list.num);
    if (list.kind == Change::kRedefined && (list.rolesBefore & kAnnotList) && (list.rolesNow & kAnnotList)) {
        // The page that holds it; a list two pages share would show its widgets twice.
        std::set<int> pages;
        // Only references from an /Annots slot are collected, by the number of the object that
        // holds them, so one page counts once. Finding no page is refused just like finding two,
        // since the new widgets need exactly one page number.
        c.index.ForReferrers(
            list.num, c.r,
            [&](const ReferenceIndex::Row& row) {
                if (c.index.Slot(row.slot) == "/Annots") pages.insert(c.index.DefAt(row.def).num);
            },
            [](std::int32_t) {});
        if (pages.size() != 1) throw NotAllowed{JudgeReason::kPage, name + " belongs to more than one page"};
        JudgeList(c, AsArray(list.before), AsArray(list.now), ListKind::kAnnots, *pages.begin(), name);
        return;
    }
    // An added list has no earlier version of its own to compare. It passes only if JudgePage has
    // already compared its entries with the page's old list.
    if (list.kind == Change::kAdded && c.coveredLists.count(list.num) != 0) return;
    throw NotAllowed{JudgeReason::kPage, "the update redefines " + name};
}

// Checks one new list entry and records it for JudgeNewWidgets. A widget that is also its own
// field comes here twice, from /Annots and from /Fields: each visit fills its own record, but the
// contents are checked only once. Kids enter neither record, so a kid is judged for display only
// if a page's list names it as well.
void AcceptNewWidget(Context& c, PDBIndirectRef* ref, ListKind from, int page) {
    const int n = ref->GetRefObjNum();
    const std::string name = std::to_string(n);
    const Change* change = c.AddedAs(n, ref->GetRefGeneration());
    if (change == nullptr)
        throw NotAllowed{JudgeReason::kList, "a list gains object " + name + " that the update does not add"};
    PDBDict* widget = AsDict(change->now);
    if (widget == nullptr) throw NotAllowed{JudgeReason::kWidget, "a list gains object " + name + ", not a dictionary"};
    if (from == ListKind::kAnnots) {
        // emplace fails if the widget is already recorded, whether the first listing was on this
        // page or on another.
        if (!c.widgetPages.emplace(n, page).second)
            throw NotAllowed{JudgeReason::kWidget, "the new widget " + name + " is listed twice"};
        if (!IsName(widget->GetValue("Subtype", true), "Widget"))
            throw NotAllowed{JudgeReason::kNotSignature, "a new annotation " + name + " is not a signature widget"};
    } else if (from == ListKind::kFields) {
        if (!c.newFields.insert(n).second)
            throw NotAllowed{JudgeReason::kWidget, "the new field " + name + " is listed twice"};
    }
    // The mark is set before the kids are visited, so a /Kids chain that leads back to this object
    // stops here instead of recursing without end.
    if (!c.validated.insert(n).second) return;
    // The list names what is allowed, so a key outside it refuses the update; an action under /A
    // or /AA is one such case.
    static const std::set<std::string, std::less<>> kKeys{
        "Type", "Subtype", "FT", "Rect",         "F",      "P",  "T",  "TU", "TM", "V",  "MK",     "AP",  "AS", "DA",
        "Ff",   "Lock",    "SV", "StructParent", "Border", "BS", "NM", "M",  "Q",  "DR", "Parent", "Kids"};
    std::map<std::string, PDBaseObj*> entries;
    if (!DecodedEntries(widget, entries))
        throw NotAllowed{JudgeReason::kAmbiguous, "the new field or widget " + name + " names a key twice"};
    for (const auto& [key, value] : entries)
        if (kKeys.count(key) == 0)
            throw NotAllowed{JudgeReason::kWidget, "a new field or widget " + name + " holds /" + key};
    if (PDBaseObj* type = entries.count("Type") ? entries["Type"] : nullptr; type != nullptr && !IsName(type, "Annot"))
        throw NotAllowed{JudgeReason::kWidget, "a new widget " + name + " is not an annotation"};
    // The field: the widget itself, or the new field it is a kid of.
    PDBDict* field = widget;
    // The search goes one level up and accepts only a parent that this update adds with the same
    // generation. A new widget hung under a field the document already had leaves field null and
    // is refused.
    if (entries.count("FT") == 0) {
        PDBIndirectRef* parent = AsRef(entries.count("Parent") ? entries["Parent"] : nullptr);
        const Change* p = parent != nullptr ? c.AddedAs(parent->GetRefObjNum(), parent->GetRefGeneration()) : nullptr;
        field = p != nullptr ? AsDict(p->now) : nullptr;
    }
    if (field == nullptr || !IsName(c.Resolve(field->GetValue("FT", true), c.r), "Sig"))
        throw NotAllowed{JudgeReason::kNotSignature, "a new field or widget " + name + " is not a signature field"};
    // /V has to be a reference to a dictionary added by this update; a direct dictionary or an
    // older signature is refused. JudgeNewWidgets relies on this when it uses the reference
    // without testing it.
    PDBIndirectRef* value = AsRef(field->GetValue("V", true));
    const Change* signature = value != nullptr ? c.AddedAs(value->GetRefObjNum(), value->GetRefGeneration()) : nullptr;
    if (signature == nullptr || AsDict(signature->now) == nullptr)
        throw NotAllowed{JudgeReason::kNotSignature,
                         "the new signature field " + name + " holds no signature that the update adds"};
    // A seal drawn into the page's own content would need new content streams.
    if (PDBArray* imprint = c.ResolveArray(AsDict(signature->now)->GetValue("ImprintInfo", true), c.r))
        if (imprint->GetCount() > 6) {
            std::int64_t kind = 0;
            if (IntegerValue(c.Resolve(imprint->GetRawAt(6), c.r), kind) && kind == 1)
                throw NotAllowed{JudgeReason::kSealInContent,
                                 "the new signature " + name + " claims a seal drawn into the page's content"};
        }
    if (PDBArray* kids = c.ResolveArray(widget->GetValue("Kids", true), c.r))
        for (std::size_t i = 0; i < kids->GetCount(); ++i) {
            PDBIndirectRef* kid = AsRef(kids->GetRawAt(i));
            if (kid == nullptr) throw NotAllowed{JudgeReason::kWidget, "the new field " + name + " holds a direct kid"};
            AcceptNewWidget(c, kid, ListKind::kKids, -1);
        }
}

// Joins widgetPages with newFields, so it has to run after both the page lists and the form's
// field list have been judged. It then decides for each new signature whether the update counts as
// stamped or only as holding a hidden signature.
void JudgeNewWidgets(Context& c) {
    const int r = c.r;
    std::set<int> pages;
    std::set<int> placedFields;
    for (const auto& [n, page] : c.widgetPages) {
        const std::string name = std::to_string(n);
        // The lookup needs no null test: AcceptNewWidget records a widget only after finding its
        // change and its dictionary.
        PDBDict* widget = AsDict(c.ChangeOf(n)->now);
        int fieldNum = n;
        PDBDict* field = widget;
        if (!widget->HasKey("FT")) {
            PDBIndirectRef* parent = AsRef(widget->GetValue("Parent", true));
            fieldNum = parent != nullptr ? parent->GetRefObjNum() : -1;
            field = fieldNum >= 0 && c.ChangeOf(fieldNum) != nullptr ? AsDict(c.ChangeOf(fieldNum)->now) : nullptr;
        }
        if (field == nullptr || c.newFields.count(fieldNum) == 0)
            throw NotAllowed{JudgeReason::kNotSignature,
                             "the new widget " + name + " belongs to no new field of the form"};
        placedFields.insert(fieldNum);
        // /P names the page whose list holds it.
        PDBIndirectRef* onPage = AsRef(widget->GetValue("P", true));
        if (onPage == nullptr || onPage->GetRefObjNum() != page)
            throw NotAllowed{JudgeReason::kWidget,
                             "the new widget " + name + " names another page than the one listing it"};
        pages.insert(page);
        PDBIndirectRef* value = AsRef(field->GetValue("V", true));
        PDBDict* signature = AsDict(c.ChangeOf(value->GetRefObjNum())->now);
        const bool counted = c.IsCountedStamp(signature);
        // A stamp counts, and may show, only when it verifies over its own bytes, which end with
        // this update; a standard one that is not counted may show too, giving its update the
        // weaker purpose of a hidden signature.
        const auto verifies = [&] { return VerifiesInThisUpdate(c, signature, value); };
        // A hidden widget is accepted whether or not its signature verifies; the outcome only
        // selects the flag. A stamp of a counted kind that fails to verify is noted as
        // hiddenSigned.
        if (IsHiddenFlags(c.Resolve(widget->GetValue("F", true), r))) {
            (counted && verifies() ? c.stamp : c.hiddenSigned) = true;
            continue;
        }
        // For a visible widget verification is a condition: if it fails, control falls through to
        // the refusal below.
        if ((counted || c.IsStandardDocTimeStamp(signature)) && verifies()) {
            (counted ? c.stamp : c.hiddenSigned) = true;
            c.shown.push_back(Placed(c, n, widget, page));
            continue;
        }
        throw NotAllowed{JudgeReason::kShown,
                         "a new signature widget " + name + " shows on the page without a time stamp that verifies"};
    }
    // One page may gain several widgets, but two widgets on different pages refuse the whole
    // update.
    if (pages.size() > 1) throw NotAllowed{JudgeReason::kPage, "the update adds widgets to more than one page"};
    // Fields on no page draw nothing.
    for (int f : c.newFields) {
        // A field with at least one widget on a page was settled in the loop above, and counting
        // it again could set the other flag as well.
        if (placedFields.count(f) != 0) continue;
        PDBDict* field = AsDict(c.ChangeOf(f)->now);
        PDBIndirectRef* value = AsRef(field->GetValue("V", true));
        PDBDict* signature = value != nullptr ? AsDict(c.ChangeOf(value->GetRefObjNum())->now) : nullptr;
        // IsCountedStamp answers false for a null signature, and that keeps a null value from
        // being dereferenced in VerifiesInThisUpdate.
        const bool verified = c.IsCountedStamp(signature) && VerifiesInThisUpdate(c, signature, value);
        (verified ? c.stamp : c.hiddenSigned) = true;
    }
}

} // namespace judge
