/*
 * Runs the host tool that places a temporary seal on a page and then lets the user confirm or drop
 * it. The tool is registered once the host is up; a click checks the document and creates the
 * figure, Enter checks its position and hands it to signing, and Escape, Delete or a change of
 * tool clears it. The figure and its tip are kept in the document's record, while the placing
 * state is one for all documents, so a path that ends a placement has to reset it or later clicks
 * are refused.
 */
#include "StampTool.h"

#include "PluginTables.h"
#include "AcrobatDocumentInfo.h"
#include "DlgFigureHint.h"
#include "DocumentQueries.h"
#include "GenerateCommand.h"
#include "HostCalls.h"
#include "LVException.h"
#include "LVPDFTools.h"
#include "MouseHook.h"
#include "PDFImageTools.h"
#include "PDFStampFigure.h"
#include "PluginEntry.h"
#include "SealFaceFigure.h"
#include "SecurityPreCheck.h"
#include "StampCommandSupport.h"
#include "StamperEnv.h"
#include "StamperState.h"
#include "StamperToolbar.h"
#include "StamperStrings.h"
#include "FoundationStrings.h"

#include <memory>

namespace {

using namespace stamperplugin;

constexpr std::int32_t kKeyEnter = 13;
constexpr std::int32_t kKeyEscape = 27;
constexpr std::int32_t kKeyDelete = 127;
constexpr std::int32_t kStampCursor = 121;
constexpr int kHintDistance = 20;
constexpr UINT kHintTemplate = 108;
constexpr UINT kHintTemplateWithSave = 3009;

host::AVDoc ActiveDoc() { return host::Call<host::view::kGetActiveDoc>(); }
host::PDDoc DocOf(host::AVDoc avDoc) { return host::Call<host::view::kDocGetPDDoc>(avDoc); }
host::AVPageView PageViewOf(host::AVDoc avDoc) { return host::Call<host::view::kDocGetPageView>(avDoc); }
void SetCursor(std::int32_t cursor) { host::Call<host::view::kSetCursor>(cursor); }
void SetDefaultCursor() { SetCursor(0); }

AcrobatDocumentInfo* ActiveRecord() {
    host::AVDoc avDoc = ActiveDoc();
    return avDoc != nullptr ? AcrobatDocumentInfo::Of(DocOf(avDoc)) : nullptr;
}

void StampToolActivate(host::AVTool, bool persistent) {
    RunGuarded([&] {
        // The host's persistent flag becomes the active state, so the tool counts as active only
        // when chosen to stay, as EnterStampTool does by passing true.
        SetStampToolActive(persistent);
        RedrawAllPageViews();
    });
}

void StampToolDeactivate(host::AVTool) {
    RunGuarded([] {
        // Marked inactive first: CancelStampPlacement ends in LeaveStampTool, which then returns
        // at once instead of switching tools again in the middle of this switch.
        SetStampToolActive(false);
        CancelStampPlacement(ActiveRecord());
        RedrawAllPageViews();
    });
}

// While a seal is waiting the answer is false, which leaves the cursor to the host; it is only
// reset to the default over a document that does not hold the figure.
bool StampToolAdjustCursor(host::AVTool, host::AVPageView pageView, std::int32_t, std::int32_t) {
    bool handled = false;
    RunGuarded([&] {
        host::Call<host::view::kGetCursor>();
        if (IsPlacingStamp()) {
            AcrobatDocumentInfo* record =
                AcrobatDocumentInfo::Of(DocOf(host::Call<host::view::kPageViewGetAVDoc>(pageView)));
            if (record == nullptr || record->GetStampFigure() == nullptr) SetDefaultCursor();
            return;
        }
        SetCursor(host::Call<host::view::kGetStdCursor>(kStampCursor));
        handled = true;
    });
    return handled;
}

// The tip is shown 20 pixels left of and above the button-down point, keeping its size.
void ShowFigureHint(AcrobatDocumentInfo& record, const LVPoint& at, bool saveOverWrite) {
    auto hint = std::make_unique<DlgFigureHint>(&record, nullptr);
    CWnd* focus = CWnd::GetFocus();
    if (!hint->Create(saveOverWrite ? kHintTemplate : kHintTemplateWithSave, nullptr))
        throw LVException(101, 0, "", __FILE__, __LINE__);
    RECT r{};
    hint->GetWindowRect(&r);
    const int width = r.right - r.left;
    const int height = r.bottom - r.top;
    // With the button down at (300, 400) and a tip 100 high, the corner goes to (280, 280) and the
    // lower edge to 380.
    hint->MoveWindow(at.x - kHintDistance, at.y - kHintDistance - height, width, height, TRUE);
    hint->ShowWindow(SW_SHOW);
    // Showing the window may take the focus; giving it back keeps Enter and Escape going where
    // they went before.
    if (focus != nullptr) focus->SetFocus();
    // Until this point a throw destroys the dialog through the unique_ptr; from here the record
    // holds it.
    record.SetFigureHint(hint.release());
}

// Answers true once a figure is in place, and also when an exception comes after its creation was
// begun (`making`). A refusal before that point, or a creator that returns null, answers false.
bool StampToolClick(host::AVTool, host::AVPageView pageView, std::int32_t x, std::int32_t y, std::int32_t,
                    std::int32_t) {
    bool handled = false;
    bool making = false;
    AcrobatDocumentInfo* record = nullptr;
    bool busy = false;
    try {
        AFX_MANAGE_STATE(AfxGetStaticModuleState());
        host::AVDoc avDoc = host::Call<host::view::kPageViewGetAVDoc>(pageView);
        host::PDDoc doc = DocOf(avDoc);
        int code = 0;
        if (!lvts::CanParseDocument(doc, code)) {
            ShowMessage(static_cast<HWND>(LVPDFTools::GetOwnerWindow(doc)), IDS_GENERATE_FAILED_FOR_FILE,
                        MB_OK | MB_ICONERROR);
            return false;
        }
        // One temporary seal at a time.
        if (IsPlacingStamp()) return false;
        LVPoint buttonDown;
        MouseHook::GetButtonDownPoint(buttonDown);
        StamperEnvWindows* shared = SharedSettings();
        record = AcrobatDocumentInfo::Of(doc);
        if (shared == nullptr || record == nullptr) return false;
        bool passed = false;
        {
            // The seal is placed only where a stamp may be made: security, permissions, signatures.
            BusyScope checking(record);
            passed = SecurityPreCheck(doc);
        }
        SetDefaultCursor();
        if (!passed) return false;

        CopySharedSettings(*shared, record->GetEnvironment());
        StamperEnvWindows& mine = record->GetEnvironment();
        PDFStampFigureCreatorV2 creator;
        creator.SetPosition(IntToFixedSaturated(x), IntToFixedSaturated(y));
        creator.SetOptions(mine.GetSealFace().GetVisible(), static_cast<int>(mine.GetSealFace().GetFaceType()), false,
                           shared->GetSealFace().GetTransparent(), shared->GetSealFace().GetSemiTransparent(),
                           mine.GetTimeFormat());
        // Raised by hand rather than with BusyScope, so that the count is down again before
        // CancelStampPlacement restores the dirty state. `busy` follows it: the line after the
        // handlers lowers the count only when an exception skipped the regular place, as lowering
        // it twice would unbalance it.
        record->ChangeBusyCount(true);
        busy = true;
        making = true;
        PDFStampFigure* figure = creator.CreateStampFigure(pageView);
        if (figure == nullptr) {
            record->ChangeBusyCount(false);
            busy = false;
            CancelStampPlacement(record);
            return false;
        }
        SetPlacing(true);
        record->ChangeBusyCount(false);
        busy = false;
        record->SetStampFigure(figure);
        handled = true;
        // The seal is already in place here: if the tip fails to open, the error is reported but
        // the figure, the placing state and a true answer remain.
        if (shared->GetAction().GetShowTips()) ShowFigureHint(*record, buttonDown, shared->GetSaveOverWrite());
    } catch (const LVException& e) {
        LogStoppedException(IDS_TEMPORARY_IMAGE_ERROR, e.GetCode());
        handled = making;
    } catch (const host::HostRaise& e) {
        LogStoppedException(IDS_TEMPORARY_IMAGE_ERROR, e.code);
        handled = making;
    } catch (...) {
        LogStoppedException(IDS_UNKNOWN_EXCEPTION, 109);
        handled = making;
    }
    if (busy && record != nullptr) record->ChangeBusyCount(false);
    return handled;
}

host::Atom StampToolGetType(host::AVTool) { return State().toolAtom; }

// Static because the host is given its address, and EnterStampTool passes that same address to
// activate the tool.
host::ToolRec gTool{};
bool gToolRegistered = false;

void StamperOnAppInitialized(void*) {
    RunGuarded([] {
        if (gToolRegistered) return;
        gTool.size = sizeof gTool;
        gTool.activate =
            reinterpret_cast<void (*)(host::AVTool, bool)>(WrapCallback(reinterpret_cast<void*>(&StampToolActivate)));
        gTool.deactivate =
            reinterpret_cast<void (*)(host::AVTool)>(WrapCallback(reinterpret_cast<void*>(&StampToolDeactivate)));
        gTool.doClick =
            reinterpret_cast<decltype(gTool.doClick)>(WrapCallback(reinterpret_cast<void*>(&StampToolClick)));
        gTool.adjustCursor = reinterpret_cast<decltype(gTool.adjustCursor)>(
            WrapCallback(reinterpret_cast<void*>(&StampToolAdjustCursor)));
        gTool.doKeyDown =
            reinterpret_cast<decltype(gTool.doKeyDown)>(WrapCallback(reinterpret_cast<void*>(&StampToolKeyDown)));
        gTool.getType =
            reinterpret_cast<decltype(gTool.getType)>(WrapCallback(reinterpret_cast<void*>(&StampToolGetType)));
        host::Call<host::view::kRegisterTool>(&gTool);
        // Set only after the host call has returned, so a registration that throws leaves
        // EnterStampTool refusing the tool.
        gToolRegistered = true;
    });
}

// Removes the record's temporary figure from its page (nothing without one).
void DropFigure(AcrobatDocumentInfo& record) {
    PDFStampFigure* figure = record.GetStampFigure();
    if (figure == nullptr) return;
    host::PDPage page = lvhost::AcquirePage(record.GetPDDoc(), figure->GetPageNumber());
    struct Release {
        host::PDPage page;
        ~Release() { lvhost::ReleasePage(page); }
    } release{page};
    record.RemoveStampFigure(page);
}

// A closing view takes its waiting seal with it: the record that owns the figure is about to go,
// and a placement left behind would keep every later Generate refused.
void OnStamperCloseHint(host::AVDoc avDoc, void*) {
    RunGuarded([&] {
        AcrobatDocumentInfo* record = AcrobatDocumentInfo::Of(DocOf(avDoc));
        if (record == nullptr) return;
        record->CloseFigureHint();
        if (record->GetStampFigure() == nullptr) return;
        // A host error while the figure is removed ends here, so the placing state below is still
        // put right.
        HOST_DURING
        DropFigure(*record);
        HOST_HANDLER
        HOST_END_HANDLER
        if (!record->AnyDocumentHasStampFigure()) {
            // Done only when no document holds a figure any more; a seal waiting in another one
            // keeps its placement and the tool.
            SetPlacing(false);
            LeaveStampTool();
        }
    });
}

// The figure is found by its page number, so it has to go before the pages change: with page 1
// deleted, a figure on page 3 would lie on page 2 and DropFigure would fetch the wrong page. The
// placing state is reset through LeaveStampTool, whose tool change runs StampToolDeactivate.
void OnStamperDropFigure(host::PDDoc doc, void*) {
    RunGuarded([&] {
        HOST_DURING
        host::AVDoc active = ActiveDoc();
        if (active != nullptr && DocOf(active) == doc) {
            AcrobatDocumentInfo* record = AcrobatDocumentInfo::Of(doc);
            if (record != nullptr) {
                record->CloseFigureHint();
                DropFigure(*record);
            }
            LeaveStampTool();
        }
        HOST_HANDLER
        HOST_END_HANDLER
    });
}

struct NotificationEntry {
    std::int32_t selector;
    void* procedure;
};
const NotificationEntry kNotifications[] = {
    {host::notify::kAppInitialized, reinterpret_cast<void*>(&StamperOnAppInitialized)},
    {host::notify::kPagesWillChange, reinterpret_cast<void*>(&OnStamperDropFigure)},
    {host::notify::kViewWillClose, reinterpret_cast<void*>(&OnStamperCloseHint)},
};
// One slot for each row of kNotifications, so a new row needs a larger array. The wrapped
// addresses are kept because unregistering has to name the same ones.
void* gWrapped[3] = {};

bool RedrawView(host::AVDoc avDoc, void*) {
    if (host::AVPageView pageView = PageViewOf(avDoc)) {
        host::Call<host::view::kPageViewInvalidate>(pageView, nullptr);
        host::Call<host::view::kPageViewDrawNow>(pageView, nullptr);
    }
    return false;
}

} // namespace

host::AVTool StampToolRecord() { return gToolRegistered ? &gTool : nullptr; }

void CopySharedSettings(StamperEnvWindows& from, StamperEnvWindows& to) {
    to.SetReadOnly(from.GetReadOnly());
    to.SetSaveOverWrite(from.GetSaveOverWrite());
    to.SetNumMaxLog(from.GetNumMaxLog());
    to.GetSealFace() = from.GetSealFace();
    to.GetTimeFormat().CopyFrom(from.GetTimeFormat());
    to.GetAction() = from.GetAction();
}

bool EnterStampTool(host::AVDoc avDoc) {
    bool active = false;
    RunGuarded([&] {
        if (avDoc == nullptr || !gToolRegistered) return;
        host::PDDoc doc = DocOf(avDoc);
        // Noted before a temporary figure touches the document, since CancelStampPlacement later
        // restores this state.
        if (AcrobatDocumentInfo* record = AcrobatDocumentInfo::Of(doc))
            record->SetWasDirty(LVPDFTools::DocumentNeedsSave(doc));
        host::Call<host::view::kSetActiveTool>(&gTool, true);
        // Read back from what StampToolActivate stored, so the answer is false when the host did
        // not take the tool.
        active = IsStampToolActive();
    });
    return active;
}

void LeaveStampTool() {
    if (!IsStampToolActive()) return;
    if (AcrobatDocumentInfo* record = ActiveRecord()) record->CloseFigureHint();
    // Asked again in case closing the tip has already ended the tool.
    if (IsStampToolActive()) host::Call<host::view::kSetActiveTool>(host::Call<host::view::kGetDefaultTool>(), true);
}

void RegisterStamperNotifications() {
    auto add = host::Slot<host::view::kRegisterNotification>();
    for (std::size_t i = 0; i < std::size(kNotifications); ++i) {
        gWrapped[i] = WrapCallback(kNotifications[i].procedure);
        add(kNotifications[i].selector, nullptr, gWrapped[i], nullptr);
    }
}

void UnregisterStamperNotifications() {
    auto remove = host::Slot<host::view::kUnregisterNotification>();
    for (std::size_t i = 0; i < std::size(kNotifications); ++i) {
        // A null slot was not registered or is already removed, so a second call does nothing.
        if (gWrapped[i] != nullptr) remove(kNotifications[i].selector, nullptr, gWrapped[i], nullptr);
        gWrapped[i] = nullptr;
    }
}

// The figures go first, as removing them changes the document and the dirty state is restored
// after that. LeaveStampTool at the end deactivates the tool, which enters this function once
// more; the tool is marked inactive by then, so the inner LeaveStampTool returns at once and the
// nesting stops. A null record skips only the dirty state.
void CancelStampPlacement(AcrobatDocumentInfo* record) {
    if (State().lvDigSig != nullptr) host::Call<lvdigsighft::kRemoveTemporaryFigures>();
    if (record != nullptr) record->RestoreDirtyState();
    SetPlacing(false);
    LeaveStampTool();
}

void RedrawAllPageViews() { host::Call<host::view::kEnumDocs>(&RedrawView, nullptr); }

namespace {

// Whether a seal of the document's own stamps lies on the page shown under the figure: a new
// seal never covers one already there.
bool SealUnderFigure(host::PDDoc doc, const TimeStamp& stamp, host::PDAnnot figure, std::int32_t shown) {
    const host::CosObj field = stamp.GetSignatureField();
    // Without /V the field is not signed yet and carries no seal to protect.
    if (lvhost::CosType(field) != host::kCosDict || lvhost::IsNull(lvhost::DictGet(field, "V"))) return false;
    const host::CosObj widget = lvhost::AnnotCos(stamp.GetWidget());
    if (lvhost::CosType(widget) != host::kCosDict) return false;
    const host::CosObj page = lvhost::DictGet(widget, "P");
    // Rectangles are in page coordinates, so comparing them means something only on the same page;
    // a widget without a /P dictionary counts as lying elsewhere.
    if (lvhost::CosType(page) != host::kCosDict || lvhost::PageNumberOfCos(doc, page) != shown) return false;
    host::FixedRect seal{}, placed{};
    host::PDAnnotGetRect(stamp.GetWidget(), &seal);
    host::PDAnnotGetRect(figure, &placed);
    return PDFTimeStampInfo::RectanglesOverlap(seal, placed);
}

} // namespace

// Three tests in order: the stamps read from the file, the record's own stamps, and the crop box
// of the figure's page. The first failure shows its message and ends the search, so one attempt
// brings up at most one of these warnings.
bool FigurePositionAccepted(AcrobatDocumentInfo& record, PDFStampFigure& figure, host::AVPageView pageView) {
    host::PDDoc doc = record.GetPDDoc();
    HWND owner = static_cast<HWND>(LVPDFTools::GetOwnerWindow(doc));
    // The seals already in the file are read once per document state: a freshly opened document
    // has none listed yet, and a seal over one of them would go unnoticed.
    AcrobatDocumentInfo::LoadDocumentTimeStamps(doc);
    const std::int32_t shown = host::Call<host::view::kPageViewGetPageNum>(pageView);
    for (const PDFTimeStampInfo& stamp : record.GetTimeStampInfos()) {
        if (stamp.GetPageIndex() == shown && stamp.IsStillInDocument() &&
            stamp.OverlapsAnnotation(figure.GetAnnotation())) {
            ShowMessage(owner, IDS_STAMP_ALREADY_HERE, MB_OK | MB_ICONWARNING);
            return false;
        }
    }
    const TimeStampArrayEx& stamps = record.GetTimeStamps();
    for (int i = 0; i < stamps.GetCount(); ++i) {
        const TimeStamp* stamp = stamps.Get(i);
        if (stamp != nullptr && SealUnderFigure(doc, *stamp, figure.GetAnnotation(), shown)) {
            ShowMessage(owner, IDS_STAMP_ALREADY_HERE, MB_OK | MB_ICONWARNING);
            return false;
        }
    }
    host::FixedRect rect{};
    host::PDAnnotGetRect(figure.GetAnnotation(), &rect);
    // Released on the normal and the throwing path alike, and before the warning opens, so this
    // page is not held while the user reads it.
    host::PDPage page = lvhost::AcquirePage(doc, figure.GetPageNumber());
    bool inside = false;
    try {
        inside = PDFStampFigure::IsInsidePageCropBox(page, rect);
    } catch (...) {
        lvhost::ReleasePage(page);
        throw;
    }
    lvhost::ReleasePage(page);
    if (!inside) {
        ShowMessage(static_cast<HWND>(State().mainWindow), IDS_IMAGE_BEYOND_PAGE, MB_OK | MB_ICONWARNING);
        return false;
    }
    return true;
}

bool StampToolKeyDown(host::AVTool, std::int32_t key, std::int32_t flags) {
    bool handled = false;
    RunGuarded([&] {
        host::AVDoc avDoc = ActiveDoc();
        if (avDoc == nullptr) return;
        host::PDDoc doc = DocOf(avDoc);
        AcrobatDocumentInfo* record = AcrobatDocumentInfo::Of(doc);
        HWND owner = static_cast<HWND>(LVPDFTools::GetOwnerWindow(doc));
        switch (key) {
        case kKeyEnter: {
            handled = true;
            PDFStampFigure* figure = record != nullptr ? record->GetStampFigure() : nullptr;
            if (figure == nullptr) return;
            host::AVPageView pageView = PageViewOf(avDoc);
            // A figure implies a record, so the dereference holds. The position comes before the
            // question: the user is not asked to confirm a place that would be refused.
            if (!FigurePositionAccepted(*record, *figure, pageView)) return;
            if (ShowMessage(owner, IDS_CONFIRM_GENERATE_HERE, MB_YESNO | MB_ICONQUESTION) == IDYES)
                CreateTimeStamp(figure, pageView, true);
            return;
        }
        case kKeyEscape:
        case kKeyDelete:
            // Set before the question, so answering No keeps the seal and the key still counts as
            // taken.
            handled = true;
            // Another plug-in cancelling on the user's behalf passes flags 1: no question then.
            if (flags == 0 && ShowMessage(owner, IDS_CONFIRM_CANCEL_OPERATION, MB_YESNO | MB_ICONWARNING) != IDYES)
                return;
            CancelStampPlacement(record);
            return;
        default:
            return;
        }
    });
    return handled;
}
