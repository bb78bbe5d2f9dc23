#include "HostCos.h"

namespace host {
namespace {

template <typename Fn>
Fn Slot(const char* table, std::uint32_t slot) {
    const Table* t = FindTable(table, 1);
    if (t == nullptr || slot >= t->slotCount || t->slots[slot] == nullptr) throw HostRaise{kErrGeneral};
    return reinterpret_cast<Fn>(t->slots[slot]);
}

} // namespace

CosType CosObjGetType(CosObj obj) { return Slot<CosType (*)(CosObj)>("Cos", cos::kObjGetType)(obj); }
CosObj CosDictGet(CosObj dict, Atom key) { return Slot<CosObj (*)(CosObj, Atom)>("Cos", cos::kDictGet)(dict, key); }
CosObj CosNewNull() { return Slot<CosObj (*)()>("Cos", cos::kNewNull)(); }
FileHandle PDDocGetFile(PDDoc doc) { return Slot<FileHandle (*)(PDDoc)>("PDModel", pdmodel::kDocGetFile)(doc); }
void PDAnnotGetRect(PDAnnot annot, FixedRect* rect) {
    Slot<void (*)(PDAnnot, FixedRect*)>("PDModel", pdmodel::kAnnotGetRect)(annot, rect);
}

} // namespace host
