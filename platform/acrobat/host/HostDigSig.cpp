// The "DigSigHFT" table: signature handlers by filter, the sign flow (selector 12: BeginSign,
// PrepareSign, the save with entry offsets, FinishSign), the validate flow (16: slot 15, then
// slot 8), signature fields, and the in-place writes into the saved file (56, 58).
#include "HostSave.h"
#include "HostState.h"

#include "UiBroker.h"

#include <cstring>
#include <exception>
#include <set>
#include <vector>
#include <fcntl.h>
#include <unistd.h>

namespace acrohost {
namespace {
using namespace host;

using Rec = const unsigned char*;

// Reads a procedure pointer out of a plug-in's raw record, 8 bytes per slot. memcpy makes no
// demand on alignment. Nothing checks that `Fn` matches the real signature, and an empty slot
// gives null, which callers must test.
template <typename Fn>
Fn HandlerSlot(Rec rec, std::uint32_t slot) {
    void* p = nullptr;
    std::memcpy(&p, rec + kSigHandlerSlotBase + 8 * slot, sizeof p);
    return reinterpret_cast<Fn>(p);
}
// The record stores the filter in 16 bits, so HandlerFor narrows the atom before it compares.
std::uint16_t FilterOf(Rec rec) {
    std::uint16_t f = 0;
    std::memcpy(&f, rec + kSigHandlerOffsetFilter, sizeof f);
    return f;
}
Rec HandlerFor(Atom filter) {
    for (void* r : Host::Get().sigHandlers)
        if (FilterOf(static_cast<Rec>(r)) == static_cast<std::uint16_t>(filter)) return static_cast<Rec>(r);
    return nullptr;
}

void RegisterHandler(Atom, void* record) {
    if (record == nullptr) Raise(kErrBadParameter);
    // The size stands first in the record and is checked before anything else is read, since the
    // other offsets hold only for a record of exactly this size.
    std::uint64_t size = 0;
    std::memcpy(&size, record, sizeof size);
    if (size != kSigHandlerRecordSize) Raise(kErrBadParameter);
    auto& hs = Host::Get().sigHandlers;
    Rec rec = static_cast<Rec>(record);
    // One handler per filter: a second registration of the filter replaces the first.
    for (auto& r : hs)
        if (r == record || FilterOf(static_cast<Rec>(r)) == FilterOf(rec)) {
            // The new record takes the old one's place, so the order in which handlers are called
            // does not change. Only the pointer is kept: the record must stay alive as long as the
            // handler is registered.
            r = record;
            return;
        }
    hs.push_back(record);
    Record("DigSig", "handler " + AtomText(FilterOf(rec)));
}

// ---- the saved file ----
HostDocRec* DocOfFile(FileHandle file) {
    // A null handle matches no document, not even one without an open file, and ends in the error
    // below.
    for (auto& d : Host::Get().docs)
        if (!d->closed && d->file == file && file != nullptr) return d.get();
    Raise(kErrBadParameter);
}
std::int64_t FileRead(FileHandle file, void* buffer, std::int64_t count) { return host::FileRead(file, buffer, count); }
std::int64_t FileLength(FileHandle file) { return host::FileGetSize(file); }
void FileSetPos(FileHandle file, std::int64_t pos) { host::FileSetPos(file, pos); }

std::int64_t FileHeader(FileHandle file) {
    std::string head(1024, '\0');
    // The handler reads through the same handle, so its position is put back afterwards. The
    // result is what WriteEntry adds to an entry's offset to get a position in the file.
    std::int64_t keep = host::FileGetPos(file);
    host::FileSetPos(file, 0);
    std::int64_t n = host::FileRead(file, head.data(), static_cast<std::int64_t>(head.size()));
    host::FileSetPos(file, keep);
    // A failed read counts as an empty head, because a negative count would become a huge size.
    head.resize(static_cast<std::size_t>(std::max<std::int64_t>(n, 0)));
    return HeaderOffset(head);
}

// Overwrites bytes of the document's saved file in place; never past its end.
void Patch(HostDocRec* d, std::int64_t position, const std::string& bytes) {
    std::int64_t size = host::FileGetSize(d->file);
    if (position < 0 || position + static_cast<std::int64_t>(bytes.size()) > size) Raise(kErrBadParameter);
    // Opened without creating or truncating: the file must exist and keeps all bytes that are not
    // overwritten. During a signing the prepared file is meant, not the document's own.
    int fd = ::open((d->workPath.empty() ? d->path : d->workPath).c_str(), O_WRONLY);
    if (fd < 0) Raise(kErrFileOpen);
    std::size_t done = 0;
    while (done < bytes.size()) {
        // pwrite may take only part of the bytes, so the loop continues at `position + done` until
        // all are written.
        ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done, position + static_cast<off_t>(done));
        if (n <= 0) {
            ::close(fd);
            Raise(kErrFileWrite);
        }
        done += static_cast<std::size_t>(n);
    }
    // The result of fsync is stored first, so the descriptor is closed even when the flush failed;
    // either failure then raises.
    bool ok = ::fsync(fd) == 0;
    if (::close(fd) != 0 || !ok) Raise(kErrFileWrite);
}

void WriteEntry(FileHandle file, SignEntry* entry, CosObj obj) {
    if (entry == nullptr) Raise(kErrBadParameter);
    HostDocRec* d = DocOfFile(file);
    // The object is written out as text first, because its length decides whether it fits the
    // reserved place.
    std::string text = ObjectText(d, HandleOf(obj));
    if (entry->length <= 0 || static_cast<std::int64_t>(text.size()) > entry->length) {
        // The file is never shifted: a longer text has no place.
        Record("Error", "entry text of " + std::to_string(text.size()) + " bytes exceeds its " +
                            std::to_string(entry->length) + " reserved bytes");
        Raise(kErrBadParameter);
    }
    // Padded with spaces to the full reserved length, so nothing of the placeholder remains: a
    // text of 40 bytes in a place of 100 gets 60 spaces, which PDF readers skip.
    text.resize(static_cast<std::size_t>(entry->length), ' ');
    Patch(d, FileHeader(file) + entry->offset, text);
}

void WriteBytes(FileHandle file, const SignEntry* at, const char* bytes) {
    if (at == nullptr || (bytes == nullptr && at->length > 0) || at->length < 0) Raise(kErrBadParameter);
    HostDocRec* d = DocOfFile(file);
    // The offset is used here as a position from the first byte of the file; unlike in WriteEntry,
    // the header's offset is not added.
    Patch(d, at->offset, std::string(bytes ? bytes : "", static_cast<std::size_t>(at->length)));
}

// Whether the handler filled every string hole it reserved: a hole that holds only "0" digits was
// never written.
bool SignatureWritten(HostDocRec* d, const std::vector<SignEntry*>& entries) {
    // Opens the prepared file anew for reading, so the document's own handle and its position are
    // not disturbed. If it cannot be opened, the signature counts as not written.
    FileHandle file = host::FileOpen(d->workPath.c_str(), "r");
    if (file == nullptr) return false;
    bool written = true;
    std::string head(1024, '\0');
    head.resize(static_cast<std::size_t>(std::max<std::int64_t>(host::FileRead(file, head.data(), 1024), 0)));
    const std::int64_t H = HeaderOffset(head);
    for (const SignEntry* e : entries) {
        // Entries without an object have no place in the file, and the shortest hole is "<0>", so
        // anything under 3 bytes cannot be one.
        if (e->obj.a == 0 || e->length < 3) continue;
        std::string text(static_cast<std::size_t>(e->length), '\0');
        host::FileSetPos(file, H + e->offset);
        if (host::FileRead(file, text.data(), e->length) != e->length) {
            written = false;
            break;
        }
        // In "<0000>" the first character after the bracket that is not 0 is the closing one at
        // index 5, the last: the hole is empty. In "<3082>" it is the 3 at index 1, so it was
        // written. Entries that are not in angle brackets pass.
        if (text.front() == '<' && text.back() == '>' && text.find_first_not_of('0', 1) == text.size() - 1) {
            written = false;
            break;
        }
    }
    host::FileClose(file);
    return written;
}

// ---- the signed field read back ----
// The saved file's number of an open object, and the open document's number of a saved one
// (they differ after a full save).
QPDFObjGen FileNumber(const HostDocRec* d, QPDFObjGen mine) {
    auto it = d->fileNumbers.find(mine);
    // An object without an entry kept its number in the save.
    return it == d->fileNumbers.end() ? mine : it->second;
}
QPDFObjGen OpenNumber(const HostDocRec* d, QPDFObjGen saved) {
    // The map runs from open to saved numbers, so the reverse way is a search through it.
    for (const auto& [mine, file] : d->fileNumbers)
        if (file == saved) return mine;
    return saved;
}

// A value of the saved file as a value of the open document: references name the open
// document's object of that number.
QPDFObjectHandle LocalCopy(const HostDocRec* d, QPDF& local, QPDFObjectHandle v, int depth) {
    if (depth > 64) return QPDFObjectHandle::newNull();
    // References are translated and not followed, so loops between objects cannot occur here; the
    // depth limit only bounds direct nesting.
    if (v.isIndirect()) return local.getObjectByObjGen(OpenNumber(d, v.getObjGen()));
    if (v.isArray()) {
        QPDFObjectHandle out = QPDFObjectHandle::newArray();
        for (int i = 0; i < v.getArrayNItems(); ++i)
            out.appendItem(LocalCopy(d, local, v.getArrayItem(i), depth + 1));
        return out;
    }
    if (v.isDictionary()) {
        QPDFObjectHandle out = QPDFObjectHandle::newDictionary();
        for (const std::string& key : v.getKeys())
            out.replaceKey(key, LocalCopy(d, local, v.getKey(key), depth + 1));
        return out;
    }
    // Simple values are built anew, so the open document holds nothing of the second QPDF, which
    // ends with ReadBackSignedField.
    if (v.isString()) return QPDFObjectHandle::newString(v.getStringValue());
    if (v.isName()) return QPDFObjectHandle::newName(v.getName());
    if (v.isInteger()) return QPDFObjectHandle::newInteger(v.getIntValue());
    if (v.isReal()) return QPDFObjectHandle::newReal(v.getRealValue());
    if (v.isBool()) return QPDFObjectHandle::newBool(v.getBoolValue());
    return QPDFObjectHandle::newNull();
}

// The open object takes the saved one's keys and, for a stream, its data as stored.
void TakeOver(const HostDocRec* d, QPDF& local, QPDFObjectHandle mine, QPDFObjectHandle saved) {
    // Keys are added or replaced but not removed: a key that only the open object has stays.
    // /Length is left to the stream itself.
    QPDFObjectHandle dict = mine.isStream() ? mine.getDict() : mine;
    QPDFObjectHandle from = saved.isStream() ? saved.getDict() : saved;
    if (!dict.isDictionary() || !from.isDictionary()) return;
    for (const std::string& key : from.getKeys())
        if (key != "/Length") dict.replaceKey(key, LocalCopy(d, local, from.getKey(key), 0));
    // The data is still encoded, so the saved /Filter and /DecodeParms are passed along with it.
    if (mine.isStream() && saved.isStream())
        mine.replaceStreamData(saved.getRawStreamData(), LocalCopy(d, local, from.getKey("/Filter"), 0),
                               LocalCopy(d, local, from.getKey("/DecodeParms"), 0));
}

void CollectStreams(QPDFObjectHandle v, std::vector<QPDFObjectHandle>& out, std::set<QPDFObjGen>& seen, int depth) {
    if (depth > 32) return;
    // A form can name itself among its own resources; each numbered object is visited once.
    if (v.isIndirect() && !seen.insert(v.getObjGen()).second) return;
    if (v.isStream()) {
        out.push_back(v);
        // Appearances often nest forms, with the seal's texts in an inner one, so the streams
        // under /XObject are collected too. Other keys of a stream are not followed.
        QPDFObjectHandle resources = v.getDict().getKey("/Resources");
        if (resources.isDictionary()) CollectStreams(resources.getKey("/XObject"), out, seen, depth + 1);
        return;
    }
    if (v.isDictionary())
        for (const std::string& key : v.getKeys())
            CollectStreams(v.getKey(key), out, seen, depth + 1);
}

// After the handler finished a signing, the signature dictionary and the appearance of the field
// are read back from the saved file, as a viewer does once the signed file is its document: the
// handler writes the token and the seal's texts into the file only. What is read back is what the
// file holds: it is no change for a later save to write again.
void ReadBackSignedField(HostDocRec* d, QPDFObjectHandle field) {
    QPDF saved;
    // Set before the file is read: a damaged file then throws, and SignField records that, instead
    // of being rebuilt with guessed contents.
    saved.setAttemptRecovery(false);
    saved.processFile(d->path.c_str(), d->password.empty() ? nullptr : d->password.c_str());
    QPDF& local = *d->qpdf;
    QPDFObjectHandle v = field.getKey("/V");
    // Only an indirect signature dictionary has a number by which it can be found in the saved
    // file.
    if (v.isIndirect()) {
        TakeOver(d, local, v, saved.getObjectByObjGen(FileNumber(d, v.getObjGen())));
        // Comes after TakeOver, since the mark has to cover the values just taken in.
        MarkSaved(d, v);
    }
    std::vector<QPDFObjectHandle> streams;
    std::set<QPDFObjGen> seen;
    if (field.isIndirect())
        CollectStreams(saved.getObjectByObjGen(FileNumber(d, field.getObjGen())).getKey("/AP"), streams, seen, 0);
    for (QPDFObjectHandle& s : streams) {
        QPDFObjectHandle mine = local.getObjectByObjGen(OpenNumber(d, s.getObjGen()));
        // A stream that exists only in the saved file has no counterpart in the open document and
        // is passed over.
        if (!mine.isStream()) continue;
        TakeOver(d, local, mine, s);
        MarkSaved(d, mine);
    }
}

// ---- signature fields ----
QPDFObjectHandle Inherited(QPDFObjectHandle node, const char* key) {
    // The nearest value wins, starting with the node itself. The limit of 64 steps ends a chain of
    // /Parent entries that runs in a circle.
    for (int depth = 0; node.isDictionary() && depth < 64; ++depth, node = node.getKey("/Parent")) {
        QPDFObjectHandle v = node.getKey(key);
        if (!v.isNull()) return v;
    }
    return QPDFObjectHandle::newNull();
}
bool IsSigField(QPDFObjectHandle node) {
    QPDFObjectHandle ft = Inherited(node, "/FT");
    return ft.isName() && ft.getName() == "/Sig";
}
// Terminal fields: a node whose kids are widgets (no /T) or that has none.
void Walk(QPDFObjectHandle node, std::vector<QPDFObjectHandle>& out, std::set<QPDFObjGen>& seen, int depth) {
    if (!node.isDictionary() || depth > 64) return;
    // `seen` is shared by the whole walk, so a field listed twice is reported once and a loop in
    // /Kids ends.
    if (node.isIndirect() && !seen.insert(node.getObjGen()).second) return;
    QPDFObjectHandle kids = node.getKey("/Kids");
    bool fieldKids = false;
    if (kids.isArray())
        for (int i = 0; i < kids.getArrayNItems(); ++i)
            if (kids.getArrayItem(i).isDictionary() && kids.getArrayItem(i).hasKey("/T")) fieldKids = true;
    // One kid with its own /T makes this node a mere group: the kids are walked and the node
    // itself is not reported, even if it carries /FT.
    if (fieldKids) {
        for (int i = 0; i < kids.getArrayNItems(); ++i)
            Walk(kids.getArrayItem(i), out, seen, depth + 1);
        return;
    }
    if (IsSigField(node)) out.push_back(node);
}
std::vector<QPDFObjectHandle> SigFields(HostDocRec* d) {
    std::vector<QPDFObjectHandle> out;
    std::set<QPDFObjGen> seen;
    // qpdf answers null for a key of something that is no dictionary, so a document without a form
    // simply gives an empty list.
    QPDFObjectHandle fields = d->qpdf->getRoot().getKey("/AcroForm").getKey("/Fields");
    if (fields.isArray())
        for (int i = 0; i < fields.getArrayNItems(); ++i)
            Walk(fields.getArrayItem(i), out, seen, 0);
    return out;
}
bool Signed(QPDFObjectHandle field) {
    QPDFObjectHandle v = field.getKey("/V");
    // Says only that a signature dictionary with /Contents is present, nothing about whether the
    // signature is valid. The field's own /V is read, not an inherited one.
    return v.isDictionary() && v.hasKey("/Contents");
}
using EnumProc = bool (*)(PDDoc, CosObj, void*);
void EnumFields(PDDoc doc, EnumProc proc, void* data) {
    HostDocRec* d = CheckDoc(doc);
    if (proc == nullptr) Raise(kErrBadParameter);
    // The list is complete before the first call, so the procedure may change the form. It stops
    // the enumeration by returning false.
    for (QPDFObjectHandle& f : SigFields(d))
        if (!proc(doc, MakeCos(f, d), data)) break;
}
bool IsSigned(PDDoc doc, CosObj field) {
    CheckDoc(doc);
    return field.a != 0 && Signed(HandleOf(field));
}
// The field of a widget (its /Parent when the widget itself carries no field type).
QPDFObjectHandle FieldOf(QPDFObjectHandle widget) {
    // Goes up one level only, and only when the widget has no /FT itself; a field merged with its
    // widget is its own field.
    if (!widget.hasKey("/FT") && widget.getKey("/Parent").isDictionary()) return widget.getKey("/Parent");
    return widget;
}
// The widget of a field: the field itself when it has a /Rect, else its first kid with one.
QPDFObjectHandle WidgetOf(QPDFObjectHandle field) {
    if (field.hasKey("/Rect")) return field;
    QPDFObjectHandle kids = field.getKey("/Kids");
    for (int i = 0; kids.isArray() && i < kids.getArrayNItems(); ++i)
        if (kids.getArrayItem(i).hasKey("/Rect")) return kids.getArrayItem(i);
    // With no /Rect anywhere the field itself is returned, so callers get an object in every case
    // but have to test for /Rect again.
    return field;
}
Rec HandlerOfField(QPDFObjectHandle field) {
    // An unsigned field yields null all along this chain and therefore no handler.
    QPDFObjectHandle filter = field.getKey("/V").getKey("/Filter");
    if (!filter.isName()) return nullptr;
    return HandlerFor(AtomOf(filter.getName().substr(1).c_str()));
}

CosObj BlankForm(CosDoc cd, std::int32_t) {
    if (cd == nullptr) Raise(kErrBadParameter);
    HostDocRec* d = CheckDoc(cd->doc);
    // The stream is given empty data at once, because qpdf cannot write a stream that has none.
    QPDFObjectHandle s = d->qpdf->newStream(std::string());
    QPDFObjectHandle dict = s.getDict();
    dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
    dict.replaceKey("/BBox", QPDFObjectHandle::parse("[0 0 100 100]"));
    dict.replaceKey("/Resources", QPDFObjectHandle::newDictionary());
    return MakeCos(s, d);
}

void Note(const char* what, PDDoc doc) {
    (void)doc;
    Record("DigSig", what);
}
void DocChanged(PDDoc doc) { Note("9", CheckDoc(doc)); }
void Rollback(PDDoc doc) {
    HostDocRec* d = CheckDoc(doc);
    Note("19", d);
    HostDocRec::BeforeSigning& kept = d->beforeSigning;
    // Restores nothing itself: it marks the kept state as pending for the save that follows. The
    // state must come from the same user action, so a rollback in a later action cannot bring back
    // an older file.
    kept.pending = kept.kept && kept.action == Host::Get().userActions;
}
void BeforeSign(PDDoc doc) { Note("20", CheckDoc(doc)); }
// A redraw needs the view to draw in: a call without one is noted.
void Refresh(CosObj widget, AVPageView pv, std::int32_t) {
    // Nothing is drawn, the call is only recorded; a destroyed widget raises here.
    QPDFObjectHandle w = HandleOf(widget);
    Record("DigSig", "14 redraw " + std::to_string(w.getObjectID()) + (pv == nullptr ? " without a page view" : ""));
}

// Asks the scripted user where to save ("TEXT 1 PATH"); false when cancelled.
bool AskSaveAsPath(const std::string& file, std::string* path) {
    std::string caption = "Save As";
    std::string text = "Save the signed document '" + file.substr(file.find_last_of('/') + 1) + "' as";
    std::string action;
    // When the script has no answer, the dialog is recorded as unanswered and the signing counts
    // as cancelled.
    if (!lvui::TakeAction(caption, text, action)) {
        LVUIRecord("SaveAs", caption.c_str(), text.c_str(), 2, 0);
        return false;
    }
    if (action.rfind("TEXT ", 0) != 0) {
        LVUIRecord("SaveAs", caption.c_str(), text.c_str(), 2, 1);
        return false;
    }
    // "TEXT 1 /tmp/a b.pdf" leaves "1 /tmp/a b.pdf". The path starts after the first space, so
    // spaces inside it survive. Without a path the answer is the same as cancelling.
    std::string rest = action.substr(5);
    std::size_t sp = rest.find(' ');
    *path = sp == std::string::npos ? std::string() : rest.substr(sp + 1);
    LVUIRecord("SaveAs", caption.c_str(), (text + " " + *path).c_str(), 1, 1);
    return !path->empty();
}

using BeginSignProc = std::int32_t (*)(PDDoc, const std::int32_t*, void**, void*, CosObj);
using PrepareSignProc = bool (*)(PDDoc, void*, CosObj, CosObj, SignEntry**, std::int32_t*);
using FinishSignProc = std::int32_t (*)(PDDoc, void*, CosObj, void*, SignEntry*);

// False means that signing stopped before the save: no handler, a refusal, a cancelled dialog or a
// failed preparation. After the save the answer is true, even when no signature was written.
// Errors raise.
bool SignField(PDDoc doc, CosObj fieldObj, Atom filter) {
    HostDocRec* d = CheckDoc(doc);
    Rec rec = HandlerFor(filter);
    if (rec == nullptr) {
        Record("Error", "no signature handler for " + AtomText(filter));
        return false;
    }
    auto begin = HandlerSlot<BeginSignProc>(rec, sighandler::kBeginSign);
    auto prepare = HandlerSlot<PrepareSignProc>(rec, sighandler::kPrepareSign);
    auto finish = HandlerSlot<FinishSignProc>(rec, sighandler::kFinishSign);
    // All three procedures are required up front, before anything is recorded, suspended or
    // changed.
    if (begin == nullptr || prepare == nullptr || finish == nullptr) Raise(kErrBadParameter);
    QPDFObjectHandle field = HandleOf(fieldObj);
    QPDFObjectHandle widgetH = WidgetOf(field);
    // When the field is its own widget, the handler gets the caller's object twice and not a
    // second record of it.
    CosObj widget = widgetH.isSameObjectAs(field) ? fieldObj : MakeCos(widgetH, d);
    FixedRect r{};
    if (widgetH.hasKey("/Rect")) {
        using GetRect = void (*)(PDAnnot, FixedRect*);
        reinterpret_cast<GetRect>(FindTable("PDModel", 1)->slots[17])(AnnotFromCos(widget), &r);
    }
    // The shift drops the fraction: a width of 150.75 is passed as 150. Without a /Rect both sizes
    // are 0.
    std::int32_t size[2] = {(r.right - r.left) >> 16, (r.top - r.bottom) >> 16};

    Record("DigSig", "sign " + AtomText(filter));
    Emit(notify::kSuspendTracking, d);
    void* record = nullptr;
    // Each way out from here on must pass through `end`: it frees what BeginSign stored and
    // resumes the tracking suspended above, once for each view of the document. `record` is
    // captured by reference, and freeing null does nothing.
    auto end = [&](bool ok) {
        std::free(record); // AcroSupport 1 allocated it
        for (auto& v : Host::Get().avdocs)
            if (v->doc == d) Emit(notify::kResumeTracking, v.get());
        return ok;
    };
    std::int32_t how = begin(doc, size, &record, nullptr, widget);
    // Answer 1 signs without asking and leaves `target` empty; 2 asks the user for a path first.
    // Other answers are a refusal.
    if (how != 1 && how != 2) {
        Record("DigSig", "BeginSign refused");
        return end(false);
    }
    std::string target;
    if (how == 2 && !AskSaveAsPath(d->path, &target)) return end(false);
    SignEntry* entries = nullptr;
    std::int32_t count = 0;
    if (!prepare(doc, record, fieldObj, widget, &entries, &count)) {
        Record("DigSig", "PrepareSign failed");
        return end(false);
    }
    if (count < 0 || (count > 0 && entries == nullptr)) {
        // Cleaned up before raising, because Raise does not return.
        end(false);
        Raise(kErrBadParameter);
    }
    // As a viewer does when it signs: the form says it holds signatures and is only appended to.
    QPDFObjectHandle form = d->qpdf->getRoot().getKey("/AcroForm");
    if (form.isDictionary()) {
        QPDFObjectHandle flags = form.getKey("/SigFlags");
        const long long had = flags.isInteger() ? flags.getIntValue() : 0;
        // Only missing bits are added: 0 becomes 3 and 4 becomes 7. A form that has both already
        // is not touched, so it does not count as changed.
        if ((had & 3) != 3) form.replaceKey("/SigFlags", QPDFObjectHandle::newInteger(had | 3));
    }
    std::vector<SignEntry*> list;
    for (std::int32_t i = 0; i < count; ++i) {
        // An offset of -1 means not written yet; the save fills in the real values, and the loop
        // after it looks for any that are left. The list points into the handler's own array,
        // which is how FinishSign gets to see them.
        entries[i].offset = -1, entries[i].length = 0;
        list.push_back(&entries[i]);
    }
    // Stands before the save, while the earlier state is still there to be kept.
    KeepFileBeforeSigning(d, target);
    try {
        SaveDocWithEntries(doc, target, list, true);
    } catch (const HostRaise&) {
        // The clean-up runs first, then the same error goes on to the caller.
        end(false);
        throw;
    }
    // An object without an offset would leave the handler nowhere to write its signature, so the
    // prepared file is given up before FinishSign is called.
    for (SignEntry* e : list)
        if (e->obj.a != 0 && e->offset < 0) {
            Record("Error", "an entry object was not written by the save");
            EndSigning(d, false);
            end(false);
            Raise(kErrGeneral);
        }
    // The handler's return value is not used; whether it signed is read from the file by
    // SignatureWritten.
    finish(doc, record, fieldObj, nullptr, entries);
    // The target is replaced only by a signed file; one whose signature hole is still empty is
    // taken away, and the target stays as it was.
    if (!EndSigning(d, SignatureWritten(d, list))) {
        // The rollback's save that follows in this action has nothing to put back.
        HostDocRec::BeforeSigning& kept = d->beforeSigning;
        kept.kept = kept.untouched = true;
        // Filed under the current action, so that the comparison in Rollback matches.
        kept.action = Host::Get().userActions;
        kept.savedText = d->savedText;
        kept.incremental = d->incremental;
        Record("DigSig", "not signed: " + d->path + " is left as it was");
        return end(true);
    }
    try {
        // A full rewrite numbers objects its own way: its numbers are mapped back.
        ReadBackSignedField(d, HandleOf(fieldObj));
    } catch (const std::exception& e) {
        // The file stays as the handler wrote it; only the open copy lags behind.
        Record("Error", std::string("the signed field cannot be read back: ") + e.what());
    }
    Record("DigSig", "signed");
    return end(true);
}

using ValidateProc = std::int32_t (*)(PDDoc, CosObj, AVPageView, std::int32_t, std::int32_t, std::int16_t);
using StateProc = std::int32_t (*)(PDDoc, CosObj);

std::int32_t Validate(CosObj widget, AVPageView pv, std::int32_t a, std::int32_t, std::int32_t c, std::int32_t) {
    CosRec& w = CosOf(widget);
    if (w.doc == nullptr) Raise(kErrBadParameter);
    HostDocRec* d = CheckDoc(w.doc);
    QPDFObjectHandle fieldH = FieldOf(w.h);
    CosObj field = fieldH.isSameObjectAs(w.h) ? widget : MakeCos(fieldH, d);
    // An unsigned field has no handler to ask, and neither has one whose filter nobody registered;
    // both answer 0.
    Rec rec = Signed(fieldH) ? HandlerOfField(fieldH) : nullptr;
    if (rec == nullptr) {
        Record("DigSig", "validate: no handler");
        return 0;
    }
    auto validate = HandlerSlot<ValidateProc>(rec, sighandler::kValidate);
    if (validate == nullptr) return 0;
    // Asked through this table: fromHost 1.
    validate(d, field, pv, a, c, 1);
    // The result of the validation call is not used. The state is asked for separately afterwards
    // and stays 0 when the handler has no such procedure.
    std::int32_t state = 0;
    if (auto get = HandlerSlot<StateProc>(rec, sighandler::kGetValidState)) state = get(d, field);
    Record("DigSig", "validated " + std::to_string(fieldH.getObjectID()) + " state " + std::to_string(state));
    return state;
}

} // namespace

void SigHandlersDocOpened(PDDoc doc) {
    HostDocRec* d = CheckDoc(doc);
    // Remembered so that SigHandlersDocClosing calls the handlers only for a document they were
    // told about.
    d->announced = true;
    // Iterates over a copy, because a handler may register another one during its call, which
    // could move the original list.
    std::vector<void*> hs = Host::Get().sigHandlers;
    for (void* r : hs)
        if (auto open = HandlerSlot<void (*)(PDDoc)>(static_cast<Rec>(r), sighandler::kOpenDoc)) open(doc);
    // Comes after every handler has seen the document open, so each one knows it before it is
    // asked to mark its fields.
    for (QPDFObjectHandle& f : SigFields(d)) {
        if (!Signed(f)) continue;
        Rec rec = HandlerOfField(f);
        if (rec == nullptr) continue;
        if (auto mark = HandlerSlot<void (*)(PDDoc, CosObj, CosObj)>(rec, sighandler::kInitMark))
            mark(doc, MakeCos(f, d), MakeCos(WidgetOf(f), d));
    }
}
void SigHandlersDocClosing(PDDoc doc) {
    // A document that was not announced, or none at all, is passed over quietly instead of
    // raising.
    if (doc == nullptr || !doc->announced) return;
    std::vector<void*> hs = Host::Get().sigHandlers;
    for (void* r : hs)
        if (auto close = HandlerSlot<void (*)(PDDoc)>(static_cast<Rec>(r), sighandler::kCloseDoc)) close(doc);
}
void SigHandlersActivated() {
    // Copied for the same reason as on opening: the calls may change the list.
    std::vector<void*> hs = Host::Get().sigHandlers;
    for (void* r : hs)
        if (auto mark = HandlerSlot<void (*)()>(static_cast<Rec>(r), sighandler::kMarkActiveDoc)) mark();
}
// Clears a signed field's value and tells its handler (slot 12); false when it is not signed.
bool ClearSignature(PDDoc doc, const std::string& name) {
    HostDocRec* d = CheckDoc(doc);
    for (QPDFObjectHandle& f : SigFields(d)) {
        QPDFObjectHandle t = f.getKey("/T");
        // The name is compared with the field's own /T, not with a full name joined by dots: a
        // field B under A is found as "B". The first signed match is taken.
        if (!t.isString() || t.getUTF8Value() != name || !Signed(f)) continue;
        // Must be found before /V is removed, because the filter that names the handler is stored
        // in it.
        Rec rec = HandlerOfField(f);
        f.removeKey("/V");
        d->flags |= kDocNeedsSave | kDocModifiedSinceOpen;
        if (rec != nullptr)
            if (auto forget = HandlerSlot<void (*)(PDDoc, CosObj)>(rec, sighandler::kForgetSignature))
                forget(doc, MakeCos(f, d));
        return true;
    }
    return false;
}

bool ShowSignatureProperties(PDDoc doc, const std::string& name) {
    HostDocRec* d = CheckDoc(doc);
    for (QPDFObjectHandle& f : SigFields(d)) {
        QPDFObjectHandle t = f.getKey("/T");
        if (!t.isString() || t.getUTF8Value() != name || !Signed(f)) continue;
        Rec rec = HandlerOfField(f);
        // Without a registered handler there is nothing to show, so the answer is false; a handler
        // that merely lacks this procedure still gives true.
        if (rec == nullptr) return false;
        if (auto show = HandlerSlot<void (*)(PDDoc, CosObj)>(rec, sighandler::kShowProperties))
            show(doc, MakeCos(f, d));
        return true;
    }
    return false;
}

void InstallDigSigTable() {
    // Sized in full first, so selectors that are not served below exist as null entries.
    HostTable("DigSigHFT", digsig::kSlotCount);
    Serve<digsig::kRegisterHandler, &RegisterHandler>();
    Serve<digsig::kFileRead, &FileRead>();
    Serve<digsig::kDocChanged, &DocChanged>();
    Serve<digsig::kSignField, &SignField>();
    Serve<digsig::kBlankForm, &BlankForm>();
    Serve<digsig::kRefresh, &Refresh>();
    Serve<digsig::kValidate, &Validate>();
    Serve<digsig::kRollback, &Rollback>();
    Serve<digsig::kBeforeSign, &BeforeSign>();
    Serve<digsig::kEnumFields, &EnumFields>();
    Serve<digsig::kIsSigned, &IsSigned>();
    Serve<digsig::kFileLength, &FileLength>();
    Serve<digsig::kFileSetPos, &FileSetPos>();
    Serve<digsig::kWriteEntry, &WriteEntry>();
    Serve<digsig::kWriteBytes, &WriteBytes>();
}

} // namespace acrohost
