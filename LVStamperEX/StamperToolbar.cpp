/*
 * Puts the time stamp commands on a toolbar that is found by name or made, and ties each button to
 * its command, tooltip and, on hosts above version 9, label. AddStamperToolbar runs once at init:
 * it settles the bar, picks a neighbour button as anchor, adds Generate relative to that anchor
 * and Extend relative to Generate, then calls AddStamperConfigButtons, which relies on the bar
 * already stored in the plug-in state. Procedures the host calls back go through WrappedAs before
 * they are handed over. The button handles stay in the shared state until
 * UnregisterStamperHostObjects releases and clears them at unload.
 */
#include "StamperToolbar.h"

#include "DlgLogView.h"
#include "ExtendCommand.h"
#include "GenerateCommand.h"
#include "LVMessageManager.h"
#include "LVPDFTools.h"
#include "PluginEntry.h"
#include "Preferences.h"
#include "StamperState.h"
#include "StamperStrings.h"
#include "FoundationStrings.h"

#include <climits>

namespace {

using namespace stamperplugin;

// The Verifier plug-in looks up and creates the bar under this same name, so a change has to be
// made in both or two bars appear.
constexpr char kToolbarName[] = "lumi:lumivane_KAVELMOR_Stamper";
constexpr char kProductTitle[] = "lumivane KAVELMOR";
constexpr std::int32_t kLabelPriority = 300;

// The bytes of a BITMAP resource of this module (never of a satellite: pictures are not
// translated); null when it is missing.
const void* LoadButtonBitmap(int id) {
    HMODULE own = lvwin32::OwnModule();
    HRSRC found = FindResourceA(own, MAKEINTRESOURCE(id), RT_BITMAP);
    HGLOBAL data = found != nullptr ? LoadResource(own, found) : nullptr;
    // The locked pointer refers to the module's own image and stays valid while the module is
    // loaded, so nothing is unlocked or freed.
    return data != nullptr ? LockResource(data) : nullptr;
}

bool HostAboveVersion9() { return LVPDFTools::GetHostMajorVersion() > 9; }

host::AVToolButton NewButton(host::Atom name, const void* bitmap) {
    return host::Call<host::view::kToolButtonNew>(name, bitmap, true, false);
}

void SetTooltip(host::AVToolButton button, UINT id) {
    CString text;
    LoadResourceString(static_cast<int>(id), text);
    host::Call<host::view::kToolButtonSetTooltip>(button, text);
}

// Unlike the tooltip, which takes the loaded string directly, a label needs a host text object;
// the string is converted with the encoding the host reports.
void SetLabel(host::AVToolButton button, UINT id) {
    CString text;
    LoadResourceString(static_cast<int>(id), text);
    host::HostText label = host::Call<host::asextra::kTextNew>();
    const std::int32_t encoding = host::Call<host::view::kGetTextEncoding>();
    host::Call<host::asextra::kTextSetEncoded>(label, text, encoding);
    host::Call<host::view::kToolButtonSetLabel>(button, label, kLabelPriority);
}

template <typename Proc>
void SetExecute(host::AVToolButton button, Proc proc, void* clientData) {
    host::Call<host::view::kToolButtonSetExecute>(button, lvplugin::WrappedAs<host::ExecuteProc>(proc), clientData);
}
void SetEnabled(host::AVToolButton button, host::ComputeProc proc, void* clientData) {
    host::Call<host::view::kToolButtonSetComputeEnabled>(button, lvplugin::WrappedAs<host::ComputeProc>(proc),
                                                         clientData);
}
void SetMarked(host::AVToolButton button, host::ComputeProc proc, void* clientData) {
    host::Call<host::view::kToolButtonSetComputeMarked>(button, lvplugin::WrappedAs<host::ComputeProc>(proc),
                                                        clientData);
}

void AddRelative(host::AVToolBar bar, host::AVToolButton button, host::AVToolButton other) {
    host::Call<host::view::kToolBarAddButton>(bar, button, false, other);
}

host::AVToolButton ButtonNamed(host::AVToolBar bar, const char* name) {
    return host::Call<host::view::kToolBarGetButtonByName>(bar, host::AtomFromString(name));
}

// The Verifier's button when it is already there, else the host's end of the tools group.
host::AVToolButton Anchor(host::AVToolBar bar) {
    if (host::AVToolButton verify = ButtonNamed(bar, "lumi:lumivane_KAVELMOR_Verifier")) return verify;
    return ButtonNamed(bar, "endToolsGroup");
}

// The handle goes straight into the state field passed as slot, so unload finds it even if a later
// step throws. The execute and enabled procedures are left to the caller.
void AddToolbarButton(host::AVToolButton& slot, int bitmapId, UINT labelId, UINT tooltipId, const char* name) {
    slot = NewButton(host::AtomFromString(name), LoadButtonBitmap(bitmapId));
    SetTooltip(slot, tooltipId);
    if (HostAboveVersion9()) SetLabel(slot, labelId);
}

// The value 8 the generation buttons give their compute-enabled procedure.
void* const kGenerateEnabledData = reinterpret_cast<void*>(static_cast<std::uintptr_t>(8));

} // namespace

// The client data is not read. A stopped exception leaves the button disabled, because the flag
// starts false.
bool GenerateButtonEnabled(void*) {
    bool enabled = false;
    RunGuarded([&] { enabled = host::Call<host::view::kGetActiveDoc>() != nullptr; });
    return enabled;
}

bool StampToolIsActive(void*) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    return IsStampToolActive();
}

void AddStamperToolbar() {
    PluginState& s = State();
    const void* generateBitmap = LoadButtonBitmap(1003);
    // When the Verifier has started first the bar already exists and is reused.
    s.toolbar = host::Call<host::view::kToolBarGetByName>(kToolbarName);
    if (s.toolbar == nullptr) s.toolbar = host::Call<host::view::kToolBarNew>(kToolbarName, kProductTitle);
    ToolbarPositionRecord position{};
    position.size = sizeof position;
    position.title = kProductTitle;
    position.inDoc = 1;
    position.dockedLeft = INT_MAX;
    position.dockedTop = INT_MAX;
    host::Call<host::view::kToolBarRegisterPosition>(kToolbarName, true, &position);

    // Looked up before any button of this plug-in is added; null is possible when neither name is
    // on the bar.
    host::AVToolButton anchor = Anchor(s.toolbar);

    s.generateButton = NewButton(StamperGetExtensionName(), generateBitmap);
    SetExecute(s.generateButton, &GenerateTimeStampCommand, nullptr);
    SetEnabled(s.generateButton, &GenerateButtonEnabled, kGenerateEnabledData);
    SetMarked(s.generateButton, &StampToolIsActive, nullptr);
    SetTooltip(s.generateButton, IDS_TOOLTIP_GENERATE);
    if (HostAboveVersion9()) SetLabel(s.generateButton, IDS_LABEL_GENERATE);
    AddRelative(s.toolbar, s.generateButton, anchor);

    // The Verifier searches for a button of this name to place its own, so the name must stay the
    // same in both plug-ins.
    AddToolbarButton(s.extendButton, 1007, IDS_LABEL_EXTEND, IDS_TOOLTIP_EXTEND, "lumi:lumivane_KAVELMOR_StamperLT");
    SetExecute(s.extendButton, &ExtendValidityCommand, nullptr);
    SetEnabled(s.extendButton, &GenerateButtonEnabled, kGenerateEnabledData);
    AddRelative(s.toolbar, s.extendButton, s.generateButton);

    if (HostAboveVersion9()) AddStamperConfigButtons();
}

// Exceptions end here because the caller is in the middle of init: one that escaped would skip the
// annotation handler and the error log and make the whole plug-in report a failed start over two
// extra buttons.
void AddStamperConfigButtons() {
    try {
        PluginState& s = State();
        host::AVToolButton anchor = Anchor(s.toolbar);
        // Both handles are stored in the state before anything else is done with them, so they are
        // released at unload even when a later call throws.
        s.preferencesButton = NewButton(host::AtomFromString("VESKO:LVStamperEX_Config"), LoadButtonBitmap(153));
        s.logButton = NewButton(host::AtomFromString("VESKO:LVStamperEX_Log"), LoadButtonBitmap(154));
        SetExecute(s.preferencesButton, &ShowPreferencesCommand, nullptr);
        SetTooltip(s.preferencesButton, IDS_TOOLTIP_PREFERENCES);
        SetExecute(s.logButton, &ShowLogCommand, nullptr);
        SetTooltip(s.logButton, IDS_TOOLTIP_DISPLAY_LOGS);
        SetLabel(s.preferencesButton, IDS_LABEL_PREFERENCES);
        SetLabel(s.logButton, IDS_LABEL_DISPLAY_LOGS);
        // Display Logs goes in first because Preferences is placed relative to it.
        AddRelative(s.toolbar, s.logButton, anchor);
        AddRelative(s.toolbar, s.preferencesButton, s.logButton);
    } catch (const LVException& e) {
        LogStoppedException(IDS_ERROR_OCCURRED, e.GetCode());
    } catch (...) {
        LogStoppedException(IDS_UNKNOWN_EXCEPTION, 109);
    }
}

void UnregisterStamperHostObjects() {
    PluginState& s = State();
    // The loop runs over the addresses of the fields, so clearing a handle changes the state
    // itself and a second call releases nothing. Null fields are normal: on a version 9 host the
    // Preferences and Display Logs buttons are not made.
    for (host::AVToolButton* b : {&s.generateButton, &s.extendButton, &s.preferencesButton, &s.logButton}) {
        if (*b == nullptr) continue;
        host::Call<host::view::kToolButtonRelease>(*b);
        *b = nullptr;
    }
}
