#include "StampAnnotHandler.h"

#include "AcrobatDocumentInfo.h"
#include "GenerateCommand.h"
#include "HostCalls.h"
#include "LVMessageManager.h"
#include "MouseHook.h"
#include "PDFStampFigure.h"
#include "PluginEntry.h"
#include "SealFaceFigure.h"
#include "StampTool.h"
#include "StamperPlugin.h"

#include <algorithm>

namespace {

using namespace stamperplugin;

constexpr host::Atom kNoAtom = 0xFFFF;
constexpr std::int32_t kDragCursorId = 1012;
constexpr std::int32_t kOverCursorId = 1002;

using lvplugin::View;

host::Atom gType = host::kNullAtom;
bool gDragging = false;
std::int32_t gDragCursor = 0;
host::AnnotHandlerRec gHandler{};
bool gRegistered = false;

void DebugLine(const char* text) {
    if (State().debugWindow == nullptr) return;
    HOST_DURING
    host::TableSlot<void (*)(const char*)>("ADBE:DebugWindow", 1)(text);
    HOST_HANDLER
    HOST_END_HANDLER
}

host::AVDoc DocViewOf(host::AVPageView pageView) { return View<host::AVDoc (*)(host::AVPageView)>(107)(pageView); }
host::PDDoc DocOf(host::AVDoc avDoc) { return View<host::PDDoc (*)(host::AVDoc)>(48)(avDoc); }
bool AnnotIsValid(host::PDAnnot annot) { return host::TableSlot<bool (*)(host::PDAnnot)>("PDModel", 15)(annot); }

host::Atom GetAppearanceState(host::PDAnnot annot) {
    host::Atom state = kNoAtom;
    HOST_DURING
    if (AnnotIsValid(annot)) {
        host::CosObj dict = lvhost::AnnotCos(annot);
        if (lvhost::DictKnown(dict, "AS"))
            state = host::AtomFromString(lvhost::NameValue(lvhost::DictGet(dict, "AS")).c_str());
    }
    HOST_HANDLER
    state = kNoAtom;
    HOST_END_HANDLER
    return state;
}

host::CosObj NullObject() { return host::TableSlot<host::CosObj (*)()>("Cos", 6)(); }

host::CosObj GetAppearanceStream(host::PDAnnot annot, host::Atom name, host::Atom state) {
    host::CosObj found{};
    HOST_DURING
    found = NullObject();
    if (AnnotIsValid(annot) && name != kNoAtom) {
        const std::string key = host::AtomGetString(name);
        host::CosObj ap = lvhost::DictGet(lvhost::AnnotCos(annot), "AP");
        if (lvhost::CosType(ap) == host::kCosDict && lvhost::DictKnown(ap, key.c_str())) {
            host::CosObj entry = lvhost::DictGet(ap, key.c_str());
            const std::string stateKey = state != kNoAtom ? host::AtomGetString(state) : "";
            if (state == kNoAtom)
                found = entry;
            else if (lvhost::CosType(entry) == host::kCosDict && lvhost::DictKnown(entry, stateKey.c_str()))
                found = lvhost::DictGet(entry, stateKey.c_str());
            else if (lvhost::CosType(entry) == host::kCosStream)
                found = entry;
        }
    }
    HOST_HANDLER
    found = host::CosObj{};
    HOST_END_HANDLER
    return found;
}

bool IsSelected(host::AVPageView pageView, host::PDAnnot annot) {
    host::AVDoc avDoc = DocViewOf(pageView);
    if (View<host::Atom (*)(host::AVDoc)>(56)(avDoc) != host::AtomFromString("Annotation")) return false;
    auto* selected = static_cast<host::PDAnnot*>(View<void* (*)(host::AVDoc)>(57)(avDoc));
    return selected != nullptr &&
           host::TableSlot<bool (*)(host::PDAnnot, host::PDAnnot)>("PDModel", 19)(*selected, annot);
}

host::DevRect ViewBox(host::AVPageView pageView, host::PDAnnot annot) {
    host::DevRect r{};
    View<void (*)(host::AVPageView, host::PDAnnot, host::DevRect*)>(412)(pageView, annot, &r);
    return r;
}

host::Atom StampAnnotGetType(host::AVAnnotHandler) { return gType; }

void StampAnnotDraw(host::AVAnnotHandler, host::PDAnnot annot, host::AVPageView pageView) {
    RunGuarded([&] {
        DebugLine("start AVAnnotHandlerDrawProc");
        const host::Atom state = GetAppearanceState(annot);
        host::CosObj appearance = GetAppearanceStream(annot, host::AtomFromString("N"), state);
        const host::DevRect box = ViewBox(pageView, annot);
        View<void (*)(host::AVPageView, host::CosObj, const host::DevRect*)>(415)(pageView, appearance, &box);
        const host::ColourValue black{1, {0, 0, 0, 0}};
        View<void (*)(host::AVPageView, const host::ColourValue*)>(114)(pageView, &black);
        // The host outlines dashed: the frame marks the selected seal only.
        if (IsSelected(pageView, annot)) View<void (*)(host::AVPageView, const host::DevRect*)>(410)(pageView, &box);
        DebugLine("AVAnnotHandlerDrawProc end");
    });
}

bool StampAnnotAdjustCursor(host::AVAnnotHandler, host::PDAnnot, host::AVPageView, std::int32_t, std::int32_t) {
    RunGuarded([] {
        if (gDragging) View<void (*)(std::int32_t)>(160)(gDragCursor);
    });
    return true;
}

void StampAnnotButtonUp() {
    if (!gDragging) return;
    gDragging = false;
    RunGuarded([] { View<void (*)(std::int32_t)>(160)(View<std::int32_t (*)(std::int32_t)>(159)(kOverCursorId)); });
}

void DragFigure(AcrobatDocumentInfo& record, host::PDAnnot annot, host::AVPageView pageView, std::int32_t x,
                std::int32_t y) {
    struct Busy {
        AcrobatDocumentInfo& r;
        explicit Busy(AcrobatDocumentInfo& record) : r(record) { r.ChangeBusyCount(true); }
        ~Busy() { r.ChangeBusyCount(false); }
    } busy(record);
    gDragging = true;
    if (!IsSelected(pageView, annot)) {
        host::PDAnnot selected = annot;
        View<bool (*)(host::AVDoc, host::Atom, void*, bool)>(58)(DocViewOf(pageView),
                                                                 host::AtomFromString("Annotation"), &selected, false);
        if (PDFStampFigure* figure = record.GetStampFigure()) figure->SetPlaced(true);
    }
    View<void (*)(std::int32_t)>(160)(gDragCursor);
    if (!View<bool (*)()>(157)()) return;
    const host::DevRect before = ViewBox(pageView, annot);
    host::DevRect after{};
    View<void (*)(host::AVPageView, std::int32_t, std::int32_t, host::DevRect*)>(425)(pageView, x, y, &after);
    if (after.left == before.left && after.top == before.top && after.right == before.right &&
        after.bottom == before.bottom)
        return;
    // The dragged rectangle keeps the seal's size: only the corner the user moved counts.
    const host::DevPoint corners[2] = {
        {after.left, after.top}, {after.left + (before.right - before.left), after.top + (before.bottom - before.top)}};
    host::FixedPoint p[2]{};
    for (int i = 0; i < 2; ++i)
        View<void (*)(host::AVPageView, const host::DevPoint*, host::FixedPoint*)>(414)(pageView, &corners[i], &p[i]);
    const host::FixedRect moved{std::min(p[0].h, p[1].h), std::max(p[0].v, p[1].v), std::max(p[0].h, p[1].h),
                                std::min(p[0].v, p[1].v)};
    host::TableSlot<void (*)(host::PDAnnot, const host::FixedRect*)>("PDModel", 18)(annot, &moved);
}

void AffixFigure(AcrobatDocumentInfo& record, host::AVPageView pageView) {
    PDFStampFigure* figure = record.GetStampFigure();
    if (figure == nullptr || !FigurePositionAccepted(record, *figure, pageView)) return;
    CreateTimeStamp(figure, pageView, true);
}

bool StampAnnotDoClick(host::AVAnnotHandler, host::PDAnnot annot, host::AVPageView pageView, std::int32_t x,
                       std::int32_t y, std::int32_t, std::int32_t clicks) {
    RunGuarded([&] {
        if (!IsStampToolActive()) return;
        AcrobatDocumentInfo* record = AcrobatDocumentInfo::Of(DocOf(DocViewOf(pageView)));
        if (record == nullptr) return;
        // A host failure ends the click as the product's own error.
        bool hostFailed = false;
        HOST_DURING
        if (clicks == 1)
            DragFigure(*record, annot, pageView, x, y);
        else if (clicks == 2)
            AffixFigure(*record, pageView);
        HOST_HANDLER
        hostFailed = true;
        HOST_END_HANDLER
        if (hostFailed) throw LVException(0, 0, "", __FILE__, __LINE__);
    });
    return true;
}

void AddPopupItem(host::AVMenu menu, UINT textId, const char* name, host::ExecuteProc proc, void* record) {
    CString title;
    LoadResourceString(static_cast<int>(textId), title);
    host::AVMenuItem item =
        View<host::AVMenuItem (*)(const char*, const char*, host::AVMenu, bool, char, std::uint32_t, void*, void*)>(90)(
            title, name, nullptr, false, 0, 0, nullptr, nullptr);
    View<void (*)(host::AVMenuItem, host::ExecuteProc, void*)>(99)(
        item, reinterpret_cast<host::ExecuteProc>(WrapCallback(reinterpret_cast<void*>(proc))), record);
    View<void (*)(host::AVMenu, host::AVMenuItem, std::int32_t)>(89)(menu, item, 9999);
    View<void (*)(host::AVMenuItem)>(92)(item);
}

bool StampAnnotDoRightClick(host::AVAnnotHandler, host::PDAnnot, host::AVPageView pageView) {
    RunGuarded([&] {
        host::AVDoc avDoc = View<host::AVDoc (*)()>(12)();
        if (avDoc == nullptr) return;
        AcrobatDocumentInfo* record = AcrobatDocumentInfo::Of(DocOf(avDoc));
        host::AVMenu menu = View<host::AVMenu (*)(const char*, const char*, void*)>(78)("test", "testname", nullptr);
        AddPopupItem(menu, 5223, "lumi:FixStamp", &FixStampCommand, record);
        AddPopupItem(menu, 5222, "lumi:CancelStamp", &CancelStampCommand, record);
        std::int32_t x = 0, y = 0;
        View<void (*)(host::AVPageView, std::int32_t*, std::int32_t*)>(423)(pageView, &x, &y);
        host::AVMenuItem chosen =
            View<host::AVMenuItem (*)(host::AVMenu, std::int32_t, std::int32_t, host::AVMenuItem)>(431)(menu, x, y,
                                                                                                        nullptr);
        // The host answers the item the user chose; choosing it runs its command.
        if (chosen != nullptr) {
            const std::string name = host::AtomGetString(View<host::Atom (*)(host::AVMenuItem)>(94)(chosen));
            if (name == "lumi:FixStamp")
                FixStampCommand(record);
            else if (name == "lumi:CancelStamp")
                CancelStampCommand(record);
        }
    });
    return true;
}

} // namespace

void FixStampCommand(void* data) {
    RunGuarded([&] {
        auto* record = static_cast<AcrobatDocumentInfo*>(data);
        host::AVDoc avDoc = View<host::AVDoc (*)()>(12)();
        if (record == nullptr || avDoc == nullptr || record->GetStampFigure() == nullptr) return;
        AffixFigure(*record, View<host::AVPageView (*)(host::AVDoc)>(49)(avDoc));
    });
}

void CancelStampCommand(void* data) {
    RunGuarded([&] { CancelStampPlacement(static_cast<AcrobatDocumentInfo*>(data)); });
}

void RegisterStampAnnotHandler() {
    gType = host::AtomFromString(PDFStampFigureCreatorV2::kAnnotSubtype);
    gDragging = false;
    gHandler.size = sizeof gHandler;
    gHandler.getType =
        reinterpret_cast<decltype(gHandler.getType)>(WrapCallback(reinterpret_cast<void*>(&StampAnnotGetType)));
    gHandler.doClick =
        reinterpret_cast<decltype(gHandler.doClick)>(WrapCallback(reinterpret_cast<void*>(&StampAnnotDoClick)));
    gHandler.adjustCursor = reinterpret_cast<decltype(gHandler.adjustCursor)>(
        WrapCallback(reinterpret_cast<void*>(&StampAnnotAdjustCursor)));
    gHandler.doDraw =
        reinterpret_cast<decltype(gHandler.doDraw)>(WrapCallback(reinterpret_cast<void*>(&StampAnnotDraw)));
    gHandler.doRightClick = reinterpret_cast<decltype(gHandler.doRightClick)>(
        WrapCallback(reinterpret_cast<void*>(&StampAnnotDoRightClick)));
    gDragCursor = View<std::int32_t (*)(std::int32_t)>(159)(kDragCursorId);
    View<void (*)(host::AVAnnotHandler)>(442)(&gHandler);
    gRegistered = true;
    MouseHook::AddButtonUpHandler(&StampAnnotButtonUp);
}

void UnregisterStampAnnotHandler() {
    if (!gRegistered) return;
    View<void (*)(host::AVAnnotHandler)>(578)(&gHandler);
    gRegistered = false;
}
