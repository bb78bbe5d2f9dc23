// The tolerances of the judge of later updates, one family per file. Each rule looks at what the
// state before the update and the update itself define, in the context, and raises NotAllowed when
// the change is not one it tolerates.
#ifndef COMMON_TIMESTAMP_JUDGERULES_H
#define COMMON_TIMESTAMP_JUDGERULES_H

#include "JudgeContext.h"

#include <functional>
#include <string>

namespace judge {

// Every key of two dictionaries, decoded; judge(key, before, after) for the keys in `judged`, and
// the others must be equal. Raises NotAllowed with code and what for a changed other key.
void JudgeEntries(PDBDict* before, PDBDict* after, std::initializer_list<const char*> judged, JudgeReason code,
                  const std::string& what,
                  const std::function<void(const std::string& key, PDBaseObj* a, PDBaseObj* b)>& judge);

// JudgeTrailerRules.cpp: the trailer, and the catalog it names, compared in the two states.
void JudgeTrailer(Context& c);
void JudgeCatalog(Context& c, PDBDict* before, PDBDict* after);

// JudgeFormRules.cpp: /AcroForm and its field list.
void JudgeForm(Context& c, PDBaseObj* beforeStored, PDBaseObj* afterStored);
void JudgeFieldListObject(Context& c, const Change& list);

// JudgePageRules.cpp: pages, their annotation lists, and the fields and widgets they gain.
enum class ListKind { kFields, kAnnots, kKids };
void JudgeList(Context& c, PDBArray* before, PDBArray* after, ListKind kind, int page, const std::string& what);
void JudgePage(Context& c, const Change& page);
void JudgeAnnotListObject(Context& c, const Change& list);
void AcceptNewWidget(Context& c, PDBIndirectRef* ref, ListKind from, int page);
// After every list is compared: where the new widgets stand, whether they may show.
void JudgeNewWidgets(Context& c);
// Whether a widget draws nothing: /F an integer of defined flags only, with Hidden set.
bool IsHiddenFlags(PDBaseObj* flags);

// JudgeValidationDataRules.cpp.
void JudgeValidationData(Context& c, const Change& change);

// JudgeSealRules.cpp: a seal's layer form with only its result layers swapped.
void JudgeSealLayers(Context& c, const Change& change, RoleSet role);

// JudgeRefreshRules.cpp: /Info and the document's XMP, taken only beside a purpose.
void JudgeRefresh(Context& c, const Change& change);

} // namespace judge

#endif
