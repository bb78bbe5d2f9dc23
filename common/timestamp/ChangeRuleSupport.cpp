/*
 * Type-checked views of PDF objects, and on top of them a walk through a signature's build
 * dictionaries. Null and an object of another type both give null, so a chain of lookups needs
 * just one test at each step.
 */
#include "ChangeRuleSupport.h"

#include "PDBArray.h"
#include "PDBDict.h"
#include "PDBName.h"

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

std::string BuildNameOf(PDBDict* signature) {
    if (signature == nullptr) return std::string();
    PDBaseObj* build = nullptr;
    // The first key present decides: if PropBuild exists but is not a dictionary, the result is
    // empty and Prop_Build is not tried.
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

} // namespace changerules
