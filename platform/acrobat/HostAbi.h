// The records and procedure types that pass between the host program and a plug-in.
//
// A plug-in exports one function, `PlugInMain` (PlugInMainProc). The host calls it with its
// handshake version and the host data; the plug-in answers the smaller of that and its own
// version and hands back its set-up procedure. The host then calls the set-up with a handshake
// record whose `core` is the host's Core table: the set-up installs the host's tables
// (ImportHostTables), fills in its extension name and the four callbacks and answers true. A
// false answer, or a callback left null, leaves the plug-in unloaded.
//
// The host calls the callbacks in its own order: every plug-in's export step, then every
// import/replace/register step, then every init step; the unload step at exit. A false answer of
// the import or init step unloads that plug-in and no other.
//
// Procedures handed to the host (notifications, tools, buttons, menu items, table servers) are
// called on the host's one user-interface thread with the client data given at registration.
// Handles (AVDoc, page views, buttons, menus, tools) belong to the host; they stay valid until
// the object is released or its document closes.
#ifndef PLATFORM_ACROBAT_HOSTABI_H
#define PLATFORM_ACROBAT_HOSTABI_H

#include "HostCos.h"

#include <cstdint>

namespace host {

inline constexpr std::uint32_t kHandshakeVersion = 0x20000;
// The host's version as AcroView 7 answers it: major in the high 16 bits, minor << 8 | update.
inline constexpr std::uint32_t kHostVersion = (20u << 16) | (0u << 8) | 0u;

struct HostData {
    void* mainWindow;     // null: the host has no main window
    void* moduleInstance; // the plug-in's own module (its dlopen handle)
};

using PluginCallback = bool (*)();

struct HandshakeRecord {
    std::uint32_t size; // sizeof(HandshakeRecord), set by the host
    const Table* core;  // the host's Core table
    Atom extensionName; // set by the plug-in
    PluginCallback exportHFTs;
    PluginCallback importReplaceAndRegister;
    PluginCallback init;
    PluginCallback unload;
};

using SetupProc = bool (*)(std::uint32_t handshakeVersion, HandshakeRecord* record);
using PlugInMainProc = bool (*)(std::uint32_t hostHandshakeVersion, std::uint32_t* handshakeVersion, SetupProc* setup,
                                void* hostData);

// Table servers (AcroSupport 6, 8, 10). A served table is found by its name through Core 10,
// which asks the server's provide procedure for the version wanted.
struct HostServerRec;
using HFTServer = HostServerRec*;
using HFTProvideProc = const Table* (*)(HFTServer server, std::uint32_t version, void* rock);

// Byte streams (AcroSupport 41, 43, 45; Cos 14, 32).
struct HostStreamRec;
using Stream = HostStreamRec*;

// Paths (AcroSupport 22, 25, 37, 52, 64, 71).
struct HostPathRec;
using PathName = HostPathRec*;

struct HostCosDocRec;
using CosDoc = HostCosDocRec*;
struct HostPageRec;
using PDPage = HostPageRec*;

struct FixedPoint {
    Fixed h;
    Fixed v;
};
struct FixedMatrix {
    Fixed a, b, c, d, h, v;
};
// Device space: pixels, y down, origin at the page view's top-left corner.
struct DevPoint {
    std::int32_t h;
    std::int32_t v;
};
struct DevRect {
    std::int32_t left, top, right, bottom;
};

inline constexpr Fixed kFixedOne = 0x10000;

// A drawing colour (AcroView 114): space 0 grey, 1 RGB, 2 CMYK; components in 16.16 from 0 to 1.
struct ColourValue {
    std::int32_t space;
    Fixed value[4];
};

// The Standard security record of PDModel 106/107: 560 bytes; the host fills the words below
// (little-endian 32-bit unless said) and leaves the rest zero.
inline constexpr std::size_t kSecurityRecordSize = 560;
inline constexpr std::size_t kSecurityOffsetP = 528;           // the /P permission word
inline constexpr std::size_t kSecurityOffsetHostWord = 532;    // 1 when the file is encrypted
inline constexpr std::size_t kSecurityOffsetR = 536;           // the handler's revision /R
inline constexpr std::size_t kSecurityOffsetCryptMethod = 544; // 0 none, 1 RC4, 2 AES-128, 3 AES-256
// 16 bits: 1 when the strings are left unencrypted (/StrF /Identity) while the streams are
// encrypted with AES; the handlers key their date and seal texts on it.
inline constexpr std::size_t kSecurityOffsetFlag16 = 548;
inline constexpr std::size_t kSecurityOffsetPlainStrings = kSecurityOffsetFlag16;
// Two more words of the current record (PDModel 106) that a handler needs to key its own
// strings: the file key's length in bytes (5 to 16 for RC4 and AES-128, 32 for AES-256; 0 when
// the file is not encrypted), and a 16-bit word that is 1 unless /EncryptMetadata is false.
inline constexpr std::size_t kSecurityOffsetKeyBytes = 540;
inline constexpr std::size_t kSecurityOffsetEncryptMetadata = 550;

// The rest of that record, as PDModel 109/110 read it when a handler installs new security for
// the save: user and owner passwords are NUL-padded byte fields of 256 bytes (at most 32 bytes
// count); the key length in bytes (5: 40-bit, revision 2; 16: 128-bit, revision 3) sits in the
// word at 532 of an installed record.
inline constexpr std::size_t kSecurityOffsetUserPassword = 16;
inline constexpr std::size_t kSecurityOffsetOwnerPassword = 272;
inline constexpr std::size_t kSecurityPasswordField = 256;
inline constexpr std::size_t kSecurityOffsetKeyLength = 532;

// Document flags (PDModel 74, 75, 263). Flag 4: changed in memory since the document was opened
// or last saved (a save clears both).
inline constexpr std::int32_t kDocNeedsSave = 1;
inline constexpr std::int32_t kDocModifiedSinceOpen = 4;

// ---- the viewer (AcroView) ----
struct HostAVDocRec;
using AVDoc = HostAVDocRec*;
struct HostPageViewRec;
using AVPageView = HostPageViewRec*;
struct HostToolBarRec;
using AVToolBar = HostToolBarRec*;
struct HostButtonRec;
using AVToolButton = HostButtonRec*;
// A host text object (ASExtra 3 new, 15 filled from a string in the host's encoding); the host
// keeps it for its own life. Button labels (AcroView 516) are given as such texts.
struct HostTextRec;
using HostText = HostTextRec*;
struct HostMenubarRec;
using AVMenubar = HostMenubarRec*;
struct HostMenuRec;
using AVMenu = HostMenuRec*;
struct HostMenuItemRec;
using AVMenuItem = HostMenuItemRec*;

// The host's record of where a toolbar is shown (AcroView 534), 64 bytes.
#pragma pack(push, 1)
struct ToolbarPositionRecord {
    std::uint64_t size;      // 64
    std::uint64_t reserved0; // 0
    const char* title;       // "lumivane KAVELMOR"
    std::int32_t inDoc;      // 1
    std::int32_t dockedLeft; // INT_MAX
    std::int32_t dockedTop;  // INT_MAX
    std::uint8_t reserved[16];
    std::int32_t stackNum;    // 0
    std::uint16_t offset;     // 0
    std::int32_t floatWidth;  // 0
    std::uint16_t floatFlags; // 0
};
#pragma pack(pop)
static_assert(sizeof(ToolbarPositionRecord) == 64, "the host reads 64 bytes");

// Button and menu-item procedures.
using ExecuteProc = void (*)(void* clientData);
using ComputeProc = bool (*)(void* clientData);

// A tool (AcroView 443). The host keeps the pointer: the record must outlive its registration.
struct ToolRec;
using AVTool = ToolRec*;
struct ToolRec {
    std::uint32_t size;
    void (*activate)(AVTool tool, bool persistent);
    void (*deactivate)(AVTool tool);
    // Clicks and cursor positions in device space of the page view; clickNo 2 is a double click.
    bool (*doClick)(AVTool tool, AVPageView pageView, std::int32_t x, std::int32_t y, std::int32_t flags,
                    std::int32_t clickNo);
    bool (*adjustCursor)(AVTool tool, AVPageView pageView, std::int32_t x, std::int32_t y);
    bool (*doKeyDown)(AVTool tool, std::int32_t key, std::int32_t flags);
    Atom (*getType)(AVTool tool);
    bool (*isPersistent)(AVTool tool);
};

// An annotation handler (AcroView 442), found by the subtype that getType answers.
struct AnnotHandlerRec;
using AVAnnotHandler = AnnotHandlerRec*;
struct AnnotHandlerRec {
    std::uint32_t size;
    Atom (*getType)(AVAnnotHandler handler);
    bool (*doClick)(AVAnnotHandler handler, PDAnnot annot, AVPageView pageView, std::int32_t x, std::int32_t y,
                    std::int32_t flags, std::int32_t clickNo);
    bool (*adjustCursor)(AVAnnotHandler handler, PDAnnot annot, AVPageView pageView, std::int32_t x, std::int32_t y);
    bool (*doKeyDown)(AVAnnotHandler handler, PDAnnot annot, std::int32_t key, std::int32_t flags);
    void (*doDraw)(AVAnnotHandler handler, PDAnnot annot, AVPageView pageView);
    // Called for a right click on the annotation when `size` covers it (records made before it
    // was added are never asked); true when handled.
    bool (*doRightClick)(AVAnnotHandler handler, PDAnnot annot, AVPageView pageView);
    // The following are asked only when `size` covers them and they are set.
    // The annotation became the document view's selection, or stopped being it.
    void (*doSelect)(AVAnnotHandler handler, PDAnnot annot, AVPageView pageView);
    void (*doDeselect)(AVAnnotHandler handler, PDAnnot annot, AVPageView pageView);
    // Drawing order: annotations of lower layers are drawn first (those without a handler: 0).
    Fixed (*getLayer)(AVAnnotHandler handler, PDAnnot annot);
    // The mouse came over the annotation's view box, or left it.
    void (*cursorEnter)(AVAnnotHandler handler, PDAnnot annot, AVPageView pageView);
    void (*cursorExit)(AVAnnotHandler handler, PDAnnot annot, AVPageView pageView);
    // The host operations (copy, delete, ...) the handler lets the host do on the annotation
    // itself; 0: none.
    std::int32_t (*getOperations)(AVAnnotHandler handler, PDAnnot annot);
    // The annotation's box in device space, where the host hit-tests and redraws it.
    void (*getViewBBox)(AVAnnotHandler handler, AVPageView pageView, PDAnnot annot, DevRect* out);
};

// The viewer's table ("AcroView").
namespace view {
enum Selector : std::uint32_t {
    kAlert = 5,
    kGetVersion = 7,
    kGetLanguage = 8,
    kGetActiveDoc = 12,
    kEnumDocs = 14,
    kGetMenubar = 16,
    kGetToolBar = 17,
    kGetDefaultTool = 20,
    kSetActiveTool = 21,
    kBeginModal = 36,
    kIsModal = 37,
    kEndModal = 38,
    kRegisterNotification = 41,
    kUnregisterNotification = 42,
    kDocGetPDDoc = 48,
    kDocGetPageView = 49,
    kDocGetSelectionType = 56,
    kDocGetSelection = 57,
    kDocSetSelection = 58,
    kMenubarAcquireMenuByName = 71,
    kMenuNew = 78,
    kMenuRelease = 80,
    kMenuGetName = 82,
    kMenuGetItemCount = 84,
    kMenuAcquireItemByIndex = 85,
    kMenuAddItem = 89,
    kMenuItemNew = 90,
    kMenuItemRelease = 92,
    kMenuItemGetName = 94,
    kMenuItemSetExecute = 99,
    kMenuItemGetSubmenu = 102,
    kPageViewGetAVDoc = 107,
    kPageViewGetPage = 109,
    kPageViewGetZoom = 110,
    kPageViewGetPageNum = 112,
    kPageViewSetColour = 114,
    kPageViewDrawNow = 127,
    kPageViewAcquirePort = 148,
    kPageViewReleasePort = 149,
    kGetCursor = 156,
    kMouseIsStillDown = 157,
    kGetStdCursor = 159,
    kSetCursor = 160,
    kToolBarGetButtonByName = 163,
    kToolBarAddButton = 165,
    kToolButtonNew = 169,
    kToolButtonRelease = 170,
    kToolButtonSetExecute = 175,
    kToolButtonSetComputeEnabled = 176,
    kToolButtonSetComputeMarked = 177,
    kDocDoPassword = 209,
    kToolButtonSetTooltip = 214,
    kToolButtonSetFlags = 231,
    kDocIsExternal = 247,
    kDateText = 270,
    kToolBarNew = 348,
    kDocFromPDDoc = 358,
    kGetBoolPref = 362,
    kGetIntPref = 363,
    kToolBarGetByName = 383,
    kGetTextEncoding = 384,
    kPageViewFocusField = 385,
    kPageViewInvalidate = 408,
    kPageViewDrawRectOutline = 410,
    kPageViewGetAnnotRect = 412,
    kPageViewPointToDevice = 413,
    kPageViewDeviceToPoint = 414,
    kPageViewDrawAppearance = 415,
    kPageViewGetMousePosition = 423,
    kPageViewDragRect = 425,
    kMenuPopup = 431,
    kRegisterAnnotHandler = 442,
    kRegisterTool = 443,
    kModalParentBegin = 444,
    kModalParentBeginFor = 445,
    kToolButtonSetLabel = 516,
    kToolBarRegisterPosition = 534,
    kUnregisterAnnotHandler = 578,
};
} // namespace view

// The host's debug window ("ADBE:DebugWindow", served at version 2 when the host has one).
namespace debugwindow {
enum Selector : std::uint32_t {
    kPrint = 1,
};
} // namespace debugwindow

// Host texts ("ASExtra").
namespace asextra {
enum Selector : std::uint32_t {
    kTextNew = 3,
    kTextSetEncoded = 15,
};
} // namespace asextra

// Notifications (AcroView 41, 42): the selectors the host emits and the procedure each is called
// with; every procedure gets the client data given at registration last.
namespace notify {
enum Selector : std::int32_t {
    kAppInitialized = 0,      // void (void* clientData)
    kViewWillClose = 6,       // void (AVDoc, void*)
    kDocDidReset = 7,         // void (AVDoc, void*)
    kActiveDocChanged16 = 16, // void (void*)
    kChanged23 = 23,          // void (void*)
    kChanged24 = 24,          // void (void*)
    kChanged31 = 31,          // void (void*)
    kDocWillSave = 32,        // void (PDDoc, void*): before every save, the signing's too
    kDocDidSave = 33,         // void (PDDoc, void*)
    kPageDidChange = 34,      // void (PDPage, void*)
    kAnnotDidChange = 41,     // void (PDAnnot, Atom key, void*): key "AP" when only /AP changed
    kChanged42 = 42,          // void (void*)
    kChanged46 = 46,          // void (void*)
    kSuspendTracking = 55,    // void (PDDoc, void*)
    kPagesWillChange = 56,    // void (PDDoc, void*): pages are about to be added, removed or moved
    kResumeTracking = 58,     // void (AVDoc, void*)
    kChanged75 = 75,          // void (void*)
    kDocWillClose = 77,       // void (PDDoc, void*)
    kChanged80 = 80,          // void (void*)
    kIgnored89 = 89,          // void (void*)
    kChanged93 = 93,          // void (void*)
};
} // namespace notify
using NotifyProc0 = void (*)(void* clientData);
using NotifyProcAVDoc = void (*)(AVDoc doc, void* clientData);
using NotifyProcPDDoc = void (*)(PDDoc doc, void* clientData);
using NotifyProcPage = void (*)(PDPage page, void* clientData);
using NotifyProcAnnot = void (*)(PDAnnot annot, Atom key, void* clientData);

// ---- the digital-signature component (DigSigHFT, version 1) ----
//
// A signature handler is a 312-byte record the handler owns and keeps alive while registered
// (DigSigHFT 1): a 64-bit size (312) at 0, the UI name (const char*) at 8, the filter atom as a
// 16-bit value at 16, two 16-bit flags at 18 and 20, a 16-bit zero at 22, then 36 procedure
// slots of 8 bytes at 24 + 8 * slot; a null slot is never called.
inline constexpr std::size_t kSigHandlerRecordSize = 312;
inline constexpr std::size_t kSigHandlerOffsetName = 8;
inline constexpr std::size_t kSigHandlerOffsetFilter = 16;
inline constexpr std::size_t kSigHandlerSlotBase = 24;
inline constexpr std::size_t kSigHandlerSlotCount = 36;

// One entry object of a signing: the object, then its offset counted from "%PDF-" and its
// length in the saved file, filled by the host's save (entry 0: the /ByteRange array text from
// "[" to "]"; entry 1: the /Contents string from "<" to ">"). DigSigHFT 58 takes the same record
// with `offset` an absolute file position and `obj` handed through unread.
struct SignEntry {
    CosObj obj;
    std::int64_t offset;
    std::int64_t length;
};

namespace sighandler {
enum Slot : std::uint32_t {
    kOpenDoc = 0,          // void (PDDoc): a document opened
    kCloseDoc = 1,         // void (PDDoc): a document closes
    kNoOp = 2,             // void (): never called by this host
    kMarkActiveDoc = 6,    // void (): a document view became the active one
    kGetValidState = 8,    // std::int32_t (PDDoc, CosObj field): after a validation through DigSigHFT 16
    kShowProperties = 9,   // void (PDDoc, CosObj field)
    kInitMark = 10,        // void (PDDoc, CosObj field, CosObj widget): each signed field of the filter at open
    kRevalidateKnown = 11, // void (PDDoc, CosObj field, CosObj widget)
    kForgetSignature = 12, // void (PDDoc, CosObj field): the field's signature was cleared
    // std::int32_t (PDDoc, const std::int32_t size[2], void** record, void* unused, CosObj widget):
    // 0 refuses, 1 saves over the file, 2 asks the user for a Save-As path. The record must come
    // from AcroSupport 1: the host frees it with AcroSupport 3 when the signing ends.
    kBeginSign = 14,
    // std::int32_t (PDDoc, CosObj field, AVPageView, std::int32_t, std::int32_t, std::int16_t fromHost)
    kValidate = 15,
    kAlwaysTrue = 29, // bool (): never called by this host
    // bool (PDDoc, void* record, CosObj field, CosObj widget, SignEntry** entries, std::int32_t* count):
    // the entries (inside the record) are filled by the save that follows a true answer.
    kPrepareSign = 34,
    // std::int32_t (PDDoc, void* record, CosObj field, void* unused, SignEntry* entries)
    kFinishSign = 35,
};
} // namespace sighandler

namespace digsig {
// The procedure types are in HostSlots.h; here what each slot does.
enum Selector : std::uint32_t {
    kRegisterHandler = 1, // the extension's handler record
    kFileRead = 4,        // answers the bytes read
    kDocChanged = 9,      // recorded
    // True when FinishSign ran; after PrepareSign the catalogue's /AcroForm gets /SigFlags bits 1
    // and 2 (kept with any others) before the save.
    kSignField = 12,
    kBlankForm = 13,  // an empty form XObject
    kRefresh = 14,    // recorded, redraws
    kValidate = 16,   // the widget's field through its handler's Validate
    kRollback = 19,   // recorded
    kBeforeSign = 20, // recorded
    // Every signature field (/FT /Sig), /Kids followed, until the procedure answers false.
    kEnumFields = 27,
    kIsSigned = 43, // /V is a dictionary with /Contents
    kFileLength = 54,
    kFileSetPos = 55, // an absolute position
    // The object's text, padded with blanks to the entry's length, replaces the entry's bytes; a
    // longer text raises kErrBadParameter.
    kWriteEntry = 56,
    // at->length bytes at the absolute position at->offset; past the end of the file raises
    // kErrBadParameter.
    kWriteBytes = 58,
    kSlotCount = 59,
};
} // namespace digsig

// ---- form layout ("Forms", version kFormsVersion) ----
// The text attribute record of Forms 36 (kTextAttrSize bytes, little-endian): 32-bit font size
// (16.16; 0 fits the text to the rectangle) at 0, 32-bit alignment (0 left, 1 centre, 2 right)
// at 4, 32-bit float horizontal scale at 8, 32-bit character spacing (16.16) at 20, 16-bit atom
// of the base font at 92 and of its short name at 94. The border record of Forms 38 is 16 bytes:
// 32-bit width (16.16) at 0, 32-bit style (0 solid) at 4, the rest zero.
inline constexpr std::size_t kTextAttrSize = 128;
inline constexpr std::size_t kBorderRecordSize = 16;
struct HostLayoutRec;
using FormLayout = HostLayoutRec*;
struct HostFieldRec;
using FormField = HostFieldRec*;
namespace forms {
enum Selector : std::uint32_t {
    kFieldOfCos = 5,
    kPageToForm = 28, // the page as a form XObject of the target document
    kReleaseLayout = 30,
    kWidgetRotation = 35, // /MK /R in degrees
    kTextAttributes = 36, // fills a record of kTextAttrSize bytes
    kBorder = 38,         // fills a record of kBorderRecordSize bytes
    // Lines split at CR or LF, Courier (advance 0.6 em), from the top-left corner; flags bit 1
    // centres each line.
    kLayoutText = 43,
    kNewLayout = 47,
    kLayoutStream = 48, // the laid-out form (BBox, /Matrix, /Resources)
    kSlotCount = 49,
};
} // namespace forms

// ---- page content editing ("PDFEditRead", "PDFEditWrite") ----
// Contents, elements, clips and colour spaces are host records released with PDFEditRead 52.
// Element types: 1 text, 2 path, 3 image, 4 form XObject, 12 group. A path segment (PDFEditWrite
// 17) is a 32-bit operation followed by its 16.16 operands: 0 move (x y), 1 line (x y), 2 curve
// (6 values), 4 close, 5 rectangle (left bottom width height). The image attributes of
// PDFEditWrite 22 are 52 bytes of 32-bit fields: flags, width, height, bits per component (8),
// the rest zero; the data is RGB, rows from the top.
struct HostEditRec;
using EditObject = HostEditRec*;
namespace editread {
enum Selector : std::uint32_t {
    kContentFromForm = 1,
    kElementCount = 4,
    kElementAt = 5,
    kElementMatrix = 8,
    kElementClip = 9, // null when it has none
    kTextRunCount = 11,
    kTextRunMatrix = 19,
    kElementCos = 33, // of an image or form element
    kClipCount = 34,
    kClipAt = 35,
    kElementType = 50,
    kRelease = 52,
    kSlotCount = 53,
};
} // namespace editread
namespace editwrite {
enum Selector : std::uint32_t {
    kNewContent = 1,
    // The form stream; *resources gets its /Resources (fonts and XObjects of the elements merged).
    kContentToForm = 2,
    kAddElement = 4, // after 2147483647 appends
    kSetMatrix = 6,
    kSetClip = 7,
    kSetRunMatrix = 12,
    kAddSegment = 17,
    kNewPath = 19,
    kNewImage = 22,
    kClipAddPath = 24,
    kNewClip = 26,
    kColourSpace = 37,
    kCopyClip = 64,
    kSlotCount = 65,
};
} // namespace editwrite

} // namespace host

#endif
