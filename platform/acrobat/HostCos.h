// The open document as the host holds it: documents, Cos objects and annotations.
//
// Only the few operations that product code calls today are declared; the host program installs
// the "Cos" and "PDModel" tables. A process without a host program has neither table, and every
// call below raises (HostRaise kErrGeneral), like any other host failure: callers run them inside
// a protected section.
//
// Handles belong to the host. A CosObj and a PDAnnot are small values naming an object of an
// open document; they stay meaningful while the document is open. A missing dictionary key
// yields the null object, which callers test by type.
#ifndef PLATFORM_ACROBAT_HOSTCOS_H
#define PLATFORM_ACROBAT_HOSTCOS_H

#include "HostApi.h"

#include <cstdint>

namespace host {

struct HostDocRec;
using PDDoc = HostDocRec*;

struct CosObj {
    std::uint64_t a = 0;
    std::uint64_t b = 0;
};

struct PDAnnot {
    std::uint64_t a = 0;
    std::uint64_t b = 0;
};

enum CosType : std::int32_t {
    kCosNull = 0,
    kCosInteger = 1,
    kCosFixed = 2,
    kCosBoolean = 3,
    kCosName = 4,
    kCosString = 5,
    kCosDict = 6,
    kCosArray = 7,
    kCosStream = 8,
};

// 16.16 fixed-point, and a rectangle in the host's order.
using Fixed = std::int32_t;
struct FixedRect {
    Fixed left;
    Fixed top;
    Fixed right;
    Fixed bottom;
};

namespace cos {
enum Selector : std::uint32_t {
    kObjGetType = 2,
    kNewNull = 6,
    kDictGet = 21,
};
} // namespace cos

namespace pdmodel {
enum Selector : std::uint32_t {
    kAnnotGetRect = 17,
    kDocGetFile = 79,
};
} // namespace pdmodel

CosType CosObjGetType(CosObj obj);
// The value of `key` in a dictionary (the null object when absent).
CosObj CosDictGet(CosObj dict, Atom key);
CosObj CosNewNull();
// The document's saved file, open for reading; it belongs to the document: never close it.
FileHandle PDDocGetFile(PDDoc doc);
void PDAnnotGetRect(PDAnnot annot, FixedRect* rect);

} // namespace host

#endif
