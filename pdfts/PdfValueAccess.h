// Typed looks at engine values for the library's document operations: each answers null (or
// false, or an empty text) for a missing value or one of another type, so a path through a
// document reads as a chain of lookups that simply ends where the document does.
#ifndef PDFTS_PDFVALUEACCESS_H
#define PDFTS_PDFVALUEACCESS_H

#include "PDBArray.h"
#include "PDBDict.h"
#include "PDBName.h"
#include "PDBNumber.h"
#include "PDBStream.h"
#include "PDBString.h"
#include "CodePageText.h"

#include <string>

namespace keldorpdf {

template <typename T, PDBObjectType kType>
T* AsType(PDBaseObj* value) {
    return value != nullptr && value->GetType() == kType ? static_cast<T*>(value) : nullptr;
}
inline PDBDict* AsDict(PDBaseObj* v) { return AsType<PDBDict, PDBTypeDict>(v); }
inline PDBArray* AsArray(PDBaseObj* v) { return AsType<PDBArray, PDBTypeArray>(v); }
inline PDBStream* AsStream(PDBaseObj* v) { return AsType<PDBStream, PDBTypeStream>(v); }
inline PDBString* AsString(PDBaseObj* v) { return AsType<PDBString, PDBTypeString>(v); }
inline PDBName* AsName(PDBaseObj* v) { return AsType<PDBName, PDBTypeName>(v); }
inline PDBInt* AsInt(PDBaseObj* v) { return AsType<PDBInt, PDBTypeInt>(v); }

// The dictionary of a dictionary or of a stream.
inline PDBDict* DictOf(PDBaseObj* v) {
    if (PDBStream* s = AsStream(v)) return s->GetDict();
    return AsDict(v);
}
inline PDBaseObj* Get(PDBaseObj* container, const char* key) {
    PDBDict* d = DictOf(container);
    return d != nullptr ? d->GetValue(key) : nullptr;
}
inline bool NameIs(PDBaseObj* v, const char* name) {
    PDBName* n = AsName(v);
    return n != nullptr && n->GetName() == name;
}
// The string's bytes, hex strings decoded.
inline std::string StringBytes(const PDBString& s) { return s.GetDecodedText(); }
// A text string as the system's code page spells it: UTF-16BE with its byte-order mark converted,
// so a name compares the same however a writer stored it.
inline std::string TextStringOf(const PDBString& s) {
    const std::string bytes = s.GetDecodedText();
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFE &&
        static_cast<unsigned char>(bytes[1]) == 0xFF)
        return Utf16BEToCp932(bytes.substr(2), bytes.size());
    return bytes;
}

} // namespace keldorpdf

#endif
