/*
 * Takes a time stamp from the menu command to a signed field, or back out again when signing
 * fails. RunGenerate checks the document and the settings; an invisible stamp is made there at
 * once, while a visible one waits for a click of the stamp tool, and both ways meet in
 * CreateTimeStamp. That function has the host sign a new field and reads the outcome from flags in
 * the document's record, then goes on to ReportGenerationResult or RollbackTimeStamp. The
 * generation mode is shared with the code that runs during signing, so it is set before the field
 * is created and returns to idle however the signing ends.
 */
#include "GenerateCommand.h"

#include "AcrobatDocumentInfo.h"
#include "DlgFailToSign.h"
#include "DlgFinishSign.h"
#include "DocumentQueries.h"
#include "HostCalls.h"
#include "LVDataManager.h"
#include "LVException.h"
#include "LVMessageManager.h"
#include "LVPDFTools.h"
#include "PDFImageTools.h"
#include "PDFStampDocumentManagerV2.h"
#include "PDFStampFigure.h"
#include "PluginEntry.h"
#include "SecurityPreCheck.h"
#include "StampField.h"
#include "StampCommandSupport.h"
#include "StampLog.h"
#include "StampTool.h"
#include "StamperEnv.h"
#include "StamperState.h"
#include "TimeStamp.h"
#include "keldorutil.h"
#include "StamperStrings.h"
#include "FoundationStrings.h"

#include <cstring>
#include <vector>

namespace {

using namespace stamperplugin;

// The host's document flag that a save through the signature handler had begun.
constexpr std::int32_t kDocSaveBegun = 2;
// In a PDF permission word these are the bits for copying and for annotating. Tests compare the
// masked word with the whole constant, so 0x10 alone does not pass for 0x30.
constexpr std::int32_t kPermCopyAndAnnotate = 0x10 | 0x20;

// Host errors are absorbed because RunGenerate also calls this from its catch blocks, where a
// second error would escape the handler.
void ActivateDefaultTool() {
    HOST_DURING
    host::AVTool tool = host::Call<host::view::kGetDefaultTool>();
    host::Call<host::view::kSetActiveTool>(tool, true);
    HOST_HANDLER
    HOST_END_HANDLER
}

// The number is only widened to pointer size for the host's parameter; nothing here reads through
// the pointer.
void* ExtensionId() { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(State().extensionName)); }

// The host's modal state for the life of the object.
class ModalBracket {
public:
    // BeginModal takes the value that the first call answers, so the two cannot be swapped.
    ModalBracket() {
        const std::int32_t value = host::Call<host::view::kModalParentBegin>(2, nullptr, nullptr, ExtensionId());
        host::Call<host::view::kBeginModal>(value);
    }
    // A destructor may run while an exception is unwinding, and an error that left it then would
    // end the process.
    ~ModalBracket() {
        HOST_DURING
        host::Call<host::view::kEndModal>();
        HOST_HANDLER
        HOST_END_HANDLER
    }
    // A copy would end the host's modal state twice for one beginning.
    ModalBracket(const ModalBracket&) = delete;
    ModalBracket& operator=(const ModalBracket&) = delete;
};

// Pairs one page acquisition with one release, which lets IsStampableDocument return from several
// places without leaking the page. The handle from Get is good only while the holder lives.
class PageHold {
public:
    PageHold(host::PDDoc doc, std::int32_t index) : page_(lvhost::AcquirePage(doc, index)) {}
    ~PageHold() {
        HOST_DURING
        lvhost::ReleasePage(page_);
        HOST_HANDLER
        HOST_END_HANDLER
    }
    PageHold(const PageHold&) = delete;
    PageHold& operator=(const PageHold&) = delete;
    host::PDPage Get() const { return page_; }

private:
    host::PDPage page_;
};

// Fixed-point sums wrap as the host's do.
host::Fixed Sum(host::Fixed a, host::Fixed b) {
    // Unsigned addition wraps modulo 2^32, where signed overflow would be undefined: 0x7FFFFFFF +
    // 1 gives 0x80000000.
    return static_cast<host::Fixed>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
host::Fixed Difference(host::Fixed a, host::Fixed b) {
    // 0 - 0x10000 gives 0xFFFF0000, which is -1.0 in 16.16.
    return static_cast<host::Fixed>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}

// The index of `widget` in the array, -1 when it is not there.
std::int32_t IndexInArray(host::CosObj array, host::CosObj widget) {
    const std::int32_t n = lvhost::ArrayLength(array);
    // The search runs from the end, so of two equal entries the later index is answered. An empty
    // array starts at -1 and skips the loop.
    for (std::int32_t i = n - 1; i >= 0; --i)
        if (lvhost::CosEqual(lvhost::ArrayGet(array, i), widget)) return i;
    return -1;
}

void Revalidate(host::CosObj widget, host::AVPageView pageView) {
    host::Call<host::digsig::kValidate>(widget, pageView, 0, 0, 4, 1);
}

host::CosObj WidgetObject(const TimeStamp& stamp) {
    const host::PDAnnot widget = stamp.GetWidget();
    // A zero pair means that the stamp has no widget annotation; its signature field object is
    // then validated instead.
    if (widget.a != 0 || widget.b != 0) return lvhost::AnnotCos(widget);
    return stamp.GetSignatureField();
}

// The document is one this system can time-stamp: it parses, /AcroForm /Fields is an array or
// absent, and page 0's /Annots hold only indirect annotations.
bool IsStampableDocument(host::PDDoc doc) {
    int code = 0;
    if (!lvts::CanParseDocument(doc, code)) return false;
    host::CosObj form = lvhost::DictGet(lvhost::DocRoot(doc), "AcroForm");
    // Only a dictionary is looked into. Any other /AcroForm, a missing one included, goes on to
    // the annotation test.
    if (lvhost::CosType(form) == host::kCosDict) {
        const host::CosType fields = lvhost::CosType(lvhost::DictGet(form, "Fields"));
        if (fields != host::kCosArray && fields != host::kCosNull) return false;
    }
    PageHold page(doc, 0);
    host::CosObj annots = lvhost::DictGet(lvhost::PageCos(page.Get()), "Annots");
    const host::CosType type = lvhost::CosType(annots);
    if (type == host::kCosNull) return true;
    if (type != host::kCosArray) return false;
    const std::int32_t n = lvhost::ArrayLength(annots);
    // One direct annotation is enough to refuse the document, while an empty array passes.
    for (std::int32_t i = 0; i < n; ++i)
        if (!host::Call<host::cos::kIsIndirect>(lvhost::ArrayGet(annots, i))) return false;
    return true;
}

void ShowZoneTableMissing() {
    CString format;
    LoadResourceString(IDS_TIME_ZONE_FILE_UNREADABLE, format);
    CString product;
    LoadResourceString(IDS_PRODUCT_CAPTION, product);
    // The text may come from a satellite library: its "%s" is replaced, never used as a format.
    format.Replace("%s", product);
    ShowProductMessage(static_cast<HWND>(LVPDFTools::GetOwnerWindow(nullptr)), format, MB_OK | MB_ICONERROR);
}

// Once EnterStampTool has run, a new early return must also settle what becomes of the tool:
// LeaveStampTool, the host's default tool, or, as for a visible seal, the stamp tool left active.
void RunGenerate() {
    LVDataManager* data = SharedData();
    // A null data manager gets past this test and is caught further down, together with missing
    // settings or a missing record.
    if (data != nullptr && data->GetTimeZoneManager().IsEmpty()) {
        ShowZoneTableMissing();
        return;
    }
    // While a seal figure waits for its place the command does nothing, so a second click does not
    // start another stamp.
    if (IsPlacingStamp()) return;
    try {
        host::AVDoc avDoc = host::Call<host::view::kGetActiveDoc>();
        // The tool is entered before the null test, which is why the branch for no open document
        // has to leave it again.
        EnterStampTool(avDoc);
        if (avDoc == nullptr) {
            LeaveStampTool();
            return;
        }
        host::PDDoc doc = host::Call<host::view::kDocGetPDDoc>(avDoc);
        host::AVPageView pageView = host::Call<host::view::kDocGetPageView>(avDoc);
        HWND owner = static_cast<HWND>(LVPDFTools::GetOwnerWindow(doc));
        if (!IsStampableDocument(doc)) {
            LeaveStampTool();
            ShowMessage(owner, IDS_GENERATE_FAILED_FOR_FILE, MB_OK | MB_ICONERROR);
            return;
        }
        StamperEnvWindows* settings = SharedSettings();
        AcrobatDocumentInfo* record = AcrobatDocumentInfo::Of(doc);
        if (data == nullptr || settings == nullptr || record == nullptr) {
            ActivateDefaultTool();
            return;
        }
        if (!PrepareRecordAndRoot(owner, doc, *settings, *record)) return;
        // A visible seal is placed by a click of the stamp tool, which stays active.
        if (settings->GetSealFace().GetVisible()) return;

        int answer = IDNO;
        {
            // The inner block ends the host's modal state before the answer is acted on, so
            // signing does not run inside it.
            ModalBracket modal;
            answer = ShowMessage(owner, IDS_CONFIRM_INVISIBLE_STAMP, MB_YESNO | MB_ICONQUESTION);
        }
        if (answer != IDYES) {
            LeaveStampTool();
            return;
        }
        bool passed = false;
        {
            BusyScope busy(record);
            passed = SecurityPreCheck(doc);
            // The null figure selects page 0 and an empty rectangle. CreateTimeStamp opens a
            // BusyScope of its own on the same record, nested in this one.
            if (passed) CreateTimeStamp(nullptr, pageView, false);
        }
        // This flag tells of the pre-check alone. A failed signing is reported by CreateTimeStamp
        // itself, and the stamp tool is left in that case too.
        if (passed) {
            LeaveStampTool();
        } else {
            ActivateDefaultTool();
        }
    } catch (const LVException& e) {
        LogStoppedException(IDS_ERROR_OCCURRED, e.GetCode());
        ActivateDefaultTool();
    } catch (...) {
        // Other exception types carry no LVException code, so the fixed 109 is logged for them.
        LogStoppedException(IDS_ERROR_OCCURRED, 109);
        ActivateDefaultTool();
    }
}

} // namespace

StampFigureGeometry GeometryOfFigure(const PDFStampFigure& figure) {
    // The cast lets GetImage be called on a const figure; the function only reads from it.
    auto& source = const_cast<PDFStampFigure&>(figure);
    StampFigureGeometry g;
    std::int32_t corner[2] = {};
    figure.GetAnnotCorner(corner);
    g.x = corner[0];
    g.y = corner[1];
    g.part1Width = source.GetImage(1).GetHeader().biWidth;
    g.part1Height = source.GetImage(1).GetHeader().biHeight;
    g.part2Height = source.GetImage(2).GetHeader().biHeight;
    // The second 32-bit value of the 8-byte scale pair.
    const double scale = figure.GetScale();
    // memcpy takes the bytes as they lie, without a numeric conversion from double and without
    // reading a double through an integer pointer.
    std::memcpy(&g.part1Offset, reinterpret_cast<const char*>(&scale) + 4, sizeof g.part1Offset);
    return g;
}

// Each pixel counts as half a page unit. Take corner (100, 700), part 1 of 200 x 80, part 2 height
// 60 and offset 20: w1 is 100, h1 is 40, h2 is 30 and b is 10. Rotation 0 then gives left 100, top
// 690, right 200, bottom 650, and rotation 90 gives 110, 700, 150, 600.
host::FixedRect ComputeStampFieldRect(const StampFigureGeometry& g, std::int32_t rotation) {
    const host::Fixed x = g.x;
    const host::Fixed y = g.y;
    // The value saturates before it is halved: 40000 pixels become 0x7FFFFFFF and then 0x3FFFFFFF,
    // just under 16384.0.
    const host::Fixed w1 = IntToFixedSaturated(g.part1Width) / 2;
    const host::Fixed h1 = IntToFixedSaturated(g.part1Height) / 2;
    const host::Fixed h2 = IntToFixedSaturated(g.part2Height) / 2;
    // The offset is halved in whole pixels first; an offset of 65536 or more saturates with it.
    const host::Fixed b = IntToFixedSaturated(g.part1Offset / 2);
    // At 0 and 90 the field is shifted from the corner by b, at 180 and 270 by h2. At 90 and 270
    // the axes change places: the seal's height runs to the right and its width down the page. In
    // the example above, 180 gives 100, 670, 200, 630 and 270 gives 130, 700, 170, 600.
    switch (rotation) {
    case 0:
        return {x, Difference(y, b), Sum(x, w1), Difference(Difference(y, b), h1)};
    case 90:
        return {Sum(x, b), y, Sum(Sum(x, b), h1), Difference(y, w1)};
    case 180:
        return {x, Difference(y, h2), Sum(x, w1), Difference(Difference(y, h2), h1)};
    case 270:
        return {Sum(x, h2), y, Sum(Sum(x, h2), h1), Difference(y, w1)};
    default:
        return {0, 0, 0, 0};
    }
}

// Works in a fixed order: gain the right to change the document, take out the field and its
// annotation, let the host roll back its signing state, then save again if a save had begun.
// Removal comes before the save because the saved file would otherwise still hold the field.
void RollbackTimeStamp(host::PDDoc doc, host::PDPage page, host::CosObj fields, host::CosObj widget, host::PDAnnot,
                       std::int32_t annotIndex) {
    AcrobatDocumentInfo* record = AcrobatDocumentInfo::Of(doc);
    bool hasNew = false;
    std::uint32_t permissionWord = 0;
    // The block belongs to this function and is freed once both words are copied out. A null
    // answer leaves hasNew false, and the authorisation is skipped.
    if (void* raw = host::Call<host::pdmodel::kDocNewSecurityData>(doc)) {
        const auto* bytes = static_cast<const std::uint8_t*>(raw);
        std::uint32_t encrypted = 0;
        std::memcpy(&encrypted, bytes + host::kSecurityOffsetHostWord, sizeof encrypted);
        std::memcpy(&permissionWord, bytes + host::kSecurityOffsetP, sizeof permissionWord);
        hasNew = encrypted == 1;
        host::Call<host::support::kFree>(raw);
    }
    // A word with 0x10 set and 0x20 clear masks to 0x10, not 0x30, so the document has to be
    // authorised first.
    if (hasNew && (permissionWord & kPermCopyAndAnnotate) != kPermCopyAndAnnotate) {
        // The owner password the signature handler installed for this save authorises the change.
        char owner[33] = {};
        // The zeroed buffer has 33 bytes and 32 are offered, which keeps room for the terminating
        // null.
        int length = 32;
        const char* password = nullptr;
        if (record != nullptr && record->GetOwnerPassword(owner, length) && length > 0) password = owner;
        const std::int32_t perms = host::Call<host::pdmodel::kDocAuthorize>(doc, -1, password);
        // Without both rights the function stops here: field, annotation and the host's signing
        // state stay as they are.
        if ((perms & kPermCopyAndAnnotate) != kPermCopyAndAnnotate) return;
    }
    if (!lvhost::IsNull(fields)) {
        HOST_DURING
        const std::int32_t at = IndexInArray(fields, widget);
        // IndexInArray answers -1 when the widget never reached the array.
        if (at >= 0) lvhost::ArrayRemove(fields, at);
        // The index is -1 when signing failed before it was looked up. It was taken right after
        // the field was created, so it holds only while the page's annotations keep their order.
        if (annotIndex >= 0) lvhost::RemovePageAnnot(page, annotIndex);
        HOST_HANDLER
        HOST_END_HANDLER
    }
    host::Call<host::digsig::kRollback>(doc);
    // Without the kSigning flag no save has to be repeated, and putting back the dirty state ends
    // the work.
    if (record == nullptr || !record->TestFlags(AcrobatDocumentInfo::kSigning)) {
        if (record != nullptr) record->RestoreDirtyState();
        return;
    }
    // The host had begun saving the signed field: the file is saved again without it.
    host::FileHandle file = host::Call<host::pdmodel::kDocGetFile>(doc);
    if (file == nullptr) return;
    host::PathName path = host::Call<host::support::kFileAcquirePath>(file);
    // Clears this one bit, before the new save starts, and writes the other flags back unchanged.
    lvhost::DocSetFlags(doc, lvhost::DocFlags(doc) & ~kDocSaveBegun);
    host::Call<host::pdmodel::kDocSaveFull>(doc, 1, nullptr, nullptr, nullptr, nullptr);
    host::Call<host::support::kPathRelease>(path);
}

// Logs first, then shows the dialog, and validates again only after the user has closed it. The
// stamps are collected before the dialog opens.
void ReportGenerationResult(host::PDDoc doc, host::CosObj) {
    AcrobatDocumentInfo* record = AcrobatDocumentInfo::Of(doc);
    StamperEnvWindows* settings = SharedSettings();
    LVDataManager* data = SharedData();
    if (record == nullptr) return;
    HWND owner = static_cast<HWND>(LVPDFTools::GetOwnerWindow(doc));
    const TimeStamp* last = data != nullptr ? data->GetLastTimeStamp() : nullptr;
    if (last != nullptr) AppendStampLog(last, doc, settings, owner);

    DlgFinishSign dialog(CWnd::FromHandle(owner), DlgFinishSign::kTemplate);
    CString result;
    LoadResourceString(
        record->GetEnvironment().GetSealFace().GetVisible() ? IDS_STAMP_GENERATED : IDS_INVISIBLE_STAMP_GENERATED,
        result);
    dialog.SetResultText(result);
    dialog.SetStampTime(last);

    std::vector<PDFTimeStampInfo> legacy;
    TimeStampArrayEx stamps;
    CollectDocumentTimeStamps(doc, legacy, &stamps);
    host::AVDoc avDoc = host::Call<host::view::kDocFromPDDoc>(doc);
    host::AVPageView pageView = avDoc != nullptr ? host::Call<host::view::kDocGetPageView>(avDoc) : nullptr;
    dialog.DoModal();

    // Each round runs as a batch (flag 256): only the document's last own stamp leads to a result
    // dialog, however many stamps it holds.
    auto revalidate = [&](const TimeStamp& stamp) {
        // The flag is up only during the host call. Should that call fail in the second round, the
        // ClearFlags at the end of the function takes the flag down.
        record->SetFlags(AcrobatDocumentInfo::kSystemValidation);
        Revalidate(WidgetObject(stamp), pageView);
        record->ClearFlags(AcrobatDocumentInfo::kSystemValidation);
    };
    for (PDFTimeStampInfo& info : legacy)
        revalidate(info);
    record->SetFlags(AcrobatDocumentInfo::kRevalidatingAll);
    // The outer guard takes host errors and the inner one C++ exceptions, so control reaches the
    // final ClearFlags either way. A flag left set would carry over into later validations.
    HOST_DURING
    try {
        for (int i = 0; i < stamps.GetCount(); ++i)
            if (const TimeStamp* stamp = stamps.Get(i)) revalidate(*stamp);
    } catch (...) {
        // A failed revalidation ends the round; the stamp itself is made.
    }
    HOST_HANDLER
    HOST_END_HANDLER
    record->ClearFlags(AcrobatDocumentInfo::kRevalidatingAll | AcrobatDocumentInfo::kSystemValidation);
}

// All questions are asked before a field is created, and a refusal just returns false. After them
// the figure is turned into a rectangle and removed, so a caller must not use its pointer once the
// call returns.
bool CreateTimeStamp(PDFStampFigure* figure, host::AVPageView pageView, bool leaveTool) {
    if (pageView == nullptr) return false;
    host::AVDoc avDoc = host::Call<host::view::kPageViewGetAVDoc>(pageView);
    host::PDDoc doc = host::Call<host::view::kDocGetPDDoc>(avDoc);
    AcrobatDocumentInfo* record = AcrobatDocumentInfo::Of(doc);
    StamperEnvWindows* settings = SharedSettings();
    if (record == nullptr || settings == nullptr) return false;
    HWND owner = static_cast<HWND>(LVPDFTools::GetOwnerWindow(doc));
    const bool visible = settings->GetSealFace().GetVisible();

    if (visible && figure != nullptr && !FigurePositionAccepted(*record, *figure, pageView)) return false;
    // The tests are ordered so that the question appears only for a read-only setting on a
    // document without security.
    if (settings->GetReadOnly() && LVPDFTools::HasNoSecurity(doc) &&
        ShowMessage(owner, IDS_CONFIRM_AFFIX_STAMP, MB_YESNO) != IDYES)
        return false;
    // The stamps already in the file, when this document's were not read yet.
    AcrobatDocumentInfo::LoadDocumentTimeStamps(doc);
    if (record->GetTimeStamps().GetCount() > 0 &&
        ShowMessage(owner, IDS_ALREADY_STAMPED_NOT_EXTENDED, MB_YESNO | MB_ICONWARNING) != IDYES)
        return false;

    // Stays all zero without a figure, which makes the field invisible.
    host::FixedRect rect{};
    std::unique_ptr<PageHold> page;
    if (figure != nullptr) {
        // The page is held until the rollback is over, since that still removes an annotation from
        // it.
        page = std::make_unique<PageHold>(doc, figure->GetPageNumber());
        const std::int32_t rotation = lvhost::PageRotation(page->Get());
        std::int32_t corner[2] = {};
        figure->GetAnnotCorner(corner);
        record->SetSealPosition(corner[0], corner[1]);
        // Corner, rotation and image sizes must be read before RemoveStampFigure below.
        rect = ComputeStampFieldRect(GeometryOfFigure(*figure), rotation);
        // No placement is under way while the host signs; the figure is gone from here on.
        SetPlacing(false);
        record->CloseFigureHint();
        record->RemoveStampFigure(page->Get());
        figure = nullptr;
    } else {
        page = std::make_unique<PageHold>(doc, 0);
    }

    bool success = false;
    {
        BusyScope busy(record);
        host::CosObj widget{};
        host::CosObj fields{};
        host::PDAnnot annot{};
        std::int32_t annotIndex = -1;
        const bool ran = RunGuarded([&] {
            if (visible) {
                lvhost::DocClearOrSetFlags(doc, 1);
                // Must be set before signing: the signature handler asks for it through
                // LVStamperGetMode.
                SetGenerationMode(kVisible);
            } else {
                SetGenerationMode(kInvisible);
            }
            // Throwing sends this failure down the same path as one in signing, to the rollback.
            if (!CreateStampField(doc, page->Get(), rect, &widget, &fields, &annot))
                throw LVException(-2, 0, "", __FILE__, __LINE__);
            annotIndex = lvhost::PageAnnotIndex(page->Get(), annot);
            if (record->GetEnvironment().GetSealFace().GetVisible())
                host::Call<host::view::kPageViewFocusField>(pageView, widget);
            host::Call<host::digsig::kBeforeSign>(doc);
            DocChanged(doc);
            // Has to come before SignStampField, during which the host saves the document.
            record->SaveSecurityDataSnapshot();
            // The host saves the document through the signature handler before it answers.
            SignStampField(doc, widget);
            DocChanged(doc);
            SetGenerationMode(kIdle);
            // The record's flags decide, since SignStampField's own answer is not used.
            success = record->TestFlags(AcrobatDocumentInfo::kStampMade | kStampMadeOther);
        });
        // An exception skips the reset inside the guarded steps; without this one LVStamperGetMode
        // would go on answering an active mode.
        SetGenerationMode(kIdle);
        success = success && ran;
        record->ClearFlags(AcrobatDocumentInfo::kRevalidatingAll);
        if (success) {
            // Guarded apart from the signing: an error while reporting leaves success true, so a
            // finished stamp is not rolled back.
            RunGuarded([&] { ReportGenerationResult(doc, widget); });
        } else {
            RunGuarded([&] { RollbackTimeStamp(doc, page->Get(), fields, widget, annot, annotIndex); });
        }
        // Dropped after both outcomes, but not before the rollback, which still reads the owner
        // password from the record.
        record->SetCurrentSecurityData(nullptr);
        record->SetNewSecurityData(nullptr);
        RunGuarded([&] { DocChanged(doc); });
        page.reset();
    }
    // Comes after the block so that the failure is shown once the BusyScope has ended.
    if (!success) ReportSigningFailure(owner, record);
    ClearAfterSigning(record);
    if (leaveTool) LeaveStampTool();
    return success;
}

void GenerateTimeStampCommand(void*) {
    // Must stand first: MFC then finds this module's resources and not the host's. RunGuarded
    // covers what RunGenerate does before its own try block.
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    RunGuarded([] { RunGenerate(); });
}
