/*
 * Keeps one heap record per document handle, in a map for lookup and in a doubly linked chain for
 * walks from newest to oldest. Host notifications reach small handlers that find or make the
 * document's record and then set or clear its dirty flag, change its busy count, or take marks off
 * and put them back around a save. GetTrackedDocumentInfo links records and ForgetTrackedDocument
 * unlinks them, and both must keep map and chain in step.
 */
#include "DocumentRegistry.h"
#include "ResultMarks.h"

#include "PluginTables.h"
#include "AcrobatDocumentInfo.h"
#include "DigSigState.h"
#include "DlgFigureHint.h"
#include "LVException.h"
#include "LVResultCodes.h"
#include "PDFStampFigure.h"
#include "PluginEntry.h"

#include <new>
#include <string>
#include <unordered_map>

namespace {

using host::PDDoc;

struct Registry {
    std::unordered_map<PDDoc, AcrobatDocumentInfo*> records;
    AcrobatDocumentInfo* newest = nullptr;
    CacheRelease releaseCache = nullptr;
    // Records of documents still open when the module goes (its unload) go with it.
    ~Registry() {
        for (auto& entry : records)
            delete entry.second;
    }
};
// Made at load, before any callback runs; the records are the plug-in's until their documents
// close.
Registry gRegistry;

// Never null: a missing record is made, and a failed allocation throws. A null handle is a key
// like any other and gets a record of its own.
AcrobatDocumentInfo* RecordOf(PDDoc doc) { return GetTrackedDocumentInfo(doc, true); }

// ---- the handlers ----

void OnActiveDocChanged(host::PDAnnot annot, host::Atom key) {
    host::AVDoc view = host::Call<host::view::kGetActiveDoc>();
    PDDoc doc = view == nullptr ? nullptr : host::Call<host::view::kDocGetPDDoc>(view);
    AcrobatDocumentInfo* record = RecordOf(doc);
    // Without a document view the host's frame would be repainted here; this host draws nothing.
    if (record->TestFlags(AcrobatDocumentInfo::kSkipNextNotification)) {
        record->ClearFlags(AcrobatDocumentInfo::kSkipNextNotification);
        return;
    }
    // OnNotifyChanged passes an empty annotation together with the null atom, so the key must be
    // tested before the annotation is used.
    if (key != host::kNullAtom && doc != nullptr) {
        const host::CosObj field = host::Call<host::pdmodel::kAnnotGetCos>(annot);
        const host::Table* digsig = digsigplugin::State().digSigTable;
        const char* keyText = host::AtomGetString(key);
        if (digsig != nullptr && keyText != nullptr && std::string(keyText) == "AP" &&
            host::Call<host::digsig::kIsSigned>(doc, field))
            return;
    }
    MarkDocumentChanged(&doc);
}

// Finding a record can throw, so the handlers do their work inside RunGuarded.
void OnNotifyActiveDocChanged(host::PDAnnot annot, host::Atom key, void*) {
    digsigplugin::RunGuarded([&] { OnActiveDocChanged(annot, key); });
}
void OnNotifyChanged(void*) {
    digsigplugin::RunGuarded([] { OnActiveDocChanged(host::PDAnnot{}, host::kNullAtom); });
}
void OnNotifyIgnore(void*) {}

void OnNotifyDocReset(host::AVDoc view, void*) {
    digsigplugin::RunGuarded([&] {
        PDDoc doc = host::Call<host::view::kDocGetPDDoc>(view);
        AcrobatDocumentInfo* record = RecordOf(doc);
        // The cancel call belongs to the Stamper's table, so it is made only when that table is
        // there.
        if (record->GetStampFigure() != nullptr && digsigplugin::State().stamperTable != nullptr)
            host::Call<lvstamperhft::kCancelPlacement>(false); // cancelled without a question
        MarkDocumentUnchanged(doc);
        if (gRegistry.releaseCache != nullptr) gRegistry.releaseCache();
    });
}
// Runs after a save and restores the marks that OnNotifyDocWillSave took off before it.
void OnNotifyDocClean(PDDoc doc, void*) {
    digsigplugin::RunGuarded([&] {
        MarkDocumentUnchanged(doc);
        PutMarksBack(doc);
    });
}
void OnNotifyDocWillSave(PDDoc doc, void*) {
    digsigplugin::RunGuarded([&] { TakeMarksOff(doc); });
}
void OnNotifyDocForget(PDDoc doc, void*) {
    digsigplugin::RunGuarded([&] { ForgetTrackedDocument(doc); });
}
void OnNotifyPageChanged(host::PDPage page, void*) {
    digsigplugin::RunGuarded([&] {
        PDDoc doc = host::Call<host::pdmodel::kPageGetDoc>(page);
        MarkDocumentChanged(&doc);
    });
}
void OnNotifySuspendTracking(PDDoc doc, void*) {
    digsigplugin::RunGuarded([&] { RecordOf(doc)->ChangeBusyCount(true); });
}
// The host hands over a view here but a document in OnNotifySuspendTracking; both must lead to the
// same record, or its busy count would not come back down.
void OnNotifyResumeTracking(host::AVDoc view, void*) {
    digsigplugin::RunGuarded([&] { RecordOf(host::Call<host::view::kDocGetPDDoc>(view))->ChangeBusyCount(false); });
}

} // namespace

AcrobatDocumentInfo* GetTrackedDocumentInfo(PDDoc doc, bool create) {
    auto it = gRegistry.records.find(doc);
    if (it != gRegistry.records.end()) return it->second;
    if (!create) return nullptr;
    AcrobatDocumentInfo* record = new (std::nothrow) AcrobatDocumentInfo(doc, gRegistry.newest);
    if (record == nullptr) throw LVException(lv::kErrAllocation, 0, nullptr, __FILE__, __LINE__);
    try {
        // The map entry comes first: if it fails, the record is deleted while newest still names
        // the old one. After A and then B are made, newest is B and A's next is B.
        gRegistry.records.emplace(doc, record);
    } catch (...) {
        delete record;
        throw LVException(lv::kErrAllocation, 0, nullptr, __FILE__, __LINE__);
    }
    if (gRegistry.newest != nullptr) gRegistry.newest->SetNext(record);
    gRegistry.newest = record;
    return record;
}

void ForgetTrackedDocument(PDDoc doc) {
    auto it = gRegistry.records.find(doc);
    if (it == gRegistry.records.end()) return;
    AcrobatDocumentInfo* record = it->second;
    AcrobatDocumentInfo* previous = record->GetPrevious();
    AcrobatDocumentInfo* next = record->GetNext();
    // With A, B and C from oldest to newest, removing B joins A and C; removing C makes B the
    // newest.
    if (previous != nullptr) previous->SetNext(next);
    if (next != nullptr) next->SetPrevious(previous);
    if (gRegistry.newest == record) gRegistry.newest = previous;
    // Taken out of the map before the delete, so no lookup can find a dead record.
    gRegistry.records.erase(it);
    delete record;
}

AcrobatDocumentInfo* NewestTrackedDocumentInfo() { return gRegistry.newest; }

void SetRevocationCacheRelease(CacheRelease release) { gRegistry.releaseCache = release; }

// A null pointer stands for no document and marks the null handle's record.
void MarkDocumentChanged(const PDDoc* doc) { RecordOf(doc == nullptr ? nullptr : *doc)->SetWasDirty(true); }

void MarkDocumentUnchanged(PDDoc doc) { RecordOf(doc)->SetWasDirty(false); }

void SetHintShowAgainForAll(bool showAgain) {
    // The cast gives null for a record without a tip or with another kind of window, and such
    // records are passed over.
    for (auto& entry : gRegistry.records)
        if (auto* tip = dynamic_cast<DlgFigureHint*>(entry.second->GetFigureHint())) tip->SetShowAgain(showAgain);
}

void RemoveTemporaryFiguresForAll() {
    for (AcrobatDocumentInfo* r = gRegistry.newest; r != nullptr;) {
        // Removing a figure may call the Stamper, which may ask again: take the next one first.
        AcrobatDocumentInfo* previous = r->GetPrevious();
        if (PDFStampFigure* figure = r->GetStampFigure()) {
            host::PDPage page = host::Call<host::pdmodel::kDocAcquirePage>(r->GetPDDoc(), figure->GetPageNumber());
            // The page is released on both ways out; the rethrow ends the walk, so older records
            // keep their figures and tips.
            try {
                r->RemoveStampFigure(page);
            } catch (...) {
                host::Call<host::pdmodel::kPageRelease>(page);
                throw;
            }
            host::Call<host::pdmodel::kPageRelease>(page);
        }
        if (r->GetFigureHint() != nullptr) r->CloseFigureHint();
        r = previous;
    }
}

void RegisterDocumentNotifications() {
    using namespace host::notify;
    auto reg = host::Slot<host::view::kRegisterNotification>();
    // The cast to void* drops the handler's signature, so the compiler cannot tell whether it
    // suits the selector: the handler for kDocDidReset takes a view, the one for kDocDidSave a
    // document.
    auto add = [&](std::int32_t selector, void* proc) {
        reg(selector, digsigplugin::ExtensionOwner(), digsigplugin::WrapCallback(proc), nullptr);
    };
    add(kDocDidReset, reinterpret_cast<void*>(&OnNotifyDocReset));
    add(kDocDidSave, reinterpret_cast<void*>(&OnNotifyDocClean));
    add(kDocWillSave, reinterpret_cast<void*>(&OnNotifyDocWillSave));
    add(kDocWillClose, reinterpret_cast<void*>(&OnNotifyDocForget));
    add(kIgnored89, reinterpret_cast<void*>(&OnNotifyIgnore));
    add(kPageDidChange, reinterpret_cast<void*>(&OnNotifyPageChanged));
    add(kChanged42, reinterpret_cast<void*>(&OnNotifyChanged));
    add(kChanged31, reinterpret_cast<void*>(&OnNotifyChanged));
    add(kChanged46, reinterpret_cast<void*>(&OnNotifyChanged));
    add(kAnnotDidChange, reinterpret_cast<void*>(&OnNotifyActiveDocChanged));
    add(kChanged93, reinterpret_cast<void*>(&OnNotifyChanged));
    add(kChanged24, reinterpret_cast<void*>(&OnNotifyChanged));
    add(kChanged23, reinterpret_cast<void*>(&OnNotifyChanged));
    add(kSuspendTracking, reinterpret_cast<void*>(&OnNotifySuspendTracking));
    add(kResumeTracking, reinterpret_cast<void*>(&OnNotifyResumeTracking));
    add(kChanged80, reinterpret_cast<void*>(&OnNotifyChanged));
    add(kActiveDocChanged16, reinterpret_cast<void*>(&OnNotifyChanged));
    add(kChanged75, reinterpret_cast<void*>(&OnNotifyChanged));
    // Only the pointer is emptied, not the map, so registration belongs before the first record is
    // made.
    gRegistry.newest = nullptr;
}
