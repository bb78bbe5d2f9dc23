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

// The "Cos" table.
namespace cos {
enum Selector : std::uint32_t {
    kEqual = 1,
    kObjGetType = 2,
    kIsIndirect = 3,
    kNewNull = 6,
    kNewInteger = 7,
    kNewFixed = 8,
    kNewBoolean = 9,
    kNewName = 10,
    kNewString = 11,
    kNewArray = 12,
    kNewDict = 13,
    kNewStream = 14,
    kDestroy = 15,
    kIntegerValue = 16,
    kFixedValue = 17,
    kBooleanValue = 18,
    kNameValue = 19,
    kStringValue = 20,
    kDictGet = 21,
    kDictPut = 22,
    kDictRemove = 23,
    kDictKnown = 24,
    kArrayGet = 25,
    kArrayPut = 26,
    kArrayInsert = 27,
    kArrayRemove = 28,
    kArrayLength = 29,
    kStreamLength = 30,
    kStreamDict = 31,
    kStreamOpen = 32,
    kDocGetRoot = 34,
    kObjGetNum = 43,
    kObjGetGen = 44,
    kDocGetObjByNum = 45,
    kStringSetHex = 48,
    kObjCopy = 51,
    kStringLength = 57,
    kNewInteger64 = 77,
    kInteger64Value = 78,
};
} // namespace cos

// The document model ("PDModel").
namespace pdmodel {
enum Selector : std::uint32_t {
    kAnnotNotifyChanged = 13,
    kAnnotIsValid = 15,
    kAnnotGetRect = 17,
    kAnnotSetRect = 18,
    kAnnotEqual = 19,
    kAnnotGetCos = 26,
    kAnnotFromCos = 27,
    kDocOpen = 66,
    kDocSaveFull = 70,
    kDocClose = 71,
    kDocGetFlags = 74,
    kDocSetFlags = 75,
    kDocGetCosDoc = 78,
    kDocGetFile = 79,
    kDocGetFirstFileID = 80,
    kDocAcquirePage = 84,
    kDocGetSecurityData = 106,
    kDocNewSecurityData = 107,
    kDocAuthorize = 108,
    kDocNewSecurityDataToSave = 109,
    kDocSetNewSecurityData = 110,
    kDocSetStandardSecurity = 111,
    kDocGetPermissions = 114,
    kPageGetNumber = 137,
    kPageRelease = 138,
    kPageGetDoc = 139,
    kPageGetCos = 140,
    kDocPageNumberOfCos = 141,
    kPageGetRotation = 142,
    kPageAddNewAnnot = 153,
    kPageRemoveAnnot = 155,
    kPageGetAnnotIndex = 156,
    kDocClearOrSetFlags = 263,
    kDocFromCosDoc = 310,
    kDocPermRequest = 361,
    kPageGetBox = 362,
    kDocWillTimeStamp = 557,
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
