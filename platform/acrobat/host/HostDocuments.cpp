// The "PDModel" table: documents kept in qpdf, pages, annotations, flags, security facts and the
// document's file over the bytes on disk. A save writes a new file beside the target and renames
// it over the target only when the write succeeded, so a failure leaves the user's file as it was.
#include "HostSave.h"
#include "HostState.h"

#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFWriter.hh>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <unistd.h>

namespace acrohost {
namespace {
using namespace host;

// Stores v low byte first, whatever the machine's byte order, one byte at a time so that offset
// needs no alignment: 0x01020304 lands as 04 03 02 01. The caller must leave four bytes of room at
// offset.
void PutWord(unsigned char* rec, std::size_t offset, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        rec[offset + i] = static_cast<unsigned char>(v >> (8 * i));
}

// Page functions go through here first: a null page or a closed document raises kErrBadParameter
// before the page object is touched.
HostPageRec* CheckPage(PDPage page) {
    if (page == nullptr || page->doc == nullptr) Raise(kErrBadParameter);
    CheckDoc(page->doc);
    return page;
}

// Without create the result is whatever the key holds, a null object included, so callers must
// test isArray() themselves. With create, a missing or non-array value is replaced by a new
// indirect array. The handle shares the page's own array, so inserting or erasing through it
// changes the page directly.
QPDFObjectHandle AnnotsOf(HostPageRec* page, bool create) {
    QPDFObjectHandle annots = page->obj.getKey("/Annots");
    if (!annots.isArray() && create) {
        annots = page->doc->qpdf->makeIndirectObject(QPDFObjectHandle::newArray());
        page->obj.replaceKey("/Annots", annots);
    }
    return annots;
}

void SetFlags(PDDoc doc, std::int32_t flags) { CheckDoc(doc)->flags = flags; }
std::int32_t GetFlags(PDDoc doc) { return CheckDoc(doc)->flags; }
void ClearOrSetFlags(PDDoc doc, std::int32_t flags) { CheckDoc(doc)->flags |= flags; }
// Sets both bits together; SaveDocWithEntries clears the same pair once a save has succeeded.
void Touch(HostDocRec* doc) { doc->flags |= kDocNeedsSave | kDocModifiedSinceOpen; }

void AnnotDidChange(PDAnnot annot, Atom key, std::int32_t) { EmitAnnot(annot, key); }
// A handle that HandleOf refuses raises, and that counts here as "not valid" instead of reaching
// the caller.
bool AnnotIsValid(PDAnnot annot) {
    try {
        QPDFObjectHandle h = HandleOf(CosFromAnnot(annot));
        return h.isDictionary();
    } catch (const HostRaise&) {
        return false;
    }
}
// Reads leniently: a missing array, an index past the end or an entry that is not a number gives
// 0.0, so rectangle code needs no checks of its own. Only the upper bound is tested, so i must not
// be negative.
double Num(QPDFObjectHandle a, int i) {
    QPDFObjectHandle v = a.isArray() && i < a.getArrayNItems() ? a.getArrayItem(i) : QPDFObjectHandle();
    return v.isInitialized() && v.isNumber() ? v.getNumericValue() : 0.0;
}
// Converts to 16.16 fixed point, rounding half away from zero. The cast truncates towards zero,
// hence the sign-dependent half: 1.5 becomes 98304, and -0.00001 scales to about -0.655, then
// -1.155, and ends as -1.
Fixed F(double d) { return static_cast<Fixed>(d * 65536.0 + (d < 0 ? -0.5 : 0.5)); }
// The file may name any two opposite corners, so the sides are sorted, and FixedRect is filled as
// left, top, right, bottom. A /Rect of [100 700 50 720] gives left 50, top 720, right 100, bottom
// 700; a missing /Rect gives all zeros.
void AnnotGetRect(PDAnnot annot, FixedRect* rect) {
    if (rect == nullptr) Raise(kErrBadParameter);
    QPDFObjectHandle r = HandleOf(CosFromAnnot(annot)).getKey("/Rect");
    double x1 = Num(r, 0), y1 = Num(r, 1), x2 = Num(r, 2), y2 = Num(r, 3);
    *rect = FixedRect{F(std::min(x1, x2)), F(std::max(y1, y2)), F(std::max(x1, x2)), F(std::min(y1, y2))};
}
// Stores the sides in PDF order (left, bottom, right, top), which differs from the order of the
// fields in FixedRect. The sides are written as given, without sorting.
void AnnotSetRect(PDAnnot annot, const FixedRect* rect) {
    if (rect == nullptr) Raise(kErrBadParameter);
    CosRec& r = CosOf(CosFromAnnot(annot));
    // Four decimals with trailing zeros trimmed: 4751360 / 65536 is written as 72.5. One
    // fixed-point step is about 0.000015, so a value read back may differ in its lowest bits.
    auto d = [](Fixed f) { return QPDFObjectHandle::newReal(f / 65536.0, 4, true); };
    QPDFObjectHandle a = QPDFObjectHandle::newArray();
    a.appendItem(d(rect->left));
    a.appendItem(d(rect->bottom));
    a.appendItem(d(rect->right));
    a.appendItem(d(rect->top));
    r.h.replaceKey("/Rect", a);
    if (r.doc) Touch(r.doc);
    // Sent after the new array is in place, so a listener that reads the rectangle gets the new
    // one.
    EmitAnnot(annot, AtomOf("Rect"));
}
// Indirect objects are equal when object number and generation match. A direct object has number
// 0, so it cannot match an indirect one. Two direct objects are equal only if both handles share
// one object; equal contents are not enough.
bool AnnotEqual(PDAnnot a, PDAnnot b) {
    QPDFObjectHandle x = HandleOf(CosFromAnnot(a)), y = HandleOf(CosFromAnnot(b));
    if (x.isIndirect() || y.isIndirect()) return x.getObjGen() == y.getObjGen();
    return x.isSameObjectAs(y);
}
CosObj AnnotGetCos(PDAnnot a) { return CosFromAnnot(a); }
PDAnnot AnnotFromCosObj(CosObj c) { return AnnotFromCos(c); }

// A document from a path (no prompt: a password-protected file fails here).
PDDoc OpenFromText(const char* path) {
    if (path == nullptr) Raise(kErrBadParameter);
    try {
        return OpenDoc(path, "");
    } catch (const std::exception&) {
        // A refused password, an unreadable file and a damaged page tree all end in this one code,
        // so the caller cannot tell them apart.
        Raise(kErrFileOpen);
    }
}
// The integer and the four pointers are ignored; each call takes the same path through SaveDoc.
void SaveFull(PDDoc doc, std::int32_t, void*, void*, void*, void*) { SaveDoc(doc, ""); }
// A document that a view still shows is closed with its view, never under it.
void Close(PDDoc doc) {
    HostDocRec* d = CheckDoc(doc);
    for (auto& v : Host::Get().avdocs)
        if (v->doc == d) Raise(kErrBadParameter);
    CloseDoc(doc);
}
CosDoc GetCosDoc(PDDoc doc) { return &CheckDoc(doc)->cos; }
// The file is opened on the first request and kept in the document record, which owns it: CloseDoc
// closes it.
FileHandle GetFile(PDDoc doc) {
    HostDocRec* d = CheckDoc(doc);
    // During a signing the handler reads the file being prepared.
    if (d->file == nullptr) d->file = host::FileOpen((d->workPath.empty() ? d->path : d->workPath).c_str(), "r");
    return d->file;
}
// The first file ID's bytes into buffer (up to size); answers its length (0 when the file has none).
std::int32_t GetFirstFileID(PDDoc doc, unsigned char* buffer, std::int32_t size) {
    QPDFObjectHandle id = CheckDoc(doc)->qpdf->getTrailer().getKey("/ID");
    if (!id.isArray() || id.getArrayNItems() < 1 || !id.getArrayItem(0).isString()) return 0;
    std::string s = id.getArrayItem(0).getStringValue();
    // A short buffer gets only the first bytes, yet the full length is returned: a 16-byte ID with
    // size 8 copies 8 and answers 16. A null buffer just asks for the length. Testing size > 0
    // first keeps a negative size from turning into a huge unsigned one.
    if (buffer != nullptr && size > 0) std::memcpy(buffer, s.data(), std::min<std::size_t>(s.size(), size));
    return static_cast<std::int32_t>(s.size());
}
// Takes a reference on the page, to be given back through ReleasePage.
PDPage AcquirePageAt(PDDoc doc, std::int32_t index) { return AcquirePage(doc, index); }
std::int32_t PageNumber(PDPage page) { return CheckPage(page)->index; }
PDDoc PageDoc(PDPage page) { return CheckPage(page)->doc; }
CosObj PageCos(PDPage page) { return MakeCos(CheckPage(page)->obj, page->doc); }
// Searches the page list in order, comparing object number and generation. The answer is
// zero-based, and -1 means that the object is not a page of this document.
std::int32_t PageNumberOfCos(PDDoc doc, CosObj page) {
    QPDFObjectHandle h = HandleOf(page);
    auto pages = CheckDoc(doc)->qpdf->getAllPages();
    for (std::size_t i = 0; i < pages.size(); ++i)
        if (pages[i].getObjGen() == h.getObjGen()) return static_cast<std::int32_t>(i);
    return -1;
}
std::int32_t Rotation(PDPage page) { return PageRotation(page); }

// -1 has every permission bit set and stands for full rights: the document is not encrypted or was
// opened with the owner password. Otherwise the answer is the raw /P value from the file.
std::int32_t Permissions(HostDocRec* d) {
    QPDF& q = *d->qpdf;
    if (!q.isEncrypted() || q.ownerPasswordMatched()) return -1;
    int R = 0, P = 0, V = 0;
    QPDF::encryption_method_e s, str, file;
    q.isEncrypted(R, P, V, s, str, file);
    return P;
}
// The file key's length in bytes: 32 for V 5, 16 for V 4, else /Length in bits (40 by default).
std::uint32_t KeyBytes(QPDF& q, int V) {
    if (V >= 5) return 32;
    if (V == 4) return 16;
    QPDFObjectHandle length = q.getTrailer().getKey("/Encrypt").getKey("/Length");
    const long long bits = length.isInteger() ? length.getIntValue() : 40;
    // A length outside 40 to 128 bits, or not a multiple of 8, falls back to 5 bytes: 128 gives
    // 16, while 100 gives 5 because it leaves a remainder of 4.
    return bits >= 40 && bits <= 128 && bits % 8 == 0 ? static_cast<std::uint32_t>(bits / 8) : 5;
}
// The current Standard security record: a new 560-byte host allocation (AcroSupport 3 frees it).
void* CurrentSecurityRecord(PDDoc doc) {
    HostDocRec* d = CheckDoc(doc);
    // Zeroed memory matters here: fields that are not written below must read as 0.
    auto* rec = static_cast<unsigned char*>(std::calloc(kSecurityRecordSize, 1));
    if (rec == nullptr) Raise(kErrNoMemory);
    QPDF& q = SecurityOf(d);
    int R = 0, P = 0, V = 0;
    QPDF::encryption_method_e stream = QPDF::e_none, string = QPDF::e_none, file = QPDF::e_none;
    if (q.isEncrypted(R, P, V, stream, string, file)) {
        // P is usually negative; the cast keeps its bits, so -4 is stored as 0xFFFFFFFC.
        PutWord(rec, kSecurityOffsetP, static_cast<std::uint32_t>(P));
        PutWord(rec, kSecurityOffsetHostWord, 1);
        PutWord(rec, kSecurityOffsetR, static_cast<std::uint32_t>(R));
        // Below V 4 there are no crypt filters and qpdf names no method: those files are RC4.
        std::uint32_t method = V < 4 || stream == QPDF::e_rc4 ? 1
                               : stream == QPDF::e_aes        ? 2
                               : stream == QPDF::e_aesv3      ? 3
                                                              : 0;
        PutWord(rec, kSecurityOffsetCryptMethod, method);
        QPDFObjectHandle em = q.getTrailer().getKey("/Encrypt").getKey("/EncryptMetadata");
        // Metadata counts as encrypted unless the file says false outright; a missing or
        // non-boolean entry gives 1.
        bool meta = !(em.isBool() && !em.getBoolValue());
        rec[kSecurityOffsetEncryptMetadata] = meta ? 1 : 0;
        PutWord(rec, kSecurityOffsetKeyBytes, KeyBytes(q, V));
        const bool aes = stream == QPDF::e_aes || stream == QPDF::e_aesv3;
        // Set only when streams use AES and strings are left unencrypted.
        rec[kSecurityOffsetPlainStrings] = aes && string == QPDF::e_none ? 1 : 0;
    } else {
        // All permission bits set, the same answer as the -1 from Permissions. The remaining
        // fields stay zero, which marks the document as unencrypted.
        PutWord(rec, kSecurityOffsetP, 0xFFFFFFFFu);
    }
    return rec;
}
// A blank record for a handler to fill and install (PDModel 109).
void* BlankSecurityRecord(PDDoc doc) {
    CheckDoc(doc);
    void* rec = std::calloc(kSecurityRecordSize, 1);
    if (rec == nullptr) Raise(kErrNoMemory);
    return rec;
}
// The security the next save will use (PDModel 107): an encrypted document keeps its own, as a
// viewer saves it, so the record is the current one with its size filled in; a plain document
// gets a blank record.
void* NewSecurityRecord(PDDoc doc) {
    HostDocRec* d = CheckDoc(doc);
    if (!SecurityOf(d).isEncrypted()) return BlankSecurityRecord(doc);
    void* rec = CurrentSecurityRecord(doc);
    const std::uint64_t size = kSecurityRecordSize;
    // The size takes the first eight bytes of the record; memcpy avoids any alignment or aliasing
    // assumption. The blank record returned above keeps zero there.
    std::memcpy(rec, &size, sizeof size);
    return rec;
}
// Keeps a copy of the record for the next save.
void InstallSecurityRecord(PDDoc doc, const void* rec) {
    HostDocRec* d = CheckDoc(doc);
    if (rec == nullptr) Raise(kErrBadParameter);
    auto* p = static_cast<const unsigned char*>(rec);
    // Reads kSecurityRecordSize bytes, so rec must point to a full record. The bytes are copied,
    // so the caller keeps ownership of its own, and a second call replaces the first.
    d->installedSecurity.assign(p, p + kSecurityRecordSize);
}
// Only compares the name; nothing in the document changes.
bool SelectStandardHandler(PDDoc doc, Atom name) {
    CheckDoc(doc);
    return AtomText(name) == "Standard";
}
// Tries a password (kind -1 any, 1 user): answers the permissions then granted, 0 when refused.
// Without a password: what the open document already grants (it was opened with the user's).
std::int32_t Authorise(PDDoc doc, std::int32_t, const char* password) {
    HostDocRec* d = CheckDoc(doc);
    if (!d->qpdf->isEncrypted()) return -1;
    if (password == nullptr) return Permissions(d);
    try {
        // The password is tried on a second QPDF that reads the file at d->path again. The open
        // document keeps its own state, and an accepted password is not stored in it.
        QPDF probe;
        probe.processFile(d->path.c_str(), password ? password : "");
        // The owner password gives full rights whatever /P says, so this must come before P is
        // read.
        if (probe.ownerPasswordMatched()) return -1;
        int R = 0, P = 0, V = 0;
        QPDF::encryption_method_e s, str, file;
        probe.isEncrypted(R, P, V, s, str, file);
        return P;
    } catch (const std::exception&) {
        // Any failure to open the file counts as a refusal, not only a wrong password.
        return 0;
    }
}
std::int32_t PermsBeforeAuthorise(PDDoc doc) { return Permissions(CheckDoc(doc)); }
// Operation: 1 open, 2 secure, 3 print, 4 edit, 5 copy, 6 annotate/fill, 7 sign; 0 = granted.
std::int32_t PermRequest(PDDoc doc, CosObj, std::int32_t operation, void*) {
    std::int32_t p = Permissions(CheckDoc(doc));
    // Full rights skip the table below, so even operation 2 is granted to the owner or on an
    // unencrypted document.
    if (p == -1) return 0;
    QPDF& q = *doc->qpdf;
    bool ok = true;
    switch (operation) {
    // Changing security needs full rights, which were ruled out above, so the answer here is
    // always no.
    case 2:
        ok = false;
        break;
    case 3:
        // Low-resolution printing is enough: a file that forbids only high-quality printing still
        // gets a yes.
        ok = q.allowPrintLowRes();
        break;
    case 4:
        ok = q.allowModifyOther();
        break;
    case 5:
        ok = q.allowExtractAll();
        break;
    case 6:
        ok = q.allowModifyAnnotation();
        break;
    case 7:
        ok = q.allowModifyForm();
        break;
    // Operation 1 lands here, as does any number outside 2 to 7, and is granted.
    default:
        ok = true;
        break;
    }
    return ok ? 0 : -1;
}
// A page box by name; false when the page has none (the media box stands in for CropBox).
bool PageBox(PDPage page, Atom name, FixedRect* box) {
    HostPageRec* p = CheckPage(page);
    if (box == nullptr) Raise(kErrBadParameter);
    std::string key = "/" + AtomText(name);
    QPDFObjectHandle b = p->obj.getKey(key);
    // Boxes can be inherited, so the search climbs from the page through /Parent until an array
    // turns up. It ends above the root, where /Parent is no longer a dictionary.
    for (QPDFObjectHandle node = p->obj; !b.isArray() && node.isDictionary(); node = node.getKey("/Parent"))
        b = node.getKey(key);
    // PageCropBox always yields a box, so a request for the CropBox never answers false. Its array
    // runs left, bottom, right, top, while FixedRect wants the top second, hence the order 0, 3,
    // 2, 1.
    if (!b.isArray() && key == "/CropBox") {
        double r[4];
        PageCropBox(page, r);
        *box = FixedRect{F(r[0]), F(r[3]), F(r[2]), F(r[1])};
        return true;
    }
    // Any other box that is absent is reported as such, and *box is left untouched.
    if (!b.isArray()) return false;
    *box = FixedRect{F(std::min(Num(b, 0), Num(b, 2))), F(std::max(Num(b, 1), Num(b, 3))),
                     F(std::max(Num(b, 0), Num(b, 2))), F(std::min(Num(b, 1), Num(b, 3)))};
    return true;
}
void BeforeDTS(PDDoc doc, std::int32_t) { CheckDoc(doc); }

// index -1 appends at the end, -2 puts it first.
PDAnnot AddNewAnnot(PDPage page, std::int32_t index, Atom subtype, const FixedRect* rect) {
    HostPageRec* p = CheckPage(page);
    if (rect == nullptr) Raise(kErrBadParameter);
    QPDFObjectHandle a = QPDFObjectHandle::newDictionary();
    a.replaceKey("/Type", QPDFObjectHandle::newName("/Annot"));
    a.replaceKey("/Subtype", QPDFObjectHandle::newName("/" + AtomText(subtype)));
    a.replaceKey("/P", p->obj);
    // Made indirect before it is inserted, so /Annots holds a reference and the annotation has an
    // object number by which AnnotIndex and AnnotEqual can recognise it.
    a = p->doc->qpdf->makeIndirectObject(a);
    QPDFObjectHandle annots = AnnotsOf(p, true);
    // With three annotations, index 1 inserts before the second, while 3, 7 or -5 all append. The
    // bounds test comes before insertItem, which therefore only gets positions inside the array.
    if (index == -2 || index == 0)
        annots.insertItem(0, a);
    else if (index < 0 || index >= annots.getArrayNItems())
        annots.appendItem(a);
    else
        annots.insertItem(index, a);
    PDAnnot annot = AnnotFromCos(MakeCos(a, p->doc));
    // The rectangle is set before the page notice goes out, so page listeners find a complete
    // annotation. AnnotSetRect sends its own notice first.
    AnnotSetRect(annot, rect);
    Touch(p->doc);
    Emit(notify::kPageDidChange, page);
    return annot;
}
void RemoveAnnot(PDPage page, std::int32_t index) {
    HostPageRec* p = CheckPage(page);
    QPDFObjectHandle annots = AnnotsOf(p, false);
    if (!annots.isArray() || index < 0 || index >= annots.getArrayNItems()) Raise(kErrBadParameter);
    // Only the entry in /Annots goes; the annotation object itself is not touched. Later
    // annotations move down by one, so indexes obtained earlier must be looked up again.
    annots.eraseItem(index);
    Touch(p->doc);
    Emit(notify::kPageDidChange, page);
}
// The inverse of AnnotAt. An annotation that is not on the page, or a page without /Annots, gives
// -1 and does not raise.
std::int32_t AnnotIndex(PDPage page, PDAnnot annot) {
    HostPageRec* p = CheckPage(page);
    QPDFObjectHandle annots = AnnotsOf(p, false);
    QPDFObjectHandle h = HandleOf(CosFromAnnot(annot));
    for (int i = 0; annots.isArray() && i < annots.getArrayNItems(); ++i) {
        QPDFObjectHandle x = annots.getArrayItem(i);
        // Indirect entries match by number and generation; a direct entry matches only if it is
        // the very same object.
        if ((x.isIndirect() && x.getObjGen() == h.getObjGen()) || x.isSameObjectAs(h)) return i;
    }
    return -1;
}
std::int32_t AnnotCount(PDPage page) {
    QPDFObjectHandle annots = AnnotsOf(CheckPage(page), false);
    return annots.isArray() ? annots.getArrayNItems() : 0;
}
// An index outside the array raises kErrBadParameter, also when the page has no annotations at
// all.
PDAnnot AnnotAt(PDPage page, std::int32_t index) {
    HostPageRec* p = CheckPage(page);
    QPDFObjectHandle annots = AnnotsOf(p, false);
    if (!annots.isArray() || index < 0 || index >= annots.getArrayNItems()) Raise(kErrBadParameter);
    return AnnotFromCos(MakeCos(annots.getArrayItem(index), p->doc));
}
// The way back from GetCosDoc, through the pointer to its document that the Cos record holds. A
// closed document raises.
PDDoc DocFromCosDoc(CosDoc d) {
    if (d == nullptr) Raise(kErrBadParameter);
    return CheckDoc(d->doc);
}

} // namespace

// Judges by the message text alone and is case-sensitive, so it depends on the wording of the
// error passed in.
bool IsPasswordError(const std::string& what) { return what.find("password") != std::string::npos; }

// The common gate for a PDDoc. CloseDoc marks the record closed and does not delete it, which is
// what lets an old pointer be tested here and refused.
PDDoc CheckDoc(PDDoc doc) {
    if (doc == nullptr || doc->closed || !doc->qpdf) Raise(kErrBadParameter);
    return doc;
}

PDDoc OpenDoc(const std::string& path, const std::string& password) {
    auto d = std::make_unique<HostDocRec>();
    d->qpdf = std::make_unique<QPDF>();
    d->qpdf->setSuppressWarnings(true);
    // An empty password is passed as null, meaning that none was supplied.
    d->qpdf->processFile(path.c_str(), password.empty() ? nullptr : password.c_str()); // throws on failure
    d->qpdf->getAllPages();                                                            // a damaged tree fails here
    d->path = path;
    d->password = password;
    SnapshotDoc(d.get());
    // The plain pointer is taken before the move, which leaves d empty. The record joins the list
    // last, so an open that throws earlier registers nothing and frees everything.
    PDDoc out = d.get();
    Host::Get().docs.push_back(std::move(d));
    return out;
}

void CloseDoc(PDDoc doc) {
    HostDocRec* d = CheckDoc(doc);
    // Signature handlers and listeners hear of the closing while pages, objects and file can still
    // be used; the teardown must stay below these two calls.
    SigHandlersDocClosing(d);
    Emit(notify::kDocWillClose, d);
    if (d->file) host::FileClose(d->file);
    d->file = nullptr;
    d->closed = true; // Cos handles of the document now read as destroyed
    // This destroys the page records whatever their reference counts, so no PDPage of this
    // document may be used afterwards. They hold qpdf object handles and therefore go before the
    // QPDF itself.
    d->pages.clear();
    d->hexStrings.clear();
    d->qpdf.reset();
}

void SaveDoc(PDDoc doc, const std::string& target) { SaveDocWithEntries(doc, target, {}); }

void SaveDocWithEntries(PDDoc doc, const std::string& target, const std::vector<SignEntry*>& entries, bool signing) {
    HostDocRec* d = CheckDoc(doc);
    // Suspending is announced once for the document, but resuming is announced for each view that
    // shows it.
    auto resume = [d] {
        for (auto& v : Host::Get().avdocs)
            if (v->doc == d) Emit(notify::kResumeTracking, v.get());
    };
    Emit(notify::kSuspendTracking, d);
    Emit(notify::kDocWillSave, d);
    try {
        SaveWithEntries(d, target, entries, signing);
    } catch (const HostRaise&) {
        resume(); // tracking resumes whether or not the save went through
        // The caller still gets the error. The dirty flags stay set and kDocDidSave is not sent,
        // so the document goes on counting as unsaved.
        throw;
    }
    // The open document is now what its file holds: neither dirty nor changed against it.
    d->flags &= ~(kDocNeedsSave | kDocModifiedSinceOpen);
    Record("Saved", d->path);
    // Sent after the flags are cleared, so a listener that asks for them sees a saved document.
    Emit(notify::kDocDidSave, d);
    resume();
}

int PageCount(PDDoc doc) { return static_cast<int>(CheckDoc(doc)->qpdf->getAllPages().size()); }

PDPage AcquirePage(PDDoc doc, int index) {
    HostDocRec* d = CheckDoc(doc);
    auto& pages = d->qpdf->getAllPages();
    if (index < 0 || static_cast<std::size_t>(index) >= pages.size()) Raise(kErrBadParameter);
    // The cache grows to the page count when needed and never shrinks here. It holds pointers, so
    // resizing does not move the page records already handed out.
    if (d->pages.size() < pages.size()) d->pages.resize(pages.size());
    auto& p = d->pages[static_cast<std::size_t>(index)];
    // A record is built on the first request for an index and reused after that, so repeated calls
    // return the same PDPage, each adding one reference.
    if (!p) {
        p = std::make_unique<HostPageRec>();
        p->doc = d;
        p->index = index;
        p->obj = pages[static_cast<std::size_t>(index)];
    }
    ++p->refs;
    return p.get();
}
// Only the count drops; the record lives until CloseDoc. A null page or one release too many is
// ignored.
void ReleasePage(PDPage page) {
    if (page != nullptr && page->refs > 0) --page->refs;
}
// The nearest integer /Rotate wins, starting at the page and climbing through /Parent; with none
// found the rotation is 0.
int PageRotation(PDPage page) {
    QPDFObjectHandle r;
    for (QPDFObjectHandle node = CheckPage(page)->obj; node.isDictionary(); node = node.getKey("/Parent")) {
        r = node.getKey("/Rotate");
        if (r.isInteger()) break;
    }
    int rot = r.isInitialized() && r.isInteger() ? r.getIntValueAsInt() : 0;
    // Brings the angle into 0 to 270 and down to a quarter turn: -90 becomes 270, 450 becomes 90,
    // and 100 becomes 90 by integer division. Adding 360 is needed because % keeps the sign of a
    // negative angle.
    return ((rot % 360) + 360) % 360 / 90 * 90;
}
void PageCropBox(PDPage page, double box[4]) {
    HostPageRec* p = CheckPage(page);
    QPDFObjectHandle b;
    // The whole parent chain is searched for a CropBox before any MediaBox is considered, so an
    // inherited CropBox beats the page's own MediaBox. Arrays without exactly four entries are
    // passed over.
    for (const char* key : {"/CropBox", "/MediaBox"}) {
        for (QPDFObjectHandle node = p->obj; node.isDictionary(); node = node.getKey("/Parent")) {
            b = node.getKey(key);
            if (b.isArray() && b.getArrayNItems() == 4) break;
        }
        // The inner break leaves only the climb through the parents; this second test stops the
        // MediaBox round from overwriting a CropBox already found.
        if (b.isArray() && b.getArrayNItems() == 4) break;
    }
    if (!b.isInitialized() || !b.isArray() || b.getArrayNItems() != 4) {
        box[0] = 0, box[1] = 0, box[2] = 612, box[3] = 792; // US Letter when the file gives none
        return;
    }
    // Corners may come in any order: [612 792 0 0] yields 0, 0, 612, 792. The result is left,
    // bottom, right, top.
    box[0] = std::min(Num(b, 0), Num(b, 2)), box[1] = std::min(Num(b, 1), Num(b, 3));
    box[2] = std::max(Num(b, 0), Num(b, 2)), box[3] = std::max(Num(b, 1), Num(b, 3));
}

// Slot and function are both template arguments, so each pairing is fixed at compile time. A
// function above that is in the unnamed namespace is reached from outside through its entry here
// or a wrapper such as AnnotCountOf.
void InstallPDModelTable() {
    Serve<pdmodel::kAnnotNotifyChanged, &AnnotDidChange>();
    Serve<pdmodel::kAnnotIsValid, &AnnotIsValid>();
    Serve<pdmodel::kAnnotGetRect, &AnnotGetRect>();
    Serve<pdmodel::kAnnotSetRect, &AnnotSetRect>();
    Serve<pdmodel::kAnnotEqual, &AnnotEqual>();
    Serve<pdmodel::kAnnotGetCos, &AnnotGetCos>();
    Serve<pdmodel::kAnnotFromCos, &AnnotFromCosObj>();
    Serve<pdmodel::kDocOpen, &OpenFromText>();
    Serve<pdmodel::kDocSaveFull, &SaveFull>();
    Serve<pdmodel::kDocClose, &Close>();
    Serve<pdmodel::kDocGetFlags, &GetFlags>();
    Serve<pdmodel::kDocSetFlags, &SetFlags>();
    Serve<pdmodel::kDocGetCosDoc, &GetCosDoc>();
    Serve<pdmodel::kDocGetFile, &GetFile>();
    Serve<pdmodel::kDocGetFirstFileID, &GetFirstFileID>();
    Serve<pdmodel::kDocAcquirePage, &AcquirePageAt>();
    Serve<pdmodel::kDocGetSecurityData, &CurrentSecurityRecord>();
    Serve<pdmodel::kDocNewSecurityData, &NewSecurityRecord>();
    Serve<pdmodel::kDocAuthorize, &Authorise>();
    // Mind the similar names: this slot gives a blank record, while kDocNewSecurityData starts
    // from the current security when the document is encrypted.
    Serve<pdmodel::kDocNewSecurityDataToSave, &BlankSecurityRecord>();
    Serve<pdmodel::kDocSetNewSecurityData, &InstallSecurityRecord>();
    Serve<pdmodel::kDocSetStandardSecurity, &SelectStandardHandler>();
    Serve<pdmodel::kDocGetPermissions, &PermsBeforeAuthorise>();
    Serve<pdmodel::kPageGetNumber, &PageNumber>();
    Serve<pdmodel::kPageRelease, &ReleasePage>();
    Serve<pdmodel::kPageGetDoc, &PageDoc>();
    Serve<pdmodel::kPageGetCos, &PageCos>();
    Serve<pdmodel::kDocPageNumberOfCos, &PageNumberOfCos>();
    Serve<pdmodel::kPageGetRotation, &Rotation>();
    Serve<pdmodel::kPageAddNewAnnot, &AddNewAnnot>();
    Serve<pdmodel::kPageRemoveAnnot, &RemoveAnnot>();
    Serve<pdmodel::kPageGetAnnotIndex, &AnnotIndex>();
    Serve<pdmodel::kDocClearOrSetFlags, &ClearOrSetFlags>();
    Serve<pdmodel::kDocFromCosDoc, &DocFromCosDoc>();
    Serve<pdmodel::kDocPermRequest, &PermRequest>();
    Serve<pdmodel::kPageGetBox, &PageBox>();
    Serve<pdmodel::kDocWillTimeStamp, &BeforeDTS>();
}

// Used by the views and the script (annotations of a page by index).
int AnnotCountOf(PDPage page) { return AnnotCount(page); }
// A bad index raises, so it must lie between 0 and AnnotCountOf(page) - 1.
PDAnnot AnnotAtIndex(PDPage page, int index) { return AnnotAt(page, index); }

} // namespace acrohost
