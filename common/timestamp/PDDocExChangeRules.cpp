// The document's own part of the change analysis: the PDDocEx members that judge one revision's
// annotations, page contents and validation data against the change table.
#include "PDDocEx.h"

#include "ChangeRuleSupport.h"
#include "RevisionChangeTable.h"
#include "KAVELMORTimeStampInfo.h"
#include "KELDORException.h"
#include "LVException.h"
#include "LVResultCodes.h"
#include "PDBArray.h"
#include "PDBBool.h"
#include "PDBDict.h"
#include "PDBIndirect.h"
#include "PDBIndirectRef.h"
#include "PDBName.h"
#include "PDBNumber.h"
#include "PDBString.h"
#include "PDDocSignAcquire.h"
#include "PDFEngineUtil.h"
#include "PDFSXRef.h"
#include "PDRPageTree.h"
#include "TimeStampSignatureFormat.h"

#include <algorithm>
#include <cstring>
#include <list>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <unordered_set>
#include <utility>
#include <vector>

using namespace changerules;

// ---- the document's part of the analysis ----

int PDDocEx::FindRevisionOfObject(int objNum, int generation) { return NewestEntryRevision(objNum, generation); }

// Sorts an annotation into seal signature, plain signature or other. It is a signature only if the
// field is of type Sig and its value, when stored by reference, can be read as a dictionary in
// this revision; a value that cannot be resolved ends as other instead of raising an error.
int PDDocEx::ClassifyAnnotation(PDBDict* annotation, int revision) {
    if (annotation == nullptr) return kAnnotationOther;
    if (!IsName(annotation->GetValue("FT"), "Sig")) return kAnnotationOther;
    // Read unresolved, because the object number of the reference is needed below to look the
    // signature up in one given revision.
    PDBaseObj* raw = annotation->GetValue("V", true);
    if (raw == nullptr) return kAnnotationOther;
    PDBDict* signature = nullptr;
    if (raw->GetType() == PDBTypeIndirectRef || raw->GetType() == PDBTypeIndirect) {
        PDBaseObj* resolved = nullptr;
        try {
            resolved = ResolvePDBValue(raw, -1);
        } catch (const KELDORException&) {
            return kAnnotationOther;
        }
        if (AsDict(resolved) == nullptr) return kAnnotationOther;
        int num = 0;
        int gen = 0;
        if (raw->GetType() == PDBTypeIndirectRef) {
            num = static_cast<PDBIndirectRef*>(raw)->GetRefObjNum();
            gen = static_cast<PDBIndirectRef*>(raw)->GetRefGeneration();
        } else {
            num = raw->GetObjNum();
            gen = raw->GetGeneration();
        }
        // The signature must be new in this very revision.
        signature = AsDict(TryGetObjectDefinedIn(this, num, gen, revision));
        if (signature == nullptr) return kAnnotationOther;
    } else if (raw->GetType() == PDBTypeDict) {
        signature = static_cast<PDBDict*>(raw);
    } else {
        return kAnnotationOther;
    }
    PDBArray* imprint = AsArray(signature->GetValue("ImprintInfo"));
    if (imprint == nullptr) return kAnnotationSignature;
    // Index 6 exists only from seven entries on. An integer 1 there marks a seal; a shorter array,
    // another type or another value leaves a plain signature.
    if (imprint->GetCount() > 6) {
        PDBaseObj* seventh = imprint->GetAt(6);
        if (seventh != nullptr && seventh->GetType() == PDBTypeInt && static_cast<PDBInt*>(seventh)->GetValue64() == 1)
            return kAnnotationSealSignature;
    }
    return kAnnotationSignature;
}

// Adds one to changed for every call and to at most one of the signature counters. The flag is
// overwritten each time, so after a series it tells whether the last changed annotation was a
// signature, not whether there was one among them.
void PDDocEx::CountAnnotation(AnnotationCounters& counters, PDBDict* annotation, bool& signatureFlag, int revision) {
    ++counters.changed;
    switch (ClassifyAnnotation(annotation, revision)) {
    case kAnnotationSealSignature:
        ++counters.sealSignatures;
        signatureFlag = true;
        break;
    case kAnnotationSignature:
        ++counters.signatures;
        signatureFlag = true;
        break;
    default:
        signatureFlag = false;
        break;
    }
}

// items runs parallel to array and must have an entry for each of its elements. The three kind
// counters are optional, and a null array leaves counters and flag as they were.
void PDDocEx::ClassifyAnnotations(PDBArray* array, const ArrayItemClass* items, AnnotationCounters& counters,
                                  bool& signatureFlag, int revision, int* buildKind0, int* buildKind1,
                                  int* buildKind2) {
    if (array == nullptr || items == nullptr) return;
    int* byKind[3] = {buildKind0, buildKind1, buildKind2};
    for (std::size_t i = 0; i < array->GetCount(); ++i) {
        if (items[i].unchanged != 0) continue;
        const int kind = items[i].buildKind;
        if (kind >= 0 && kind <= 2 && byKind[kind] != nullptr) ++*byKind[kind];
        CountAnnotation(counters, AsDict(array->GetAt(i)), signatureFlag, revision);
    }
}

// Compares how many content streams changed with how many the new seals account for. Each kind
// adds its amount once, however many annotations have it: kinds 1 and 2 together expect 6 changed
// streams, kinds 0 and 1 expect 4. contentItems must cover every element of contents.
bool PDDocEx::MatchAnnotationCounts(PDBArray* annots, PDBArray* contents, const ArrayItemClass* annotItems,
                                    const ArrayItemClass* contentItems, bool& signatureFlag, int revision) {
    AnnotationCounters counters;
    int kind0 = 0;
    int kind1 = 0;
    int kind2 = 0;
    ClassifyAnnotations(annots, annotItems, counters, signatureFlag, revision, &kind0, &kind1, &kind2);
    int changedStreams = 0;
    if (contents != nullptr)
        for (std::size_t i = 0; i < contents->GetCount(); ++i)
            if (contentItems[i].unchanged == 0) ++changedStreams;
    int expected = 0;
    // Without a new seal signature the expected number stays 0, so a plain signature passes only
    // if no content stream changed.
    if (counters.sealSignatures != 0) {
        if (kind1 != 0) expected += 3;
        if (kind2 != 0) expected += 3;
        if (kind0 != 0) expected += 1;
    }
    return changedStreams == expected;
}

// Holds when the annotation list changed by signatures and what goes with them. A plain signature
// accounts for one annotation, a seal signature for two: one of each expects three changed
// annotations, the third being one classified as other.
bool PDDocEx::CheckAnnotationGrowth(PDBDict* page, PDBArray* annots, std::uint32_t rowCount, int revision,
                                    const ArrayItemClass* items, bool& signatureFlag) {
    AnnotationCounters counters;
    ClassifyAnnotations(annots, items, counters, signatureFlag, revision);
    const int changed = counters.changed;
    const int expected = counters.signatures + 2 * counters.sealSignatures;

    // The list as the stamp's own revision wrote it, read only when a rule below needs it.
    auto readOldList = [&]() -> PDBArray* {
        // rowCount serves as the stamp's revision number here, and NoteStampDependence is called
        // before the lookup that uses it; CheckPageContents does the same. Keep the two together.
        NoteStampDependence();
        PDBaseObj* before =
            TryGetObjectDefinedIn(this, annots->GetObjNum(), annots->GetGeneration(), static_cast<int>(rowCount));
        // An array held in the page shares the page's object number, so the lookup yields the page
        // dictionary and the list is taken out of it. Any other dictionary gives no list.
        if (PDBDict* holder = AsDict(before))
            return holder->GetObjNum() == page->GetObjNum() ? AsArray(holder->GetValue("Annots")) : nullptr;
        return AsArray(before);
    };

    const auto current = static_cast<std::int64_t>(annots->GetCount());
    bool anyDirect = false;
    for (std::size_t i = 0; i < annots->GetCount() && !anyDirect; ++i)
        anyDirect = annots->GetRawAt(i)->GetType() != PDBTypeIndirectRef;
    // With an element held directly in the list, the length decides in place of the changed count:
    // growth from 3 to 5 entries passes for expected 2. An unchanged length is refused even when
    // expected is 0.
    if (anyDirect) {
        PDBArray* oldList = readOldList();
        if (oldList == nullptr) return false;
        const auto old = static_cast<std::int64_t>(oldList->GetCount());
        if (old == current) return false;
        return current - old == expected;
    }
    if (changed != expected) return false;
    if (expected != 0) return true;
    // Nothing changed among the present entries, but a removed one leaves no item to count. Only
    // the older length shows it, as with 4 entries before and 3 now.
    PDBArray* oldList = readOldList();
    return oldList != nullptr && static_cast<std::int64_t>(oldList->GetCount()) == current;
}

int PDDocEx::CheckPageAnnotations(PDBDict* page, const RevisionChangeTable* table, std::uint32_t rowCount, int revision,
                                  bool& signatureFlag) {
    PDBArray* annots = AsArray(page->GetValue("Annots"));
    // A page without annotations answers 0, the same as a refused one.
    if (annots == nullptr || annots->GetCount() == 0) return 0;
    std::vector<ArrayItemClass> items(annots->GetCount());
    ClassifyArrayItems(annots, table, revision, items.data());
    return CheckAnnotationGrowth(page, annots, rowCount, revision, items.data(), signatureFlag) ? 1 : 0;
}

// Decides whether this revision's changes to the page's content streams fit its annotation
// changes, 1 for yes. The number of changed streams is matched first; the object numbers are
// looked at only when that holds.
int PDDocEx::CheckPageContents(PDBDict* page, const RevisionChangeTable* table, std::uint32_t rowCount, int revision,
                               bool& signatureFlag) {
    PDBArray* annots = AsArray(page->GetValue("Annots"));
    if (annots == nullptr || annots->GetCount() == 0) return 0;
    PDBaseObj* contents = page->GetValue("Contents");
    if (contents == nullptr) return RevisionHasOwnTimeStamp(table, revision) ? 1 : 0;

    // Owns the temporary array for the single-stream case; streams points to it, so it has to live
    // until the last use below.
    std::unique_ptr<PDBArray> wrapped;
    PDBArray* streams = nullptr;
    if (contents->GetType() == PDBTypeArray) {
        streams = static_cast<PDBArray*>(contents);
    } else if (contents->GetType() == PDBTypeStream) {
        // A single stream is looked at as a one-element array (holding its reference).
        wrapped = std::make_unique<PDBArray>(this);
        wrapped->Insert(0, contents);
        streams = wrapped.get();
    } else {
        if (contents->GetObjNum() == page->GetObjNum()) return RevisionHasOwnTimeStamp(table, revision) ? 1 : 0;
        NoteStampDependence();
        return IsObjectChangedInRevisions(contents->GetObjNum(), table, revision, static_cast<int>(rowCount)) ? 0 : 1;
    }
    if (streams->GetCount() == 0) return 1;

    std::vector<ArrayItemClass> annotItems(annots->GetCount());
    std::vector<ArrayItemClass> streamItems(streams->GetCount());
    ClassifyArrayItems(annots, table, revision, annotItems.data());
    ClassifyArrayItems(streams, table, revision, streamItems.data());
    if (!MatchAnnotationCounts(annots, streams, annotItems.data(), streamItems.data(), signatureFlag, revision))
        return 0;

    // A content stream that existed before this revision must not be rewritten by it.
    PDFSTrailerList& trailers = GetTrailerList();
    // Revision numbers rise towards older revisions, so adding one gives the state this revision
    // was built on. For the oldest revision there is none and the check is left out.
    const auto previous = static_cast<std::size_t>(revision) + 1;
    if (previous < trailers.GetCount()) {
        PDBaseObj* size = trailers.GetAt(previous)->GetValue("Size");
        if (size != nullptr && size->GetType() == PDBTypeInt) {
            // Size is one more than the highest object number of that older state. With Size 40, a
            // change to object 12 fails if it is one of the page's streams, while object 41 is new
            // and is passed over.
            const std::int64_t limit = static_cast<PDBInt*>(size)->GetValue64();
            const RevisionChangeRow* row = Row(table, revision);
            for (std::uint32_t i = 0; row != nullptr && i < row->count; ++i) {
                if (row->changes[i].objectNumber >= limit) continue;
                if (HasElementWithNumber(streams, row->changes[i].objectNumber)) return 0;
            }
        }
    }
    return 1;
}

// Answers true for a loss, not for a pass. With a page it compares the page's annotation list with
// its version before this revision; without one it goes through the page tree. An older list that
// cannot be read, or an array this revision did not write, counts as no loss.
bool PDDocEx::CheckPageChangesInRevision(PDBDict* page, const RevisionChangeTable* table, int revision) {
    if (page != nullptr) {
        try {
            PDBArray* annots = AsArray(page->GetValue("Annots"));
            // A page left without annotations counts as a loss without looking at older revisions.
            if (annots == nullptr || annots->GetCount() == 0) return true;
            const int arrayNum = annots->GetObjNum();
            const int arrayGen = annots->GetGeneration();
            if (!RowHasObject(table, revision, arrayNum, arrayGen)) return false;

            PDBArray* oldList = nullptr;
            const int arrayBefore = FindOlderRevisionOfObjectNumber(arrayNum, revision);
            // The array existed as an object before, so its older version is read by number.
            // Otherwise it is new in this revision, and the older list has to be found through the
            // older page.
            if (arrayBefore != -1) {
                oldList = AsArray(ReadAsOf(this, arrayNum, arrayGen, arrayBefore));
                if (oldList == nullptr) return false; // held in the page: nothing to compare
            } else {
                const int pageBefore = FindOlderRevisionOfObjectNumber(page->GetObjNum(), revision);
                if (pageBefore == -1) return false;
                PDBDict* oldPage = AsDict(ReadAsOf(this, page->GetObjNum(), page->GetGeneration(), pageBefore));
                if (oldPage == nullptr) return false;
                // Taken unresolved so that the reference can be followed in the older revision
                // that held the list, when there is one.
                PDBaseObj* raw = oldPage->GetValue("Annots", true);
                if (raw != nullptr && raw->GetType() == PDBTypeIndirectRef) {
                    auto* ref = static_cast<PDBIndirectRef*>(raw);
                    const int holding = FindOlderRevisionOfObjectNumber(ref->GetRefObjNum(), revision);
                    oldList =
                        AsArray(holding != -1 ? ReadAsOf(this, ref->GetRefObjNum(), ref->GetRefGeneration(), holding)
                                              : ref->Resolve(-1));
                } else {
                    oldList = AsArray(ResolvePDBValue(raw, -1));
                }
                if (oldList == nullptr) return false;
            }
            return LostAnElement(oldList, annots);
        } catch (const KELDORException&) {
            return false;
        }
    }

    // The page tree: a top-level kid whose /Annots array this revision rewrote must keep every
    // annotation of its previous version.
    PDBDict* root = AsDict(GetTrailerValue("Root"));
    PDBDict* pages = root != nullptr ? AsDict(root->GetValue("Pages")) : nullptr;
    PDBArray* kids = pages != nullptr ? AsArray(pages->GetValue("Kids")) : nullptr;
    if (kids == nullptr) return false;
    // The first entry in entry order of an older revision: the nearest older one.
    auto nearestOlder = [this, revision](int objNum) { return FindOlderRevisionOfObjectNumber(objNum, revision); };
    for (std::size_t i = 0; i < kids->GetCount(); ++i) {
        // Caught per kid, so that one unreadable page is passed over and the others are still
        // compared.
        try {
            PDBDict* kid = AsDict(kids->GetAt(i));
            if (kid == nullptr) continue;
            const int kidBefore = nearestOlder(kid->GetObjNum());
            PDBDict* oldKid =
                kidBefore != -1 ? AsDict(ReadAsOf(this, kid->GetObjNum(), kid->GetGeneration(), kidBefore)) : kid;
            if (oldKid == nullptr) continue;
            PDBArray* newest = AsArray(oldKid->GetValue("Annots"));
            if (newest == nullptr) continue;
            const int arrayNum = newest->GetObjNum();
            const int arrayGen = newest->GetGeneration();
            const int arrayBefore = nearestOlder(arrayNum);
            // A list with no older version stands in for itself, as its page does above.
            PDBArray* oldList = arrayBefore != -1 ? AsArray(ReadAsOf(this, arrayNum, arrayGen, arrayBefore)) : newest;
            if (oldList == nullptr || oldList->GetCount() == 0) continue;
            if (!RowHasObject(table, revision, arrayNum, arrayGen)) continue;
            PDBArray* written = AsArray(ReadAsOf(this, arrayNum, arrayGen, revision));
            if (written == nullptr) continue;
            if (LostAnElement(oldList, written)) return true;
        } catch (const KELDORException&) {
            continue;
        }
    }
    return false;
}

bool PDDocEx::RevisionHasOwnTimeStamp(const RevisionChangeTable* table, int revision) {
    const RevisionChangeRow* row = Row(table, revision);
    if (row == nullptr) return false;
    // Whether the entry is a field whose signature, both as this revision wrote them, is a stamp.
    auto holdsStamp = [&](const RevisionChange& e) {
        PDBDict* holder = AsDict(TryGetObjectDefinedIn(this, e.objectNumber, e.generation, revision));
        if (holder == nullptr) return false;
        PDBDict* v = nullptr;
        try {
            v = AsDict(holder->GetValue("V"));
        } catch (const KELDORException&) {
            return false;
        }
        if (v == nullptr) return false;
        // The value found above may come from another revision; reading its number again in this
        // one makes sure that the signature was written together with its field.
        PDBDict* signature = AsDict(TryGetObjectDefinedIn(this, v->GetObjNum(), v->GetGeneration(), revision));
        if (signature == nullptr) return false;
        PDBName* filter = AsName(signature->GetValue("Filter"));
        if (filter == nullptr) return false;
        // This filter alone is not enough: the build name must be one of three. With another build
        // name the signature is refused without trying the standard type below.
        if (filter->GetName() == lvsig::kFilterName) {
            const std::string build = BuildNameOf(signature);
            return build == kBuildForAcrobat || build == kBuildPlain || build == kBuildPentrel;
        }
        return m_standardDocTimeStampsCount && IsName(signature->GetValue("Type"), lvsig::kDocTimeStampType) &&
               filter->GetName() == kStandardDocTimeStampFilter;
    };
    // Any entry may answer, so the order they are tried in does not change the answer: the objects
    // the document holds as current go first, so that a stamp's revision is recognised without
    // reading the older versions of the grown field and annotation lists it also wrote.
    for (int pass = 0; pass < 2; ++pass)
        for (std::uint32_t i = 0; i < row->count; ++i) {
            const RevisionChange& e = row->changes[i];
            // The comparison splits the entries: those for which NewestIsFrom holds get through in
            // pass 0, the rest in pass 1, so each is tried at most once.
            if (NewestIsFrom(this, e.objectNumber, e.generation, revision) != (pass == 0)) continue;
            if (holdsStamp(e)) return true;
        }
    return false;
}

// Finds the validation data through the current catalog, then asks what this revision stored under
// the same object numbers. True needs at least one VRI entry that reads as a dictionary in this
// revision; a missing link on the way gives false.
bool PDDocEx::IsValidationDataRevision(const RevisionChangeTable* table, int revision) {
    PDBDict* root = AsDict(GetTrailerValue("Root"));
    if (root == nullptr) return false;
    PDBDict* dss = AsDict(root->GetValue(lvsig::kDssKey));
    if (dss == nullptr) return false;
    PDBDict* vri = AsDict(dss->GetValue(lvsig::kVriKey));
    if (vri == nullptr) return false;
    // Equal number and generation mean that the value is held inside its parent instead of being
    // an object of its own. The read below then returns the parent, and the VRI has to be taken
    // out of it.
    const bool vriInDss = vri->GetObjNum() == dss->GetObjNum() && vri->GetGeneration() == dss->GetGeneration();
    const bool dssInRoot = dss->GetObjNum() == root->GetObjNum() && dss->GetGeneration() == root->GetGeneration();

    PDBaseObj* defined = nullptr;
    try {
        defined = ReadDefinedIn(this, vri->GetObjNum(), vri->GetGeneration(), revision);
    } catch (const KELDORException&) {
        return false;
    }
    if (vriInDss) {
        PDBDict* holder = AsDict(defined);
        PDBaseObj* inner = holder != nullptr ? holder->GetValue(lvsig::kVriKey) : nullptr;
        // When the DSS in turn lies in the catalog, the object just read is the catalog, where the
        // VRI sits one level further down, so the path runs through its DSS.
        if (inner == nullptr && dssInRoot) {
            PDBDict* catalog = nullptr;
            try {
                catalog = AsDict(ReadDefinedIn(this, root->GetObjNum(), root->GetGeneration(), revision));
            } catch (const KELDORException&) {
                return false;
            }
            PDBDict* catalogDss = catalog != nullptr ? AsDict(catalog->GetValue(lvsig::kDssKey)) : nullptr;
            inner = catalogDss != nullptr ? catalogDss->GetValue(lvsig::kVriKey) : nullptr;
        }
        defined = inner;
    }
    PDBDict* entries = AsDict(defined);
    if (entries == nullptr) return false;

    // Whether any entry qualifies does not depend on the order they are tried in: the entries
    // whose reference names an object this revision wrote go first, so a revision that adds
    // validation data is recognised without reading every older entry of a grown VRI.
    auto writtenHere = [&](PDBaseObjCore* stored) {
        return stored != nullptr && stored->GetType() == PDBTypeIndirectRef &&
               RowHasNumber(table, revision, static_cast<PDBIndirectRef*>(stored)->GetRefObjNum());
    };
    for (int pass = 0; pass < 2; ++pass) {
        for (const auto& [key, stored] : entries->GetEntries()) {
            (void)key;
            if (writtenHere(stored) != (pass == 0)) continue;
            try {
                PDBaseObj* value = stored;
                // The hop limit ends a chain of references that leads back to itself; what is
                // still a reference after it is skipped.
                for (int hops = 0; value != nullptr && hops < pdfengine::kMaxReferenceChain; ++hops) {
                    if (value->GetType() == PDBTypeIndirectRef)
                        value = static_cast<PDBIndirectRef*>(value)->Resolve(revision);
                    else if (value->GetType() == PDBTypeIndirect)
                        value = static_cast<PDBIndirect*>(value)->GetValue();
                    else
                        break;
                }
                if (value == nullptr || value->GetType() == PDBTypeIndirectRef || value->GetType() == PDBTypeIndirect)
                    continue;
                // The resolved entry may stem from an older revision, so its number is read again
                // in this one. An entry held directly carries its container's number, and then the
                // container is what is read.
                PDBaseObj* entry = ReadDefinedIn(this, value->GetObjNum(), value->GetGeneration(), revision);
                if (AsDict(entry) != nullptr) return true;
            } catch (const KELDORException&) {
                continue;
            }
        }
    }
    return false;
}
