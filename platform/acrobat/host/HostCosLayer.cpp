// The "Cos" table over qpdf's object handles, with the side facts qpdf does not keep: a string's
// hexadecimal flag (marked by Cos 48, or binary content read from a file) and the destroyed state
// of an object whose document closed.
#include "HostState.h"

#include <qpdf/QPDFExc.hh>

#include <cstring>

namespace host {
// Incomplete here on purpose: this layer handles stream records only through NewStream and
// StreamRest.
struct HostStreamRec;
}

namespace acrohost {

host::Stream NewStream(std::string data);
std::string StreamRest(host::Stream s);

namespace {
using namespace host;
// The tags sit in the second word of a value and tell a Cos object from an annotation. Both kinds
// carry the same record index, so converting between them changes only the tag.
constexpr std::uint64_t kCosTag = 0x436F73;
constexpr std::uint64_t kAnnotTag = 0x416E6E;

HostDocRec* DocOf(CosDoc d) {
    if (d == nullptr) Raise(kErrBadParameter);
    return CheckDoc(d->doc);
}
QPDF& QpdfOf(CosDoc d) { return *DocOf(d)->qpdf; }

CosObj Wrap(const QPDFObjectHandle& h, HostDocRec* doc) { return MakeCos(h, doc); }

bool Equal(CosObj a, CosObj b) {
    // A zero index is the null object. It equals another null, or a live object whose value has
    // become null. Two zeros are settled by the first comparison, so HandleOf, which raises on
    // null, is not reached.
    if (a.a == 0 || b.a == 0) return a.a == b.a || HandleOf(a.a ? a : b).isNull();
    QPDFObjectHandle x = HandleOf(a), y = HandleOf(b);
    // Wrapping the same object twice gives two records, so indirect objects are compared by number
    // and generation. Direct ones must be the very same object: two separate integers 5 are not
    // equal.
    if (x.isIndirect() || y.isIndirect()) return x.isIndirect() && y.isIndirect() && x.getObjGen() == y.getObjGen();
    return x.isSameObjectAs(y);
}
CosType Type(CosObj obj) {
    // The null value has no record, so it is answered before HandleOf, which would raise. A
    // destroyed object does raise.
    if (obj.a == 0) return kCosNull;
    QPDFObjectHandle h = HandleOf(obj);
    if (h.isInteger()) return kCosInteger;
    if (h.isReal()) return kCosFixed;
    if (h.isBool()) return kCosBoolean;
    if (h.isName()) return kCosName;
    if (h.isString()) return kCosString;
    if (h.isStream()) return kCosStream;
    if (h.isDictionary()) return kCosDict;
    if (h.isArray()) return kCosArray;
    return kCosNull;
}
bool IsIndirect(CosObj obj) { return obj.a != 0 && HandleOf(obj).isIndirect(); }

// Last step of the constructors: the object is made indirect first, so that the record holds the
// numbered handle and not the direct one.
CosObj Finish(QPDFObjectHandle h, CosDoc d, bool indirect) {
    HostDocRec* doc = DocOf(d);
    if (indirect) h = doc->qpdf->makeIndirectObject(h);
    return Wrap(h, doc);
}
// Null needs neither a document nor a record; it is the zero value that CosOf refuses and the
// other functions test for.
CosObj NewNull() { return CosObj{}; }
CosObj NewInteger(CosDoc d, bool indirect, std::int32_t v) {
    return Finish(QPDFObjectHandle::newInteger(v), d, indirect);
}
CosObj NewInteger64(CosDoc d, bool indirect, std::int64_t v) {
    return Finish(QPDFObjectHandle::newInteger(v), d, indirect);
}
CosObj NewFixed(CosDoc d, bool indirect, Fixed v) {
    // Five decimals are enough for a round trip: the rounding error is at most 0.000005, about a
    // third of a 1/65536 step, and FixedValue rounds to the nearest step. 98304 is written as 1.5.
    return Finish(QPDFObjectHandle::newReal(v / 65536.0, 5, true), d, indirect);
}
CosObj NewBoolean(CosDoc d, bool indirect, bool v) { return Finish(QPDFObjectHandle::newBool(v), d, indirect); }
CosObj NewName(CosDoc d, bool indirect, Atom name) {
    // Atoms hold the bare name while qpdf's names begin with a slash; NameValue takes it off
    // again.
    return Finish(QPDFObjectHandle::newName("/" + AtomText(name)), d, indirect);
}
CosObj NewString(CosDoc d, bool indirect, const char* bytes, std::int32_t length) {
    // The length is explicit, so the bytes may contain zeros. A null pointer is accepted only
    // together with length 0 and gives an empty string.
    if (length < 0 || (bytes == nullptr && length > 0)) Raise(kErrBadParameter);
    return Finish(QPDFObjectHandle::newString(std::string(bytes ? bytes : "", static_cast<std::size_t>(length))), d,
                  indirect);
}
// The last argument is ignored: the array starts empty and grows as items are put in.
CosObj NewArray(CosDoc d, bool indirect, std::int32_t) { return Finish(QPDFObjectHandle::newArray(), d, indirect); }
CosObj NewDict(CosDoc d, bool indirect, std::int32_t) { return Finish(QPDFObjectHandle::newDictionary(), d, indirect); }
// A stream's data from a host stream; flag 1: the data is given decoded (the host encodes it
// with the attribute dictionary's /Filter when it writes), else it is taken as already encoded.
CosObj NewStreamObj(CosDoc d, bool indirect, Stream data, std::int32_t start, std::int32_t flag, CosObj attributes,
                    CosObj encodeParams, std::int32_t length) {
    (void)indirect; // streams are always indirect
    HostDocRec* doc = DocOf(d);
    // Takes what is left of the host stream from its current position and leaves it drained;
    // closing it remains the caller's task.
    std::string bytes = data == nullptr ? std::string() : StreamRest(data);
    // The start is cut off first and the length counts from there: of 10 bytes, start 3 and length
    // 4 keep bytes 3 to 6. A start past the end gives empty data, and a negative length means all
    // the rest.
    if (start > 0) bytes = bytes.substr(std::min<std::size_t>(bytes.size(), static_cast<std::size_t>(start)));
    if (length >= 0 && static_cast<std::size_t>(length) < bytes.size()) bytes.resize(static_cast<std::size_t>(length));
    QPDFObjectHandle s = doc->qpdf->newStream();
    QPDFObjectHandle dict = attributes.a != 0 ? HandleOf(attributes) : QPDFObjectHandle::newDictionary();
    QPDFObjectHandle filter = dict.isDictionary() ? dict.getKey("/Filter") : QPDFObjectHandle::newNull();
    QPDFObjectHandle parms = encodeParams.a != 0 ? HandleOf(encodeParams) : QPDFObjectHandle::newNull();
    if (dict.isDictionary()) {
        // These three keys describe the stored bytes and are set by replaceStreamData below.
        // Copying them from the attributes could contradict the data.
        for (auto& key : dict.getKeys())
            if (key != "/Length" && key != "/Filter" && key != "/DecodeParms")
                s.getDict().replaceKey(key, dict.getKey(key));
    }
    if (flag == 1 || filter.isNull()) {
        // Decoded data: qpdf encodes it at write time when asked; keep it plain so it stays readable.
        s.replaceStreamData(bytes, QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
    } else {
        // The bytes are already encoded, so the filter and its parameters are recorded with them;
        // without these the stream could not be decoded later.
        s.replaceStreamData(bytes, filter, parms);
    }
    return Wrap(s, doc);
}
void Destroy(CosObj obj) {
    if (obj.a == 0) return;
    CosRec& r = CosOf(obj);
    // Putting null under the object's number makes every other reference to it resolve to null as
    // well. It must happen before the handle is cleared, because the number is read from it.
    if (r.h.isIndirect() && r.doc != nullptr) r.doc->qpdf->replaceObject(r.h.getObjGen(), QPDFObjectHandle::newNull());
    // The emptied record stays in the list, so the indexes of other objects do not shift, and
    // CosOf recognises the uninitialised handle as destroyed. A direct object stays in its
    // container; only this record of it is lost.
    r.h = QPDFObjectHandle();
    r.doc = nullptr;
}
std::int32_t IntegerValue(CosObj obj) {
    QPDFObjectHandle h = HandleOf(obj);
    if (h.isInteger()) return h.getIntValueAsInt();
    // A real is cut toward zero, not rounded: 2.7 gives 2 and -2.7 gives -2.
    if (h.isReal()) return static_cast<std::int32_t>(h.getNumericValue());
    Raise(kErrBadParameter);
}
std::int64_t Integer64Value(CosObj obj) {
    QPDFObjectHandle h = HandleOf(obj);
    if (h.isInteger()) return h.getIntValue();
    if (h.isReal()) return static_cast<std::int64_t>(h.getNumericValue());
    Raise(kErrBadParameter);
}
Fixed FixedValue(CosObj obj) {
    QPDFObjectHandle h = HandleOf(obj);
    if (!h.isNumber()) Raise(kErrBadParameter);
    // Half a step is added away from zero before the cast cuts the fraction, so both signs round
    // to the nearest: 0.1 is 6553.6 steps and becomes 6554.
    return static_cast<Fixed>(h.getNumericValue() * 65536.0 + (h.getNumericValue() < 0 ? -0.5 : 0.5));
}
bool BooleanValue(CosObj obj) {
    QPDFObjectHandle h = HandleOf(obj);
    if (!h.isBool()) Raise(kErrBadParameter);
    return h.getBoolValue();
}
Atom NameValue(CosObj obj) {
    QPDFObjectHandle h = HandleOf(obj);
    if (!h.isName()) Raise(kErrBadParameter);
    return AtomOf(h.getName().substr(1).c_str());
}
// The string's bytes (valid until the object changes) and their count.
const char* StringValue(CosObj obj, std::int32_t* length) {
    CosRec& r = CosOf(obj);
    if (!r.h.isString()) Raise(kErrBadParameter);
    // qpdf hands out copies: keep one beside the record so the pointer stays valid.
    static std::map<std::uint64_t, std::string> kept;
    // The copy is kept per record index, so asking for another object leaves this pointer alone,
    // while asking again for the same one refreshes it. The text may hold zero bytes, so callers
    // should go by the length.
    std::string& s = kept[obj.a];
    s = r.h.getStringValue();
    if (length) *length = static_cast<std::int32_t>(s.size());
    return s.c_str();
}
std::int32_t StringLength(CosObj obj) {
    QPDFObjectHandle h = HandleOf(obj);
    if (!h.isString()) Raise(kErrBadParameter);
    return static_cast<std::int32_t>(h.getStringValue().size());
}
// A stream stands for its dictionary here, which lets the Dict functions below work on both. Other
// types raise.
QPDFObjectHandle Dict(CosObj obj) {
    QPDFObjectHandle h = HandleOf(obj);
    if (h.isStream()) return h.getDict();
    if (!h.isDictionary()) Raise(kErrBadParameter);
    return h;
}
std::string Key(Atom key) { return "/" + AtomText(key); }
CosObj DictGet(CosObj dict, Atom key) {
    QPDFObjectHandle v = Dict(dict).getKey(Key(key));
    // A missing key and a null value look the same to the caller. The result belongs to the same
    // document as its container.
    return v.isNull() ? CosObj{} : Wrap(v, CosOf(dict).doc);
}
void DictPut(CosObj dict, Atom key, CosObj value) {
    QPDFObjectHandle d = Dict(dict);
    // In PDF a null entry means the same as no entry, so storing null removes the key.
    if (value.a == 0)
        d.removeKey(Key(key));
    else
        d.replaceKey(Key(key), HandleOf(value));
}
void DictRemove(CosObj dict, Atom key) { Dict(dict).removeKey(Key(key)); }
bool DictKnown(CosObj dict, Atom key) { return Dict(dict).hasKey(Key(key)) && !Dict(dict).getKey(Key(key)).isNull(); }
QPDFObjectHandle Array(CosObj obj) {
    QPDFObjectHandle h = HandleOf(obj);
    if (!h.isArray()) Raise(kErrBadParameter);
    return h;
}
CosObj ArrayGet(CosObj array, std::int32_t index) {
    QPDFObjectHandle a = Array(array);
    // Reading outside the array gives null, whereas ArrayPut and ArrayRemove raise on a bad index.
    if (index < 0 || index >= a.getArrayNItems()) return CosObj{};
    QPDFObjectHandle v = a.getArrayItem(index);
    return v.isNull() ? CosObj{} : Wrap(v, CosOf(array).doc);
}
// Arrays need a real null object, since leaving the item out would shift the ones behind it.
QPDFObjectHandle ValueOrNull(CosObj v) { return v.a == 0 ? QPDFObjectHandle::newNull() : HandleOf(v); }
// Index = length appends; beyond it is an error.
void ArrayPut(CosObj array, std::int32_t index, CosObj value) {
    QPDFObjectHandle a = Array(array);
    int n = a.getArrayNItems();
    if (index < 0 || index > n) Raise(kErrBadParameter);
    if (index == n)
        a.appendItem(ValueOrNull(value));
    else
        a.setArrayItem(index, ValueOrNull(value));
}
// Index 999 or past the end inserts at the end.
void ArrayInsert(CosObj array, std::int32_t index, CosObj value) {
    QPDFObjectHandle a = Array(array);
    int n = a.getArrayNItems();
    if (index < 0) Raise(kErrBadParameter);
    // The end is handled by appending, so a large index never reaches insertItem, which accepts
    // none beyond the length.
    if (index >= n)
        a.appendItem(ValueOrNull(value));
    else
        a.insertItem(index, ValueOrNull(value));
}
void ArrayRemove(CosObj array, std::int32_t index) {
    QPDFObjectHandle a = Array(array);
    if (index < 0 || index >= a.getArrayNItems()) Raise(kErrBadParameter);
    a.eraseItem(index);
}
std::int32_t ArrayLength(CosObj array) { return Array(array).getArrayNItems(); }
std::int32_t StreamLength(CosObj obj) {
    QPDFObjectHandle h = HandleOf(obj);
    if (!h.isStream()) Raise(kErrBadParameter);
    QPDFObjectHandle len = h.getDict().getKey("/Length");
    // This is the size of the encoded data, not of the decoded. Without an integer /Length the raw
    // data is fetched and measured.
    if (len.isInteger()) return len.getIntValueAsInt();
    return static_cast<std::int32_t>(h.getRawStreamData()->getSize());
}
CosObj StreamDict(CosObj obj) {
    CosRec& r = CosOf(obj);
    if (!r.h.isStream()) Raise(kErrBadParameter);
    // Wraps the stream's live dictionary, not a copy, so changes made through it change the
    // stream.
    return Wrap(r.h.getDict(), r.doc);
}
// Mode 2: decoded data; any other mode: the raw bytes as stored.
Stream OpenStream(CosObj obj, std::int32_t mode) {
    QPDFObjectHandle h = HandleOf(obj);
    if (!h.isStream()) Raise(kErrBadParameter);
    try {
        // The bytes are copied into the new stream, so it does not depend on the object
        // afterwards. A filter qpdf cannot decode throws, which is turned into the host's read
        // error.
        auto buf = mode == 2 ? h.getStreamData(qpdf_dl_all) : h.getRawStreamData();
        return NewStream(std::string(reinterpret_cast<const char*>(buf->getBuffer()), buf->getSize()));
    } catch (const std::exception&) {
        Raise(kErrFileRead);
    }
}
CosObj DocGetRoot(CosDoc d) { return Wrap(QpdfOf(d).getRoot(), DocOf(d)); }
// Null and direct objects both answer 0, which is not a valid number for an indirect object.
std::int32_t ObjNum(CosObj obj) { return obj.a == 0 ? 0 : HandleOf(obj).getObjectID(); }
std::int32_t ObjGen(CosObj obj) { return obj.a == 0 ? 0 : HandleOf(obj).getGeneration(); }
CosObj ObjByNum(CosDoc d, std::int32_t num, std::int32_t gen) {
    QPDFObjectHandle h = QpdfOf(d).getObjectByID(num, gen);
    return h.isNull() ? CosObj{} : Wrap(h, DocOf(d));
}
void MarkHex(CosObj obj, bool hex) {
    CosRec& r = CosOf(obj);
    if (!r.h.isString() || r.doc == nullptr) Raise(kErrBadParameter);
    // The flag is keyed by the object's address. Keeping the handle as the map's value holds the
    // object alive, so the address cannot pass to another string while the entry exists.
    const void* key = r.h.getObjectPtr();
    if (hex)
        r.doc->hexStrings[key] = r.h;
    else
        r.doc->hexStrings.erase(key);
}
// A deep copy into `doc`: direct objects are copied through; indirect ones become new objects.
QPDFObjectHandle DeepCopy(QPDFObjectHandle h, HostDocRec* from, HostDocRec* to,
                          std::map<QPDFObjGen, QPDFObjectHandle>& done) {
    // `done` maps a source number to its copy. An object referred to twice is copied once, and a
    // loop, such as a kid pointing to its /Parent, ends here.
    if (h.isIndirect()) {
        auto it = done.find(h.getObjGen());
        if (it != done.end()) return it->second;
    }
    QPDFObjectHandle out;
    if (h.isStream()) {
        out = to->qpdf->newStream();
        // Registered before its keys are copied, so that a reference back to this stream finds the
        // copy and does not recurse for ever.
        done[h.getObjGen()] = out;
        // /Length is the new stream's own: an indirect length copied along would be an object that
        // nothing refers to.
        QPDFObjectHandle source = h.getDict();
        for (auto& key : source.getKeys())
            if (key != "/Length") out.getDict().replaceKey(key, DeepCopy(source.getKey(key), from, to, done));
        QPDFObjectHandle dict = out.getDict();
        auto raw = h.getRawStreamData();
        // The data is taken over still encoded, so the copied /Filter and /DecodeParms must go
        // with it.
        out.replaceStreamData(std::string(reinterpret_cast<const char*>(raw->getBuffer()), raw->getSize()),
                              dict.getKey("/Filter"), dict.getKey("/DecodeParms"));
        return out;
    }
    if (h.isDictionary()) {
        out = QPDFObjectHandle::newDictionary();
        // Made indirect while still empty and entered in `done` before the keys follow; the nested
        // copies may already refer to it.
        if (h.isIndirect()) done[h.getObjGen()] = out = to->qpdf->makeIndirectObject(out);
        for (auto& key : h.getKeys())
            out.replaceKey(key, DeepCopy(h.getKey(key), from, to, done));
        return out;
    }
    if (h.isArray()) {
        out = QPDFObjectHandle::newArray();
        if (h.isIndirect()) done[h.getObjGen()] = out = to->qpdf->makeIndirectObject(out);
        for (int i = 0; i < h.getArrayNItems(); ++i)
            out.appendItem(DeepCopy(h.getArrayItem(i), from, to, done));
        return out;
    }
    out = h.isIndirect() ? to->qpdf->makeIndirectObject(h.shallowCopy()) : h.shallowCopy();
    // The hexadecimal flag hangs on the object's address, which is new for the copy, so it is
    // entered again in the target document.
    if (h.isString() && from != nullptr && IsHex(from, h)) to->hexStrings[out.getObjectPtr()] = out;
    if (h.isIndirect()) done[h.getObjGen()] = out;
    return out;
}
CosObj Copy(CosObj obj, CosDoc d, bool) {
    if (obj.a == 0) return CosObj{};
    CosRec& r = CosOf(obj);
    HostDocRec* to = DocOf(d);
    std::map<QPDFObjGen, QPDFObjectHandle> done;
    QPDFObjectHandle h = r.h;
    return Wrap(DeepCopy(h, r.doc, to, done), to);
}

} // namespace

// Each call starts with an empty map, so an indirect object reached from two calls is copied
// twice.
QPDFObjectHandle CopyObject(QPDFObjectHandle h, HostDocRec* from, HostDocRec* to) {
    std::map<QPDFObjGen, QPDFObjectHandle> done;
    return DeepCopy(h, from, to, done);
}

CosObj MakeCos(QPDFObjectHandle h, HostDocRec* doc) {
    // Null and uninitialised handles become the zero value, so no record is ever created for null.
    if (!h.isInitialized() || h.isNull()) return CosObj{};
    Host& host = Host::Get();
    host.cos.push_back(CosRec{h, doc});
    // Index 0 means null, so the list must already hold an entry before the first real object is
    // added.
    return CosObj{host.cos.size() - 1, kCosTag};
}
CosRec& CosOf(CosObj obj) {
    Host& host = Host::Get();
    if (obj.b != kCosTag || obj.a == 0 || obj.a >= host.cos.size()) Raise(kErrBadParameter);
    CosRec& r = host.cos[obj.a];
    // An uninitialised handle is one that Destroy cleared. The `closed` test invalidates all of a
    // document's objects at once, without going through the list.
    if (!r.h.isInitialized() || (r.doc != nullptr && r.doc->closed)) Raise(kErrBadParameter); // destroyed
    return r;
}
QPDFObjectHandle HandleOf(CosObj obj) { return CosOf(obj).h; }
PDAnnot AnnotFromCos(CosObj obj) {
    // Called only for its checks: it raises unless the object is live.
    CosOf(obj);
    return PDAnnot{obj.a, kAnnotTag};
}
CosObj CosFromAnnot(PDAnnot annot) {
    if (annot.b != kAnnotTag) Raise(kErrBadParameter);
    // Just the tag is checked; a stale index is caught by CosOf at the next use.
    return CosObj{annot.a, kCosTag};
}
bool IsHex(HostDocRec* doc, QPDFObjectHandle h) {
    if (!h.isString()) return false;
    // A mark set through MarkHex wins; otherwise the content decides. An unmarked "AB" is not
    // hexadecimal, while a string with a line feed or the byte 0x80 is.
    if (doc != nullptr && doc->hexStrings.count(h.getObjectPtr())) return true;
    // Read from a file: qpdf does not keep the form, so binary content counts as hexadecimal
    // (qpdf writes such strings in that form).
    for (unsigned char c : h.getStringValue())
        if (c < 0x20 || c > 0x7e) return true;
    return false;
}

// A function above cannot be called through the table until it has a line here that ties it to its
// selector.
void InstallCosTable() {
    Serve<cos::kEqual, &Equal>();
    Serve<cos::kObjGetType, &Type>();
    Serve<cos::kIsIndirect, &IsIndirect>();
    Serve<cos::kNewNull, &NewNull>();
    Serve<cos::kNewInteger, &NewInteger>();
    Serve<cos::kNewFixed, &NewFixed>();
    Serve<cos::kNewBoolean, &NewBoolean>();
    Serve<cos::kNewName, &NewName>();
    Serve<cos::kNewString, &NewString>();
    Serve<cos::kNewArray, &NewArray>();
    Serve<cos::kNewDict, &NewDict>();
    Serve<cos::kNewStream, &NewStreamObj>();
    Serve<cos::kDestroy, &Destroy>();
    Serve<cos::kIntegerValue, &IntegerValue>();
    Serve<cos::kFixedValue, &FixedValue>();
    Serve<cos::kBooleanValue, &BooleanValue>();
    Serve<cos::kNameValue, &NameValue>();
    Serve<cos::kStringValue, &StringValue>();
    Serve<cos::kDictGet, &DictGet>();
    Serve<cos::kDictPut, &DictPut>();
    Serve<cos::kDictRemove, &DictRemove>();
    Serve<cos::kDictKnown, &DictKnown>();
    Serve<cos::kArrayGet, &ArrayGet>();
    Serve<cos::kArrayPut, &ArrayPut>();
    Serve<cos::kArrayInsert, &ArrayInsert>();
    Serve<cos::kArrayRemove, &ArrayRemove>();
    Serve<cos::kArrayLength, &ArrayLength>();
    Serve<cos::kStreamLength, &StreamLength>();
    Serve<cos::kStreamDict, &StreamDict>();
    Serve<cos::kStreamOpen, &OpenStream>();
    Serve<cos::kDocGetRoot, &DocGetRoot>();
    Serve<cos::kObjGetNum, &ObjNum>();
    Serve<cos::kObjGetGen, &ObjGen>();
    Serve<cos::kDocGetObjByNum, &ObjByNum>();
    Serve<cos::kStringSetHex, &MarkHex>();
    Serve<cos::kObjCopy, &Copy>();
    Serve<cos::kStringLength, &StringLength>();
    Serve<cos::kNewInteger64, &NewInteger64>();
    Serve<cos::kInteger64Value, &Integer64Value>();
}

} // namespace acrohost
