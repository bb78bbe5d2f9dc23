/*
 * Gathers the active document's stamps into two lists and hands them one by one to the host's
 * validation, turning to a message or a properties dialog when neither list supplied one. The
 * document's record links the steps: its batch flag is up during each host call, and its pending
 * warning is read by the fallback and dropped at the end. The raw scan of signature dictionaries
 * serves that fallback, to tell an unreadable signature of the system from none at all. Exceptions
 * are caught inside the modal bracket, so the calls that close it are still reached.
 */
#include "VerifyCommand.h"

#include "AcrobatDocumentInfo.h"
#include "HostCalls.h"
#include "LVMessageManager.h"
#include "LVPDFTools.h"
#include "LVResultCodes.h"
#include "PDFStampDocumentManagerV2.h"
#include "PluginEntry.h"
#include "VerifierState.h"
#include "keldorutil.h"
#include "VerifierStrings.h"
#include "FoundationStrings.h"

#include <memory>

namespace {

using namespace verifierplugin;

bool AppendSignatureDictionary(host::PDDoc, host::CosObj field, void* data) {
    const host::CosObj v = lvhost::DictGet(field, "V");
    // The cast relies on CollectSignatureDictionaries passing its vector as data. A field whose V
    // is missing or no dictionary adds nothing, yet the result is true as well.
    if (lvhost::CosType(v) == host::kCosDict) static_cast<std::vector<host::CosObj>*>(data)->push_back(v);
    return true;
}

// The object the host validates: the stamp's widget, or the field itself when it is merged.
host::CosObj WidgetObject(const TimeStamp& stamp) {
    const host::PDAnnot widget = stamp.GetWidget();
    // The widget counts as absent when both halves of its handle are zero; one nonzero half is
    // enough to use it.
    if (widget.a != 0 || widget.b != 0) return lvhost::AnnotCos(widget);
    return stamp.GetSignatureField();
}

// One host validation with the record's batch flag set around it.
void ValidateInBatch(AcrobatDocumentInfo& record, const TimeStamp& stamp, host::AVPageView pageView) {
    record.SetFlags(AcrobatDocumentInfo::kSystemValidation);
    // The destructor lowers the flag even when the host call throws; otherwise the record would
    // keep it for later validations outside this command. It clears the flag rather than restoring
    // an earlier value.
    struct Clear {
        AcrobatDocumentInfo& r;
        ~Clear() { r.ClearFlags(AcrobatDocumentInfo::kSystemValidation); }
    } clear{record};
    host::Call<host::digsig::kValidate>(WidgetObject(stamp), pageView, 0, 0, 4, 1);
}

bool HasOwnSignature(const std::vector<host::CosObj>& dictionaries) {
    for (const host::CosObj& v : dictionaries) {
        const host::CosObj filter = lvhost::DictGet(v, "Filter");
        if (lvhost::CosType(filter) == host::kCosName && lvhost::NameValue(filter) == "lumi_VESKO.KAVELMOR")
            return true;
    }
    return false;
}

// Nothing of the system's could be validated: say why.
void ReportNothingValidated(host::PDDoc doc, AcrobatDocumentInfo& record) {
    HWND owner = static_cast<HWND>(LVPDFTools::GetOwnerWindow(doc));
    const bool own = HasOwnSignature(CollectSignatureDictionaries(doc));
    // The warning does not replace what follows: with one pending, the user sees it first and then
    // the dialog or message chosen by own.
    if (record.HasPendingWarning()) ShowProductMessage(owner, record.GetPendingWarning(), MB_OK | MB_ICONWARNING);
    if (own) {
        // A signature of the system's filter that is no readable stamp: altered or damaged.
        SignaturePropertiesContext context{nullptr, nullptr};
        SignaturePropertiesItem item{lv::kStatusTokenAltered, {0, 0, 0}, &context, nullptr};
        KELDORUPRVShowSignaturePropEx3(owner, &item, 1);
    } else {
        ShowMessage(owner, IDS_NO_TIME_STAMP_IN_DOCUMENT, MB_OK | MB_ICONINFORMATION);
    }
}

void VerifyActiveDocument() {
    host::AVDoc view = host::Call<host::view::kGetActiveDoc>();
    if (view == nullptr) return;
    host::PDDoc doc = host::Call<host::view::kDocGetPDDoc>(view);
    AcrobatDocumentInfo* record = AcrobatDocumentInfo::Of(doc);
    // The throw ends in the command's LVException handler, which logs code 109 and tells the user
    // that there is no time stamp.
    if (record == nullptr) ThrowLVException(109);
    std::vector<PDFTimeStampInfo> legacy;
    auto stamps = std::make_unique<TimeStampArrayEx>();
    CollectDocumentTimeStamps(doc, legacy, stamps.get());

    const host::AVPageView pageView = host::Call<host::view::kDocGetPageView>(view);
    // Means that a stamp was handed to the host, not that it proved valid: the result of the host
    // call is not read.
    bool validated = false;
    for (const PDFTimeStampInfo& stamp : legacy) {
        ValidateInBatch(*record, stamp, pageView);
        validated = true;
    }
    for (int i = 0; i < stamps->GetCount(); ++i) {
        const TimeStamp* stamp = stamps->Get(i);
        // A null entry does not count, so a list of nothing but nulls still leads to
        // ReportNothingValidated.
        if (stamp == nullptr) continue;
        ValidateInBatch(*record, *stamp, pageView);
        validated = true;
    }
    if (!validated) ReportNothingValidated(doc, *record);
    // Warnings of stamps that were validated were shown by the validation itself, or are dropped.
    record->ClearPendingWarning();
}

} // namespace

std::vector<host::CosObj> CollectSignatureDictionaries(host::PDDoc doc) {
    std::vector<host::CosObj> out;
    lvhost::EnumSignatureFields(doc, &AppendSignatureDictionary, &out);
    return out;
}

void VerifyTimeStampCommand(void*) {
    RunGuarded([] {
        const auto value = host::Call<host::view::kModalParentBegin>(2, nullptr, nullptr, ExtensionOwner());
        host::Call<host::view::kBeginModal>(value);
        host::Call<host::view::kSetActiveTool>(&State().tool, true);
        // The try block sits inside the bracket because the modal state and the tool must be reset
        // below on failure too.
        try {
            VerifyActiveDocument();
        } catch (const LVException& e) {
            LogStoppedException(IDS_ERROR_OCCURRED, e.GetCode());
            host::PDDoc doc = nullptr;
            if (host::AVDoc view = host::Call<host::view::kGetActiveDoc>())
                doc = host::Call<host::view::kDocGetPDDoc>(view);
            ShowMessage(static_cast<HWND>(LVPDFTools::GetOwnerWindow(doc)), IDS_NO_TIME_STAMP_IN_DOCUMENT,
                        MB_OK | MB_ICONINFORMATION);
        } catch (...) {
            // Unlike the handler above, this one writes to the log without showing a message.
            LogStoppedException(IDS_UNKNOWN_EXCEPTION, 109);
        }
        host::Call<host::view::kEndModal>();
        host::AVTool defaultTool = host::Call<host::view::kGetDefaultTool>();
        host::Call<host::view::kSetActiveTool>(defaultTool, true);
    });
}
