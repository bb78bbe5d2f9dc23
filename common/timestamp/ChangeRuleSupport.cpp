#include "ChangeRuleSupport.h"

#include "KAVELMORTimeStampInfo.h"
#include "KELDORException.h"
#include "LVException.h"
#include "PDBArray.h"
#include "PDBDict.h"
#include "PDBIndirectRef.h"
#include "PDBName.h"
#include "PDDocEx.h"
#include "PDDocSignAcquire.h"
#include "TimeStampSignatureFormat.h"

#include <list>
#include <map>
#include <string>
#include <tuple>
#include <unordered_set>

namespace changerules {

PDBDict* AsDict(PDBaseObj* v) {
    return v != nullptr && v->GetType() == PDBTypeDict ? static_cast<PDBDict*>(v) : nullptr;
}
PDBArray* AsArray(PDBaseObj* v) {
    return v != nullptr && v->GetType() == PDBTypeArray ? static_cast<PDBArray*>(v) : nullptr;
}
PDBName* AsName(PDBaseObj* v) {
    return v != nullptr && v->GetType() == PDBTypeName ? static_cast<PDBName*>(v) : nullptr;
}
bool IsName(PDBaseObj* v, const char* name) {
    PDBName* n = AsName(v);
    return n != nullptr && n->GetName() == name;
}

// Set while the one-pass analysis judges a revision. The rules that look at the stamp's own
// revision (the row count) raise it: the judgement then holds for that stamp only.
thread_local bool* tStampDependent = nullptr;

bool* ExchangeStampDependenceFlag(bool* flag) {
    bool* previous = tStampDependent;
    tStampDependent = flag;
    return previous;
}

void NoteStampDependence() {
    if (tStampDependent != nullptr) *tStampDependent = true;
}

thread_local ResolvedElements* tResolvedElements = nullptr;

ResolvedElements* ExchangeResolvedElements(ResolvedElements* elements) {
    ResolvedElements* previous = tResolvedElements;
    tResolvedElements = elements;
    return previous;
}

ResolvedElements* CurrentResolvedElements() { return tResolvedElements; }

// True when the newest definition of the object is the in-use entry of `revision`: the version
// that revision wrote is then the current one, which the document reads once and keeps, while
// older revisions are read from the file again on every request. The analysis asks for the same
// objects of a revision many times (a signature dictionary with its 8 KB of contents among them).
bool NewestIsFrom(PDDocEx* doc, int objNum, int generation, int revision) {
    if (revision < 0) return false;
    if (doc->GetNewestEntryType(objNum) != XRefEntry::kInUse) return false;
    const XRefEntry* newest = doc->FindNewestEntry(objNum, generation);
    return newest != nullptr && newest->type == XRefEntry::kInUse && newest->revision == revision;
}

// PDDocEx::GetObject and PDDocEx::GetObjectDefinedIn (values, not raw), served from the current
// state when that is the same definition.
// Older versions read while one revision is judged, by number, generation and revision: several
// rules look at a changed page's previous version, which the document reads anew on every request.
// Emptied whenever the objects of older revisions are released.
thread_local std::map<std::tuple<PDDocEx*, int, int, int>, PDBaseObj*> tOlderReads;
thread_local bool tKeepOlderReads = false;

bool BeginOlderReads() {
    const bool previous = tKeepOlderReads;
    tKeepOlderReads = true;
    return previous;
}

void EndOlderReads(bool previous) {
    tOlderReads.clear();
    tKeepOlderReads = previous;
}

PDBaseObj* ReadAsOf(PDDocEx* doc, int objNum, int generation, int revision) {
    if (revision < 0 || NewestIsFrom(doc, objNum, generation, revision))
        return doc->GetObject(objNum, generation, false, -1);
    if (!tKeepOlderReads) return doc->GetObject(objNum, generation, false, revision);
    const auto key = std::make_tuple(doc, objNum, generation, revision);
    auto kept = tOlderReads.find(key);
    if (kept != tOlderReads.end()) return kept->second;
    PDBaseObj* read = doc->GetObject(objNum, generation, false, revision);
    if (read != nullptr) tOlderReads[key] = read;
    return read;
}

PDBaseObj* ReadDefinedIn(PDDocEx* doc, int objNum, int generation, int revision) {
    if (NewestIsFrom(doc, objNum, generation, revision)) return doc->GetObject(objNum, generation, false, -1);
    return doc->GetObjectDefinedIn(objNum, generation, false, revision);
}

// Lookups whose failure the rules treat as an absent object.
PDBaseObj* TryGetObject(PDDocEx* doc, int objNum, int generation, int revision) {
    try {
        return ReadAsOf(doc, objNum, generation, revision);
    } catch (const KELDORException&) {
        return nullptr;
    }
}

PDBaseObj* TryGetObjectDefinedIn(PDDocEx* doc, int objNum, int generation, int revision) {
    try {
        return ReadDefinedIn(doc, objNum, generation, revision);
    } catch (const KELDORException&) {
        return nullptr;
    }
}

const RevisionChangeRow* Row(const RevisionChangeTable* table, int revision) {
    return table != nullptr && revision >= 0 ? &table[revision] : nullptr;
}

bool RowHasObject(const RevisionChangeTable* table, int revision, int objNum, int generation) {
    const RevisionChangeRow* row = Row(table, revision);
    if (row == nullptr) return false;
    for (std::uint32_t i = 0; i < row->count; ++i)
        if (row->changes[i].objectNumber == objNum && row->changes[i].generation == generation) return true;
    return false;
}

bool RowHasNumber(const RevisionChangeTable* table, int revision, int objNum) {
    return IsObjectChangedInRevisions(objNum, table, revision, revision + 1);
}

// The build name under /PropBuild (else /Prop_Build) /PubSec /Name when it is a name; empty
// when any piece is missing.
std::string BuildNameOf(PDBDict* signature) {
    PDBaseObj* build = nullptr;
    if (signature->HasKey("PropBuild"))
        build = signature->GetValue("PropBuild");
    else if (signature->HasKey("Prop_Build"))
        build = signature->GetValue("Prop_Build");
    PDBDict* buildDict = AsDict(build);
    if (buildDict == nullptr) return std::string();
    PDBDict* pubSec = AsDict(buildDict->GetValue("PubSec"));
    if (pubSec == nullptr) return std::string();
    PDBName* name = AsName(pubSec->GetValue("Name"));
    return name != nullptr ? name->GetName() : std::string();
}

// Which build of the system's signature an /Annots element carries (ArrayItemClass::buildKind).
int BuildKindOf(PDBaseObj* element) {
    PDBDict* widget = AsDict(element);
    if (widget == nullptr) return -1;
    PDBDict* sig = AsDict(widget->GetValue("V"));
    if (sig == nullptr || !IsName(sig->GetValue("Filter"), lvsig::kFilterName)) return -1;
    if (BuildNameOf(sig).empty()) return -1;
    try {
        std::list<PDBDict*> one{widget};
        TimeStampInfoList records;
        BuildTimeStampInfoList(one, records.Records());
        if (records.Records().empty()) return -1;
        const std::string name = records.Records().front()->GetBuildName();
        if (name == kBuildForAcrobat) return 0;
        if (name == kBuildPentrel) return 1;
        if (name == kBuildPlain) return 2;
        return -1;
    } catch (const KELDORException&) {
        return -1;
    } catch (const LVException&) {
        return -1;
    }
}

// The number of the object an array element names: a reference's own number (also when the
// object is gone by now), else the number of what the element resolves to; -1 for nothing.
int ElementObjNum(PDBArray* array, std::size_t i) {
    PDBaseObjCore* raw = array->GetRawAt(i);
    if (raw->GetType() == PDBTypeIndirectRef) return static_cast<PDBIndirectRef*>(raw)->GetRefObjNum();
    PDBaseObj* element = array->GetAt(i);
    return element != nullptr ? element->GetObjNum() : -1;
}

bool HasElementWithNumber(PDBArray* array, int objNum) {
    for (std::size_t i = 0; i < array->GetCount(); ++i)
        if (ElementObjNum(array, i) == objNum) return true;
    return false;
}

// True when an element of the old list names an object that no element of the new list names.
// Lists grow with every stamp on a page: the new list's numbers are looked up, not rescanned.
bool LostAnElement(PDBArray* oldList, PDBArray* newList) {
    std::unordered_set<int> kept;
    kept.reserve(newList->GetCount());
    for (std::size_t i = 0; i < newList->GetCount(); ++i)
        kept.insert(ElementObjNum(newList, i));
    for (std::size_t i = 0; i < oldList->GetCount(); ++i) {
        const int n = ElementObjNum(oldList, i);
        if (n != -1 && kept.count(n) == 0) return true;
    }
    return false;
}

} // namespace changerules
