// Test plug-in "VerifierProbe": beside the real plug-ins it takes over the signature handler of
// "lumi_VESKO.KAVELMOR" (registered again in its init, after every import) so that a validation
// the Verifier asks for reports what the validation path would see, as transcript lines of kind
// "Event":
//   validate <object number> batch <0|1>   the record's flag 256 during the host's validation
// Its button probe:Warn leaves a pending warning "Probe warning" in the active document's record,
// as a batch validation of a newer-format stamp does.
#include "AcrobatDocumentInfo.h"
#include "HostAbi.h"
#include "HostSlots.h"
#include "TestPlugin.h"

#include <cstring>
#include <string>

namespace {
using namespace host;

const char* const kName = "VerifierProbe";
unsigned char gRecord[kSigHandlerRecordSize];

const Table* gLVDigSig = nullptr;

AcrobatDocumentInfo* RecordOf(PDDoc doc) {
    return gLVDigSig == nullptr ? nullptr : testplugin::Slot<AcrobatDocumentInfo* (*)(PDDoc)>(gLVDigSig, 4)(doc);
}

std::int32_t Validate(PDDoc doc, CosObj field, AVPageView, std::int32_t, std::int32_t, std::int16_t) {
    AcrobatDocumentInfo* record = RecordOf(doc);
    const bool batch = record != nullptr && record->TestFlags(AcrobatDocumentInfo::kSystemValidation);
    const std::int32_t number = Call<cos::kObjGetNum>(field);
    testplugin::Event(kName, "validate " + std::to_string(number) + " batch " + (batch ? "1" : "0"));
    return 0;
}
std::int32_t GetValidState(PDDoc, CosObj) { return 1; }

void OnWarn(void*) {
    AVDoc view = Call<view::kGetActiveDoc>();
    if (view == nullptr) return;
    if (AcrobatDocumentInfo* record = RecordOf(Call<view::kDocGetPDDoc>(view)))
        record->SetPendingWarning("Probe warning");
}

bool ExportHFTs() { return true; }
bool ImportReplaceAndRegister() {
    gLVDigSig = Call<core::kGetHFT>(AtomFromString("LVDigSigHFT"), 1);
    return true;
}
bool Init() {
    std::memset(gRecord, 0, sizeof gRecord);
    const std::uint64_t size = kSigHandlerRecordSize;
    std::memcpy(gRecord, &size, sizeof size);
    static const char* const name = "probe";
    std::memcpy(gRecord + kSigHandlerOffsetName, &name, sizeof name);
    const auto filter = static_cast<std::uint16_t>(AtomFromString("lumi_VESKO.KAVELMOR"));
    std::memcpy(gRecord + kSigHandlerOffsetFilter, &filter, sizeof filter);
    void* validate = reinterpret_cast<void*>(&Validate);
    void* state = reinterpret_cast<void*>(&GetValidState);
    std::memcpy(gRecord + kSigHandlerSlotBase + 8 * sighandler::kValidate, &validate, sizeof validate);
    std::memcpy(gRecord + kSigHandlerSlotBase + 8 * sighandler::kGetValidState, &state, sizeof state);
    Call<digsig::kRegisterHandler>(AtomFromString(kName), gRecord);
    testplugin::AddButton("probe:Warn", &OnWarn);
    return true;
}
bool Unload() { return true; }

} // namespace

extern "C" __attribute__((visibility("default"))) bool PlugInMain(std::uint32_t hostVersion, std::uint32_t* version,
                                                                  host::SetupProc* setup, void*) {
    return testplugin::AnswerPlugInMain<&kName, &ExportHFTs, &ImportReplaceAndRegister, &Init, &Unload>(hostVersion,
                                                                                                        version, setup);
}
