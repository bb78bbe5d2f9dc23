// What the Stamper's signing commands (generate, extend) share: the shared settings and data of
// the signature plug-in, the host's signing calls and the bracket around a signing.
#ifndef LVSTAMPEREX_STAMPCOMMANDSUPPORT_H
#define LVSTAMPEREX_STAMPCOMMANDSUPPORT_H

#include "AcrobatDocumentInfo.h"
#include "DlgFailToSign.h"
#include "HostAbi.h"
#include "HostApi.h"
#include "LVDataManager.h"
#include "LVPDFTools.h"
#include "PluginEntry.h"
#include "PluginTables.h"
#include "StampTool.h"
#include "StamperEnv.h"
#include "keldorutil.h"
#include "StamperStrings.h"

#include <cstdint>

namespace stamperplugin {

// The signature handler's filter, the name the host signs a field with.
inline constexpr char kFilterName[] = "lumi_VESKO.KAVELMOR";
// The handler's other success mark beside kStampMade.
inline constexpr std::uint32_t kStampMadeOther = 16;
// The marks a signing leaves on the record, cleared when it is over.
inline constexpr std::uint32_t kAfterSigningFlags =
    AcrobatDocumentInfo::kSigning | AcrobatDocumentInfo::kSignaturePrepared | AcrobatDocumentInfo::kStampMade |
    kStampMadeOther | AcrobatDocumentInfo::kActiveForSigning | 128;

// The settings and data the signature plug-in shares ("LVDigSigHFT" 1 and 2).
inline StamperEnvWindows* SharedSettings() {
    return static_cast<StamperEnvWindows*>(host::Call<lvdigsighft::kGetStamperEnv>());
}
inline LVDataManager* SharedData() { return host::Call<lvdigsighft::kGetDataManager>(); }

inline void DocChanged(host::PDDoc doc) { host::Call<host::digsig::kDocChanged>(doc); }

// Has the host sign `widget` of `doc` through this system's signature handler.
inline void SignStampField(host::PDDoc doc, host::CosObj widget) {
    host::Call<host::digsig::kSignField>(doc, widget, host::AtomFromString(kFilterName));
}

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

// Readies the record for a signing command: the page views redrawn, the shared settings copied
// in and whether the document needs saving kept. The TSA's root must then be in the ROOT store (the
// user is asked to add it); when it is not, 5212 is shown, the stamp tool is left and the answer is
// false.
inline bool PrepareRecordAndRoot(HWND owner, host::PDDoc doc, StamperEnvWindows& settings,
                                 AcrobatDocumentInfo& record) {
    RedrawAllPageViews();
    CopySharedSettings(settings, record.GetEnvironment());
    record.SetWasDirty(LVPDFTools::DocumentNeedsSave(doc));
    if (KELDORUIsRootCertificateInStore(0) == 2701 && KELDORUAddRootCertificateToStore(0) != 1) {
        lvplugin::ShowMessage(owner, IDS_ROOT_CA_NOT_INSTALLED, MB_OK | MB_ICONWARNING);
        LeaveStampTool();
        return false;
    }
    return true;
}

// The failure dialog with the record's code, unless the handler has told the user already.
inline void ReportSigningFailure(HWND owner, AcrobatDocumentInfo* record) {
    if (record->TestFlag32NotFlag4()) return;
    lvplugin::RunGuarded([&] {
        DlgFailToSign dialog(CWnd::FromHandle(owner));
        dialog.SetErrorCode(record->GetFailureCode());
        dialog.DoModal();
    });
}

// The signing's marks cleared and the last time stamp the handler kept dropped.
inline void ClearAfterSigning(AcrobatDocumentInfo* record) {
    record->ClearFlags(kAfterSigningFlags);
    if (LVDataManager* data = SharedData()) {
        delete data->GetLastTimeStamp();
        data->SetLastTimeStamp(nullptr);
    }
}

} // namespace stamperplugin

#endif
