#include "GenerateCommand.h"

#include "AcrobatDocumentInfo.h"
#include "HostCalls.h"
#include "LVDataManager.h"
#include "LVException.h"
#include "LVPDFTools.h"
#include "StampField.h"
#include "StampLog.h"
#include "StamperEnv.h"
#include "StamperPlugin.h"
#include "TimeStamp.h"

namespace {

using namespace stamperplugin;

constexpr char kFilterName[] = "lumi_VESKO.KAVELMOR";
// The handler's other success mark beside kStampMade.
constexpr std::uint32_t kStampMadeOther = 16;

template <typename Fn>
Fn View(std::uint32_t slot) {
    return host::TableSlot<Fn>("AcroView", slot);
}
template <typename Fn>
Fn HostDigSig(std::uint32_t slot) {
    return host::TableSlot<Fn>("DigSigHFT", slot);
}

StamperEnvWindows* SharedSettings() { return host::TableSlot<StamperEnvWindows* (*)()>("LVDigSigHFT", 1)(); }
LVDataManager* SharedData() { return host::TableSlot<LVDataManager* (*)()>("LVDigSigHFT", 2)(); }

void DocChanged(host::PDDoc doc) { HostDigSig<void (*)(host::PDDoc)>(host::digsig::kDocChanged)(doc); }

// Raises the record's busy count for its lifetime, so that the host's change notices while a
// stamp is made do not mark the document as changed by the user.
class BusyScope {
public:
    explicit BusyScope(AcrobatDocumentInfo* record) : record_(record) { record_->ChangeBusyCount(true); }
    ~BusyScope() { record_->ChangeBusyCount(false); }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    AcrobatDocumentInfo* record_;
};

} // namespace

bool CreateTimeStamp(PDFStampFigure* figure, host::AVPageView pageView, bool) {
    // Only the invisible time stamp is made here; a placed figure has no road yet.
    if (figure != nullptr || pageView == nullptr) return false;
    host::AVDoc avDoc = View<host::AVDoc (*)(host::AVPageView)>(107)(pageView);
    host::PDDoc doc = View<host::PDDoc (*)(host::AVDoc)>(48)(avDoc);
    AcrobatDocumentInfo* record = AcrobatDocumentInfo::Of(doc);
    StamperEnvWindows* settings = SharedSettings();
    if (record == nullptr || settings == nullptr) return false;
    HWND owner = static_cast<HWND>(LVPDFTools::GetOwnerWindow(doc));

    bool success = false;
    {
        BusyScope busy(record);
        const bool ran = RunGuarded([&] {
            host::PDPage page = lvhost::AcquirePage(doc, 0);
            struct PageRelease {
                host::PDPage page;
                ~PageRelease() { lvhost::ReleasePage(page); }
            } release{page};
            SetGenerationMode(kInvisible);
            const host::FixedRect empty{};
            host::CosObj widget{};
            host::CosObj fields{};
            host::PDAnnot annot{};
            if (!CreateStampField(doc, page, empty, &widget, &fields, &annot))
                throw LVException(-2, 0, "", __FILE__, __LINE__);
            HostDigSig<void (*)(host::PDDoc)>(host::digsig::kBeforeSign)(doc);
            DocChanged(doc);
            record->SaveSecurityDataSnapshot();
            // The host saves the document through the signature handler before it answers.
            HostDigSig<bool (*)(host::PDDoc, host::CosObj, host::Atom)>(host::digsig::kSignField)(
                doc, widget, host::AtomFromString(kFilterName));
            DocChanged(doc);
            success = record->TestFlags(AcrobatDocumentInfo::kStampMade | kStampMadeOther);
        });
        SetGenerationMode(kIdle);
        success = success && ran;
        record->ClearFlags(AcrobatDocumentInfo::kRevalidatingAll);
        LVDataManager* data = SharedData();
        if (success) {
            RunGuarded([&] {
                if (data != nullptr && data->GetLastTimeStamp() != nullptr)
                    AppendStampLog(data->GetLastTimeStamp(), doc, settings, owner);
            });
        }
        DocChanged(doc);
        record->ClearFlags(AcrobatDocumentInfo::kSigning | AcrobatDocumentInfo::kSignaturePrepared |
                           AcrobatDocumentInfo::kStampMade | kStampMadeOther | AcrobatDocumentInfo::kActiveForSigning |
                           128);
        if (data != nullptr) {
            delete data->GetLastTimeStamp();
            data->SetLastTimeStamp(nullptr);
        }
    }
    return success;
}

void GenerateTimeStampCommand(void*) {
    RunGuarded([] {
        if (IsPlacingStamp()) return;
        host::AVDoc avDoc = View<host::AVDoc (*)()>(12)();
        if (avDoc == nullptr) return;
        host::PDDoc doc = View<host::PDDoc (*)(host::AVDoc)>(48)(avDoc);
        host::AVPageView pageView = View<host::AVPageView (*)(host::AVDoc)>(49)(avDoc);
        StamperEnvWindows* settings = SharedSettings();
        AcrobatDocumentInfo* record = AcrobatDocumentInfo::Of(doc);
        if (settings == nullptr || record == nullptr) return;
        record->SetWasDirty(LVPDFTools::DocumentNeedsSave(doc));
        // The visible seal is placed with the stamp tool, which is not offered yet.
        if (settings->GetSealFace().GetVisible()) return;
        HWND owner = static_cast<HWND>(LVPDFTools::GetOwnerWindow(doc));
        if (ShowMessage(owner, 5152, MB_YESNO | MB_ICONQUESTION) != IDYES) return;
        CreateTimeStamp(nullptr, pageView, false);
    });
}
