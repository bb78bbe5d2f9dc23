/*
 * Adds a document time stamp over the existing ones and reports whether it outlasts them.
 * ExtendValidityCommand runs the checks and questions, and only then ExtendValidity creates a
 * field, signs it and either reports or rolls back. The steps share the document's record: its
 * flags carry the state of validation and signing, and its selected stamps are what the new one
 * covers. Stamps must be loaded before they are validated, and validated before their authenticity
 * is judged, because the judgement reads the results stored in them.
 */
#include "ExtendCommand.h"
#include "SecurityPreCheck.h"

#include "AcrobatDocumentInfo.h"
#include "DlgFailToSign.h"
#include "DocTimeStamp.h"
#include "DocumentQueries.h"
#include "HostCalls.h"
#include "LVDataManager.h"
#include "LVException.h"
#include "LVPDFTools.h"
#include "LVResultCodes.h"
#include "StampField.h"
#include "StampCommandSupport.h"
#include "StampLog.h"
#include "StampTool.h"
#include "StamperEnv.h"
#include "StamperState.h"
#include "TimeStampArrayEx.h"
#include "VESKO3161TimeStamp.h"
#include "keldorutil.h"
#include "StamperStrings.h"

#include <memory>
#include <vector>

namespace {

using namespace stamperplugin;

HWND OwnerOf(host::PDDoc doc) { return static_cast<HWND>(LVPDFTools::GetOwnerWindow(doc)); }

// The pointer refers into the stamp itself and is valid only as long as the stamp lives. Null
// marks a kind of stamp that carries no result of these two types.
const VerifyResult* ResultOf(const TimeStamp* stamp) {
    if (const auto* rfc = dynamic_cast<const VESKO3161TimeStamp*>(stamp)) return &rfc->m_verifyResult;
    if (const auto* dts = dynamic_cast<const DocTimeStamp*>(stamp)) return &dts->m_verifyResult;
    return nullptr;
}

bool Confirmed(const VerifyResult& r) {
    // A good status alone is not enough: the certificate's validity, revocation and chain must
    // each be confirmed as well.
    const bool statusGood = r.status == lv::kStatusValid || r.status == lv::kStatusDocumentEdited ||
                            r.status == lv::kStatusValidExtended || r.status == lv::kStatusEditedExtended;
    return statusGood && r.validity == 1 && r.revocation == lv::kCheckNotRevoked && r.chain == lv::kCheckChainVerified;
}

const CertificateBlob* ValidationCertificateOf(const TimeStamp* stamp) {
    if (const auto* rfc = dynamic_cast<const VESKO3161TimeStamp*>(stamp)) return rfc->GetSignerCertificate();
    if (const auto* dts = dynamic_cast<const DocTimeStamp*>(stamp)) return dts->GetSignerCertificate();
    return nullptr;
}

// The value in `out` counts only when the answer is true; a missing or empty certificate answers
// false.
bool NotAfterOf(const CertificateBlob* certificate, std::int64_t& out) {
    return certificate != nullptr && certificate->data != nullptr && KELDORUGetNotAfter(certificate, &out) == 1;
}

// The notAfter of the TSA certificate in the stamp's token.
bool TokenCertificateEnd(const TimeStamp* stamp, std::int64_t& out) {
    if (stamp == nullptr || stamp->GetToken() == nullptr) return false;
    std::vector<std::uint8_t> buffer(10000);
    const TimeStampToken token{const_cast<std::uint8_t*>(stamp->GetToken()),
                               static_cast<std::uint32_t>(stamp->GetTokenLength())};
    // The blob goes in with the buffer's capacity as its length and points into that buffer, so
    // notAfter has to be read before the buffer goes out of scope.
    CertificateBlob certificate{buffer.data(), static_cast<std::uint32_t>(buffer.size()), 0};
    if (KELDORGetTSACert(&token, &certificate) != 1) return false;
    return NotAfterOf(&certificate, out);
}

// Page 0 can take the new widget: no /Annots, or an array of indirect annotations.
bool FirstPageTakesAWidget(host::PDDoc doc) {
    host::PDPage page = lvhost::AcquirePage(doc, 0);
    bool fine = false;
    try {
        host::CosObj annots = lvhost::DictGet(lvhost::PageCos(page), "Annots");
        if (lvhost::IsNull(annots)) {
            fine = true;
        } else if (lvhost::CosType(annots) == host::kCosArray) {
            // An empty array passes; the loop ends at the first annotation stored directly in the
            // array.
            fine = true;
            const std::int32_t n = lvhost::ArrayLength(annots);
            for (std::int32_t i = 0; fine && i < n; ++i)
                fine = host::Call<host::cos::kIsIndirect>(lvhost::ArrayGet(annots, i));
        }
    } catch (...) {
        // The page is released on this path too, before the error travels on to the caller.
        lvhost::ReleasePage(page);
        throw;
    }
    lvhost::ReleasePage(page);
    return fine;
}

} // namespace

bool IsAuthenticityConfirmed(const TimeStampArrayEx& stamps) {
    bool any = false;
    for (int i = 0; i < stamps.GetCount(); ++i) {
        const VerifyResult* result = ResultOf(stamps.Get(i));
        if (result == nullptr) continue;
        // One unconfirmed stamp decides for the whole list, whatever the others say.
        if (!Confirmed(*result)) return false;
        any = true;
    }
    return any;
}

ExtensionMarks JudgeExtension(const TimeStampArrayEx& selected, std::int64_t newestEnd) {
    ExtensionMarks marks;
    // The last entry is taken as the new stamp. With fewer than two entries there is nothing to
    // compare, and both marks stay false.
    const int count = selected.GetCount();
    const TimeStamp* newest = count > 0 ? selected.Get(count - 1) : nullptr;
    if (newest == nullptr) return marks;
    // The reference: the VRI time of the stamp right before the new one, whose entry this
    // extension wrote.
    const TimeStamp* before = nullptr;
    // The predecessor is found by stamp index, not by list position, since a selection may leave
    // stamps out: for a new stamp with index 5 the one with index 4 is wanted, wherever it stands.
    for (int i = 0; i < count - 1; ++i)
        if (selected.Get(i) != nullptr && selected.Get(i)->GetIndex() == newest->GetIndex() - 1)
            before = selected.Get(i);
    if (before == nullptr || !before->HasVRIEntry()) return marks;
    const CString reference = before->GetVRITime();
    for (int i = 0; i < count - 1; ++i) {
        const TimeStamp* stamp = selected.Get(i);
        // Stamps with another VRI time got their entry at another time and say nothing about this
        // extension.
        if (stamp == nullptr || !stamp->HasVRIEntry() || stamp->GetVRITime() != reference) continue;
        std::int64_t end = 0;
        // The comparison is strict. With newestEnd 2000, a certificate ending at 1500 marks
        // extended, while one ending at 2000 marks notExtended, as does a certificate whose end
        // cannot be read.
        if (NotAfterOf(ValidationCertificateOf(stamp), end) && end < newestEnd) {
            marks.extended = true;
        } else {
            marks.notExtended = true;
        }
    }
    return marks;
}

UINT ExtendResultMessage(const ExtensionMarks& marks) {
    if (marks.extended && marks.notExtended) return IDS_EXTEND_PARTLY_DONE;
    if (marks.extended) return IDS_EXTEND_DONE;
    // Also the answer when neither mark is set, for example when no stamp could be judged.
    return IDS_GENERATED_NOT_EXTENDED;
}

bool ValidateAllStamps(AcrobatDocumentInfo* record) {
    host::PDDoc doc = record->GetPDDoc();
    // Taken before validation, which may replace the record's list. It says only that there were
    // stamps, not that each was validated.
    const bool hadStamps = record->GetTimeStamps().GetCount() > 0;
    host::AVDoc view = host::Call<host::view::kDocFromPDDoc>(doc);
    host::AVPageView pageView = view != nullptr ? host::Call<host::view::kDocGetPageView>(view) : nullptr;
    // Validation may collect the record's stamps afresh: walk the widgets taken beforehand.
    std::vector<host::CosObj> widgets;
    for (int i = 0; i < record->GetTimeStamps().GetCount(); ++i)
        if (const TimeStamp* stamp = record->GetTimeStamps().Get(i)) {
            // A stamp whose widget cannot be reached is left out; the others are still collected.
            HOST_DURING
            widgets.push_back(lvhost::AnnotCos(stamp->GetWidget()));
            HOST_HANDLER
            HOST_END_HANDLER
        }
    record->SetFlags(AcrobatDocumentInfo::kRevalidatingAll);
    for (const host::CosObj& widget : widgets) {
        bool failed = false;
        record->SetFlags(AcrobatDocumentInfo::kSystemValidation);
        HOST_DURING
        host::Call<host::digsig::kValidate>(widget, pageView, 0, 0, 4, 1);
        HOST_HANDLER
        failed = true;
        HOST_END_HANDLER
        record->ClearFlags(AcrobatDocumentInfo::kSystemValidation);
        // The flag of the single validation is already cleared here, and the one around the whole
        // walk is cleared after the loop, so leaving early keeps neither set.
        if (failed) break;
    }
    record->ClearFlags(AcrobatDocumentInfo::kRevalidatingAll);
    return hadStamps;
}

void RollbackExtension(host::PDDoc doc, host::PDPage page, host::CosObj fields, host::CosObj widget,
                       std::int32_t annotIndex) {
    AcrobatDocumentInfo* record = AcrobatDocumentInfo::Of(doc);
    // The field list is null when creation failed before handing it out; there is then no entry to
    // remove.
    if (!lvhost::IsNull(fields)) {
        HOST_DURING
        const std::int32_t n = lvhost::ArrayLength(fields);
        // Searched from the end, and only the first match found is removed.
        for (std::int32_t i = n - 1; i >= 0; --i)
            if (lvhost::CosEqual(lvhost::ArrayGet(fields, i), widget)) {
                lvhost::ArrayRemove(fields, i);
                break;
            }
        // An index of -1 means the annotation was never located on the page, so nothing is removed
        // there.
        if (page != nullptr && annotIndex >= 0) lvhost::RemovePageAnnot(page, annotIndex);
        HOST_HANDLER
        HOST_END_HANDLER
    }
    host::Call<host::digsig::kRollback>(doc);
    if (record == nullptr) return;
    // Without the signing flag only the open document was changed, and restoring its dirty state
    // is enough. Otherwise the steps below write the file once more.
    if (!record->TestFlags(AcrobatDocumentInfo::kSigning)) {
        record->RestoreDirtyState();
        return;
    }
    // The signing saved the document already: the file gets the document without the field.
    if (host::PDDocGetFile(doc) == nullptr) return;
    lvhost::DocSetFlags(doc, lvhost::DocFlags(doc) & ~2);
    host::Call<host::pdmodel::kDocSaveFull>(doc, 1, nullptr, nullptr, nullptr, nullptr);
}

void ReportExtendResult(host::PDDoc doc, AcrobatDocumentInfo* record) {
    LVDataManager* data = SharedData();
    StamperEnvWindows* settings = SharedSettings();
    const HWND owner = OwnerOf(doc);
    // The log line is written before the stamps are judged, so a failure in the judgement does not
    // lose it.
    if (data != nullptr && data->GetLastTimeStamp() != nullptr && settings != nullptr)
        AppendStampLog(data->GetLastTimeStamp(), doc, settings, owner);

    ExtensionMarks marks;
    try {
        // The signing cleared the loaded flag: the stamps are collected with the new one.
        AcrobatDocumentInfo::LoadDocumentTimeStamps(doc);
        // The selection belongs to the caller and is freed at the end of the block.
        std::unique_ptr<TimeStampArrayEx> selected(record->SelectLongTermTimeStamps());
        if (selected != nullptr && selected->GetCount() > 0) {
            std::int64_t newestEnd = 0;
            // The newest certificate's end is read from the token itself, whereas the covered
            // stamps are judged by their validation certificate. If it cannot be read, the marks
            // stay unset and the user gets the message for a stamp that extended nothing.
            if (TokenCertificateEnd(selected->Get(selected->GetCount() - 1), newestEnd))
                marks = JudgeExtension(*selected, newestEnd);
        }
    } catch (const LVException&) {
        // The marks found so far decide the message.
    } catch (const host::HostRaise&) {
    }
    const UINT message = ExtendResultMessage(marks);
    ShowMessage(owner, message, message == IDS_EXTEND_DONE ? MB_ICONINFORMATION : MB_ICONWARNING);
    // Comes last because it replaces the results stored in the stamps, which now have to take the
    // new time stamp into account.
    ValidateAllStamps(record);
}

bool ExtendValidity(host::AVPageView pageView, bool) {
    if (pageView == nullptr) return false;
    host::AVDoc avDoc = host::Call<host::view::kPageViewGetAVDoc>(pageView);
    host::PDDoc doc = host::Call<host::view::kDocGetPDDoc>(avDoc);
    AcrobatDocumentInfo* record = AcrobatDocumentInfo::Of(doc);
    StamperEnvWindows* settings = SharedSettings();
    if (record == nullptr || settings == nullptr) return false;
    const HWND owner = OwnerOf(doc);
    // The question is asked only when the settings demand read-only protection and the document
    // has no security yet; anything but Yes leaves before the document is touched.
    if (settings->GetReadOnly() && LVPDFTools::HasNoSecurity(doc) &&
        ShowMessage(owner, IDS_CONFIRM_AFFIX_STAMP, MB_YESNO | MB_ICONQUESTION) != IDYES)
        return false;

    bool success = false;
    BusyScope busy(record);
    host::PDPage page = nullptr;
    host::CosObj widget{}, fields{};
    host::PDAnnot annot{};
    std::int32_t annotIndex = -1;
    const bool ran = RunGuarded([&] {
        page = lvhost::AcquirePage(doc, 0);
        // The mode must be set before the field is signed, as the signature handler writes the
        // validation data only in this mode.
        SetGenerationMode(kExtension);
        if (!CreateStampField(doc, page, host::FixedRect{}, &widget, &fields, &annot))
            throw LVException(-2, 0, "", __FILE__, __LINE__);
        annotIndex = lvhost::PageAnnotIndex(page, annot);
        lvhost::ReleasePage(page);
        // Null while no page is held, so the cleanup at the end releases a page only if one is
        // really acquired at that moment.
        page = nullptr;
        host::Call<host::digsig::kBeforeSign>(doc);
        DocChanged(doc);
        // Has to precede the signing, so that the snapshot shows the security data as it was
        // before the extension.
        record->SaveSecurityDataSnapshot();
        // The stamps the new one covers, as the signature handler gathers their material.
        record->GetSelectedTimeStamps().Assign(record->GetTimeStamps());
        SignStampField(doc, widget);
        page = lvhost::AcquirePage(doc, 0);
        DocChanged(doc);
        // Reached only when every step above passed; an exception on the way leaves success false.
        success = record->TestFlags(AcrobatDocumentInfo::kStampMade | kStampMadeOther);
    });
    // Reset outside the guarded block, before the result is reported and the stamps are validated
    // again, so that neither happens in generation mode.
    SetGenerationMode(kIdle);
    success = success && ran;
    record->ClearFlags(AcrobatDocumentInfo::kRevalidatingAll);
    // Report and rollback have a guard of their own, separate from the cleanup that follows. The
    // page is still held here because the rollback may need it to remove the annotation.
    RunGuarded([&] {
        if (success) {
            ReportExtendResult(doc, record);
        } else {
            RollbackExtension(doc, page, fields, widget, annotIndex);
        }
    });
    RunGuarded([&] {
        record->SetCurrentSecurityData(nullptr);
        record->SetNewSecurityData(nullptr);
        DocChanged(doc);
        if (page != nullptr) lvhost::ReleasePage(page);
    });
    if (!success) ReportSigningFailure(owner, record);
    // The copy made for the signature handler is dropped on success and on failure alike, so that
    // it cannot serve a later signing.
    record->GetSelectedTimeStamps().Clear();
    ClearAfterSigning(record);
    return success;
}

void ExtendValidityCommand(void*) {
    RunGuarded([] {
        // While a stamp is being placed the command does nothing and shows no message.
        if (IsPlacingStamp()) return;
        host::AVDoc avDoc = host::Call<host::view::kGetActiveDoc>();
        if (avDoc == nullptr) return;
        host::PDDoc doc = host::Call<host::view::kDocGetPDDoc>(avDoc);
        host::AVPageView pageView = host::Call<host::view::kDocGetPageView>(avDoc);
        const HWND owner = OwnerOf(doc);
        int code = 0;
        if (!lvts::CanParseDocument(doc, code)) {
            ShowMessage(owner, IDS_GENERATE_FAILED_FOR_FILE, MB_ICONERROR);
            return;
        }
        StamperEnvWindows* settings = SharedSettings();
        AcrobatDocumentInfo* record = AcrobatDocumentInfo::Of(doc);
        // The command never enters the stamp tool: the default tool stays the active one.
        if (settings == nullptr || record == nullptr || SharedData() == nullptr) return;
        // The new document time stamp comes from the same TSA as a Generate: its root must be trusted.
        if (!PrepareRecordAndRoot(owner, doc, *settings, *record)) return;

        // Validation walks the record's list, so the stamps have to be collected first; an empty
        // list leads to the message about missing stamps below.
        AcrobatDocumentInfo::LoadDocumentTimeStamps(doc);
        record->SetFlags(AcrobatDocumentInfo::kExtendingValidity);
        bool hadStamps = false;
        try {
            hadStamps = ValidateAllStamps(record);
        } catch (...) {
            // The flag must not outlive a failed validation, so it is cleared before the exception
            // goes on to the guard.
            record->ClearFlags(AcrobatDocumentInfo::kExtendingValidity);
            throw;
        }
        record->ClearFlags(AcrobatDocumentInfo::kExtendingValidity);
        if (!hadStamps) {
            ShowMessage(owner, IDS_EXTEND_NO_STAMP, MB_ICONWARNING);
            return;
        }
        // Judged on the results the validation above has just stored, so the two must stay in this
        // order.
        if (!IsAuthenticityConfirmed(record->GetTimeStamps())) {
            ShowMessage(owner, IDS_EXTEND_NOT_AUTHENTIC, MB_ICONWARNING);
            return;
        }
        // The new field is placed on page 0; checked before the question, so a page that cannot
        // take it is refused while the document is still unchanged.
        if (!FirstPageTakesAWidget(doc)) {
            ShowMessage(owner, IDS_GENERATE_FAILED_FOR_FILE, MB_ICONERROR);
            return;
        }
        if (ShowMessage(owner, IDS_CONFIRM_EXTEND, MB_YESNO | MB_ICONQUESTION) != IDYES) return;
        // As for a Generate: the security, the permissions and the signatures decide first, among
        // them whether the read-only protection may be applied.
        BusyScope checking(record);
        if (SecurityPreCheck(doc)) ExtendValidity(pageView, false);
    });
}
