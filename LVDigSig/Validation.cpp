/*
 * Checks the time stamps in a PDF's signature fields and turns the outcome into states, messages
 * and seal images. A validation request passes through a guard into Validate, which obtains the
 * open password, loads the document's stamps into its record, finds the one for the field and
 * picks a verifier by the stamp's dynamic type. Results are kept on the stamps themselves, and for
 * the legacy type also as a status of the whole document, so the later query for the valid state
 * reads them without verifying again. Stamps with validation data go through VerifyAllTimeStamps,
 * which works from the newest selected stamp back to the oldest. Stamps must be loaded before a
 * field is looked up, and the validation data collected before a stamp's VRI mark is read.
 */
#include "Validation.h"

#include "AcrobatDocumentInfo.h"
#include "ByteRangeHasher.h"
#include "DigSigState.h"
#include "DocTimeStamp.h"
#include "DocTimeStampVerifier.h"
#include "DocumentQueries.h"
#include "DlgLegacyProperties.h"
#include "DocumentRegistry.h"
#include "HostCalls.h"
#include "LVDataManager.h"
#include "LVException.h"
#include "LVMessageManager.h"
#include "LVPDFTools.h"
#include "LVResultCodes.h"
#include "LogDirector.h"
#include "MessageRootingWnd.h"
#include "PDFTimeStampInfo.h"
#include "PDFTimeStampVerifier.h"
#include "PluginEntry.h"
#include "ResultMarks.h"
#include "SignDocArray.h"
#include "SignFlow.h"
#include "SignatureFields.h"
#include "StamperEnv.h"
#include "TokenVerifier.h"
#include "VESKO3161TimeStamp.h"
#include "DigSigStrings.h"
#include "FoundationStrings.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

namespace {

using host::CosObj;
using host::PDDoc;

// Bit mask tested against the document's flags in JudgeLaterChanges; it is not a count or an
// index.
constexpr std::int32_t kDocModifiedSinceOpen = 4;

HWND OwnerOf(PDDoc doc) { return static_cast<HWND>(LVPDFTools::GetOwnerWindow(doc)); }

void Show(HWND owner, UINT id, UINT icon, std::initializer_list<const char*> args = {}) {
    digsigplugin::ShowMessage(owner, id, MB_OK | icon, args);
}

// Without a system log the text is dropped silently, so callers need no check of their own.
void LogError(const CString& text, int code) {
    if (SystemLogDirector* log = GetSystemLog()) log->WriteError(text.GetString(), code);
}

// No legacy verification keys ship with this build: every legacy record is answered "no key".
class NoLegacyKeys : public LegacyKeyStore {
public:
    // Returns without touching the output vector, so a caller has to go by the return value.
    bool FindKey(std::uint32_t, std::vector<std::uint8_t>&) const override { return false; }
};

// The passwords the document's record hands the file queries (none without a record).
PDFPasswords KnownPasswords(PDDoc doc) {
    AcrobatDocumentInfo* record = AcrobatDocumentInfo::Of(doc);
    return record != nullptr ? record->QueryPasswords() : PDFPasswords{};
}

// A null stamp is allowed, since dynamic_cast then gives null twice and nothing is stored. A
// legacy stamp is also left alone here; its result goes through SetVerifyResult in Validate.
void StoreResult(TimeStamp* stamp, const VerifyResult& result) {
    if (auto* s = dynamic_cast<VESKO3161TimeStamp*>(stamp)) s->m_verifyResult = result;
    if (auto* s = dynamic_cast<DocTimeStamp*>(stamp)) s->m_verifyResult = result;
}

// The pointer refers to a member of the stamp and is valid only as long as the stamp lives. Null
// means a type without such a result, which includes a null stamp.
const VerifyResult* StoredResult(const TimeStamp* stamp) {
    if (auto* s = dynamic_cast<const VESKO3161TimeStamp*>(stamp)) return &s->m_verifyResult;
    if (auto* s = dynamic_cast<const DocTimeStamp*>(stamp)) return &s->m_verifyResult;
    return nullptr;
}

const CString& VerifyReferenceOf(const TimeStamp* stamp) {
    // Static because the function returns a reference: a local string would be gone by the time
    // the caller reads it.
    static const CString none;
    if (auto* s = dynamic_cast<const VESKO3161TimeStamp*>(stamp)) return s->GetVerifyReference();
    if (auto* s = dynamic_cast<const DocTimeStamp*>(stamp)) return s->GetVerifyReference();
    return none;
}

std::unique_ptr<TimeStampVerifier> MakeVerifier(PDDoc doc, TimeStamp* stamp, const SigFieldFileInfo* layout,
                                                CosObj field, AcrobatDocumentInfo* record) {
    // The record is dereferenced in this branch, so it must not be null for an RFC 3161 stamp.
    // Types that match neither cast yield null, which callers must test for.
    if (auto* s = dynamic_cast<VESKO3161TimeStamp*>(stamp))
        return std::make_unique<TimeStampVerifier3161>(doc, s, layout, field, record->ContainsFieldEntry(field));
    if (auto* s = dynamic_cast<DocTimeStamp*>(stamp))
        return std::make_unique<DocTimeStampVerifier>(doc, s, layout, field);
    return nullptr;
}

// Shown at once when the validation is not part of a batch or this is the last own field;
// otherwise kept as the pending warning (the last one wins).
void WarnOrKeep(PDDoc doc, CosObj field, bool batch, UINT id) {
    if (!batch || lvhost::CosEqual(field, FindLastOwnSignatureField(doc))) {
        Show(OwnerOf(doc), id, MB_ICONEXCLAMATION);
        return;
    }
    // Kept in the document's record, where the Verify command shows it once its batch ends.
    if (AcrobatDocumentInfo* record = GetTrackedDocumentInfo(doc, false))
        record->SetPendingWarning(digsigplugin::FormatResourceText(id).GetString());
}

// The open password: asked until it is right; false when the user cancels.
bool EnsureOpenPassword(PDDoc doc, AcrobatDocumentInfo* record) {
    std::vector<std::uint8_t> security;
    AcrobatDocumentInfo::CopyStandardSecurityData(doc, security);
    // The size test guarantees that both bytes exist before they are read: with an offset of n the
    // data needs at least n + 2 bytes. A non-zero bit in either byte counts as flagged and skips
    // the password question altogether.
    const bool flagged = security.size() > host::kSecurityOffsetFlag16 + 1 &&
                         (security[host::kSecurityOffsetFlag16] | security[host::kSecurityOffsetFlag16 + 1]) != 0;
    if (flagged) return true;
    // Known means the saved file opens with what the record holds (the host's new security
    // record does not tell an encrypted file from a plain one before a save).
    std::uint8_t password[32] = {};
    // Capacity on the way in, password length on the way out. That is why it is set again before
    // the owner password is fetched: the first call may have changed it.
    int length = sizeof password;
    bool known = record->IsOpenPasswordKnown() && record->GetUserPassword(password, length);
    if (!known || length == 0) {
        length = sizeof password;
        known = record->GetOwnerPassword(password, length);
    }
    // With no stored password the test below runs with length 0, that is with the empty password.
    // A file that opens without one therefore passes without a prompt.
    if (!known) length = 0;
    known = lvts::IsPasswordAccepted(doc, password, length);
    std::memset(password, 0, sizeof password);
    if (known) return true;
    Show(OwnerOf(doc), IDS_SECURITY_MUST_BE_OFF_TO_VERIFY, MB_ICONEXCLAMATION);
    for (;;) {
        char typed[128] = {};
        // Apart from an accepted password, this is the one way out of the loop; the caller then
        // gives up the validation.
        if (!host::Call<host::view::kDocDoPassword>(doc, 1, typed)) return false;
        // At most 127 characters are counted, so the length stays inside the buffer even if no
        // terminating zero is found.
        const int length = static_cast<int>(strnlen(typed, sizeof typed - 1));
        // The order matters: the password is stored only after the file has accepted it. If
        // storing fails, the user is asked again just as for a wrong password.
        const bool accepted = lvts::IsPasswordAccepted(doc, typed, length) && record->StorePassword(typed, length) == 1;
        std::memset(typed, 0, sizeof typed);
        if (accepted) return true;
        Show(OwnerOf(doc), IDS_PASSWORD_INCORRECT, MB_ICONEXCLAMATION);
    }
}

// The current security record's host word goes into the record (and its crypt method with it).
void TakeCurrentSecurityData(PDDoc doc, AcrobatDocumentInfo* record) {
    // The host hands out a block that is released here once the record has taken its data. No
    // block leaves the record as it was, and a host exception ends in the empty handler so that
    // validation can go on.
    void* current = nullptr;
    HOST_DURING
    current = host::Call<host::pdmodel::kDocGetSecurityData>(doc);
    if (current != nullptr) {
        record->SetCurrentSecurityData(current);
        host::Call<host::support::kFree>(current);
    }
    HOST_HANDLER
    HOST_END_HANDLER
}

// The document time stamps' validation data: which stamp extends which, and at what time.
void CollectValidationData(PDDoc doc, AcrobatDocumentInfo* record) {
    const CosObj root = lvhost::DocRoot(doc);
    // Without a DSS dictionary there is nothing to assign, and the stamps keep the extension
    // values they already have.
    if (!lvhost::DictKnown(root, "DSS")) return;
    TimeStampArrayEx& stamps = record->GetTimeStamps();
    lvts::StampValidationMap map;
    const std::int64_t header = lvts::GetPDFHeaderOffset(doc);
    try {
        // Every stamp gets an entry, even one of a type without a VRI key, because the count check
        // further down compares the map with the whole array. An LVException ends the loop early
        // and keeps the entries made so far.
        for (int i = 0; i < stamps.GetCount(); ++i) {
            TimeStamp* s = stamps.Get(i);
            lvts::StampValidationEntry entry;
            if (dynamic_cast<VESKO3161TimeStamp*>(s) != nullptr || dynamic_cast<DocTimeStamp*>(s) != nullptr) {
                CString key;
                if (s->ComputeVRIKey(key, doc, header) == 1) entry.vriKey = std::string(key.GetString());
            }
            // An index that occurs twice keeps its first entry and leaves the map one short.
            map.try_emplace(s->GetIndex(), entry);
        }
    } catch (const LVException&) {
    }
    if (map.empty()) return;
    lvts::LoadStampValidationInfo(doc, record->QueryPasswords(), map);
    // The loop below looks entries up by array position although they were stored by stamp index,
    // so the two must agree. Stamps with the indices 0, 1 and 1 give two entries for three stamps,
    // and the function leaves before it could assign data to the wrong stamp.
    if (map.size() != static_cast<std::size_t>(stamps.GetCount())) return;
    for (int i = 0; i < stamps.GetCount(); ++i) {
        const auto found = map.find(i);
        if (found == map.end()) continue;
        const lvts::StampValidationEntry& e = found->second;
        TimeStamp* s = stamps.Get(i);
        if (auto* own = dynamic_cast<VESKO3161TimeStamp*>(s)) {
            // A stamp of this type can be extended by another but does not count as an extension
            // itself; that role is left to document time stamps below.
            own->SetExtensionStamp(false);
            own->SetExtendedByIndex(e.carrierIndex);
            own->SetVerifyReference(CString(e.time.c_str()));
        } else if (auto* dts = dynamic_cast<DocTimeStamp*>(s)) {
            dts->SetExtensionStamp(e.extension);
            dts->SetExtendedByIndex(e.carrierIndex);
            dts->SetVerifyReference(CString(e.time.c_str()));
        } else {
            continue;
        }
        // No stamp carries validation data for this one. Clearing the mark makes Validate verify
        // it on its own instead of through VerifyAllTimeStamps.
        if (e.carrierIndex == -1) s->SetHasVRIEntry(false);
    }
}

// Later changes of a stamp that verified: foreign revisions after it (2509), or a document that
// changed in memory only (2591).
void JudgeLaterChanges(PDDoc doc, TimeStamp* stamp, bool hasVri, VerifyResult& result) {
    const bool own = dynamic_cast<VESKO3161TimeStamp*>(stamp) != nullptr;
    const LVByteRangeArray& ranges = stamp->GetByteRanges();
    if (!own && ranges.empty()) return;
    // Where the stamp's signed bytes must end; fewer ranges than the layout has is no stamp of
    // the system's writers.
    if (ranges.size() < (own ? 3u : 2u)) throw std::length_error("a time stamp with too few byte ranges");
    // Only a plain valid status is refined. Failures and the extended statuses from
    // VerifyAllTimeStamps stay as they are.
    if (result.status != lv::kStatusValid) return;
    // An own stamp has its final signed part in the third range, a document time stamp in the
    // second.
    const HashByteRange& last = ranges[own ? 2 : 1];
    const bool modified = (lvhost::DocFlags(doc) & kDocModifiedSinceOpen) != 0;
    // Without validation data the cheaper length comparison comes first and can spare the revision
    // check; with it, the revision check runs in any case. In both branches a foreign revision
    // takes precedence over a change in memory.
    if (!hasVri) {
        // Stays -1 when the document has no file handle. The length test then fails and the
        // modified flag alone decides.
        std::int64_t fileLength = -1;
        if (host::FileHandle file = lvts::DocumentFileOf(doc)) fileLength = lvts::HostFileWindow(file).Size();
        const std::int64_t header = lvts::GetPDFHeaderOffset(doc);
        // What follows the signed bytes is judged as the library judges it: by what it changes,
        // not by the filter its signatures name.
        if (fileLength > last.GetOffset() + last.GetLength() + header &&
            lvts::IsDocumentModifiedAfterStamp(doc, KnownPasswords(doc), *stamp))
            result.status = lv::kStatusDocumentEdited;
        else if (modified)
            result.status = kStatusModifiedInMemory;
    } else if (lvts::IsDocumentModifiedAfterStamp(doc, KnownPasswords(doc), *stamp)) {
        result.status = lv::kStatusDocumentEdited;
    } else if (modified) {
        result.status = kStatusModifiedInMemory;
    }
}

bool AppendSignatureField(PDDoc, CosObj field, void* data) {
    // The data pointer must be a vector of CosObj, as FindLastOwnSignatureField passes it. Fields
    // are appended in the order of the enumeration, and that order defines which one is the last.
    static_cast<std::vector<CosObj>*>(data)->push_back(field);
    return true;
}

// Steps after a shown result: the seal, the redraw, the focus and the result dialog.
void FollowUp(PDDoc doc, CosObj field, host::AVPageView pageView, AcrobatDocumentInfo* record, TimeStamp* stamp,
              bool batch) {
    // Raised while the seal is exchanged and lowered after the redraw; the two calls have to stay
    // paired.
    record->ChangeBusyCount(true);
    // Read before the seal is touched and put back further down, so that drawing a result does not
    // itself leave the document marked as changed. JudgeLaterChanges would otherwise see that mark
    // on a later run.
    const std::int32_t flags = lvhost::DocFlags(doc);
    const CosObj widget = lvhost::AnnotCos(stamp->GetWidget());
    // An invisible field has no image to exchange, but the remaining steps still apply to it.
    if (HasVisibleRect(widget, nullptr, nullptr)) {
        if (auto* legacy = dynamic_cast<PDFTimeStampInfo*>(stamp))
            ApplyLegacyResultImage(doc, legacy);
        else
            ApplyResultImage(doc, stamp);
        host::Call<host::digsig::kRefresh>(widget, pageView, 1);
    }
    if (pageView != nullptr && host::Call<host::view::kGetActiveDoc>() != nullptr)
        host::Call<host::view::kPageViewInvalidate>(pageView, nullptr);
    record->ChangeBusyCount(false);
    lvhost::DocClearOrSetFlags(doc, 1);
    lvhost::DocSetFlags(doc, flags);

    auto* legacy = dynamic_cast<PDFTimeStampInfo*>(stamp);
    auto* own = dynamic_cast<VESKO3161TimeStamp*>(stamp);
    const bool focus =
        (legacy != nullptr && legacy->GetStampType() == 170) || (own != nullptr && own->m_imprintInfo[0] >= 2);
    if (focus && !batch && pageView != nullptr) host::Call<host::view::kPageViewFocusField>(pageView, field);
    // In a batch the earlier fields stop here with their seal updated; the message and the result
    // dialog below are left to the last own field.
    if (batch && !lvhost::CosEqual(field, FindLastOwnSignatureField(doc))) return;
    if (legacy == nullptr && own == nullptr && dynamic_cast<DocTimeStamp*>(stamp) == nullptr) return;
    if (record->TestFlags(kFlagSealCannotShowResult)) {
        Show(OwnerOf(doc), IDS_RESULT_NOT_APPLIED_TO_IMAGE, MB_ICONEXCLAMATION);
        // Cleared once reported, so the same failure is not announced a second time.
        record->ClearFlags(kFlagSealCannotShowResult);
    }
    StamperEnvWindows* settings = digsigplugin::State().settings;
    if (settings == nullptr || !settings->GetAction().GetShowVerifiedDlg()) return;
    // Both lists count, own and document stamps as well as legacy records. One stamp and no legacy
    // record give 1, so even a batch then posts its result as a single one.
    const int count = record->GetTimeStamps().GetCount() + static_cast<int>(record->GetTimeStampInfos().size());
    PostDeferredResult(doc, field, batch && count > 1);
}

// The page view from the caller is unnamed and unused; the view is looked up from the document
// instead. Early exits answer 1, while a run that gets as far as verifying answers with the
// document status, not with the result of this field.
std::int32_t Validate(PDDoc doc, CosObj field, host::AVPageView, bool fromHost) {
    // Taken first, because a password prompt further down can move the focus.
    const HWND focus = ::GetFocus();
    AcrobatDocumentInfo* record = GetTrackedDocumentInfo(doc, true);
    int code = 0;
    if (!lvts::CanParseDocument(doc, code)) {
        Show(OwnerOf(doc), IDS_VERIFY_FAILED_FOR_FILE, MB_ICONERROR);
        return 1;
    }
    // While a signing run is under way that has not released this document for it, validation is
    // declined without a message.
    if (record->TestFlags(AcrobatDocumentInfo::kSigning) && !record->TestFlags(AcrobatDocumentInfo::kActiveForSigning))
        return 1;
    TakeCurrentSecurityData(doc, record);
    if (!EnsureOpenPassword(doc, record)) return 1;

    host::AVPageView pageView = nullptr;
    if (host::AVDoc view = host::Call<host::view::kDocFromPDDoc>(doc))
        pageView = host::Call<host::view::kDocGetPageView>(view);
    // A call that does not come from the host counts as part of a batch, and so does a host call
    // during a system validation. The flag holds back messages and dialogs until the last own
    // field.
    const bool batch = !fromHost || record->TestFlags(AcrobatDocumentInfo::kSystemValidation);
    LVDataManager* data = LVDataManager::GetInstance();

    TimeStamp* stamp = nullptr;
    try {
        // Loading fills the record that the lookup searches, so the order cannot be swapped. An
        // LVException ends the validation quietly, anything else is logged first.
        AcrobatDocumentInfo::LoadDocumentTimeStamps(doc);
        stamp = record->FindTimeStampByField(field);
    } catch (const LVException&) {
        return 1;
    } catch (...) {
        LogError(digsigplugin::FormatResourceText(IDS_UNKNOWN_EXCEPTION), lv::kErrUnexpectedCaught);
        return 1;
    }
    if (stamp == nullptr) return 1;
    // Verification does not start without the time zone list. The check stands after the lookup,
    // so a field without a stamp causes no message about it.
    if (data == nullptr || data->GetTimeZoneManager().GetOrderedList().GetCount() == 0) {
        Show(focus, IDS_TIME_ZONE_FILE_UNREADABLE, MB_ICONERROR,
             {digsigplugin::FormatResourceText(IDS_PRODUCT_CAPTION).GetString()});
        return 1;
    }

    try {
        record->ClearFlags(kFlagSealCannotShowResult);
        TakeCurrentSecurityData(doc, record);
        const std::int32_t objNum = lvhost::ObjNum(field);
        const std::int32_t gen = lvhost::ObjGen(field);
        SigFieldFileInfo layout;
        const int layoutResult = lvts::GetSignatureFieldLayout(
            doc, record->QueryPasswords(), record->MapFieldObjectNumber(static_cast<std::uint32_t>(objNum)), gen,
            layout);
        // Has to run before HasVRIEntry is asked: it can clear that mark, and it sets the
        // reference times that VerifyAllTimeStamps hands to the verifiers.
        CollectValidationData(doc, record);

        VerifyResult result;
        bool show = false;
        if (auto* legacy = dynamic_cast<PDFTimeStampInfo*>(stamp)) {
            NoLegacyKeys keys;
            LegacySecurityValues security;
            security.p = layout.encryptP;
            std::memcpy(security.o, layout.encryptO, sizeof security.o);
            PDFTimeStampVerifier verifier(keys, security);
            // One run covers all legacy records and yields one number. It is stored on this stamp
            // and as the document status, and the latter is what SigHandlerGetValidState reads for
            // legacy stamps.
            const int r = verifier.VerifyAll(doc, record->GetTimeStampInfos());
            legacy->SetVerifyResult(r);
            SetDocumentStatus(doc, r);
            show = ShowLegacyVerificationMessage(doc, r);
        } else if (std::unique_ptr<TimeStampVerifier> verifier = MakeVerifier(doc, stamp, &layout, field, record)) {
            try {
                // A stamp with validation data is checked together with the stamps selected for
                // it. If that selection is empty, the mark is cleared and the stamp is verified
                // alone; the cleared mark also decides which branch JudgeLaterChanges takes
                // afterwards.
                auto run = [&](bool layoutRead) {
                    if (stamp->HasVRIEntry()) {
                        result = VerifyAllTimeStamps(record, stamp->GetIndex());
                        if (result.status != kStatusNothingSelected) return;
                        stamp->SetHasVRIEntry(false);
                    }
                    result = verifier->Verify(nullptr, layoutRead);
                };
                // Code 1 means the layout was read. An altered token is still verified, with the
                // verifier told that the layout is missing; every other code becomes the status as
                // it is, without any verification.
                if (layoutResult == 1)
                    run(true);
                else if (layoutResult == lv::kStatusTokenAltered)
                    run(false);
                else
                    result.status = layoutResult;
                if (result.status == kStatusNoSignatureFields) {
                    Show(OwnerOf(doc), IDS_NO_TIME_STAMP_IN_DOCUMENT, MB_ICONINFORMATION);
                    StoreResult(stamp, result);
                } else {
                    // Comes before the result is stored, so that the stamp keeps the status after
                    // later changes were judged. The mark is read anew because the run above may
                    // have cleared it.
                    JudgeLaterChanges(doc, stamp, stamp->HasVRIEntry(), result);
                    show = IsShownStatus(result.status);
                    StoreResult(stamp, result);
                }
            } catch (const LVException& e) {
                // The result holds what was known before the exception: its initial values if
                // verifying threw, or the verifier's answer if judging the later changes did.
                StoreResult(stamp, result);
                // The hash algorithm is named as the cause only in a batch; a single validation
                // shows the general error for the same code.
                WarnOrKeep(doc, field, batch,
                           e.GetCode() == kErrUnsupportedDigest && batch ? IDS_DOCUMENT_HAS_UNSUPPORTED_HASH
                                                                         : IDS_VERIFY_UNEXPECTED_ERROR);
                show = false;
            }
        } else {
            WarnOrKeep(doc, field, batch, IDS_STAMP_NEWER_THAN_PLUGIN);
        }
        // The flag against seal updates skips all of FollowUp, so the result dialog is left out
        // along with the image.
        if (show && !record->TestFlags(kFlagNoSealUpdate)) FollowUp(doc, field, pageView, record, stamp, batch);
    } catch (const LVException& e) {
        const UINT id = e.GetCode() == 3451   ? IDS_VERIFY_UNSUPPORTED_SECURITY
                        : e.GetCode() == 3450 ? IDS_VERIFY_OTHER_SECURITY
                                              : IDS_VERIFY_UNEXPECTED_ERROR;
        LogError(digsigplugin::FormatResourceText(id), e.GetCode());
        Show(OwnerOf(doc), id, MB_ICONEXCLAMATION);
    } catch (...) {
        LogError(digsigplugin::FormatResourceText(IDS_UNKNOWN_EXCEPTION), lv::kErrUnexpectedCaught);
        Show(OwnerOf(doc), IDS_VERIFY_UNEXPECTED_ERROR, MB_ICONEXCLAMATION);
    }
    // Reached after success and after a caught error alike, but not by the early exits above.
    record->SetFlags(AcrobatDocumentInfo::kSkipNextNotification);
    return GetDocumentStatus(doc);
}

} // namespace

// ---- pure rules ----

int ValidStateOf(const VerifyResult& r) {
    // A change in memory is rated like an edited document. A fully confirmed result with that
    // status is mapped to the edited status and returns 4.
    const int s = r.status == kStatusModifiedInMemory ? lv::kStatusDocumentEdited : r.status;
    switch (s) {
    case lv::kStatusNotVerified:
        return 1;
    case lv::kStatusValid:
    case lv::kStatusDocumentEdited:
    case lv::kStatusValidExtended:
    case lv::kStatusEditedExtended:
        // The stamp itself held, so the checks of its certificate decide: all confirmed gives 4,
        // otherwise 2 if the failed check makes the stamp invalid and 3 if it merely leaves it
        // open.
        if (IsFullyConfirmed(r)) return 4;
        return TsaCheckMakesInvalid(r) ? 2 : 3;
    case lv::kStatusTokenAltered:
        return 2;
    case lv::kStatusExtensionUnconfirmed:
        return 3;
    default:
        return 1;
    }
}

// Maps 2 to 2 and 3 to 4; any other document status, 4 included, becomes 1.
int LegacyValidStateOf(int documentStatus) { return documentStatus == 2 ? 2 : documentStatus == 3 ? 4 : 1; }

bool IsShownStatus(int s) {
    // These statuses lead to FollowUp in Validate. Any other, such as a layout error code taken
    // over as the status, is stored without a seal update or result dialog.
    return s == lv::kStatusNotVerified || s == lv::kStatusValid || s == lv::kStatusTokenAltered ||
           s == lv::kStatusDocumentEdited || s == lv::kStatusValidExtended || s == lv::kStatusEditedExtended ||
           s == lv::kStatusExtensionUnconfirmed || s == kStatusModifiedInMemory;
}

bool IsGoodExtensionResult(const VerifyResult& r) {
    // Later edits do not spoil an extension, so the edited statuses count as good too, but each of
    // them still needs full confirmation. VerifyAllTimeStamps relies on this to decide whether the
    // covered stamps may be judged at all.
    const int s = r.status;
    return (s == lv::kStatusValid || s == lv::kStatusDocumentEdited || s == lv::kStatusValidExtended ||
            s == lv::kStatusEditedExtended || s == kStatusModifiedInMemory) &&
           IsFullyConfirmed(r);
}

// ---- handler slots ----

std::int32_t SigHandlerValidate(PDDoc doc, CosObj field, host::AVPageView pageView, std::int32_t, std::int32_t,
                                std::int16_t fromHost) {
    // Stays 1 if the guarded call ends before it assigns an answer.
    std::int32_t answer = 1;
    digsigplugin::RunGuarded([&] { answer = Validate(doc, field, pageView, fromHost != 0); });
    return answer;
}

void SigHandlerRevalidateKnown(PDDoc doc, CosObj field, CosObj annotation) {
    bool known = false;
    digsigplugin::RunGuarded([&] {
        SignDocArray* list = SignDocArrayOf(doc);
        // The field's date atom is the key in the list of signed documents. A field that is not
        // listed there, or a document without a list, is not validated again.
        known = list != nullptr && list->FindByKey(GetFieldDateAtom(field)) != nullptr;
    });
    // Runs outside the guard above because SigHandlerValidate brings its own. The final 1 marks
    // the call as coming from the host, so messages are not held back unless a system validation
    // is running.
    if (known) SigHandlerValidate(doc, field, nullptr, 0, 0, 1);
    (void)annotation;
}

namespace {

// The token dialog of an RFC 3161 or document time stamp: with the stamp's certificates and
// revocation lists when the document holds validation data for it.
template <typename Stamp>
void ShowTokenProperties(HWND focus, PDDoc doc, CosObj field, AcrobatDocumentInfo* record, Stamp* stamp) {
    const KELDORTimeStampInfo* info = stamp->GetTokenInfo();
    // Version 0 is treated like missing information: there is no readable token to show.
    if (info == nullptr || info->version == 0) {
        Show(focus, IDS_STAMP_INFO_UNREADABLE, MB_ICONEXCLAMATION);
        return;
    }
    const TimeStampToken* token = stamp->GetTokenBlob();
    if (!StampHasVRIEntry(doc, field, record)) {
        KELDORUShowTimeStampTokenProp(reinterpret_cast<LVWindow*>(focus), token);
        return;
    }
    // The deleter releases the store on every way out, and the store stays alive while the dialog
    // call at the end uses it.
    std::unique_ptr<KELDORCertStore, decltype(&KELDORFreeCertStore)> store(KELDORCreateCertStore(),
                                                                           &KELDORFreeCertStore);
    if (store == nullptr) return;
    // Decided at compile time, so the signer certificate is requested only from the RFC 3161 type
    // and the template does not demand that method of document time stamps.
    if constexpr (std::is_same_v<Stamp, VESKO3161TimeStamp>) {
        if (const CertificateBlob* tsa = stamp->GetSignerCertificate(); tsa != nullptr && tsa->data != nullptr)
            KELDORAddCACert(store.get(), tsa);
    }
    if (!stamp->HasNoChainCertificates()) {
        // The array has no count: an entry without data marks its end. The revocation lists below
        // are walked the same way.
        for (const CertificateBlob* b = stamp->GetChainCertificates(); b != nullptr && b->data != nullptr; ++b)
            KELDORAddCACert(store.get(), b);
        for (const CertificateBlob* b = stamp->GetRevocationLists(); b != nullptr && b->data != nullptr; ++b)
            KELDORAddCRL(store.get(), b);
    }
    KELDORUShowTimeStampTokenPropEx2(static_cast<LVWindow*>(LVPDFTools::GetOwnerWindow(nullptr)), token, store.get());
}

} // namespace

void SigHandlerShowProperties(PDDoc doc, CosObj field) {
    try {
        HWND focus = ::GetFocus();
        AcrobatDocumentInfo::LoadDocumentTimeStamps(doc);
        // Asks for an existing record without insisting on one, hence the null check before the
        // lookup.
        AcrobatDocumentInfo* record = GetTrackedDocumentInfo(doc, false);
        TimeStamp* stamp = record == nullptr ? nullptr : record->FindTimeStampByField(field);
        if (stamp == nullptr) return;
        if (auto* rfc = dynamic_cast<VESKO3161TimeStamp*>(stamp)) {
            ShowTokenProperties(focus, doc, field, record, rfc);
        } else if (auto* dts = dynamic_cast<DocTimeStamp*>(stamp)) {
            ShowTokenProperties(focus, doc, field, record, dts);
        } else if (auto* legacy = dynamic_cast<PDFTimeStampInfo*>(stamp)) {
            const unsigned major = static_cast<unsigned>(legacy->GetFormatVersionMajor());
            const unsigned minor = static_cast<unsigned>(legacy->GetFormatVersionMinor());
            const std::string majorText = std::to_string(major), minorText = std::to_string(minor);
            // A result of 0 opens the properties dialog. A result of 1 reports a version that is
            // too new and names a web page, and the rest are reported as unsupported with the
            // version numbers.
            switch (LVPDFTools::CompareRecordVersion(major, minor)) {
            case 0: {
                DlgSignProperty dialog(GetDocumentStatus(doc), legacy, nullptr);
                dialog.DoModal();
                break;
            }
            case 1: {
                CString page;
                LVMessageManager::LoadWebPageUrl(0, page);
                Show(focus, IDS_STAMP_VERSION_TOO_NEW, MB_ICONEXCLAMATION,
                     {page.GetString(), majorText.c_str(), minorText.c_str()});
                break;
            }
            default:
                Show(focus, IDS_STAMP_VERSION_UNSUPPORTED, MB_ICONEXCLAMATION, {majorText.c_str(), minorText.c_str()});
                break;
            }
        }
    } catch (...) {
        // The properties view is informational: a failure shows nothing.
    }
}

std::int32_t SigHandlerGetValidState(PDDoc doc, CosObj field) {
    // Remains 1 when the field has no stamp or the lookup fails. Nothing is verified here; the
    // answer comes from the last stored result.
    std::int32_t state = 1;
    digsigplugin::RunGuarded([&] {
        AcrobatDocumentInfo* record = GetTrackedDocumentInfo(doc, true);
        AcrobatDocumentInfo::LoadDocumentTimeStamps(doc);
        const TimeStamp* stamp = record->FindTimeStampByField(field);
        if (stamp == nullptr) return;
        if (dynamic_cast<const PDFTimeStampInfo*>(stamp) != nullptr) {
            state = LegacyValidStateOf(GetDocumentStatus(doc));
        } else if (const VerifyResult* r = StoredResult(stamp)) {
            state = ValidStateOf(*r);
        }
    });
    return state;
}

VerifyResult VerifyAllTimeStamps(AcrobatDocumentInfo* record, int fromIndex) {
    VerifyResult out;
    // The selected array belongs to this function and is released with the pointer. An empty
    // selection is reported by its own status, which makes Validate fall back to verifying the
    // single stamp.
    std::unique_ptr<TimeStampArrayEx> selection(record->SelectTimeStamps(fromIndex, 2));
    if (selection == nullptr || selection->GetCount() == 0) {
        out.status = kStatusNothingSelected;
        return out;
    }
    const PDDoc doc = record->GetPDDoc();
    bool failedExtension = false;
    // Runs from the last selected stamp to the first, so an extension is judged before the stamps
    // it covers. The value returned at the end is therefore that of the first stamp in the
    // selection.
    for (int i = selection->GetCount() - 1; i >= 0; --i) {
        TimeStamp* element = selection->Get(i);
        const CosObj field = element->GetSignatureField();
        // Reset for each stamp, so that no status or check of the one before carries over.
        out = VerifyResult{0, 0, 0, 0};
        SigFieldFileInfo layout;
        const int layoutResult = lvts::GetSignatureFieldLayout(
            doc, record->QueryPasswords(),
            record->MapFieldObjectNumber(static_cast<std::uint32_t>(lvhost::ObjNum(field))), lvhost::ObjGen(field),
            layout);
        const bool layoutRead = layoutResult != lv::kStatusTokenAltered;
        if (!layoutRead) out.status = lv::kStatusTokenAltered;
        // The result is stored on the stamp that the record finds for the field, because
        // SigHandlerGetValidState uses the same lookup to read it.
        TimeStamp* stored = record->FindTimeStampByField(field);
        // Once set, the flag holds for the rest of the loop. If the last of three stamps is an
        // extension that fails, the other two are not verified at all but marked unconfirmed,
        // which ValidStateOf turns into 3.
        if (failedExtension) {
            // An extension that did not hold leaves the stamps it covered unconfirmed.
            out = VerifyResult{lv::kStatusExtensionUnconfirmed, 1, lv::kCheckNotRevoked, lv::kCheckChainVerified};
            StoreResult(stored, out);
        } else {
            if (std::unique_ptr<TimeStampVerifier> verifier = MakeVerifier(doc, element, &layout, field, record)) {
                if (element->HasVRIEntry()) {
                    // The reference time comes from CollectValidationData. A stamp that has
                    // validation data is verified against that time, while one without it gets a
                    // null reference in the other branch.
                    const CString& reference = VerifyReferenceOf(element);
                    out = verifier->Verify(reference.GetString(), layoutRead);
                    if (out.status == lv::kStatusValid) out.status = lv::kStatusValidExtended;
                } else {
                    out = verifier->Verify(nullptr, layoutRead);
                }
                StoreResult(stored, out);
                // Only a document time stamp that serves as an extension can set the flag; a
                // failing stamp of another kind does not affect the ones before it.
                if (dynamic_cast<DocTimeStamp*>(element) != nullptr && element->IsExtensionStamp() &&
                    !IsGoodExtensionResult(out))
                    failedExtension = true;
            }
            if (lvts::IsDocumentModifiedAfterStamp(doc, record->QueryPasswords(), *element))
                out.status = element->HasVRIEntry() ? lv::kStatusEditedExtended : lv::kStatusDocumentEdited;
        }
        host::PDAnnot widget = element->GetWidget();
        // The mark is updated for every selected field, including those left unconfirmed without a
        // verification.
        UpdateResultMark(doc, field, lvhost::AnnotCos(widget), &out);
    }
    return out;
}

CosObj FindLastOwnSignatureField(PDDoc doc) {
    std::vector<CosObj> fields;
    lvhost::EnumSignatureFields(doc, &AppendSignatureField, &fields);
    // Returned unchanged when no field qualifies. Comparing it with a real field then fails, so in
    // a batch no field counts as the last one.
    CosObj result = host::CosNewNull();
    const host::Atom own = SigHandlerFilterAtom();
    for (const CosObj& f : fields) {
        // Unsigned fields are passed over, so an empty field at the end does not take the place of
        // the last signed one.
        if (!host::Call<host::digsig::kIsSigned>(doc, f)) continue;
        const CosObj filter = lvhost::DictGet(lvhost::DictGet(f, "V"), "Filter");
        // The type is tested before the name is read, because the filter entry may be missing or
        // not be a name. Later matches replace earlier ones, which leaves the last.
        if (lvhost::CosType(filter) == host::kCosName && host::AtomFromString(lvhost::NameValue(filter).c_str()) == own)
            result = f;
    }
    return result;
}

bool ShowLegacyVerificationMessage(PDDoc doc, int legacyResult) {
    // Results 2 to 4 let the caller go on to the seal and dialog. A 5 shows the message about a
    // newer stamp, and any other number ends without a message.
    if (legacyResult >= 2 && legacyResult <= 4) return true;
    if (legacyResult == 5) Show(OwnerOf(doc), IDS_STAMP_NEWER_THAN_PLUGIN, MB_ICONEXCLAMATION);
    return false;
}

// ---- per-document state ----

void ForgetValidationState(PDDoc doc) {
    // The document status and the saved layers are kept per document and are dropped together, so
    // that neither is left behind without the other.
    ForgetDocumentStatus(doc);
    ForgetSavedLayers(doc);
}
