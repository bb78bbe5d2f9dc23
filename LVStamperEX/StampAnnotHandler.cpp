/*
 * Gives the host its handler for the temporary seal annotation: through the table gHandler the
 * host draws, selects, drags and clicks it and opens its menu. RegisterStampAnnotHandler has to
 * run first, as it sets the type atom, the callbacks and the drag cursor that the others use. A
 * single click leads to DragFigure, which moves the annotation; a double click or the menu leads
 * to AffixFigure, which starts the real time stamp. gDragging links three callbacks: DragFigure
 * sets it, StampAnnotAdjustCursor reads it, and StampAnnotButtonUp, called by the mouse hook,
 * clears it.
 */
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
#include "StamperState.h"
#include "StamperStrings.h"

#include <algorithm>

namespace {

using namespace stamperplugin;

// Passed from GetAppearanceState to GetAppearanceStream to say that the annotation names no
// appearance state.
constexpr host::Atom kNoAtom = 0xFFFF;
constexpr std::int32_t kDragCursorId = 1012;
constexpr std::int32_t kOverCursorId = 1002;

host::Atom gType = host::kNullAtom;
bool gDragging = false;
std::int32_t gDragCursor = 0;
// Has static lifetime because the host is given its address, and the same address is handed over
// again to unregister.
host::AnnotHandlerRec gHandler{};
bool gRegistered = false;

// Host errors are swallowed, so that a failing trace line cannot interrupt the drawing around it.
void DebugLine(const char* text) {
    if (State().debugWindow == nullptr) return;
    HOST_DURING
    host::Call<host::debugwindow::kPrint>(text);
    HOST_HANDLER
    HOST_END_HANDLER
}

host::AVDoc DocViewOf(host::AVPageView pageView) { return host::Call<host::view::kPageViewGetAVDoc>(pageView); }
host::PDDoc DocOf(host::AVDoc avDoc) { return host::Call<host::view::kDocGetPDDoc>(avDoc); }
bool AnnotIsValid(host::PDAnnot annot) { return host::Call<host::pdmodel::kAnnotIsValid>(annot); }

// A missing /AS, an invalid annotation and a host exception all give kNoAtom, so the caller has
// one case to handle.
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

host::CosObj NullObject() { return host::Call<host::cos::kNewNull>(); }

// In a PDF, an entry of /AP is either a stream or a dictionary of streams keyed by state. With
// name N and state On, a dictionary yields /AP /N /On, while a plain stream is taken as it is and
// the state ignored. A state that the dictionary lacks leaves the null object, and a host
// exception gives a default CosObj.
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
    // The type must be tested first: what the selection pointer refers to depends on it, and the
    // cast below holds for annotations only.
    if (host::Call<host::view::kDocGetSelectionType>(avDoc) != host::AtomFromString("Annotation")) return false;
    auto* selected = static_cast<host::PDAnnot*>(host::Call<host::view::kDocGetSelection>(avDoc));
    return selected != nullptr && host::Call<host::pdmodel::kAnnotEqual>(*selected, annot);
}

host::DevRect ViewBox(host::AVPageView pageView, host::PDAnnot annot) {
    host::DevRect r{};
    host::Call<host::view::kPageViewGetAnnotRect>(pageView, annot, &r);
    return r;
}

// The selected seal's outline is dashed, an unselected one's solid.
constexpr host::Fixed kSelectedDash[1] = {2 * host::kFixedOne};

// The appearance is painted first and the outline over it, around the same box. The selection is
// asked for at each drawing, which is why select and deselect can share one redraw and pass no
// state.
void DrawSeal(host::PDAnnot annot, host::AVPageView pageView) {
    DebugLine("start AVAnnotHandlerDrawProc");
    const host::Atom state = GetAppearanceState(annot);
    host::CosObj appearance = GetAppearanceStream(annot, host::AtomFromString("N"), state);
    const host::DevRect box = ViewBox(pageView, annot);
    host::Call<host::view::kPageViewDrawAppearance>(pageView, appearance, &box);
    const host::ColourValue black{1, {0, 0, 0, 0}};
    host::Call<host::view::kPageViewSetColour>(pageView, &black);
    const bool selected = IsSelected(pageView, annot);
    host::Call<host::view::kPageViewDrawRectOutline>(pageView, &box, 1, selected ? kSelectedDash : nullptr,
                                                     selected ? 1 : 0);
    DebugLine("AVAnnotHandlerDrawProc end");
}

// Tells the host which annotation subtype this handler serves, so gType must be set before the
// handler is registered.
host::Atom StampAnnotGetType(host::AVAnnotHandler) { return gType; }

void StampAnnotDraw(host::AVAnnotHandler, host::PDAnnot annot, host::AVPageView pageView) {
    RunGuarded([&] { DrawSeal(annot, pageView); });
}

// Selected or not, a seal on the page shown is drawn again with its new outline.
void StampAnnotOnSelect(host::AVAnnotHandler, host::PDAnnot annot, host::AVPageView pageView) {
    RunGuarded([&] {
        host::PDPage page = host::Call<host::view::kPageViewGetPage>(pageView);
        // An index of -1 means that the annotation is not on this page; drawing it would put a
        // seal on a page that does not carry it.
        if (page != nullptr && lvhost::PageAnnotIndex(page, annot) != -1) DrawSeal(annot, pageView);
    });
}
void StampAnnotOnDeselect(host::AVAnnotHandler handler, host::PDAnnot annot, host::AVPageView pageView) {
    StampAnnotOnSelect(handler, annot, pageView);
}

host::Fixed StampAnnotGetLayer(host::AVAnnotHandler, host::PDAnnot) { return host::kFixedOne; }

void StampAnnotCursorEnter(host::AVAnnotHandler, host::PDAnnot, host::AVPageView) {
    RunGuarded([] { host::Call<host::view::kSetCursor>(host::Call<host::view::kGetStdCursor>(kOverCursorId)); });
}
void StampAnnotCursorExit(host::AVAnnotHandler, host::PDAnnot, host::AVPageView) {
    RunGuarded([] { host::Call<host::view::kSetCursor>(0); });
}

// The host may do nothing to the temporary seal on its own.
std::int32_t StampAnnotNoOp(host::AVAnnotHandler, host::PDAnnot) { return 0; }

void StampAnnotGetViewBBox(host::AVAnnotHandler, host::AVPageView pageView, host::PDAnnot annot, host::DevRect* out) {
    RunGuarded([&] {
        if (out == nullptr) return;
        host::FixedRect rect{};
        host::Call<host::pdmodel::kAnnotGetRect>(annot, &rect);
        // Two opposite corners are enough, but which of them ends up top left depends on the view,
        // as page and device heights run in opposite directions and a page can be rotated. Sorting
        // settles it: the points (200, 150) and (100, 50) give left 100, top 50, right 200, bottom
        // 150.
        const host::FixedPoint corners[2] = {{rect.left, rect.top}, {rect.right, rect.bottom}};
        host::DevPoint p[2]{};
        for (int i = 0; i < 2; ++i)
            host::Call<host::view::kPageViewPointToDevice>(pageView, &corners[i], &p[i]);
        *out = host::DevRect{std::min(p[0].h, p[1].h), std::min(p[0].v, p[1].v), std::max(p[0].h, p[1].h),
                             std::max(p[0].v, p[1].v)};
    });
}

bool StampAnnotAdjustCursor(host::AVAnnotHandler, host::PDAnnot, host::AVPageView, std::int32_t, std::int32_t) {
    // Sets the drag cursor again while a drag is on; otherwise the cursor stays as it is.
    RunGuarded([] {
        if (gDragging) host::Call<host::view::kSetCursor>(gDragCursor);
    });
    return true;
}

void StampAnnotButtonUp() {
    // The hook also reports releases that have nothing to do with the seal; they stop here. The
    // flag is cleared before the host is called, so a failure there cannot leave the drag on.
    if (!gDragging) return;
    gDragging = false;
    RunGuarded([] { host::Call<host::view::kSetCursor>(host::Call<host::view::kGetStdCursor>(kOverCursorId)); });
}

void DragFigure(AcrobatDocumentInfo& record, host::PDAnnot annot, host::AVPageView pageView, std::int32_t x,
                std::int32_t y) {
    // Ties the busy count to the scope, so that the two early returns below lower it just as the
    // normal end does.
    struct Busy {
        AcrobatDocumentInfo& r;
        explicit Busy(AcrobatDocumentInfo& record) : r(record) { r.ChangeBusyCount(true); }
        ~Busy() { r.ChangeBusyCount(false); }
    } busy(record);
    // Stays set when this function returns; the button release clears it.
    gDragging = true;
    // Only a click that newly selects the seal marks the figure as placed; a click on a seal
    // already selected goes straight on to the drag.
    if (!IsSelected(pageView, annot)) {
        host::PDAnnot selected = annot;
        host::Call<host::view::kDocSetSelection>(DocViewOf(pageView), host::AtomFromString("Annotation"), &selected,
                                                 false);
        if (PDFStampFigure* figure = record.GetStampFigure()) figure->SetPlaced(true);
    }
    host::Call<host::view::kSetCursor>(gDragCursor);
    // With the button already up this was a plain click: the seal is selected but not moved.
    if (!host::Call<host::view::kMouseIsStillDown>()) return;
    const host::DevRect before = ViewBox(pageView, annot);
    host::DevRect after{};
    host::Call<host::view::kPageViewDragRect>(pageView, x, y, &after);
    if (after.left == before.left && after.top == before.top && after.right == before.right &&
        after.bottom == before.bottom)
        return;
    // The dragged rectangle keeps the seal's size: only the corner the user moved counts.
    const host::DevPoint corners[2] = {
        {after.left, after.top}, {after.left + (before.right - before.left), after.top + (before.bottom - before.top)}};
    // For example, a box of 100, 100, 180, 140 whose dragged left is 130 and top 90 gives the
    // corners (130, 90) and (210, 130), whatever right and bottom the drag answered.
    host::FixedPoint p[2]{};
    for (int i = 0; i < 2; ++i)
        host::Call<host::view::kPageViewDeviceToPoint>(pageView, &corners[i], &p[i]);
    // In page space heights grow upwards, so the top is the larger value here, unlike in the
    // device box that StampAnnotGetViewBBox fills.
    const host::FixedRect moved{std::min(p[0].h, p[1].h), std::max(p[0].v, p[1].v), std::max(p[0].h, p[1].h),
                                std::min(p[0].v, p[1].v)};
    host::Call<host::pdmodel::kAnnotSetRect>(annot, &moved);
}

// The common end of the double click and the menu command. The null test has to stand before the
// position test, which dereferences the figure; a refused position leaves the temporary seal as it
// is.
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
        // One click drags and two affix; higher counts do nothing.
        HOST_DURING
        if (clicks == 1)
            DragFigure(*record, annot, pageView, x, y);
        else if (clicks == 2)
            AffixFigure(*record, pageView);
        // Only a flag is set inside the handler. The C++ exception is thrown after the block is
        // closed, so that it does not leave the host's exception frame half unwound.
        HOST_HANDLER
        hostFailed = true;
        HOST_END_HANDLER
        if (hostFailed) throw LVException(0, 0, "", __FILE__, __LINE__);
    });
    // Tells the host that the click was dealt with, even when the stamp tool is not active and
    // nothing was done.
    return true;
}

void AddPopupItem(host::AVMenu menu, UINT textId, const char* name, host::ExecuteProc proc, void* record) {
    CString title;
    LoadResourceString(static_cast<int>(textId), title);
    host::AVMenuItem item = host::Call<host::view::kMenuItemNew>(title, name, nullptr, false, 0, 0, nullptr, nullptr);
    // The record is registered as the item's client data and comes back as the untyped argument of
    // the command.
    host::Call<host::view::kMenuItemSetExecute>(
        item, reinterpret_cast<host::ExecuteProc>(WrapCallback(reinterpret_cast<void*>(proc))), record);
    host::Call<host::view::kMenuAddItem>(menu, item, 9999);
    // Gives back the reference from the creation; the item lives on in the menu it was added to.
    host::Call<host::view::kMenuItemRelease>(item);
}

bool StampAnnotDoRightClick(host::AVAnnotHandler, host::PDAnnot, host::AVPageView pageView) {
    RunGuarded([&] {
        host::AVDoc avDoc = host::Call<host::view::kGetActiveDoc>();
        if (avDoc == nullptr) return;
        AcrobatDocumentInfo* record = AcrobatDocumentInfo::Of(DocOf(avDoc));
        host::AVMenu menu = host::Call<host::view::kMenuNew>("test", "testname", nullptr);
        AddPopupItem(menu, IDS_MENU_AFFIX_STAMP, "lumi:FixStamp", &FixStampCommand, record);
        AddPopupItem(menu, IDS_MENU_CANCEL_STAMP, "lumi:CancelStamp", &CancelStampCommand, record);
        std::int32_t x = 0, y = 0;
        host::Call<host::view::kPageViewGetMousePosition>(pageView, &x, &y);
        host::AVMenuItem chosen = host::Call<host::view::kMenuPopup>(menu, x, y, nullptr);
        // The host answers the item the user chose; choosing it runs its command.
        if (chosen != nullptr) {
            // Compared by internal name because the title comes from the string resources and may
            // differ between languages.
            const std::string name = host::AtomGetString(host::Call<host::view::kMenuItemGetName>(chosen));
            if (name == "lumi:FixStamp")
                FixStampCommand(record);
            else if (name == "lumi:CancelStamp")
                CancelStampCommand(record);
        }
    });
    return true;
}

} // namespace

// Serves both as the menu item's execute procedure and as a direct call from the popup, hence the
// untyped argument. Without a record, an active document or a figure it does nothing, so a command
// that comes after the seal is gone has no effect.
void FixStampCommand(void* data) {
    RunGuarded([&] {
        auto* record = static_cast<AcrobatDocumentInfo*>(data);
        host::AVDoc avDoc = host::Call<host::view::kGetActiveDoc>();
        if (record == nullptr || avDoc == nullptr || record->GetStampFigure() == nullptr) return;
        AffixFigure(*record, host::Call<host::view::kDocGetPageView>(avDoc));
    });
}

void CancelStampCommand(void* data) {
    RunGuarded([&] { CancelStampPlacement(static_cast<AcrobatDocumentInfo*>(data)); });
}

// Each callback goes through void* and is cast to the type of its table field, so the compiler
// does not compare the signatures. Whoever changes a callback or a field must keep the two in step
// by hand. Fields not assigned here stay null.
void RegisterStampAnnotHandler() {
    gType = host::AtomFromString(PDFStampFigureCreatorV2::kAnnotSubtype);
    gDragging = false;
    // The size tells the host how much of the structure is filled in, so it must be set before the
    // registration.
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
    gHandler.doSelect =
        reinterpret_cast<decltype(gHandler.doSelect)>(WrapCallback(reinterpret_cast<void*>(&StampAnnotOnSelect)));
    gHandler.doDeselect =
        reinterpret_cast<decltype(gHandler.doDeselect)>(WrapCallback(reinterpret_cast<void*>(&StampAnnotOnDeselect)));
    gHandler.getLayer =
        reinterpret_cast<decltype(gHandler.getLayer)>(WrapCallback(reinterpret_cast<void*>(&StampAnnotGetLayer)));
    gHandler.cursorEnter =
        reinterpret_cast<decltype(gHandler.cursorEnter)>(WrapCallback(reinterpret_cast<void*>(&StampAnnotCursorEnter)));
    gHandler.cursorExit =
        reinterpret_cast<decltype(gHandler.cursorExit)>(WrapCallback(reinterpret_cast<void*>(&StampAnnotCursorExit)));
    gHandler.getOperations =
        reinterpret_cast<decltype(gHandler.getOperations)>(WrapCallback(reinterpret_cast<void*>(&StampAnnotNoOp)));
    gHandler.getViewBBox =
        reinterpret_cast<decltype(gHandler.getViewBBox)>(WrapCallback(reinterpret_cast<void*>(&StampAnnotGetViewBBox)));
    // Fetched once, before the host can call back, because DragFigure and StampAnnotAdjustCursor
    // use the stored cursor.
    gDragCursor = host::Call<host::view::kGetStdCursor>(kDragCursorId);
    host::Call<host::view::kRegisterAnnotHandler>(&gHandler);
    gRegistered = true;
    MouseHook::AddButtonUpHandler(&StampAnnotButtonUp);
}

void UnregisterStampAnnotHandler() {
    // Makes a second call, or one without a registration before it, do nothing, so the host is not
    // asked to remove a handler it does not have.
    if (!gRegistered) return;
    host::Call<host::view::kUnregisterAnnotHandler>(&gHandler);
    gRegistered = false;
}
