/*
 * Calls the host's functions through its numbered function tables. A wrapper names a table and a
 * slot, casts the entry to the signature it expects and passes the arguments in the host's order;
 * string keys are turned into atoms on the way. Slot numbers count per table, so 78 is one
 * function in Cos and another in PDModel. The wrappers keep no state, and what the host raises
 * passes through to the caller.
 */
#include "HostCalls.h"

#include <algorithm>

namespace lvhost {

namespace {
// The caller spells out Fn, and the compiler cannot compare it with the entry behind the slot. A
// wrong number or parameter type still compiles and shows only at run time, so change slot and
// signature together.
template <typename Fn>
Fn Cos(std::uint32_t slot) {
    return host::TableSlot<Fn>("Cos", slot);
}
template <typename Fn>
Fn PD(std::uint32_t slot) {
    return host::TableSlot<Fn>("PDModel", slot);
}
template <typename Fn>
Fn DigSig(std::uint32_t slot) {
    return host::TableSlot<Fn>("DigSigHFT", slot);
}
host::Atom A(const char* key) { return host::AtomFromString(key); }
// The form-layout table is served at its own version, never at 1.
template <typename Fn>
Fn Forms(std::uint32_t slot) {
    const host::Table* t = host::FindTable("Forms", host::kFormsVersion);
    // A missing table, a slot past the end and an empty slot raise the same general error. The
    // cast below relies on Raise not returning, since t may be null here.
    if (t == nullptr || slot >= t->slotCount || t->slots[slot] == nullptr) host::Raise(host::kErrGeneral);
    return reinterpret_cast<Fn>(t->slots[slot]);
}
} // namespace

bool CosEqual(CosObj a, CosObj b) { return Cos<bool (*)(CosObj, CosObj)>(1)(a, b); }
host::CosType CosType(CosObj obj) { return host::CosObjGetType(obj); }
CosObj DictGet(CosObj dict, const char* key) { return host::CosDictGet(dict, A(key)); }
void DictRemove(CosObj dict, const char* key) { Cos<void (*)(CosObj, host::Atom)>(23)(dict, A(key)); }
bool DictKnown(CosObj dict, const char* key) { return Cos<bool (*)(CosObj, host::Atom)>(24)(dict, A(key)); }
void DictPut(CosObj dict, const char* key, CosObj value) {
    Cos<void (*)(CosObj, host::Atom, CosObj)>(22)(dict, A(key), value);
}
std::int32_t IntegerValue(CosObj obj) { return Cos<std::int32_t (*)(CosObj)>(16)(obj); }
// Slot 16 answers 32 bits; numbers past 2,147,483,647 need this call.
std::int64_t Integer64Value(CosObj obj) { return Cos<std::int64_t (*)(CosObj)>(78)(obj); }
std::string NameValue(CosObj obj) {
    // The host answers an atom, which is then looked up as text. A null text becomes an empty
    // string, so callers cannot tell the two apart.
    const char* text = host::AtomGetString(Cos<host::Atom (*)(CosObj)>(19)(obj));
    return text ? text : "";
}
std::string StringValue(CosObj obj) {
    std::int32_t length = 0;
    const char* bytes = Cos<const char* (*)(CosObj, std::int32_t*)>(20)(obj, &length);
    // The length is used below so that zero bytes inside a PDF string survive; a null pointer or a
    // length of 0 or less gives an empty string.
    if (bytes == nullptr || length <= 0) return std::string();
    return std::string(bytes, static_cast<std::size_t>(length));
}
std::int32_t StringLength(CosObj obj) { return Cos<std::int32_t (*)(CosObj)>(57)(obj); }
std::int32_t ArrayLength(CosObj array) { return Cos<std::int32_t (*)(CosObj)>(29)(array); }
CosObj ArrayGet(CosObj array, std::int32_t index) { return Cos<CosObj (*)(CosObj, std::int32_t)>(25)(array, index); }
std::int32_t StreamLength(CosObj stream) { return Cos<std::int32_t (*)(CosObj)>(30)(stream); }
CosObj StreamDict(CosObj stream) { return Cos<CosObj (*)(CosObj)>(31)(stream); }

// Reads in pieces until the host answers 0 bytes or limit is reached, so a result of exactly limit
// bytes may be incomplete. With limit 2500 and chunk 1024 the reads ask for 1024, 1024 and 452
// bytes. A chunk of 0 means 1024.
std::string StreamDecodedData(CosObj stream, std::size_t limit, std::size_t chunk) {
    host::Stream s = Cos<host::Stream (*)(CosObj, std::int32_t)>(32)(stream, 2);
    auto read = host::TableSlot<std::size_t (*)(void*, std::size_t, std::size_t, host::Stream)>("AcroSupport", 43);
    auto close = host::TableSlot<void (*)(host::Stream)>("AcroSupport", 45);
    std::string out;
    std::string piece(chunk == 0 ? 1024 : chunk, '\0');
    try {
        while (out.size() < limit) {
            std::size_t want = std::min(piece.size(), limit - out.size());
            // The item size is 1, so the count answered is in bytes. A short read is not taken as
            // the end; the loop asks again.
            std::size_t got = read(piece.data(), 1, want, s);
            if (got == 0) break;
            out.append(piece.data(), std::min(got, want));
        }
    } catch (...) {
        // The stream has to be closed on this way out as well; the exception then goes on
        // unchanged.
        close(s);
        throw;
    }
    close(s);
    return out;
}

std::int32_t ObjNum(CosObj obj) { return Cos<std::int32_t (*)(CosObj)>(43)(obj); }
std::int32_t ObjGen(CosObj obj) { return Cos<std::int32_t (*)(CosObj)>(44)(obj); }
CosObj ObjByNum(host::CosDoc doc, std::int32_t number, std::int32_t generation) {
    return Cos<CosObj (*)(host::CosDoc, std::int32_t, std::int32_t)>(45)(doc, number, generation);
}
host::CosDoc DocCosDoc(PDDoc doc) { return PD<host::CosDoc (*)(PDDoc)>(78)(doc); }
CosObj DocRoot(PDDoc doc) { return Cos<CosObj (*)(host::CosDoc)>(34)(DocCosDoc(doc)); }

// The host takes the indirect flag before the value, this wrapper after it. Swapped arguments
// would still compile, as int and bool convert to each other: the value 5 would become true and
// the flag the number 1.
CosObj NewInteger(host::CosDoc doc, std::int32_t value, bool indirect) {
    return Cos<CosObj (*)(host::CosDoc, bool, std::int32_t)>(7)(doc, indirect, value);
}
CosObj NewFixed(host::CosDoc doc, host::Fixed value, bool indirect) {
    return Cos<CosObj (*)(host::CosDoc, bool, host::Fixed)>(8)(doc, indirect, value);
}
CosObj NewName(host::CosDoc doc, const char* name, bool indirect) {
    return Cos<CosObj (*)(host::CosDoc, bool, host::Atom)>(10)(doc, indirect, A(name));
}
CosObj NewArray(host::CosDoc doc, bool indirect) {
    return Cos<CosObj (*)(host::CosDoc, bool, std::int32_t)>(12)(doc, indirect, 8);
}
CosObj NewIntegerArray(host::CosDoc doc, std::initializer_list<std::int32_t> values) {
    CosObj array = NewArray(doc);
    std::int32_t i = 0;
    // Stores the values in the given order: {3, 7} puts 3 at index 0 and 7 at index 1. An empty
    // list puts nothing in the array.
    for (std::int32_t v : values)
        ArrayPut(array, i++, NewInteger(doc, v));
    return array;
}
CosObj NewDict(host::CosDoc doc, bool indirect) {
    return Cos<CosObj (*)(host::CosDoc, bool, std::int32_t)>(13)(doc, indirect, 8);
}
// Needs a slot of its own, as slot 7 takes 32 bits and would cut a larger value.
CosObj NewInteger64(host::CosDoc doc, std::int64_t value, bool indirect) {
    return Cos<CosObj (*)(host::CosDoc, bool, std::int64_t)>(77)(doc, indirect, value);
}
CosObj NewBoolean(host::CosDoc doc, bool value, bool indirect) {
    return Cos<CosObj (*)(host::CosDoc, bool, bool)>(9)(doc, indirect, value);
}
CosObj NewString(host::CosDoc doc, const char* bytes, std::int32_t length, bool indirect) {
    return Cos<CosObj (*)(host::CosDoc, bool, const char*, std::int32_t)>(11)(doc, indirect, bytes, length);
}
void MarkHex(CosObj string, bool hex) { Cos<void (*)(CosObj, bool)>(48)(string, hex); }
void ArrayPut(CosObj array, std::int32_t index, CosObj value) {
    Cos<void (*)(CosObj, std::int32_t, CosObj)>(26)(array, index, value);
}
void ArrayRemove(CosObj array, std::int32_t index) { Cos<void (*)(CosObj, std::int32_t)>(28)(array, index); }
// The stream is made indirect without asking the caller, as PDF requires of stream objects.
CosObj NewStream(host::CosDoc doc, host::Stream data, bool decoded, CosObj attributes, std::int32_t length) {
    return Cos<CosObj (*)(host::CosDoc, bool, host::Stream, std::int32_t, std::int32_t, CosObj, CosObj, std::int32_t)>(
        14)(doc, true, data, 0, decoded ? 1 : 0, attributes, CosObj{}, length);
}
CosObj CopyInto(CosObj obj, host::CosDoc doc) {
    return Cos<CosObj (*)(CosObj, host::CosDoc, bool)>(51)(obj, doc, true);
}
host::Stream OpenMemoryStream(const char* data, std::size_t size) {
    return host::TableSlot<host::Stream (*)(const char*, std::size_t)>("AcroSupport", 41)(data, size);
}
void CloseStream(host::Stream stream) { host::TableSlot<void (*)(host::Stream)>("AcroSupport", 45)(stream); }

std::int32_t DocFlags(PDDoc doc) { return PD<std::int32_t (*)(PDDoc)>(74)(doc); }
void DocSetFlags(PDDoc doc, std::int32_t flags) { PD<void (*)(PDDoc, std::int32_t)>(75)(doc, flags); }
void DocClearOrSetFlags(PDDoc doc, std::int32_t flags) { PD<void (*)(PDDoc, std::int32_t)>(263)(doc, flags); }
host::PDAnnot AnnotFromCos(CosObj obj) { return PD<host::PDAnnot (*)(CosObj)>(27)(obj); }
std::int32_t PageNumberOfCos(PDDoc doc, CosObj page) { return PD<std::int32_t (*)(PDDoc, CosObj)>(141)(doc, page); }
std::int32_t FirstFileID(PDDoc doc, unsigned char* buffer, std::int32_t size) {
    return PD<std::int32_t (*)(PDDoc, unsigned char*, std::int32_t)>(80)(doc, buffer, size);
}
PDDoc OpenDocument(const char* path) { return PD<PDDoc (*)(const char*)>(66)(path); }
void CloseDocument(PDDoc doc) { PD<void (*)(PDDoc)>(71)(doc); }
// A page acquired here is given back with ReleasePage. No guard object does it, so the caller has
// to release it on early returns and exceptions too.
host::PDPage AcquirePage(PDDoc doc, std::int32_t index) {
    return PD<host::PDPage (*)(PDDoc, std::int32_t)>(84)(doc, index);
}
void ReleasePage(host::PDPage page) { PD<void (*)(host::PDPage)>(138)(page); }
CosObj PageCos(host::PDPage page) { return PD<CosObj (*)(host::PDPage)>(140)(page); }
std::int32_t PageRotation(host::PDPage page) { return PD<std::int32_t (*)(host::PDPage)>(142)(page); }
host::PDAnnot AddPageAnnot(host::PDPage page, std::int32_t index, const char* subtype, const host::FixedRect& rect) {
    return PD<host::PDAnnot (*)(host::PDPage, std::int32_t, host::Atom, const host::FixedRect*)>(153)(
        page, index, host::AtomFromString(subtype), &rect);
}
void RemovePageAnnot(host::PDPage page, std::int32_t index) {
    PD<void (*)(host::PDPage, std::int32_t)>(155)(page, index);
}
std::int32_t PageAnnotIndex(host::PDPage page, host::PDAnnot annot) {
    return PD<std::int32_t (*)(host::PDPage, host::PDAnnot)>(156)(page, annot);
}
CosObj AnnotCos(host::PDAnnot annot) { return PD<CosObj (*)(host::PDAnnot)>(26)(annot); }

// Goes through the form-layout table, so it raises the general error when the host does not serve
// that version.
CosObj PageToForm(host::PDPage page, host::CosDoc target) {
    return Forms<CosObj (*)(host::PDPage, host::CosDoc)>(28)(page, target);
}

// proc and data go to the host as they are; data is the way to give the callback its context.
void EnumSignatureFields(PDDoc doc, FieldProc proc, void* data) {
    DigSig<void (*)(PDDoc, FieldProc, void*)>(27)(doc, proc, data);
}
// Counts and positions are 64-bit in this group, so that offsets past 2 GB fit.
std::int64_t DigSigFileRead(host::FileHandle file, void* buffer, std::int64_t count) {
    return DigSig<std::int64_t (*)(host::FileHandle, void*, std::int64_t)>(4)(file, buffer, count);
}
std::int64_t DigSigFileLength(host::FileHandle file) { return DigSig<std::int64_t (*)(host::FileHandle)>(54)(file); }
void DigSigFileSetPos(host::FileHandle file, std::int64_t position) {
    DigSig<void (*)(host::FileHandle, std::int64_t)>(55)(file, position);
}
void DigSigWriteBytes(host::FileHandle file, const FileWriteRecord& record, const char* bytes) {
    DigSig<void (*)(host::FileHandle, const FileWriteRecord*, const char*)>(58)(file, &record, bytes);
}

} // namespace lvhost
