/*
 * Fills one static record with callback pointers, hands it to the host's digital-signature
 * component, and implements the small callbacks that follow a document from opening to closing.
 * RegisterSignatureHandler builds the record on its first pass with an imported table and gives
 * the host that same buffer on later passes. The document callbacks work on the signing list and
 * the tracked information of the document they are given. The mark updater is process-wide state:
 * registration installs a default, and SigHandlerInitMark calls whatever is installed at that
 * moment.
 */
#include "SignatureHandler.h"

#include "AcrobatDocumentInfo.h"
#include "DigSigState.h"
#include "DocumentQueries.h"
#include "DocumentRegistry.h"
#include "HostCalls.h"
#include "LVResultCodes.h"
#include "PDFTimeStampInfo.h"
#include "PluginEntry.h"
#include "ResultMarks.h"
#include "SignDocArray.h"
#include "SignFlow.h"
#include "TokenVerifier.h"
#include "Validation.h"

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using host::CosObj;
using host::PDDoc;

// Static storage keeps the address handed to the host valid while the module stays loaded.
unsigned char gRecord[host::kSigHandlerRecordSize];
bool gRecordFilled = false;
ResultMarkUpdater gMarkUpdater = nullptr;

constexpr char kUIName[] = "lumivane KAVELMOR";

// ---- the slot whose behaviour comes with the properties dialogs ----

void SetSlot(std::uint32_t slot, void* procedure) {
    // A slot is 8 bytes wide, so slot 3 starts 24 bytes after the slot base. The wrapped pointer
    // is stored, not the procedure itself, and memcpy avoids assuming that the byte array is
    // aligned for pointers.
    void* wrapped = digsigplugin::WrapCallback(procedure);
    std::memcpy(gRecord + host::kSigHandlerSlotBase + 8 * slot, &wrapped, sizeof wrapped);
}

void FillRecord() {
    using namespace host::sighandler;
    // Has to come before the other writes, since it would wipe them.
    std::memset(gRecord, 0, sizeof gRecord);
    const std::uint64_t size = host::kSigHandlerRecordSize;
    std::memcpy(gRecord, &size, sizeof size);
    // The record takes the address of the text, not its characters, so the text needs static
    // storage too.
    const char* name = kUIName;
    std::memcpy(gRecord + host::kSigHandlerOffsetName, &name, sizeof name);
    const auto filter = static_cast<std::uint16_t>(SigHandlerFilterAtom());
    std::memcpy(gRecord + host::kSigHandlerOffsetFilter, &filter, sizeof filter);
    const std::uint16_t one = 1;
    std::memcpy(gRecord + 18, &one, sizeof one);
    std::memcpy(gRecord + 20, &one, sizeof one);
    SetSlot(kOpenDoc, reinterpret_cast<void*>(&SigHandlerOpenDoc));
    SetSlot(kCloseDoc, reinterpret_cast<void*>(&SigHandlerCloseDoc));
    SetSlot(kNoOp, reinterpret_cast<void*>(&SigHandlerNoOp));
    SetSlot(kMarkActiveDoc, reinterpret_cast<void*>(&SigHandlerMarkActiveDoc));
    SetSlot(kGetValidState, reinterpret_cast<void*>(&SigHandlerGetValidState));
    SetSlot(kShowProperties, reinterpret_cast<void*>(&SigHandlerShowProperties));
    SetSlot(kInitMark, reinterpret_cast<void*>(&SigHandlerInitMark));
    SetSlot(kRevalidateKnown, reinterpret_cast<void*>(&SigHandlerRevalidateKnown));
    SetSlot(kForgetSignature, reinterpret_cast<void*>(&SigHandlerForgetSignature));
    SetSlot(kBeginSign, reinterpret_cast<void*>(&SigHandlerBeginSign));
    SetSlot(kValidate, reinterpret_cast<void*>(&SigHandlerValidate));
    SetSlot(kAlwaysTrue, reinterpret_cast<void*>(&SigHandlerAlwaysTrue));
    SetSlot(kPrepareSign, reinterpret_cast<void*>(&SigHandlerPrepareSign));
    SetSlot(kFinishSign, reinterpret_cast<void*>(&SigHandlerFinishSign));
}

} // namespace

void RegisterSignatureHandler() {
    // Returns before anything is filled, so a later call made once the table is there still does
    // the whole setup.
    if (digsigplugin::State().digSigTable == nullptr) return;
    if (!gRecordFilled) {
        FillRecord();
        // An updater installed before the first registration survives, because the default goes in
        // only while the pointer is null.
        gRecordFilled = true;
        // The seal marks and the revocation-list cache come with validation.
        if (gMarkUpdater == nullptr) gMarkUpdater = &UpdateResultMarkFromStatus;
        // Passes the function rather than the cache, which may not exist yet: a verifier creates
        // it later.
        SetRevocationCacheRelease(&FreeVerificationCRLCache);
    }
    host::Call<host::digsig::kRegisterHandler>(digsigplugin::State().extensionName, gRecord);
}

const char* SigHandlerUIName() { return kUIName; }

const unsigned char* SignatureHandlerRecord() { return gRecordFilled ? gRecord : nullptr; }

// Null turns marking off. After the first registration it stays off, as the default is installed
// only in the pass that fills the record.
void SetResultMarkUpdater(ResultMarkUpdater updater) { gMarkUpdater = updater; }

void SigHandlerOpenDoc(PDDoc doc) {
    digsigplugin::RunGuarded([&] {
        OpenSignDocArray(doc);
        GetTrackedDocumentInfo(doc, true)->SaveSecurityDataSnapshot();
    });
}

void SigHandlerCloseDoc(PDDoc doc) {
    digsigplugin::RunGuarded([&] {
        // The list and the signing records still in it go with the document.
        CloseSignDocArray(doc);
        ForgetValidationState(doc);
    });
}

void SigHandlerNoOp() {}

void SigHandlerMarkActiveDoc() {
    digsigplugin::RunGuarded([] {
        host::AVDoc view = host::Call<host::view::kGetActiveDoc>();
        if (view == nullptr) return;
        PDDoc doc = host::Call<host::view::kDocGetPDDoc>(view);
        GetTrackedDocumentInfo(doc, true)->SetFlags(AcrobatDocumentInfo::kActiveForSigning);
    });
}

void SigHandlerInitMark(PDDoc doc, CosObj field, CosObj annotation) {
    digsigplugin::RunGuarded([&] {
        // An annotation without a visible rectangle has nothing to mark, so the stamp is not even
        // looked up.
        if (!HasVisibleRect(annotation, nullptr, nullptr)) return;
        TimeStamp* stamp = GetTrackedDocumentInfo(doc, true)->FindTimeStampByField(field);
        if (stamp == nullptr) return;
        // The stamp's dynamic type decides the first word: PDFTimeStampInfo, or a class derived
        // from it, gives 1.
        std::int32_t status[4] = {dynamic_cast<PDFTimeStampInfo*>(stamp) != nullptr ? 1 : lv::kStatusNotVerified, 0, 0,
                                  0};
        if (gMarkUpdater != nullptr) gMarkUpdater(doc, field, annotation, status);
    });
}

void SigHandlerForgetSignature(PDDoc doc, CosObj field) {
    // Called without a module switch: it touches no resources.
    try {
        // Bound by reference, so the erasures below change the document's own list.
        std::vector<SealLayerUpdate>& entries = GetTrackedDocumentInfo(doc, true)->GetFieldEntries();
        // The index moves on only when nothing was erased, because erasing shifts the next entry
        // into place i. With entries A, F, F, B and field F, i stays at 1 for both erasures and A,
        // B remain.
        for (std::size_t i = 0; i < entries.size();) {
            if (lvhost::CosEqual(entries[i].GetField(), field)) {
                entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(i));
            } else {
                ++i;
            }
        }
    } catch (...) {
        // The exception ends here, so that it does not travel into the host that made the call.
        digsigplugin::LogStoppedException(109);
    }
}

bool SigHandlerAlwaysTrue() { return true; }
