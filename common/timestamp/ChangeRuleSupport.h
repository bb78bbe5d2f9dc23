// The small readers the judge of later updates and the result-mark check share. Internal to the
// time-stamp model.
#ifndef COMMON_TIMESTAMP_CHANGERULESUPPORT_H
#define COMMON_TIMESTAMP_CHANGERULESUPPORT_H

#include <string>

class PDBArray;
class PDBDict;
class PDBName;
class PDBaseObj;

namespace changerules {

inline constexpr const char* kStandardDocTimeStampFilter = "Adobe.PPKLite";

PDBDict* AsDict(PDBaseObj* v);
PDBArray* AsArray(PDBaseObj* v);
PDBName* AsName(PDBaseObj* v);
bool IsName(PDBaseObj* v, const char* name);

// The build name under /PropBuild (else /Prop_Build) /PubSec /Name; empty when a piece is missing.
std::string BuildNameOf(PDBDict* signature);

} // namespace changerules

#endif
