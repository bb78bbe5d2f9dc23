/*
 * Diagnoses and repairs documents whose long-term validation store (/DSS) was added after the
 * first time stamp but is not properly tied to the catalog, and reports two defects of seal images
 * and link borders. Examine opens the document, lists its stamps, sorts the later updates into
 * stores and stamps, tests the first certificate and gathers all this in a Diagnosis, from which
 * each of the two diagnoses derives its own state number. The repair runs the second diagnosis,
 * turns its state into a repair kind and writes a work file, either cut back to before the first
 * store or with the newest store linked again. A new extension stamp is then created from that
 * work file into the caller's output. Verification, linking and stamping go through one shared
 * table of services.
 */
#include "DefectRepair.h"

#include "DocumentOperations.h"

#include "CFile.h"
#include "CKeldorpdflibwApp.h"
#include "DocumentHandle.h"
#include "ExportFrame.h"
#include "KELDORException.h"
#include "LVResultCodes.h"
#include "LibraryDocument.h"
#include "LtvCreation.h"
#include "PDBIndirectRef.h"
#include "PDDocEx.h"
#include "PdfValueAccess.h"
#include "RevisionChangeTable.h"
#include "StampRecords.h"
#include "TimeStampVerifier.h"
#include "keldorutil.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <random>
#include <unistd.h>

namespace keldorpdf {
namespace {

constexpr const char* kOwnFilter = "lumi_VESKO.KAVELMOR";
// Longest folder, without its closing slash. The work file name adds a slash and five digits, so a
// path has at most 248 + 6 = 254 characters.
constexpr std::size_t kMaxWorkFolder = 248;
constexpr int kWorkFileAttempts = 100;
// Value the first four bytes of a service context must hold when the request does not use HTTP;
// CheckRepairRequest compares it.
constexpr std::uint32_t kServiceContextTag = 116;

// ---- the document's parts ----

PDBDict* Catalog(PDDocEx* document) { return AsDict(document->GetTrailerValue("Root")); }

// The object number a catalog entry refers to (-1 for a direct value or none).
int ReferencedNumber(PDBDict* dict, const char* key) {
    // The entry is fetched unresolved, since a resolved value would no longer show which object
    // number it came from. Callers treat -1 as "matches no object".
    if (dict == nullptr) return -1;
    PDBaseObj* raw = dict->GetValue(key, true);
    if (raw == nullptr || raw->GetType() != PDBTypeIndirectRef) return -1;
    return static_cast<PDBIndirectRef*>(raw)->GetRefObjNum();
}

bool IsStoreObject(PDBaseObj* value) { return NameIs(Get(value, "Type"), "DSS"); }

bool IsOwnStampObject(PDBaseObj* value) {
    PDBDict* d = AsDict(value);
    if (d == nullptr || !NameIs(d->GetValue("Filter"), kOwnFilter)) return false;
    // /Type is optional in a signature dictionary: one without it counts by its filter.
    PDBaseObj* type = d->GetValue("Type");
    // A /Type that is present must be one of the two signature types, so another dictionary that
    // happens to use the same filter is not taken for a stamp.
    return type == nullptr || NameIs(type, "Sig") || NameIs(type, "DocTimeStamp");
}

// Some in-use object of any revision is a /Type DSS dictionary (unreadable objects skipped).
bool HasStoreObjectAnywhere(PDDocEx* document) {
    XRefEntrySet all;
    document->CollectAllEntries(all);
    // Older objects loaded during the scan are given back at the end through this mark. Only the
    // bool leaves the function, so no pointer to a released object survives.
    const std::size_t mark = document->MarkOlderObjects();
    bool found = false;
    for (const XRefEntry& e : all) {
        if (e.type == XRefEntry::kFree) continue;
        try {
            if (IsStoreObject(document->GetObjectDefinedIn(e.objectNumber, e.generation, false, e.revision))) {
                found = true;
                break;
            }
        } catch (...) {
        }
    }
    document->ReleaseOlderObjectsSince(mark);
    return found;
}

// ---- the seals ----

bool IsRealSizedImage(PDBaseObj* image) {
    // In PDF an image's width and height must be integers. A /Width of 120.0 makes the image
    // defective, a /Width of 120 does not.
    PDBDict* d = DictOf(image);
    if (d == nullptr || !NameIs(d->GetValue("Type"), "XObject") || !NameIs(d->GetValue("Subtype"), "Image"))
        return false;
    auto isReal = [](PDBaseObj* v) { return v != nullptr && v->GetType() == PDBTypeReal; };
    return isReal(d->GetValue("Width")) || isReal(d->GetValue("Height"));
}

// The soft mask is an image with its own size, so it can carry the defect while the image itself
// does not.
bool IsImageOrMaskDefective(PDBaseObj* image) {
    if (AsStream(image) == nullptr) return false;
    if (IsRealSizedImage(image)) return true;
    PDBStream* mask = AsStream(Get(image, "SMask"));
    return mask != nullptr && IsRealSizedImage(mask);
}

// The owner may be a page dictionary or a form stream; anything else gives null, as does a named
// entry that is no stream. This lets calls be nested to walk down several levels, as ExamineSeals
// does.
PDBaseObj* XObjectOf(PDBaseObj* owner, const char* name) {
    if (AsStream(owner) == nullptr && AsDict(owner) == nullptr) return nullptr;
    return AsStream(Get(Get(Get(owner, "Resources"), "XObject"), name));
}

} // namespace

// A seal is a top-level form field whose signature value has an /ImprintInfo array; child fields
// are not visited. The flags only ever go from false to true, so one defective seal marks the
// whole document and the costlier lookups stop once a defect is found.
SealDefects ExamineSeals(PDDocEx* document) {
    SealDefects out;
    PDBDict* root = Catalog(document);
    PDBDict* form = root != nullptr ? AsDict(root->GetValue("AcroForm")) : nullptr;
    PDBArray* fields = form != nullptr ? AsArray(form->GetValue("Fields")) : nullptr;
    for (std::size_t i = 0; fields != nullptr && i < fields->GetCount(); ++i) {
        PDBDict* field = AsDict(fields->GetAt(i));
        PDBDict* sig = field != nullptr ? AsDict(field->GetValue("V")) : nullptr;
        PDBArray* imprint = sig != nullptr ? AsArray(sig->GetValue("ImprintInfo")) : nullptr;
        if (imprint == nullptr) continue;
        out.sealPresent = true;
        // The seventh element decides visibility: only the integer 1 means visible. An array of
        // six elements or fewer still counts as a seal, but as an invisible one.
        PDBInt* seventh = imprint->GetCount() > 6 ? AsInt(imprint->GetAt(6)) : nullptr;
        const bool visible = seventh != nullptr && seventh->GetValue64() == 1;
        out.visibleSeal = out.visibleSeal || visible;
        if (!out.imageDefect) {
            // The signature's own image is reached through the normal appearance, then the nested
            // forms FRM and n0, down to Im0. This is tested for invisible seals too, while the
            // page's Im0 is tested only for visible ones.
            PDBStream* normal = AsStream(Get(field->GetValue("AP"), "N"));
            PDBaseObj* n0 = XObjectOf(XObjectOf(normal, "FRM"), "n0");
            out.imageDefect = IsImageOrMaskDefective(XObjectOf(n0, "Im0"));
        }
        PDBDict* page = AsDict(field->GetValue("P"));
        if (visible && !out.imageDefect) out.imageDefect = IsImageOrMaskDefective(XObjectOf(page, "Im0"));
        if (visible && !out.borderDefect && page != nullptr) {
            PDBArray* annots = AsArray(page->GetValue("Annots"));
            for (std::size_t k = 0; annots != nullptr && k < annots->GetCount() && !out.borderDefect; ++k) {
                PDBDict* a = AsDict(annots->GetAt(k));
                PDBArray* border = a != nullptr ? AsArray(a->GetValue("Border")) : nullptr;
                // Three numbers make a plain /Border; a fourth element is the optional dash array.
                // Thus [0 0 1] passes and [0 0 1 [3]] on a link of the seal's page is reported.
                out.borderDefect = border != nullptr && border->GetCount() >= 4 &&
                                   NameIs(a->GetValue("Type"), "Annot") && NameIs(a->GetValue("Subtype"), "Link");
            }
        }
    }
    return out;
}

// Sorts the updates made after the first stamp, oldest first. Without a token, or when the change
// table cannot be built, the result is empty, which callers cannot tell from a document without
// later updates.
std::vector<LaterUpdate> ClassifyLaterUpdates(PDDocEx* document, const std::uint8_t* firstToken,
                                              std::uint32_t firstTokenLength) {
    std::vector<LaterUpdate> updates;
    TimeStampToken token{const_cast<std::uint8_t*>(firstToken), firstTokenLength};
    RevisionChangeTable* table = nullptr;
    int rows = 0;
    if (firstToken == nullptr || BuildRevisionChangeTable(document, &token, &table, &rows) != lv::kOk) return updates;
    PDBDict* root = Catalog(document);
    // Object numbers of the store and its /VRI as the catalog refers to them now. An update that
    // writes either number again redefines the store; -1 for a direct value or no entry is
    // excluded by the tests below.
    const int currentStore = ReferencedNumber(root, "DSS");
    const int currentVri = ReferencedNumber(root != nullptr ? AsDict(root->GetValue("DSS")) : nullptr, "VRI");
    const std::size_t mark = document->MarkOlderObjects();
    try {
        // Revision 0 is the newest, so counting down yields file order. With three rows,
        // updates[0] has revision 2 and updates[2] has revision 0; an index into updates must not
        // be used as a revision number.
        for (int revision = rows - 1; revision >= 0; --revision) {
            LaterUpdate update;
            update.revision = revision;
            bool stampSeen = false;
            const RevisionChangeRow& row = table[revision];
            for (std::uint32_t i = 0; i < row.count; ++i) {
                const RevisionChange& c = row.changes[i];
                if (c.entryType == XRefEntry::kFree) continue;
                if ((currentStore >= 0 && c.objectNumber == currentStore) ||
                    (currentVri >= 0 && c.objectNumber == currentVri))
                    update.redefinesStore = true;
                PDBaseObj* value = nullptr;
                try {
                    value = document->GetObjectDefinedIn(c.objectNumber, c.generation, false, revision);
                } catch (const KELDORException&) {
                    continue; // an unreadable object is neither a store nor a stamp
                }
                if (IsStoreObject(value)) update.storeObjects.insert(c.objectNumber);
                stampSeen = stampSeen || IsOwnStampObject(value);
            }
            update.store = !update.storeObjects.empty();
            // A store wins over a stamp: an update that contains both counts as a store update
            // only. The position arithmetic of both diagnoses relies on each update being at most
            // one of the two.
            update.stamp = !update.store && stampSeen;
            updates.push_back(std::move(update));
        }
    } catch (...) {
        // Errors other than an unreadable object end up here. Both the older objects and the table
        // must be given back before the exception travels on.
        document->ReleaseOlderObjectsSince(mark);
        FreeRevisionChangeTable(table, rows);
        throw;
    }
    document->ReleaseOlderObjectsSince(mark);
    FreeRevisionChangeTable(table, rows);
    return updates;
}

// Finds where a revision begins in the file: the lowest nonzero offset among its cross-reference
// sections and its in-use objects. With a section at 9000 and objects at 8200 and 8700 the result
// is 8200. Zero means that nothing with an offset was found, which WriteRollback treats as an
// error.
std::uint64_t RevisionStartOffset(PDDocEx* document, int revision) {
    std::uint64_t lowest = 0;
    auto take = [&](std::uint64_t offset) {
        if (offset != 0 && (lowest == 0 || offset < lowest)) lowest = offset;
    };
    for (PDFSXRef* s = document->GetXRefSection(-1); s != nullptr; s = s->GetNext()) {
        if (s->GetRevision() != revision) continue;
        take(s->GetOffset());
        for (int i = 0; i < s->GetCount(); ++i) {
            const XRefEntry& e = s->GetEntry(i);
            // Only in-use entries hold a byte offset in field2; for other entry types the number
            // means something else and would spoil the minimum.
            if (e.type == XRefEntry::kInUse && e.revision == revision) take(e.field2);
        }
    }
    return lowest;
}

// The table is built on the first call and handed out by non-const reference, so an entry replaced
// by a caller stays replaced for later diagnoses and repairs in the whole process.
DefectServices& TheDefectServices() {
    static DefectServices services{
        [](const PDFVerifyAtTimeRequest& request, TimeStampVRIEntry* head) {
            return KELDORPDFVerifyLTVTimeStampAtTime(&request, head);
        },
        [](PDDocEx* document, CFile& source, int number, int generation, CFile& out) -> std::uint64_t {
            PDBaseObj* root = document->GetTrailerValue("Root");
            PDBaseObj* store = document->GetObject(number, generation, false, -1);
            if (root == nullptr || root->GetType() != PDBTypeDict || store == nullptr)
                throw KELDORPDFException("Could not find Root dictionary.");
            // The catalog of the open document is changed in memory first, replacing any /DSS
            // entry, and the update is then written from it. The document object therefore no
            // longer matches its source file afterwards.
            static_cast<PDBDict*>(root)->SetValue("DSS", store);
            return WriteDocumentUpdate(document, source, out);
        },
        [](const LTVTimeStampRequest& request, TimeStampTokenBuffer* token) {
            return CreateLtvTimeStamp(&request, token, nullptr, CreationModeCreate, nullptr);
        },
    };
    return services;
}

// Reserves an empty file beside the target and hands its path to the caller, who has to delete it.
// For the target /tmp/a.pdf and the number 42 the path is /tmp/00042. A target without a folder,
// or directly in the root folder, is refused.
int CreateRepairWorkFile(const std::string& target, std::string& workPath) {
    const std::size_t slash = target.find_last_of('/');
    if (slash == std::string::npos || slash == 0 || slash > kMaxWorkFolder) return kErrWorkFileCreate;
    const std::string folder = target.substr(0, slash);
    std::random_device seed;
    std::mt19937 generator(seed());
    std::uniform_int_distribution<int> digits(0, 99999);
    for (int attempt = 0; attempt < kWorkFileAttempts; ++attempt) {
        char name[16];
        std::snprintf(name, sizeof name, "/%05d", digits(generator));
        const std::string path = folder + name;
        // O_EXCL makes creation fail if the name exists, so a file belonging to someone else is
        // not overwritten. Mode 0600 keeps the document's content readable by its owner only.
        const int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            workPath = path;
            return lv::kOk;
        }
        // Only a name already in use is worth another number; a folder that does not exist or
        // denies writing would fail the same way each time.
        if (errno != EEXIST) return kErrWorkFileCreate;
    }
    return kErrWorkFileCreate;
}

namespace {

// ---- diagnosis ----

struct Diagnosis {
    // The two diagnoses number their states differently. In the first, 3 means at most one stamp;
    // in the second, 3 means two stores that cannot be repaired and 4 a document that can still be
    // extended or has no stamp.
    std::uint32_t state = 0;
    bool formPresent = false;
    bool storeLinked = false;
    SealDefects seals;
    std::vector<LaterUpdate> updates;
    int firstStore = -1; // index into updates
    // Stays false when the certificate was not tested, so false alone does not prove an expired
    // certificate.
    bool certificateValid = false;
    bool certificateTested = false;
};

// The head entry belongs to the caller and exists even for an empty list, so emptiness shows only
// in its zeroed fields. This is why the list must be zeroed before it is filled.
int CountStamps(const TimeStampVRIEntry& head) {
    if (head.tokenLength == 0 && head.status == 0 && head.next == nullptr) return 0;
    int n = 0;
    for (const TimeStampVRIEntry* e = &head; e != nullptr; e = e->next)
        ++n;
    return n;
}

// Positions count from 1, which is the head itself. In a list of three, position 3 is the last
// entry and position 4 gives null.
const TimeStampVRIEntry* EntryAt(const TimeStampVRIEntry& head, int position) {
    const TimeStampVRIEntry* e = &head;
    for (int i = 1; e != nullptr && i < position; ++i)
        e = e->next;
    return e;
}

// 1 valid; 0 not valid (not yet, or expired); another code fails the call.
int TestFirstCertificate(const TimeStampVRIEntry& first, std::int64_t time, bool& valid) {
    std::uint8_t buffer[10000];
    CertificateBlob blob{buffer, sizeof buffer, 0};
    TimeStampToken token{first.token, first.tokenLength};
    int rc = KELDORGetTSACert(&token, &blob);
    // The token was taken from the document, so an argument error about it is reported as a syntax
    // error of the PDF, not as a mistake of the caller.
    if (rc == lv::kErrBadArgument) return lv::kErrPdfSyntax;
    if (rc != lv::kOk) return rc;
    rc = KELDORUIsValidity(&blob, time);
    // Being outside the validity period is a finding of the diagnosis, not a failure, so the call
    // succeeds with valid set to false.
    if (rc == lv::kRootNotYetValid || rc == lv::kRootExpired) {
        valid = false;
        return lv::kOk;
    }
    if (rc != lv::kOk) return rc;
    valid = true;
    return lv::kOk;
}

// Whether the stamp at list position changed: later updates not allowed, or without later updates
// one of the statuses given.
bool StampChanged(LibraryDocument& document, const TimeStampVRIEntry& head, int position, int status1, int status2) {
    const TimeStampVRIEntry* entry = EntryAt(head, position);
    if (entry == nullptr || entry->token == nullptr) return false;
    TimeStampToken token{entry->token, entry->tokenLength};
    StampChangeVerdict verdict = StampChangeVerdict::Unchanged;
    int revision = -1;
    // A later stamp that shows is taken only when it verifies: the verifier answers the judge.
    StampRecords records;
    CollectStamps(document.Get(), TheApp().m_verifyTarget, records);
    VerifyRun run(document.Get(), document.Stream(), 0, nullptr, false);
    run.KnowRecords(records);
    if (AnalyseChangesAfterStamp(document.Get(), &token, &verdict, &revision, &run) != lv::kOk) return false;
    // With no update after the stamp there is nothing to compare, and the status in the list
    // decides. That status must come from a verification, so the list has to be verified before
    // this function is called.
    if (revision == 0) return entry->status == status1 || entry->status == status2;
    return verdict == StampChangeVerdict::Changed;
}

// Steps 1 to 5 of both diagnoses: reading, catalog, list, certificate, seals. second: the second
// diagnosis's rules (store updates and the certificate test with one stamp too).
int Examine(const PDFVerifyAtTimeRequest* request, std::int32_t* pdfStatus, TimeStampVRIEntry* list, bool second,
            LibraryDocument& document, Diagnosis& d) {
    PDFDocumentRequestEx3 source{request->document, request->passwords};
    int rc = CheckDocumentRequest(&source, false);
    if (rc != lv::kOk) return rc;
    try {
        rc = document.Open(SourceStream(request->document), request->passwords);
    } catch (const KELDORException& e) {
        // A thrown error is turned into a plain code, so both ways of failing to open go through
        // the same mapping below.
        rc = e.GetCode();
    }
    // A bad header is reported as a syntax error. pdfStatus names a syntax error only for these
    // two codes; another failure, such as a refused password, leaves it at kOk and shows in the
    // return value alone.
    if (rc != lv::kOk) {
        *pdfStatus = rc == lv::kErrPdfSyntax || rc == lv::kErrPdfHeader ? lv::kErrPdfSyntax : lv::kOk;
        return rc == lv::kErrPdfHeader ? lv::kErrPdfSyntax : rc;
    }
    *pdfStatus = lv::kOk;
    PDDocEx* doc = document.Get();
    PDBDict* root = Catalog(doc);
    PDBaseObj* rawForm = root != nullptr ? root->GetValue("AcroForm", true) : nullptr;
    d.formPresent = rawForm != nullptr && rawForm->GetType() != PDBTypeIndirectRef;
    d.storeLinked = root != nullptr && AsDict(root->GetValue("DSS")) != nullptr;
    if (d.formPresent) {
        std::memset(list, 0, sizeof *list);
        rc = KELDORPDFGetTimeStampsWithVRI(&source, list);
        const int stamps = CountStamps(*list);
        // The first diagnosis needs the certificate only when there are at least two stamps; the
        // second also decides by it when there is just one.
        if (rc == lv::kOk && (stamps > 1 || second)) {
            if (stamps > 1) {
                // The head of the list is the first stamp, and its token marks the point after
                // which updates count as later.
                d.updates = ClassifyLaterUpdates(doc, list->token, list->tokenLength);
                for (std::size_t i = 0; i < d.updates.size() && d.firstStore < 0; ++i)
                    if (d.updates[i].store) d.firstStore = static_cast<int>(i);
            }
            rc = TestFirstCertificate(*list, request->time, d.certificateValid);
            d.certificateTested = rc == lv::kOk;
        }
        // This code can come from the listing and is a result here: the document opened but holds
        // no stamp. The function returns before the seals are examined.
        if (rc == kErrNoTimeStamp) {
            d.state = second ? 4 : 3;
            d.formPresent = false; // nothing more to diagnose in the form
            return lv::kOk;
        }
        if (rc != lv::kOk) return rc;
    }
    d.seals = ExamineSeals(doc);
    return lv::kOk;
}

int VerifyInto(const PDFVerifyAtTimeRequest& request, TimeStampVRIEntry* head);

// What both diagnoses do first: check their arguments (info differs in kind only) and examine the
// document into d.
int BeginDiagnosis(const PDFVerifyAtTimeRequest* request, const std::uint32_t* extensionState,
                   const std::int32_t* sealImageDefect, const std::int32_t* linkBorderDefect, std::int32_t* pdfStatus,
                   const void* info, TimeStampVRIEntry* list, bool second, LibraryDocument& document, Diagnosis& d) {
    // A time of zero or less is rejected with the same code as a null pointer.
    if (request == nullptr || request->time <= 0 || extensionState == nullptr || sealImageDefect == nullptr ||
        linkBorderDefect == nullptr || pdfStatus == nullptr || info == nullptr || list == nullptr)
        return kErrNullArgument;
    return Examine(request, pdfStatus, list, second, document, d);
}

// The extension state as diagnosed and the seal defects the examination found.
void Report(const Diagnosis& d, std::uint32_t* extensionState, std::int32_t* sealImageDefect,
            std::int32_t* linkBorderDefect) {
    *extensionState = d.state;
    *sealImageDefect = d.seals.sealPresent && d.seals.imageDefect ? 1 : 0;
    *linkBorderDefect = d.seals.visibleSeal && d.seals.borderDefect ? 1 : 0;
}

// States: 0 nothing found, 1 a store exists but is not linked and the first certificate is valid,
// 2 the same with a certificate that is not valid, 3 at most one stamp. info is filled for 1 and 2
// only, and a failed examination leaves extensionState and the seal flags unwritten.
int IsDefectData(const PDFVerifyAtTimeRequest* request, std::uint32_t* extensionState, std::int32_t* sealImageDefect,
                 std::int32_t* linkBorderDefect, std::int32_t* pdfStatus, ExtensionDefectInfo* info,
                 TimeStampVRIEntry* list) {
    LibraryDocument document;
    Diagnosis d;
    const int rc = BeginDiagnosis(request, extensionState, sealImageDefect, linkBorderDefect, pdfStatus, info, list,
                                  false, document, d);
    if (rc != lv::kOk) return rc;
    // State 3 with formPresent cleared is how Examine signals that no stamp was found; the other
    // outputs are left as they were.
    if (d.state == 3 && !d.formPresent) {
        *extensionState = 3;
        return lv::kOk;
    }
    const int stamps = d.formPresent ? CountStamps(*list) : 0;
    if (!d.formPresent) {
        d.state = 0;
    } else if (stamps <= 1) {
        // A linked store settles the question at once, so the scan through every revision runs
        // only when the catalog has none. Three stamps, no linked store, an old store object and
        // an expired certificate give state 2.
        d.state = 3;
    } else if (d.storeLinked || !HasStoreObjectAnywhere(document.Get())) {
        d.state = 0;
    } else {
        d.state = d.certificateValid ? 1 : 2;
    }
    Report(d, extensionState, sealImageDefect, linkBorderDefect);
    if (*extensionState == 0 && *sealImageDefect == 0 && *linkBorderDefect == 0) return lv::kOk;
    // Has to run before StampChanged, which reads the statuses this puts into list. Its own return
    // value is not needed here.
    VerifyInto(*request, list);
    if (d.state != 1 && d.state != 2) return lv::kOk;
    info->present = 1;
    bool anyStamp = false, stampAfterFirstStore = false;
    int stores = 0;
    for (std::size_t i = 0; i < d.updates.size(); ++i) {
        anyStamp = anyStamp || d.updates[i].stamp;
        stores += d.updates[i].store ? 1 : 0;
        if (d.firstStore >= 0 && static_cast<int>(i) > d.firstStore && d.updates[i].stamp) stampAfterFirstStore = true;
    }
    info->noLaterStamp = anyStamp ? 0 : 1;
    info->singleStore = stores < 2 ? 1 : 0;
    // Also 1 when no store update was found at all, not just when a stamp follows the first store.
    info->storeBeforeLastStamp = d.firstStore < 0 || stampAfterFirstStore ? 1 : 0;
    if (d.firstStore >= 0) {
        // The first stamp precedes all updates and has list position 1, hence the + 1 below. For
        // the updates stamp, plain, store the count is 2, and entry 3 is the stamp written with
        // the store.
        int position = 0; // store and stamp updates counted from 1
        for (int i = 0; i <= d.firstStore; ++i)
            position +=
                d.updates[static_cast<std::size_t>(i)].store || d.updates[static_cast<std::size_t>(i)].stamp ? 1 : 0;
        if (EntryAt(*list, position + 1) != nullptr)
            info->extensionStampChanged = StampChanged(document, *list, position + 1, 2508, 2509) ? 1 : 0;
    }
    return lv::kOk;
}

// The at-time verification into head (the listing made for the diagnosis is replaced); while the
// verification is not available the head keeps the stamps as listed (status 2500).
int VerifyInto(const PDFVerifyAtTimeRequest& request, TimeStampVRIEntry* head) {
    // head must be zeroed or hold a listing, because its entries are freed first. Pointers taken
    // from the old list, tokens included, are invalid after this call.
    KELDORPDFFreeTimeStampsWithVRI(head);
    std::memset(head, 0, sizeof *head);
    const int status = TheDefectServices().verifyAtTime(request, head);
    if (status == lv::kErrNotImplemented) {
        KELDORPDFFreeTimeStampsWithVRI(head);
        std::memset(head, 0, sizeof *head);
        PDFDocumentRequestEx3 source{request.document, request.passwords};
        KELDORPDFGetTimeStampsWithVRI(&source, head);
    }
    return status;
}

// One altered token anywhere in the list is enough, even if the overall status names another
// problem.
bool ReportsDamage(int status, const TimeStampVRIEntry& list) {
    if (status == lv::kStatusTokenAltered) return true;
    if (list.tokenLength == 0 && list.status == 0 && list.next == nullptr) return false;
    for (const TimeStampVRIEntry* e = &list; e != nullptr; e = e->next)
        if (e->status == lv::kStatusTokenAltered) return true;
    return false;
}

// States: 0 nothing to do; 1 a store was added and the first certificate is valid; 2 an unlinked
// store with a certificate that is not valid; 3 a linked store among two or more that cannot be
// repaired; 4 no stamp, or a valid certificate and no store to deal with.
int IsDefectData2(const PDFVerifyAtTimeRequest* request, std::uint32_t* extensionState, std::int32_t* sealImageDefect,
                  std::int32_t* linkBorderDefect, std::int32_t* pdfStatus, ExtensionDefectInfo2* info,
                  TimeStampVRIEntry* list) {
    LibraryDocument document;
    Diagnosis d;
    const int rc = BeginDiagnosis(request, extensionState, sealImageDefect, linkBorderDefect, pdfStatus, info, list,
                                  true, document, d);
    if (rc != lv::kOk) return rc;
    if (d.state == 4 && !d.formPresent) {
        *extensionState = 4;
        *info = ExtensionDefectInfo2{};
        return lv::kOk;
    }
    const int stamps = d.formPresent ? CountStamps(*list) : 0;
    bool twoStores = false;
    // Distinct object numbers and updates are counted apart. If object 12 is written as a store in
    // two updates, storeUpdates is 2 but there is one number, so twoStores stays false.
    std::set<int> storeNumbers;
    int storeUpdates = 0;
    for (const LaterUpdate& u : d.updates) {
        storeNumbers.insert(u.storeObjects.begin(), u.storeObjects.end());
        storeUpdates += u.store ? 1 : 0;
    }
    twoStores = storeNumbers.size() >= 2;
    const bool storeAdded = storeUpdates > 0;
    if (!d.formPresent) {
        d.state = 0;
    } else if (stamps <= 1) {
        d.state = d.certificateValid ? 4 : 0;
    } else if (d.storeLinked) {
        // A linked store is a problem only if the later updates hold a second store under another
        // number.
        d.state = twoStores ? (d.certificateValid ? 1 : 3) : 0;
    } else if (!storeAdded) {
        d.state = d.certificateValid ? 4 : 0;
    } else {
        d.state = d.certificateValid ? 1 : 2;
    }
    Report(d, extensionState, sealImageDefect, linkBorderDefect);

    const bool callerList = *extensionState != 0 || *sealImageDefect != 0 || *linkBorderDefect != 0;
    TimeStampVRIEntry own{};
    TimeStampVRIEntry* target = callerList ? list : &own;
    // With nothing to report the caller gets an empty list. The entries move to own, which then
    // has to be freed on each return below; zeroing the caller's copy prevents them from being
    // freed twice.
    if (!callerList) std::memcpy(&own, list, sizeof own), std::memset(list, 0, sizeof *list);
    const int verified = VerifyInto(*request, target);
    // A document whose verification cannot read it (an earlier stamp's signature among others) is
    // no case of "nothing to repair": the reading's failure is the answer.
    if (verified == lv::kErrPdfSyntax) {
        if (!callerList) KELDORPDFFreeTimeStampsWithVRI(&own);
        *pdfStatus = lv::kErrPdfSyntax;
        return lv::kErrPdfSyntax;
    }
    ExtensionDefectInfo2 out{};
    out.damagedStamp = ReportsDamage(verified, *target) ? 1 : 0;
    if (d.state == 0) {
        // The count of updates that hold the catalog's current /DSS /VRI dictionary.
        PDBDict* root = Catalog(document.Get());
        const int vri = ReferencedNumber(root != nullptr ? AsDict(root->GetValue("DSS")) : nullptr, "VRI");
        for (PDFSXRef* s = vri >= 0 ? document.Get()->GetXRefSection(-1) : nullptr; s != nullptr; s = s->GetNext()) {
            const XRefEntry* e = s->FindObjectInRevision(vri, s->GetRevision());
            // A revision may consist of several sections. Comparing with the one GetXRefSection
            // returns for it counts such a revision at most once.
            if (e != nullptr && e->type != XRefEntry::kFree && s == document.Get()->GetXRefSection(s->GetRevision()))
                ++out.storeRedefinitions;
        }
    } else if (d.state != 4) {
        // Starts at 1 for the first stamp, which is not among the updates. Two stamp updates
        // before the store make 3.
        out.stampsBeforeStore = 1;
        int stampsBefore = 0;
        for (std::size_t i = 0; i < d.updates.size(); ++i) {
            const LaterUpdate& u = d.updates[i];
            const bool beforeStore = d.firstStore < 0 || static_cast<int>(i) < d.firstStore;
            if (beforeStore && u.stamp) ++stampsBefore;
            if (beforeStore && d.firstStore >= 0 && !u.store && !u.stamp) out.plainUpdateBeforeStore = 1;
            if (u.redefinesStore) ++out.storeRedefinitions;
            // The store update itself does not count here even if it carries a stamp, since its
            // stamp flag is cleared when it holds a store.
            if (!beforeStore && u.stamp) out.stampAfterStore = 1;
        }
        out.stampsBeforeStore += static_cast<std::uint32_t>(stampsBefore);
        out.certificateExpired = storeAdded && !d.certificateValid ? 1 : 0;
        out.storeUpdates = static_cast<std::uint32_t>(storeUpdates);
        // Before the store update's stamp come the first stamp and stampsBefore others, so its
        // position is stampsBefore + 2. With two stamps in between that is entry 4.
        if (d.firstStore >= 0 && EntryAt(*target, stampsBefore + 2) != nullptr)
            out.extensionStampChanged = StampChanged(document, *target, stampsBefore + 2, 2509, 2509) ? 1 : 0;
        // The state was already reported, so the result is corrected directly. A linked store
        // among several stays at 1 only with a valid certificate, no later stamp and an unchanged
        // extension stamp; otherwise it becomes 3.
        if (d.storeLinked && twoStores)
            *extensionState = !d.certificateValid || out.stampAfterStore || out.extensionStampChanged ? 3 : 1;
    }
    *info = out;
    if (!callerList) {
        KELDORPDFFreeTimeStampsWithVRI(&own);
    }
    return lv::kOk;
}

// ---- repair ----

int CheckRepairRequest(const LTVTimeStampRequest* request, TimeStampTokenBuffer* token) {
    if (request == nullptr) return kErrNullArgument;
    int rc = CheckDocumentRequest(&request->source, true);
    if (rc != lv::kOk) return rc;
    // The token buffer is optional, but one that is given must offer at least 4096 bytes. Its
    // reserved fields are cleared at once, even if a later check refuses the request.
    if (token != nullptr) {
        if (token->length < 4096) return lv::kErrBufferTooSmall;
        if (token->data == nullptr) return kErrNullArgument;
        token->reserved1 = 0;
        token->reserved2 = 0;
    }
    if (request->useHTTP3161 == 0) {
        std::uint32_t tag = 0;
        // Only the first four bytes are read, by memcpy so that alignment does not matter. A null
        // context leaves tag at 0 and is refused with 1300.
        if (request->serviceContext != nullptr) std::memcpy(&tag, request->serviceContext, sizeof tag);
        if (tag != kServiceContextTag) return 1300;
    }
    if (!IsBoundedText(request->tsaUrl, 255)) return 1201;
    rc = CheckOutputRequest(&request->output);
    if (rc != lv::kOk) return rc;
    if (request->checkMode < 1 || request->checkMode > 4) return 3103;
    return lv::kOk;
}

// Kinds 1 and 5: the source's bytes up to the revision that added the first store, checked to
// reopen as the older document (its newest section is the next older revision's).
std::uint64_t WriteRollback(PDDocEx* document, CFile& source, const PDFPasswordsEx3* passwords, int revision,
                            CFile& out) {
    const std::uint64_t start = RevisionStartOffset(document, revision);
    // Revisions count from the newest, so revision + 1 is the next older one. If there is none,
    // cutting would leave no document, and the rollback fails.
    PDFSXRef* older = document->GetXRefSection(revision + 1);
    if (start == 0 || older == nullptr)
        throw KELDORException("no cross-reference offset for the rollback", lv::kErrInternal);
    // PDF offsets count from the header, which need not be at the start of the file. With 100
    // bytes before the header and a start of 8200, the first 8300 bytes are copied.
    const std::uint64_t end = static_cast<std::uint64_t>(document->GetHeaderOffset()) + start;
    if (end > source.GetLength()) throw KELDORException("rollback offset outside the file", lv::kErrInternal);
    source.Seek(0, CFile::begin);
    std::vector<std::uint8_t> buffer(65536);
    // Copies in pieces of up to 64 KiB: 150000 bytes go as 65536, 65536 and 18928. A read of zero
    // bytes before the end is an error, since a shorter copy would be a broken document.
    for (std::uint64_t left = end; left > 0;) {
        const UINT want = static_cast<UINT>(std::min<std::uint64_t>(left, buffer.size()));
        const UINT got = source.Read(buffer.data(), want);
        if (got == 0) throw KELDORException("source shorter than expected", lv::kErrInternal);
        out.Write(buffer.data(), got);
        left -= got;
    }
    out.Flush();
    bool reopens = false;
    try {
        LibraryDocument check;
        // Cutting at a revision removes it and all newer ones: of 5 revisions, cutting at revision
        // 1 leaves 5 - 1 - 1 = 3. The newest section must also lie at the offset the older
        // revision had in the source.
        reopens = check.Open(&out, passwords) == lv::kOk &&
                  check.Get()->GetRevisionCount() == document->GetRevisionCount() - revision - 1 &&
                  check.Get()->GetXRefSection(0) != nullptr &&
                  check.Get()->GetXRefSection(0)->GetOffset() == older->GetOffset();
    } catch (const KELDORException&) {
        reopens = false;
    }
    if (!reopens) throw KELDORException("the rolled-back document does not reopen", lv::kErrInternal);
    return end;
}

// The newest object of /Type DSS, walking the updates from the newest.
bool FindNewestStore(PDDocEx* document, int& number, int& generation) {
    // The revision loop is the outer one so that the first hit is the newest definition. number
    // and generation are left untouched when no store is found.
    for (int revision = 0; revision < document->GetRevisionCount(); ++revision) {
        for (PDFSXRef* s = document->GetXRefSection(-1); s != nullptr; s = s->GetNext()) {
            if (s->GetRevision() != revision) continue;
            for (int i = 0; i < s->GetCount(); ++i) {
                const XRefEntry& e = s->GetEntry(i);
                if (e.type == XRefEntry::kFree) continue;
                PDBaseObj* value = nullptr;
                try {
                    value = document->GetObjectDefinedIn(e.objectNumber, e.generation, false, revision);
                } catch (const KELDORException&) {
                    continue;
                }
                if (IsStoreObject(value)) {
                    number = e.objectNumber;
                    generation = e.generation;
                    return true;
                }
            }
        }
    }
    return false;
}

// Kinds 1 and 5 roll back, 2 and 3 link the newest store again; 4 (damaged stamp) and 6 (state 3)
// are set although the call returns kErrNotRepairable. With nothing to repair, repairKind is not
// written.
int RepairPDF(const LTVTimeStampRequest* request, KELDORCertStore* certStore, std::uint32_t* repairKind,
              TimeStampTokenBuffer* token) {
    int rc = CheckRepairRequest(request, token);
    if (rc != lv::kOk) return rc;
    if (certStore == nullptr || repairKind == nullptr) return kErrNullArgument;
    KELDORPDFDocument* output = request->output.output;
    // A work file needs a folder of the caller's choosing: refused before anything is read.
    const std::string target = output->mode == kModeFile ? std::string(output->targetPath) : std::string();
    const std::size_t slash = target.find_last_of('/');
    if (slash == std::string::npos || slash == 0 || slash > kMaxWorkFolder) return kErrWorkFileCreate;

    LibraryDocument document;
    rc = document.Open(SourceStream(request->source.document), request->source.passwords);
    if (rc != lv::kOk) return rc;

    PDFVerifyAtTimeRequest atTime{request->source.document, request->source.passwords, certStore,
                                  static_cast<std::int64_t>(std::time(nullptr))};
    std::uint32_t state = 0;
    std::int32_t image = 0, border = 0, pdfStatus = 0;
    ExtensionDefectInfo2 info{};
    TimeStampVRIEntry list{};
    // Frees the list on every way out, exceptions included. The list is needed until the rollback
    // has located the store.
    struct ListGuard {
        TimeStampVRIEntry* list;
        ~ListGuard() { KELDORPDFFreeTimeStampsWithVRI(list); }
    } guard{&list};
    rc = IsDefectData2(&atTime, &state, &image, &border, &pdfStatus, &info, &list);
    if (rc != lv::kOk) return rc;

    std::uint32_t kind = 0;
    if (info.damagedStamp != 0) {
        *repairKind = 4;
        return kErrNotRepairable;
    }
    if (state == 1) {
        // A rollback cuts off everything from the first store update on. A stamp made after that
        // store, or a changed extension stamp, therefore leads to kind 3, which keeps the existing
        // bytes and links the store.
        kind = info.storeRedefinitions != 0 ? 5 : info.stampAfterStore || info.extensionStampChanged ? 3 : 1;
    } else if (state == 2) {
        kind = info.stampAfterStore || info.extensionStampChanged ? 3 : 2;
    } else if (state == 3) {
        *repairKind = 6;
        return kErrNotRepairable;
    } else {
        return kErrNothingToRepair;
    }
    *repairKind = kind;

    PDDocEx* doc = document.Get();
    int storeRevision = 0;
    if (kind == 1 || kind == 5) {
        const std::vector<LaterUpdate> updates = ClassifyLaterUpdates(doc, list.token, list.tokenLength);
        // The updates run from oldest to newest, so the first match is the earliest store and the
        // cut removes every store added after the first stamp.
        for (const LaterUpdate& u : updates)
            if (u.store) {
                storeRevision = u.revision;
                break;
            }
    }
    int storeNumber = 0, storeGeneration = 0;
    if ((kind == 2 || kind == 3) && !FindNewestStore(doc, storeNumber, storeGeneration)) return kErrNothingToRepair;

    std::string workPath;
    rc = CreateRepairWorkFile(target, workPath);
    if (rc != lv::kOk) return rc;
    // Deletes the work file on any early return or exception from here on, unless keep is set.
    struct WorkFile {
        std::string path;
        bool keep = false;
        ~WorkFile() {
            if (!keep && !path.empty()) ::unlink(path.c_str());
        }
    } work{workPath};

    KELDORPDFDocument* workOutput = nullptr;
    // The file already exists because its name was reserved above, so it has to be opened for
    // overwriting.
    rc = OpenFileHandle(workPath.c_str(), DocumentOpenUpdate | DocumentOpenOverwrite, &workOutput);
    if (rc != lv::kOk) return rc;
    PDFOutputRequest workRequest{};
    workRequest.output = workOutput;
    std::memcpy(workRequest.workFolder, request->output.workFolder, sizeof workRequest.workFolder);
    try {
        rc = WriteOutput(&workRequest, [&](CFile& out) -> std::uint64_t {
            if (kind == 1 || kind == 5)
                return WriteRollback(doc, *document.Stream(), request->source.passwords, storeRevision, out);
            return TheDefectServices().linkStore(doc, *document.Stream(), storeNumber, storeGeneration, out);
        });
    } catch (...) {
        CloseHandle(workOutput);
        throw;
    }
    // Closed before the result is looked at, so that no error path leaves the handle open and the
    // file is complete when it is reopened for reading. A writing error takes precedence over a
    // closing error.
    const int closed = CloseHandle(workOutput);
    if (rc != lv::kOk) return rc;
    if (closed != lv::kOk) return closed;

    KELDORPDFDocument* workSource = nullptr;
    rc = OpenFileHandle(workPath.c_str(), DocumentOpenRead, &workSource);
    if (rc != lv::kOk) return rc;
    // Only the source is exchanged for the work file. Output, service and seal settings stay the
    // caller's, so the finished document goes to the caller's target.
    LTVTimeStampRequest stampRequest = *request;
    stampRequest.source.document = workSource;
    int created = lv::kErrUnexpected;
    try {
        created = TheDefectServices().createExtensionStamp(stampRequest, token);
    } catch (...) {
        CloseHandle(workSource);
        throw;
    }
    CloseHandle(workSource);
    // The explicit deletion below takes over from the guard so that its failure can be reported.
    // It also runs when the stamp was not created, and a file that is already gone is accepted.
    work.keep = true;
    if (::unlink(workPath.c_str()) != 0 && errno != ENOENT) return kErrWorkFileDelete;
    return created;
}

} // namespace
} // namespace keldorpdf

using namespace keldorpdf;

extern "C" KELDORPDF_API int KELDORPDFIsDefectData(const PDFVerifyAtTimeRequest* request, uint32_t* extensionState,
                                                   int32_t* sealImageDefect, int32_t* linkBorderDefect,
                                                   int32_t* pdfStatus, ExtensionDefectInfo* info,
                                                   TimeStampVRIEntry* list) {
    return lv::RunCodedExport([&] {
        return IsDefectData(request, extensionState, sealImageDefect, linkBorderDefect, pdfStatus, info, list);
    });
}

// Unlike the first diagnosis, this one returns an empty list when it finds nothing to report.
extern "C" KELDORPDF_API int KELDORPDFIsDefectData2(const PDFVerifyAtTimeRequest* request, uint32_t* extensionState,
                                                    int32_t* sealImageDefect, int32_t* linkBorderDefect,
                                                    int32_t* pdfStatus, ExtensionDefectInfo2* info,
                                                    TimeStampVRIEntry* list) {
    return lv::RunCodedExport([&] {
        return IsDefectData2(request, extensionState, sealImageDefect, linkBorderDefect, pdfStatus, info, list);
    });
}

// token may be null. The output must be a file handle with a folder in its path, since the work
// file is created beside the target.
extern "C" KELDORPDF_API int KELDORPDFRepairPDF(const LTVTimeStampRequest* request, KELDORCertStore* certStore,
                                                uint32_t* repairKind, TimeStampTokenBuffer* token) {
    return lv::RunCodedExport([&] { return RepairPDF(request, certStore, repairKind, token); });
}
