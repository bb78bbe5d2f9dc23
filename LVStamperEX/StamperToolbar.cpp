#include "StamperToolbar.h"

#include "DlgLogView.h"
#include "ExtendCommand.h"
#include "GenerateCommand.h"
#include "LVMessageManager.h"
#include "LVPDFTools.h"
#include "PluginEntry.h"
#include "Preferences.h"
#include "StamperPlugin.h"

#include <climits>

namespace {

using namespace stamperplugin;

constexpr char kToolbarName[] = "lumi:lumivane_KAVELMOR_Stamper";
constexpr char kProductTitle[] = "lumivane KAVELMOR";
constexpr std::int32_t kLabelPriority = 300;

using lvplugin::View;

// The bytes of a BITMAP resource of this module (never of a satellite: pictures are not
// translated); null when it is missing.
const void* LoadButtonBitmap(int id) {
    HMODULE own = lvwin32::OwnModule();
    HRSRC found = FindResourceA(own, MAKEINTRESOURCE(id), RT_BITMAP);
    HGLOBAL data = found != nullptr ? LoadResource(own, found) : nullptr;
    return data != nullptr ? LockResource(data) : nullptr;
}

bool HostAboveVersion9() { return LVPDFTools::GetHostMajorVersion() > 9; }

host::AVToolButton NewButton(host::Atom name, const void* bitmap) {
    return View<host::AVToolButton (*)(host::Atom, const void*, bool, bool)>(169)(name, bitmap, true, false);
}

void SetTooltip(host::AVToolButton button, UINT id) {
    CString text;
    LoadResourceString(static_cast<int>(id), text);
    View<void (*)(host::AVToolButton, const char*)>(214)(button, text);
}

void SetLabel(host::AVToolButton button, UINT id) {
    CString text;
    LoadResourceString(static_cast<int>(id), text);
    host::HostText label = host::TableSlot<host::HostText (*)()>("ASExtra", 3)();
    const std::int32_t encoding = View<std::int32_t (*)()>(384)();
    host::TableSlot<void (*)(host::HostText, const char*, std::int32_t)>("ASExtra", 15)(label, text, encoding);
    View<void (*)(host::AVToolButton, host::HostText, std::int32_t)>(516)(button, label, kLabelPriority);
}

template <typename Proc>
void SetExecute(host::AVToolButton button, Proc proc, void* clientData) {
    View<void (*)(host::AVToolButton, void*, void*)>(175)(button, WrapCallback(reinterpret_cast<void*>(proc)),
                                                          clientData);
}
void SetEnabled(host::AVToolButton button, host::ComputeProc proc, void* clientData) {
    View<void (*)(host::AVToolButton, void*, void*)>(176)(button, WrapCallback(reinterpret_cast<void*>(proc)),
                                                          clientData);
}
void SetMarked(host::AVToolButton button, host::ComputeProc proc, void* clientData) {
    View<void (*)(host::AVToolButton, void*, void*)>(177)(button, WrapCallback(reinterpret_cast<void*>(proc)),
                                                          clientData);
}

void AddRelative(host::AVToolBar bar, host::AVToolButton button, host::AVToolButton other) {
    View<void (*)(host::AVToolBar, host::AVToolButton, bool, host::AVToolButton)>(165)(bar, button, false, other);
}

host::AVToolButton ButtonNamed(host::AVToolBar bar, const char* name) {
    return View<host::AVToolButton (*)(host::AVToolBar, host::Atom)>(163)(bar, host::AtomFromString(name));
}

// The Verifier's button when it is already there, else the host's end of the tools group.
host::AVToolButton Anchor(host::AVToolBar bar) {
    if (host::AVToolButton verify = ButtonNamed(bar, "lumi:lumivane_KAVELMOR_Verifier")) return verify;
    return ButtonNamed(bar, "endToolsGroup");
}

void AddToolbarButton(host::AVToolButton& slot, int bitmapId, UINT labelId, UINT tooltipId, const char* name) {
    slot = NewButton(host::AtomFromString(name), LoadButtonBitmap(bitmapId));
    SetTooltip(slot, tooltipId);
    if (HostAboveVersion9()) SetLabel(slot, labelId);
}

// The value 8 the generation buttons give their compute-enabled procedure.
void* const kGenerateEnabledData = reinterpret_cast<void*>(static_cast<std::uintptr_t>(8));

} // namespace

bool GenerateButtonEnabled(void*) {
    bool enabled = false;
    RunGuarded([&] { enabled = View<host::AVDoc (*)()>(12)() != nullptr; });
    return enabled;
}

bool StampToolIsActive(void*) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    return IsStampToolActive();
}

void AddStamperToolbar() {
    PluginState& s = State();
    const void* generateBitmap = LoadButtonBitmap(1003);
    s.toolbar = View<host::AVToolBar (*)(const char*)>(383)(kToolbarName);
    if (s.toolbar == nullptr)
        s.toolbar = View<host::AVToolBar (*)(const char*, const char*)>(348)(kToolbarName, kProductTitle);
    ToolbarPositionRecord position{};
    position.size = sizeof position;
    position.title = kProductTitle;
    position.inDoc = 1;
    position.dockedLeft = INT_MAX;
    position.dockedTop = INT_MAX;
    View<void (*)(const char*, bool, ToolbarPositionRecord*)>(534)(kToolbarName, true, &position);

    host::AVToolButton anchor = Anchor(s.toolbar);

    s.generateButton = NewButton(StamperGetExtensionName(), generateBitmap);
    SetExecute(s.generateButton, &GenerateTimeStampCommand, nullptr);
    SetEnabled(s.generateButton, &GenerateButtonEnabled, kGenerateEnabledData);
    SetMarked(s.generateButton, &StampToolIsActive, nullptr);
    SetTooltip(s.generateButton, 5129);
    if (HostAboveVersion9()) SetLabel(s.generateButton, 5261);
    AddRelative(s.toolbar, s.generateButton, anchor);

    AddToolbarButton(s.extendButton, 1007, 5300, 5301, "lumi:lumivane_KAVELMOR_StamperLT");
    SetExecute(s.extendButton, &ExtendValidityCommand, nullptr);
    SetEnabled(s.extendButton, &GenerateButtonEnabled, kGenerateEnabledData);
    AddRelative(s.toolbar, s.extendButton, s.generateButton);

    if (HostAboveVersion9()) AddStamperConfigButtons();
}

void AddStamperConfigButtons() {
    try {
        PluginState& s = State();
        host::AVToolButton anchor = Anchor(s.toolbar);
        s.preferencesButton = NewButton(host::AtomFromString("VESKO:LVStamperEX_Config"), LoadButtonBitmap(153));
        s.logButton = NewButton(host::AtomFromString("VESKO:LVStamperEX_Log"), LoadButtonBitmap(154));
        SetExecute(s.preferencesButton, &ShowPreferencesCommand, nullptr);
        SetTooltip(s.preferencesButton, 5263);
        SetExecute(s.logButton, &ShowLogCommand, nullptr);
        SetTooltip(s.logButton, 5262);
        SetLabel(s.preferencesButton, 5230);
        SetLabel(s.logButton, 5229);
        AddRelative(s.toolbar, s.logButton, anchor);
        AddRelative(s.toolbar, s.preferencesButton, s.logButton);
    } catch (const LVException& e) {
        LogStoppedException(5109, e.GetCode());
    } catch (...) {
        LogStoppedException(5110, 109);
    }
}

void UnregisterStamperHostObjects() {
    PluginState& s = State();
    for (host::AVToolButton* b : {&s.generateButton, &s.extendButton, &s.preferencesButton, &s.logButton}) {
        if (*b == nullptr) continue;
        View<void (*)(host::AVToolButton)>(170)(*b);
        *b = nullptr;
    }
}
