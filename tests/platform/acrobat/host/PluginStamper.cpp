// Test plug-in 2: serves "TestStampHFT", imports "TestSigHFT", and at init registers what a user
// reaches: a toolbar button that asks a question, a tool and an annotation handler that log their
// clicks, and notifications that log their order.
#include "TestPlugin.h"
#include "HostSlots.h"

#include <cstdio>

const char* const testplugin::kName = "TestStamper";

namespace {
using namespace host;

// The table is made on the first request for version 1 and kept in t, so later requests get the
// same pointer. A request for another version returns null before the table is touched.
const Table* Provide(HFTServer server, std::uint32_t version, void*) {
    static Table* t = nullptr;
    if (version != 1) return nullptr;
    if (t == nullptr) t = host::Call<support::kNewHFT>(server, 1);
    return t;
}

void Ask(void*) {
    // 6 is IDYES in the Win32 numbering that MB_YESNO belongs to. Every other return value, not
    // just the one for No, is logged as "answered no".
    int answer = LVUIMessageBox(nullptr, "Stamp this document?", "TestStamper", 4 /* MB_YESNO */);
    testplugin::Event(answer == 6 ? "answered yes" : "answered no");
}

std::string Where(std::int32_t x, std::int32_t y, std::int32_t clickNo) {
    // Each number takes at most 11 characters with its sign, so the text needs 33 plus 3
    // separators and the terminator, 37 in all. The values 10, 20 and 2 give "10,20 x2".
    char text[64];
    std::snprintf(text, sizeof text, "%d,%d x%d", x, y, clickNo);
    return text;
}
bool ToolClick(AVTool, AVPageView, std::int32_t x, std::int32_t y, std::int32_t, std::int32_t clickNo) {
    testplugin::Event("tool click " + Where(x, y, clickNo));
    return true;
}
bool ToolKey(AVTool, std::int32_t key, std::int32_t) {
    testplugin::Event("tool key " + std::to_string(key));
    return true;
}
Atom ToolType(AVTool) { return AtomFromString("TestStamp"); }
// Init registers this record by address, so it has static storage and outlives that call. The null
// entries are callbacks this tool does not supply.
ToolRec gTool{sizeof(ToolRec), nullptr, nullptr, &ToolClick, nullptr, &ToolKey, &ToolType, nullptr};

Atom HandlerType(AVAnnotHandler) { return AtomFromString("lumi:Test"); }
bool HandlerClick(AVAnnotHandler, PDAnnot, AVPageView, std::int32_t x, std::int32_t y, std::int32_t, std::int32_t n) {
    testplugin::Event("annot click " + Where(x, y, n));
    return true;
}
// Draws its annotation as a red dashed outline through the view's drawing calls.
void HandlerDraw(AVAnnotHandler, PDAnnot annot, AVPageView pv) {
    // The outline call takes no colour argument, so the colour has to be set on the view before
    // it.
    ColourValue red{1, {kFixedOne, 0, 0, 0}};
    host::Call<view::kPageViewSetColour>(pv, &red);
    DevRect r{};
    host::Call<view::kPageViewGetAnnotRect>(pv, annot, &r);
    // The array has one entry, 2.0 in fixed point, and the last argument of the outline call must
    // match that length.
    const Fixed dash[1] = {2 * kFixedOne};
    host::Call<view::kPageViewDrawRectOutline>(pv, &r, 1, dash, 1);
}
// Above the annotations without a handler (layer 0), whatever their order on the page.
Fixed HandlerLayer(AVAnnotHandler, PDAnnot) { return 2 * kFixedOne; }
// The layer callback is still null here; Init sets it by field name before it registers the
// record.
AnnotHandlerRec gHandler{sizeof(AnnotHandlerRec),
                         &HandlerType,
                         &HandlerClick,
                         nullptr,
                         nullptr,
                         &HandlerDraw,
                         nullptr,
                         nullptr,
                         nullptr,
                         nullptr,
                         nullptr,
                         nullptr,
                         nullptr,
                         nullptr};

// The data pointer carries the selector number itself, put there by Register, so one callback can
// serve several notifications and still log which one came.
void OnDoc(PDDoc, void* data) { testplugin::Event("notify " + std::to_string(reinterpret_cast<std::intptr_t>(data))); }
void OnView(AVDoc, void* data) { testplugin::Event("notify " + std::to_string(reinterpret_cast<std::intptr_t>(data))); }
// The number is fixed text here and the data is ignored; the key's name is added to show what the
// notification was about.
void OnAnnot(PDAnnot, Atom key, void*) { testplugin::Event("notify 41 " + std::string(AtomGetString(key))); }
// Like a first-run welcome: a hidden window's timer started at app-initialised.
int gWindow = 0;
// Only the address of gWindow matters: it serves as the window handle and its value is not read.
// Both timers share that handle and are told apart by their second argument.
void OnApp(void*) {
    testplugin::Event("notify 0");
    LVUISetTimer(&gWindow, 150, 1000);
    LVUISetTimer(&gWindow, 151, 60000); // a slow one, still queued when the plug-in unloads
}

template <typename Fn>
Fn View(std::uint32_t selector) {
    return testplugin::Slot<Fn>("AcroView", selector);
}
// The selector is widened to pointer size and passed as the client data that OnDoc and OnView turn
// back into a number. As proc is a plain void pointer, the compiler cannot check it, so the caller
// must pick a callback whose parameters fit the selector.
void Register(std::int32_t selector, void* proc) {
    host::Call<view::kRegisterNotification>(selector, nullptr, proc,
                                            reinterpret_cast<void*>(static_cast<std::intptr_t>(selector)));
}
} // namespace

bool testplugin::ExportHFTs() {
    Event("export");
    // The server gets the Provide function, not a table; the table comes into being when it is
    // first asked for.
    host::Call<support::kNewHFTServer>("TestStampHFT", &Provide, nullptr, nullptr);
    return true;
}
bool testplugin::ImportReplaceAndRegister() {
    Event("import");
    const Table* sig = GetHFT("TestSigHFT");
    if (sig == nullptr) return false;
    // A table slot has no type of its own, so this cast must agree with the function that the
    // serving plug-in stored in slot 1.
    Event("TestSigHFT answers " + std::to_string(reinterpret_cast<int (*)()>(sig->slots[1])()));
    return true;
}
bool testplugin::Init() {
    Event("init");
    auto toolbar = host::Call<view::kGetToolBar>();
    auto anchor = host::Call<view::kToolBarGetButtonByName>(toolbar, AtomFromString("endToolsGroup"));
    auto button = host::Call<view::kToolButtonNew>(AtomFromString("test:Ask"), nullptr, false, false);
    // The action is attached before the button is added, so the toolbar does not hold a button
    // without one.
    host::Call<view::kToolButtonSetExecute>(button, &Ask, nullptr);
    host::Call<view::kToolBarAddButton>(toolbar, button, true, anchor);
    host::Call<view::kRegisterTool>(&gTool);
    gHandler.getLayer = &HandlerLayer;
    host::Call<view::kRegisterAnnotHandler>(&gHandler);
    Register(notify::kAppInitialized, reinterpret_cast<void*>(&OnApp));
    // The notifications are split by the type of their first argument, a PDDoc here and an AVDoc
    // in the next loop, although neither callback reads it.
    for (std::int32_t s : {notify::kSuspendTracking, notify::kDocDidSave, notify::kDocWillClose})
        Register(s, reinterpret_cast<void*>(&OnDoc));
    for (std::int32_t s : {notify::kResumeTracking, notify::kViewWillClose, notify::kDocDidReset})
        Register(s, reinterpret_cast<void*>(&OnView));
    Register(notify::kAnnotDidChange, reinterpret_cast<void*>(&OnAnnot));
    return true;
}
// Nothing is unregistered and no timer is stopped here, so the slow timer from OnApp is still
// pending after this step.
bool testplugin::Unload() {
    Event("unload");
    return true;
}
