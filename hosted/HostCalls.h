// The host operations the time-stamp code calls beyond the few that the host interface declares:
// Cos reads, the document's Cos document and flags, page numbers, and the digital-signature
// component's field walk and file operations (DigSigHFT).
//
// Every call goes through the host's current tables and raises host::HostRaise on a host error
// (or when the table or slot is missing): run them inside a protected section (HOST_DURING) and
// turn the failure into the caller's own result after the section has ended.
//
// Strings and names are answered as copies, so nothing here points into the host's storage.
#ifndef HOSTED_HOSTCALLS_H
#define HOSTED_HOSTCALLS_H

#include "HostSlots.h"

#include <cstdint>
#include <initializer_list>
#include <string>

namespace lvhost {

using host::CosObj;
using host::PDDoc;

// ---- Cos ----
bool CosEqual(CosObj a, CosObj b);
host::CosType CosType(CosObj obj);
inline bool IsNull(CosObj obj) { return CosType(obj) == host::kCosNull; }
CosObj DictGet(CosObj dict, const char* key);
bool DictKnown(CosObj dict, const char* key);
void DictPut(CosObj dict, const char* key, CosObj value);
void DictRemove(CosObj dict, const char* key);
std::int32_t IntegerValue(CosObj obj);
std::int64_t Integer64Value(CosObj obj);
std::string NameValue(CosObj obj);
std::string StringValue(CosObj obj);
std::int32_t StringLength(CosObj obj);
std::int32_t ArrayLength(CosObj array);
CosObj ArrayGet(CosObj array, std::int32_t index);
std::int32_t StreamLength(CosObj stream);
CosObj StreamDict(CosObj stream);
// The stream's decoded data, read in pieces of at most `chunk` bytes until a read answers none;
// at most `limit` bytes are kept (the rest is not read).
std::string StreamDecodedData(CosObj stream, std::size_t limit = static_cast<std::size_t>(-1),
                              std::size_t chunk = 1024);
std::int32_t ObjNum(CosObj obj);
std::int32_t ObjGen(CosObj obj);
CosObj ObjByNum(host::CosDoc doc, std::int32_t number, std::int32_t generation);
host::CosDoc DocCosDoc(PDDoc doc);
CosObj DocRoot(PDDoc doc);

// Making objects in a Cos document (direct unless `indirect`).
CosObj NewInteger(host::CosDoc doc, std::int32_t value, bool indirect = false);
CosObj NewFixed(host::CosDoc doc, host::Fixed value, bool indirect = false);
CosObj NewName(host::CosDoc doc, const char* name, bool indirect = false);
CosObj NewArray(host::CosDoc doc, bool indirect = false);
// A direct array of the integers, in order.
CosObj NewIntegerArray(host::CosDoc doc, std::initializer_list<std::int32_t> values);
CosObj NewDict(host::CosDoc doc, bool indirect = false);
CosObj NewInteger64(host::CosDoc doc, std::int64_t value, bool indirect = false);
CosObj NewBoolean(host::CosDoc doc, bool value, bool indirect = false);
CosObj NewString(host::CosDoc doc, const char* bytes, std::int32_t length, bool indirect = false);
// Cos 48: the string is written as hexadecimal digits (true) or as a literal.
void MarkHex(CosObj string, bool hex);
void ArrayPut(CosObj array, std::int32_t index, CosObj value);
void ArrayRemove(CosObj array, std::int32_t index);
// An indirect stream of `length` bytes read from `data` with the attributes dictionary;
// `decoded`: the bytes are the stream's decoded data (the host encodes them with its /Filter).
CosObj NewStream(host::CosDoc doc, host::Stream data, bool decoded, CosObj attributes, std::int32_t length);
// A copy of `obj` made in `doc`.
CosObj CopyInto(CosObj obj, host::CosDoc doc);
// A host memory stream over the bytes (AcroSupport 41) and its closing (45).
host::Stream OpenMemoryStream(const char* data, std::size_t size);
void CloseStream(host::Stream stream);

// ---- PDModel ----
std::int32_t DocFlags(PDDoc doc);
void DocSetFlags(PDDoc doc, std::int32_t flags);        // PDModel 75: the flags word as given
void DocClearOrSetFlags(PDDoc doc, std::int32_t flags); // PDModel 263
host::PDAnnot AnnotFromCos(CosObj obj);
std::int32_t PageNumberOfCos(PDDoc doc, CosObj page);
// The first file identifier (up to `size` bytes); answers its length, 0 without one.
std::int32_t FirstFileID(PDDoc doc, unsigned char* buffer, std::int32_t size);
// A document of a file, opened without a view (PDModel 66 takes the host's path text; 71 closes
// it), and a page of it (84 acquires by index from 0, 138 releases).
PDDoc OpenDocument(const char* path);
void CloseDocument(PDDoc doc);
host::PDPage AcquirePage(PDDoc doc, std::int32_t index);
void ReleasePage(host::PDPage page);
CosObj PageCos(host::PDPage page);            // PDModel 140
std::int32_t PageRotation(host::PDPage page); // 142: 0, 90, 180 or 270
// A new annotation of that subtype on the page (153; index -2 puts it first, -1 appends).
host::PDAnnot AddPageAnnot(host::PDPage page, std::int32_t index, const char* subtype, const host::FixedRect& rect);
void RemovePageAnnot(host::PDPage page, std::int32_t index);         // 155
std::int32_t PageAnnotIndex(host::PDPage page, host::PDAnnot annot); // 156; -1 when not on the page
CosObj AnnotCos(host::PDAnnot annot);                                // 26

// ---- Forms (served at host::kFormsVersion) ----
// The page as a form XObject of the target Cos document (Forms 28).
CosObj PageToForm(host::PDPage page, host::CosDoc target);

// ---- DigSigHFT ----
// The record of DigSigHFT 58: `position` is an absolute file position, `obj` is handed through.
struct FileWriteRecord {
    CosObj obj;
    std::int64_t position;
    std::int64_t length;
};
using FieldProc = bool (*)(PDDoc doc, CosObj field, void* data);
// Every signature field of the document, until `proc` answers false (DigSigHFT 27).
void EnumSignatureFields(PDDoc doc, FieldProc proc, void* data);
std::int64_t DigSigFileRead(host::FileHandle file, void* buffer, std::int64_t count); // 4
std::int64_t DigSigFileLength(host::FileHandle file);                                 // 54
void DigSigFileSetPos(host::FileHandle file, std::int64_t position);                  // 55
// Overwrites record.length bytes of the saved file at record.position (58); the host refuses a
// write past the end of the file.
void DigSigWriteBytes(host::FileHandle file, const FileWriteRecord& record, const char* bytes);

} // namespace lvhost

#endif
