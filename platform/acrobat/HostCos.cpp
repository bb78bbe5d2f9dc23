/*
 * Forwards Cos and PDModel calls to the host: each function asks TableSlot for one table entry by
 * selector, under the procedure type spelled out here, and calls it at once.
 */
#include "HostCos.h"

namespace host {
CosType CosObjGetType(CosObj obj) { return TableSlot<CosType (*)(CosObj)>("Cos", cos::kObjGetType)(obj); }
CosObj CosDictGet(CosObj dict, Atom key) {
    return TableSlot<CosObj (*)(CosObj, Atom)>("Cos", cos::kDictGet)(dict, key);
}
CosObj CosNewNull() { return TableSlot<CosObj (*)()>("Cos", cos::kNewNull)(); }
FileHandle PDDocGetFile(PDDoc doc) { return TableSlot<FileHandle (*)(PDDoc)>("PDModel", pdmodel::kDocGetFile)(doc); }
void PDAnnotGetRect(PDAnnot annot, FixedRect* rect) {
    TableSlot<void (*)(PDAnnot, FixedRect*)>("PDModel", pdmodel::kAnnotGetRect)(annot, rect);
}

} // namespace host
