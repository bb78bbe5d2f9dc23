/*
 * Wraps the host's function tables in plain functions, so that callers pass C strings, std::string
 * and bool instead of atoms, out-parameters and table entries. Each wrapper forwards to the host
 * and holds no state between calls. None opens a protected section, so an error the host raises is
 * left to the caller to handle. What is opened or acquired through these functions is given back
 * through their counterparts; StreamDecodedData alone opens and closes its stream within one call.
 */
#include "HostCalls.h"

#include <algorithm>

namespace lvhost {

namespace {
// Dictionary keys and names reach the host as atoms, so the text is converted here on each call.
host::Atom A(const char* key) { return host::AtomFromString(key); }
} // namespace

bool CosEqual(CosObj a, CosObj b) { return host::Call<host::cos::kEqual>(a, b); }
host::CosType CosType(CosObj obj) { return host::CosObjGetType(obj); }
CosObj DictGet(CosObj dict, const char* key) { return host::CosDictGet(dict, A(key)); }
void DictRemove(CosObj dict, const char* key) { host::Call<host::cos::kDictRemove>(dict, A(key)); }
bool DictKnown(CosObj dict, const char* key) { return host::Call<host::cos::kDictKnown>(dict, A(key)); }
void DictPut(CosObj dict, const char* key, CosObj value) { host::Call<host::cos::kDictPut>(dict, A(key), value); }
std::int32_t IntegerValue(CosObj obj) { return host::Call<host::cos::kIntegerValue>(obj); }
std::int64_t Integer64Value(CosObj obj) { return host::Call<host::cos::kInteger64Value>(obj); }
// The value arrives as an atom and is turned back into text; a null text becomes an empty string,
// since building a std::string from null is undefined.
std::string NameValue(CosObj obj) {
    const char* text = host::AtomGetString(host::Call<host::cos::kNameValue>(obj));
    return text ? text : "";
}
// The copy goes by the reported length, not by a terminator, so binary strings with zero bytes
// inside survive whole. Null bytes or a length of 0 or less give an empty string.
std::string StringValue(CosObj obj) {
    std::int32_t length = 0;
    const char* bytes = host::Call<host::cos::kStringValue>(obj, &length);
    if (bytes == nullptr || length <= 0) return std::string();
    return std::string(bytes, static_cast<std::size_t>(length));
}
std::int32_t StringLength(CosObj obj) { return host::Call<host::cos::kStringLength>(obj); }
std::int32_t ArrayLength(CosObj array) { return host::Call<host::cos::kArrayLength>(array); }
CosObj ArrayGet(CosObj array, std::int32_t index) { return host::Call<host::cos::kArrayGet>(array, index); }
std::int32_t StreamLength(CosObj stream) { return host::Call<host::cos::kStreamLength>(stream); }
CosObj StreamDict(CosObj stream) { return host::Call<host::cos::kStreamDict>(stream); }

// The limit caps the whole result, the chunk each read, and a chunk of 0 means 1024. With limit
// 2500 and chunk 1024, full reads ask for 1024, 1024 and 452 bytes. A limit of 0 reads nothing but
// still opens and closes the stream.
std::string StreamDecodedData(CosObj stream, std::size_t limit, std::size_t chunk) {
    host::Stream s = host::Call<host::cos::kStreamOpen>(stream, 2);
    auto read = host::Slot<host::support::kStreamRead>();
    // Fetched before the first read, so the error path below can close the stream without another
    // lookup.
    auto close = host::Slot<host::support::kStreamClose>();
    std::string out;
    std::string piece(chunk == 0 ? 1024 : chunk, '\0');
    try {
        while (out.size() < limit) {
            std::size_t want = std::min(piece.size(), limit - out.size());
            std::size_t got = read(piece.data(), 1, want, s);
            // A short read does not end the loop; only a read of nothing does.
            if (got == 0) break;
            // Should the host report more than was asked for, the smaller count keeps the append
            // inside the buffer.
            out.append(piece.data(), std::min(got, want));
        }
    } catch (...) {
        // The stream is closed here too, as the rethrow skips the close after the loop.
        close(s);
        throw;
    }
    close(s);
    return out;
}

std::int32_t ObjNum(CosObj obj) { return host::Call<host::cos::kObjGetNum>(obj); }
std::int32_t ObjGen(CosObj obj) { return host::Call<host::cos::kObjGetGen>(obj); }
CosObj ObjByNum(host::CosDoc doc, std::int32_t number, std::int32_t generation) {
    return host::Call<host::cos::kDocGetObjByNum>(doc, number, generation);
}
host::CosDoc DocCosDoc(PDDoc doc) { return host::Call<host::pdmodel::kDocGetCosDoc>(doc); }
// The root is asked of the Cos document, so the PDDoc is converted first.
CosObj DocRoot(PDDoc doc) { return host::Call<host::cos::kDocGetRoot>(DocCosDoc(doc)); }

// The host takes the indirect flag before the value, the reverse of this signature. Integers and
// bool convert to each other silently, so a swapped pair would still compile.
CosObj NewInteger(host::CosDoc doc, std::int32_t value, bool indirect) {
    return host::Call<host::cos::kNewInteger>(doc, indirect, value);
}
CosObj NewFixed(host::CosDoc doc, host::Fixed value, bool indirect) {
    return host::Call<host::cos::kNewFixed>(doc, indirect, value);
}
CosObj NewName(host::CosDoc doc, const char* name, bool indirect) {
    return host::Call<host::cos::kNewName>(doc, indirect, A(name));
}
CosObj NewArray(host::CosDoc doc, bool indirect) { return host::Call<host::cos::kNewArray>(doc, indirect, 8); }
// Values keep their order: {0, 0, 200, 50} lands at indexes 0 to 3. An empty list gives an empty
// array.
CosObj NewIntegerArray(host::CosDoc doc, std::initializer_list<std::int32_t> values) {
    CosObj array = NewArray(doc);
    std::int32_t i = 0;
    for (std::int32_t v : values)
        ArrayPut(array, i++, NewInteger(doc, v));
    return array;
}
CosObj NewDict(host::CosDoc doc, bool indirect) { return host::Call<host::cos::kNewDict>(doc, indirect, 8); }
CosObj NewInteger64(host::CosDoc doc, std::int64_t value, bool indirect) {
    return host::Call<host::cos::kNewInteger64>(doc, indirect, value);
}
CosObj NewBoolean(host::CosDoc doc, bool value, bool indirect) {
    return host::Call<host::cos::kNewBoolean>(doc, indirect, value);
}
CosObj NewString(host::CosDoc doc, const char* bytes, std::int32_t length, bool indirect) {
    return host::Call<host::cos::kNewString>(doc, indirect, bytes, length);
}
void MarkHex(CosObj string, bool hex) { host::Call<host::cos::kStringSetHex>(string, hex); }
void ArrayPut(CosObj array, std::int32_t index, CosObj value) { host::Call<host::cos::kArrayPut>(array, index, value); }
void ArrayRemove(CosObj array, std::int32_t index) { host::Call<host::cos::kArrayRemove>(array, index); }
// The stream is created as an indirect object without asking the caller, because PDF does not
// allow direct streams.
CosObj NewStream(host::CosDoc doc, host::Stream data, bool decoded, CosObj attributes, std::int32_t length) {
    return host::Call<host::cos::kNewStream>(doc, true, data, 0, decoded ? 1 : 0, attributes, CosObj{}, length);
}
CosObj CopyInto(CosObj obj, host::CosDoc doc) { return host::Call<host::cos::kObjCopy>(obj, doc, true); }
// This wrapper makes no copy of the bytes itself. The stream is given back with CloseStream.
host::Stream OpenMemoryStream(const char* data, std::size_t size) {
    return host::Call<host::support::kMemoryStreamOpen>(data, size);
}
void CloseStream(host::Stream stream) { host::Call<host::support::kStreamClose>(stream); }

std::int32_t DocFlags(PDDoc doc) { return host::Call<host::pdmodel::kDocGetFlags>(doc); }
void DocSetFlags(PDDoc doc, std::int32_t flags) { host::Call<host::pdmodel::kDocSetFlags>(doc, flags); }
void DocClearOrSetFlags(PDDoc doc, std::int32_t flags) { host::Call<host::pdmodel::kDocClearOrSetFlags>(doc, flags); }
host::PDAnnot AnnotFromCos(CosObj obj) { return host::Call<host::pdmodel::kAnnotFromCos>(obj); }
std::int32_t PageNumberOfCos(PDDoc doc, CosObj page) {
    return host::Call<host::pdmodel::kDocPageNumberOfCos>(doc, page);
}
std::int32_t FirstFileID(PDDoc doc, unsigned char* buffer, std::int32_t size) {
    return host::Call<host::pdmodel::kDocGetFirstFileID>(doc, buffer, size);
}
PDDoc OpenDocument(const char* path) { return host::Call<host::pdmodel::kDocOpen>(path); }
void CloseDocument(PDDoc doc) { host::Call<host::pdmodel::kDocClose>(doc); }
// Each acquired page must be handed to ReleasePage once the caller is done with it.
host::PDPage AcquirePage(PDDoc doc, std::int32_t index) {
    return host::Call<host::pdmodel::kDocAcquirePage>(doc, index);
}
void ReleasePage(host::PDPage page) { host::Call<host::pdmodel::kPageRelease>(page); }
CosObj PageCos(host::PDPage page) { return host::Call<host::pdmodel::kPageGetCos>(page); }
std::int32_t PageRotation(host::PDPage page) { return host::Call<host::pdmodel::kPageGetRotation>(page); }
// The rectangle is passed to the host by address, the subtype as an atom.
host::PDAnnot AddPageAnnot(host::PDPage page, std::int32_t index, const char* subtype, const host::FixedRect& rect) {
    return host::Call<host::pdmodel::kPageAddNewAnnot>(page, index, host::AtomFromString(subtype), &rect);
}
void RemovePageAnnot(host::PDPage page, std::int32_t index) {
    host::Call<host::pdmodel::kPageRemoveAnnot>(page, index);
}
std::int32_t PageAnnotIndex(host::PDPage page, host::PDAnnot annot) {
    return host::Call<host::pdmodel::kPageGetAnnotIndex>(page, annot);
}
CosObj AnnotCos(host::PDAnnot annot) { return host::Call<host::pdmodel::kAnnotGetCos>(annot); }

CosObj PageToForm(host::PDPage page, host::CosDoc target) { return host::Call<host::forms::kPageToForm>(page, target); }

void EnumSignatureFields(PDDoc doc, FieldProc proc, void* data) {
    host::Call<host::digsig::kEnumFields>(doc, proc, data);
}
// Takes no position of its own, so a caller that needs a certain place in the file calls
// DigSigFileSetPos first.
std::int64_t DigSigFileRead(host::FileHandle file, void* buffer, std::int64_t count) {
    return host::Call<host::digsig::kFileRead>(file, buffer, count);
}
std::int64_t DigSigFileLength(host::FileHandle file) { return host::Call<host::digsig::kFileLength>(file); }
void DigSigFileSetPos(host::FileHandle file, std::int64_t position) {
    host::Call<host::digsig::kFileSetPos>(file, position);
}
// The record is repacked into the host's own entry type, in the order object, position, length.
// That entry lives on the stack and is valid only during the call. The bytes carry no separate
// size; the length travels in the record.
void DigSigWriteBytes(host::FileHandle file, const FileWriteRecord& record, const char* bytes) {
    const host::SignEntry at{record.obj, record.position, record.length};
    host::Call<host::digsig::kWriteBytes>(file, &at, bytes);
}

} // namespace lvhost
