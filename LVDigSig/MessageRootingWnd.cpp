/*
 * Brings a verification result from the point where it is known to the dialog that shows it.
 * PostDeferredResult packs the stamp's identity into a heap block and posts it; OnDeferredResult
 * takes the block over, finds the stamp again and calls ShowDeferredResult, which picks the dialog
 * by the stamp's class. Token stamps go through ShowTokenResult, which prefers a list of chain
 * items and falls back to a single item, while legacy stamps get their own dialog. Chain items own
 * copies of what they show and have to be released with the matching free function.
 */
#include "MessageRootingWnd.h"

#include "AcrobatDocumentInfo.h"
#include "DigSigState.h"
#include "DlgVerifyResult.h"
#include "DocTimeStamp.h"
#include "DocumentQueries.h"
#include "DocumentRegistry.h"
#include "HostCalls.h"
#include "LVPDFTools.h"
#include "LVResultCodes.h"
#include "PDFTimeStampInfo.h"
#include "PluginEntry.h"
#include "VerifyState.h"
#include "TPDFTime.h"
#include "VESKO3161TimeStamp.h"
#include "keldor.h"
#include "keldorutil.h"
#include "DigSigStrings.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace {

// Answers of the properties dialogs after which the stamp is shown again without its token.
bool AsksForRetryWithoutToken(int rc) { return rc == 1001 || rc == 1006 || rc == 2001; }

// A stored 2591 (valid, document modified in memory) reads as 2509 wherever it is shown.
std::uint32_t ShownStatus(std::int32_t status) {
    return status == kStatusModifiedInMemory ? static_cast<std::uint32_t>(lv::kStatusDocumentEdited)
                                             : static_cast<std::uint32_t>(status);
}

// The offset must be less than a full day either way, 1439 minutes being 23 h 59 min. Key 9 with
// offset 540 passes; key 0 fails whatever the offset.
bool ZoneIsValid(const TimeZoneSelection& zone) {
    return zone.key >= 1 && zone.key <= 23 && zone.offsetMinutes >= -1439 && zone.offsetMinutes <= 1439;
}

// A stamp without a field matches nothing. The generation is compared as well because a PDF object
// number can be reused under a higher generation.
bool SameField(const TimeStamp& stamp, std::int32_t objectNumber, std::int32_t generation) {
    const host::CosObj field = stamp.GetSignatureField();
    if (lvhost::IsNull(field)) return false;
    return lvhost::ObjNum(field) == objectNumber && lvhost::ObjGen(field) == generation;
}

// The window of the active document's view, else of the record's document.
HWND ResultOwner(AcrobatDocumentInfo* record) {
    // The active document may be a different one from the record's. If it has no window, the
    // record's document is tried next, and the result is null when that has none either.
    host::PDDoc doc = nullptr;
    if (host::AVDoc view = host::Call<host::view::kGetActiveDoc>()) doc = host::Call<host::view::kDocGetPDDoc>(view);
    if (doc == nullptr) doc = record->GetPDDoc();
    void* owner = LVPDFTools::GetOwnerWindow(doc);
    if (owner == nullptr) owner = LVPDFTools::GetOwnerWindow(record->GetPDDoc());
    return static_cast<HWND>(owner);
}

int ShowItems(HWND owner, const SignaturePropertiesItem* items, int count) {
    return KELDORUPRVShowSignaturePropEx3(reinterpret_cast<LVWindow*>(owner), items, count);
}

// The result of an RFC 3161 or document time stamp in the utility library's dialogs: the chain
// when the stamp has validation data in the document, else the stamp alone; the stamp alone
// again, without its token, when the library refuses what it was given.
template <typename Stamp>
void ShowTokenResult(HWND owner, AcrobatDocumentInfo* record, Stamp* stamp, bool modified, TimeZoneSelection zone,
                     bool checkZone) {
    KELDORUPRVSetDoDisplayedLumivaneLogo(1);
    const VerifyResult& result = stamp->m_verifyResult;
    // The context borrows the stamp's own token, so this item lives on the stack and must not be
    // passed to FreeItem, which would delete the token.
    SignaturePropertiesContext context{const_cast<TimeStampToken*>(stamp->GetTokenBlob()), nullptr};
    SignaturePropertiesItem item{};
    // A modified document takes precedence over the stored status in this single item. Chain items
    // do not see the flag and show each stamp's own status.
    item.status = modified ? 2509u : ShownStatus(result.status);
    item.check = {static_cast<std::uint32_t>(result.validity), static_cast<std::uint32_t>(result.revocation),
                  static_cast<std::uint32_t>(result.chain)};
    item.context = &context;

    // Stays true when the chain is shown, so the zone counts as valid in a retry that follows the
    // chain.
    bool zoneValid = true;
    int rc = 0;
    const host::CosObj field = stamp->GetSignatureField();
    SignaturePropertiesItem* chain = nullptr;
    int count = 0;
    if (StampHasVRIEntry(record->GetPDDoc(), field, record)) chain = BuildChainPropertiesItems(field, record, &count);
    if (chain != nullptr) {
        rc = ShowItems(owner, chain, count);
        // The retry below uses only `item`, so the chain can be released as soon as its dialog
        // returns.
        FreeChainPropertiesItems(chain, count);
    } else {
        // The zone test applies only when the caller asks for it; a zone that fails is passed as
        // null and not replaced by another.
        zoneValid = !checkZone || ZoneIsValid(zone);
        item.zone = zoneValid ? &zone : nullptr;
        rc = ShowItems(owner, &item, 1);
    }
    // There is one retry at most, since its answer is ignored. With zone key 0 under checkZone, an
    // answer of 1001 retries with a null zone, while 1004 retries with the zone passed all the
    // same.
    if (AsksForRetryWithoutToken(rc) || rc == 1004) {
        context.token = nullptr;
        item.zone = (rc == 1004 || zoneValid) ? &zone : nullptr;
        ShowItems(owner, &item, 1);
    }
}

// Releases one item's own copies.
void FreeItem(SignaturePropertiesItem& item) {
    // Each level is tested for null because filling may have stopped half way. The order runs from
    // the inside out: token bytes, token, context. The item is cleared at the end, so freeing it
    // again does nothing.
    if (item.context != nullptr) {
        if (item.context->certificates != nullptr) KELDORFreeCertStore(item.context->certificates);
        if (item.context->token != nullptr) {
            delete[] item.context->token->data;
            delete item.context->token;
        }
        delete item.context;
    }
    delete item.zone;
    item = SignaturePropertiesItem{};
}

void AddEach(KELDORCertStore* store, const CertificateBlob* list,
             int (*add)(KELDORCertStore*, const CertificateBlob*)) {
    // The list has no count: it ends at the first entry whose data is null. The result of `add` is
    // ignored, so one refused blob does not keep the later ones out.
    for (const CertificateBlob* b = list; b != nullptr && b->data != nullptr; ++b)
        add(store, b);
}

// Fills one chain item from a stamp of the chain: its own store, zone and token copy.
template <typename Stamp>
void FillChainItem(SignaturePropertiesItem& item, Stamp* stamp, TimeZoneSelection zone) {
    // Each allocation is hung on the item as soon as it is made, so that FreeItem can find it if a
    // later one throws.
    item.context = new SignaturePropertiesContext{nullptr, KELDORCreateCertStore()};
    if (!stamp->HasNoChainCertificates() && item.context->certificates != nullptr) {
        AddEach(item.context->certificates, stamp->GetChainCertificates(), &KELDORAddCACert);
        AddEach(item.context->certificates, stamp->GetRevocationLists(), &KELDORAddCRL);
    }
    item.zone = new TimeZoneSelection(zone);
    const VerifyResult& result = stamp->m_verifyResult;
    item.status = ShownStatus(result.status);
    item.check = {static_cast<std::uint32_t>(result.validity), static_cast<std::uint32_t>(result.revocation),
                  static_cast<std::uint32_t>(result.chain)};
    // The token starts out empty and gets its length only after the bytes are copied. A stamp
    // without token data therefore yields an item with an empty token, not a null one.
    item.context->token = new TimeStampToken{nullptr, 0};
    if (const TimeStampToken* token = stamp->GetTokenBlob(); token != nullptr && token->data != nullptr) {
        item.context->token->data = new std::uint8_t[token->length];
        std::memcpy(item.context->token->data, token->data, token->length);
        item.context->token->length = token->length;
    }
}

} // namespace

BEGIN_MESSAGE_MAP(MessageRootingWnd, CWnd)
ON_WM_TIMER()
ON_MESSAGE(kDeferredResultMessage, &MessageRootingWnd::OnDeferredResult)
END_MESSAGE_MAP()

bool PostDeferredResult(host::PDDoc doc, host::CosObj field, bool manyStamps) {
    MessageRootingWnd* window = digsigplugin::State().messageWindow;
    // Covers both a window object that was never made and one whose Windows handle is gone.
    if (window == nullptr || window->GetSafeHwnd() == nullptr) return false;
    // Allocated with malloc because the receiving handler releases it with std::free; new would
    // not match.
    auto* block = static_cast<DeferredResultBlock*>(std::malloc(sizeof(DeferredResultBlock)));
    if (block == nullptr) return false;
    block->doc = doc;
    block->objectNumber = lvhost::ObjNum(field);
    block->generation = lvhost::ObjGen(field);
    block->manyStamps = manyStamps;
    // Ownership passes only when the post succeeds. On failure the block is still ours and is
    // freed here; after success it must not be touched, as the handler may already have freed it.
    if (!::PostMessageA(window->GetSafeHwnd(), kDeferredResultMessage, reinterpret_cast<WPARAM>(block), 0)) {
        std::free(block);
        return false;
    }
    return true;
}

void MessageRootingWnd::OnTimer(UINT_PTR id) {
    digsigplugin::RunGuarded([&] {
        HWND focus = ::GetFocus();
        // The timer is stopped before the message box opens. The box runs its own message loop, so
        // a timer still running would fire again and stack up further boxes.
        KillTimer(id);
        if (id == kFirstRunTimer) digsigplugin::ShowMessage(focus, IDS_FIRST_RUN_THANKS, MB_OK | MB_ICONINFORMATION);
    });
}

LRESULT MessageRootingWnd::OnDeferredResult(WPARAM wParam, LPARAM) {
    // Owned from here on, freed whatever happens.
    std::unique_ptr<DeferredResultBlock, decltype(&std::free)> block(reinterpret_cast<DeferredResultBlock*>(wParam),
                                                                     &std::free);
    digsigplugin::RunGuarded([&] {
        if (block == nullptr) return;
        // The value is fetched before the modal check but used only once a stamp has been found.
        // The early returns below leave before kBeginModal, so they owe no kEndModal.
        const auto value =
            host::Call<host::view::kModalParentBegin>(2, nullptr, nullptr, digsigplugin::ExtensionOwner());
        if (host::Call<host::view::kIsModal>()) return; // the host shows a modal window: dropped
        // The document may have closed, or its stamps been collected anew, since the post.
        AcrobatDocumentInfo* record = nullptr;
        TimeStamp* stamp = nullptr;
        if (!LookUpDeferredResult(*block, record, stamp)) return;
        host::Call<host::view::kBeginModal>(value);
        // The destructor pairs kEndModal with the call just made, even when showing the result
        // throws.
        struct Leave {
            ~Leave() { host::Call<host::view::kEndModal>(); }
        } leave;
        ShowDeferredResult(record, stamp);
    });
    return 0;
}

// The record's stamp array is searched first, then its legacy entries. The pointer returned leads
// into the record's own storage, so use it at once and do not keep it across a new collection of
// stamps.
TimeStamp* FindStampOfField(AcrobatDocumentInfo* record, std::int32_t objectNumber, std::int32_t generation) {
    if (record == nullptr) return nullptr;
    TimeStampArrayEx& stamps = record->GetTimeStamps();
    for (int i = 0; i < stamps.GetCount(); ++i)
        if (TimeStamp* s = stamps.Get(i); s != nullptr && SameField(*s, objectNumber, generation)) return s;
    for (PDFTimeStampInfo& legacy : record->GetTimeStampInfos())
        if (SameField(legacy, objectNumber, generation)) return &legacy;
    return nullptr;
}

void ShowDeferredResult(AcrobatDocumentInfo* record, TimeStamp* stamp) {
    if (record == nullptr || stamp == nullptr) return;
    HWND owner = ResultOwner(record);
    const bool modified = (lvhost::DocFlags(record->GetPDDoc()) & host::kDocModifiedSinceOpen) != 0;
    // The class decides both the dialog and the zone. An RFC 3161 stamp brings its own stored
    // zone, which is checked before use; a document time stamp uses the local zone unchecked. A
    // stamp of none of the three classes shows nothing.
    if (auto* rfc = dynamic_cast<VESKO3161TimeStamp*>(stamp)) {
        ShowTokenResult(owner, record, rfc, modified, TimeZoneSelection{rfc->m_zoneId, rfc->m_zoneOffsetMinutes}, true);
    } else if (auto* doc = dynamic_cast<DocTimeStamp*>(stamp)) {
        ShowTokenResult(owner, record, doc, modified, TPDFTime::GetLocalZoneSelection(), false);
    } else if (auto* legacy = dynamic_cast<PDFTimeStampInfo*>(stamp)) {
        DlgVerified dialog(CWnd::FromHandle(owner));
        dialog.SetStampTime(legacy->GetStampTime());
        dialog.SetZoneOffset(legacy->GetDisplayZoneOffset());
        dialog.SetStamp(legacy);
        dialog.SetResult(legacy->GetVerifyResult());
        dialog.SetModified(modified);
        dialog.DoModal();
    }
}

bool StampHasVRIEntry(host::PDDoc doc, host::CosObj field, AcrobatDocumentInfo* record) {
    if (record == nullptr) return false;
    TimeStamp* stamp = record->FindTimeStampByField(field);
    if (stamp == nullptr) return false;
    // Only a positive answer is remembered. A stamp without an entry is looked up in the document
    // again on each call, so an entry added later is still found.
    if (stamp->HasVRIEntry()) return true;
    const host::CosObj dss = lvhost::DictGet(lvhost::DocRoot(doc), "DSS");
    if (lvhost::CosType(dss) != host::kCosDict) return false;
    const host::CosObj vri = lvhost::DictGet(dss, "VRI");
    if (lvhost::CosType(vri) != host::kCosDict) return false;
    CString key;
    // A key counts only when the computation answers 1 and the text is not empty; otherwise the
    // stamp is treated as having no entry.
    if (stamp->ComputeVRIKey(key, doc, lvts::GetPDFHeaderOffset(doc)) != 1 || key.IsEmpty()) return false;
    if (!lvhost::DictKnown(vri, key)) return false;
    stamp->SetHasVRIEntry(true);
    return true;
}

SignaturePropertiesItem* BuildChainPropertiesItems(host::CosObj field, AcrobatDocumentInfo* record, int* count) {
    // Zeroed before any check, so each early return leaves the caller with null and 0.
    if (count != nullptr) *count = 0;
    if (record == nullptr || count == nullptr) return nullptr;
    TimeStamp* stamp = record->FindTimeStampByField(field);
    if (stamp == nullptr) return nullptr;
    // The selected array is deleted when this function returns, which is one reason the items
    // carry copies and no pointers into it.
    std::unique_ptr<TimeStampArrayEx> chain(record->SelectTimeStamps(stamp->GetIndex(), 3));
    if (chain == nullptr || chain->GetCount() == 0) return nullptr;
    const int n = chain->GetCount();
    // The braces set every item to null pointers, so an item not yet filled can be freed without
    // harm.
    auto* items = new SignaturePropertiesItem[n]{};
    int filled = 0;
    try {
        for (; filled < n; ++filled) {
            TimeStamp* element = chain->Get(filled);
            if (auto* d = dynamic_cast<DocTimeStamp*>(element)) {
                FillChainItem(items[filled], d, TPDFTime::GetLocalZoneSelection());
            } else if (auto* r = dynamic_cast<VESKO3161TimeStamp*>(element)) {
                FillChainItem(items[filled], r, TimeZoneSelection{r->m_zoneId, r->m_zoneOffsetMinutes});
            } else {
                // Only the two token classes are ever selected; anything else has nothing to show.
                items[filled].context = new SignaturePropertiesContext{nullptr, nullptr};
            }
        }
    } catch (...) {
        // `filled` is the index of the item in progress, so adding 1 includes its partial
        // contents. With three items and a throw in the second, `filled` is 1 and two items are
        // released; the third was never filled, and the array itself goes as a whole.
        FreeChainPropertiesItems(items, filled + 1);
        throw;
    }
    *count = n;
    return items;
}

void FreeChainPropertiesItems(SignaturePropertiesItem* items, int count) {
    // Pass the count that came with the array: a count of zero or less returns without releasing
    // anything, and one too small would leave the remaining items' copies behind.
    if (items == nullptr || count <= 0) return;
    for (int i = 0; i < count; ++i)
        FreeItem(items[i]);
    delete[] items;
}

bool LookUpDeferredResult(const DeferredResultBlock& block, AcrobatDocumentInfo*& record, TimeStamp*& stamp) {
    record = nullptr;
    stamp = nullptr;
    // Only a document still open has a record: a closed one's handle is never used again.
    AcrobatDocumentInfo* r = GetTrackedDocumentInfo(block.doc, false);
    // FindStampOfField accepts a null record, so a closed document and a missing stamp both end in
    // the same false. The outputs are set together, and on false both are null.
    TimeStamp* s = FindStampOfField(r, block.objectNumber, block.generation);
    if (s == nullptr) return false;
    record = r;
    stamp = s;
    return true;
}
