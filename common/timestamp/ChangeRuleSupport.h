// The small readers and tests the change rules share: the table's analysis (RevisionChangeTable.cpp)
// and the document's own part of it (PDDocExChangeRules.cpp). Internal to the time-stamp model.
#ifndef COMMON_TIMESTAMP_CHANGERULESUPPORT_H
#define COMMON_TIMESTAMP_CHANGERULESUPPORT_H

#include "PDFSXRef.h"
#include "NumberTable.h"
#include "RevisionChangeTable.h"

#include <cstddef>
#include <cstdint>
#include <string>

class PDBArray;
class PDBDict;
class PDBName;
class PDBaseObj;
class PDDocEx;

namespace changerules {

inline constexpr const char* kBuildForAcrobat = "lumi_VESKO.KAVELMOR.for_Acrobat";
inline constexpr const char* kBuildPentrel = "lumi_VESKO.KAVELMOR_Pentrel";
inline constexpr const char* kBuildPlain = "lumi_VESKO.KAVELMOR";
inline constexpr const char* kStandardDocTimeStampFilter = "Adobe.PPKLite";

PDBDict* AsDict(PDBaseObj* v);
PDBArray* AsArray(PDBaseObj* v);
PDBName* AsName(PDBaseObj* v);
bool IsName(PDBaseObj* v, const char* name);

// The one-pass analysis hands in a flag while it judges a revision; rules that look at the stamp's
// own revision (the row count) raise it, so the judgement holds for that stamp only.
void NoteStampDependence();
// Installs `flag` (or none) and answers the one it replaces.
bool* ExchangeStampDependenceFlag(bool* flag);

// What an array element naming an object resolves to in the current state: the numbers of the
// object it ends at, or none. The one-pass analysis hands in a map (keyed by the reference's
// number and generation) while it judges, so the grown annotation list of a page is not resolved
// element by element again for every revision.
struct ResolvedElement {
    bool present = false;
    int objNum = 0;
    int generation = 0;
};
using ResolvedElements = NumberTable<ResolvedElement>;
// Installs `elements` (or none) and answers the map it replaces.
ResolvedElements* ExchangeResolvedElements(ResolvedElements* elements);
// The map installed now, or null.
ResolvedElements* CurrentResolvedElements();

// The revision-blind entry order for the life of the scope, also when an exception passes.
class RevisionBlindScope {
public:
    RevisionBlindScope() { SetXRefRevisionBlind(true); }
    ~RevisionBlindScope() { SetXRefRevisionBlind(false); }
    RevisionBlindScope(const RevisionBlindScope&) = delete;
    RevisionBlindScope& operator=(const RevisionBlindScope&) = delete;
};

// True when the newest definition of the object is the in-use entry of `revision`, which the
// document reads once and keeps as current (older versions are read from the file on each request).
bool NewestIsFrom(PDDocEx* doc, int objNum, int generation, int revision);
// PDDocEx::GetObject and PDDocEx::GetObjectDefinedIn (values, not raw), served from the current
// state when that is the same definition; the Try forms answer null where a lookup fails.
PDBaseObj* ReadAsOf(PDDocEx* doc, int objNum, int generation, int revision);
// Between these two, ReadAsOf keeps what it read of older revisions; End forgets it and must come
// before the document releases its older objects. Begin answers the state End restores.
bool BeginOlderReads();
void EndOlderReads(bool previous);
PDBaseObj* ReadDefinedIn(PDDocEx* doc, int objNum, int generation, int revision);
PDBaseObj* TryGetObject(PDDocEx* doc, int objNum, int generation, int revision);
PDBaseObj* TryGetObjectDefinedIn(PDDocEx* doc, int objNum, int generation, int revision);

const RevisionChangeRow* Row(const RevisionChangeTable* table, int revision);
bool RowHasObject(const RevisionChangeTable* table, int revision, int objNum, int generation);
bool RowHasNumber(const RevisionChangeTable* table, int revision, int objNum);

// The build name under /PropBuild (else /Prop_Build) /PubSec /Name; empty when a piece is missing.
std::string BuildNameOf(PDBDict* signature);
// Which build of the system's signature an /Annots element carries (ArrayItemClass::buildKind).
int BuildKindOf(PDBaseObj* element);
// The number of the object an array element names; -1 for nothing.
int ElementObjNum(PDBArray* array, std::size_t i);
bool HasElementWithNumber(PDBArray* array, int objNum);
// True when an element of the old list names an object that no element of the new list names.
bool LostAnElement(PDBArray* oldList, PDBArray* newList);

} // namespace changerules

#endif
