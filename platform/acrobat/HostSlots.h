// The procedure type of every host slot that product code calls, written once for both sides.
//
// A plug-in calls a slot by its selector: host::Call<host::view::kPageViewGetAVDoc>(pageView), or
// takes the typed procedure with host::Slot<selector>(). The host program registers its procedure
// for the same selector with a check that its type is this one, so a slot whose caller and
// server disagree does not compile. A slot missing from the host raises kErrGeneral like any
// host failure: call inside a protected section (HOST_DURING).
//
// The tables' numbering and meaning are in HostApi.h (core, support), HostCos.h (cos, pdmodel)
// and HostAbi.h (view, asextra, digsig, forms, editread, editwrite).
#ifndef PLATFORM_ACROBAT_HOSTSLOTS_H
#define PLATFORM_ACROBAT_HOSTSLOTS_H

#include "HostAbi.h"

#include <cstddef>
#include <cstdint>

// The table a selector enum numbers: its name and the version it is served at.
#define HOST_TABLE(SelectorEnum, name, version)            \
    template <>                                            \
    struct TableOf<SelectorEnum> {                         \
        static constexpr const char* kName = name;         \
        static constexpr std::uint32_t kVersion = version; \
    }
// The one procedure type of a slot.
#define HOST_PROC(selector, ...)  \
    template <>                   \
    struct Proc<selector> {       \
        using Type = __VA_ARGS__; \
    }

namespace host {

// The enum type alone picks the table, so a selector needs no table name beside it. Numbers may
// repeat between tables: cos::kNewDict and pdmodel::kAnnotNotifyChanged are both 13, but their
// enum types differ, so they remain separate slots and separate Proc specialisations.
HOST_TABLE(core::Selector, "Core", 1);
HOST_TABLE(support::Selector, "AcroSupport", 1);
// This name has to stay equal to the "Cos" string that HostCos.cpp passes to TableSlot, and
// "PDModel" below likewise; no shared constant ties them.
HOST_TABLE(cos::Selector, "Cos", 1);
HOST_TABLE(pdmodel::Selector, "PDModel", 1);
HOST_TABLE(view::Selector, "AcroView", 1);
HOST_TABLE(asextra::Selector, "ASExtra", 1);
// Served at version 2, unlike the tables around it that are asked for at 1. The version is part of
// the request to kGetHFT, so it has to change together with the host's side.
HOST_TABLE(debugwindow::Selector, "ADBE:DebugWindow", 2);
HOST_TABLE(digsig::Selector, "DigSigHFT", 1);
HOST_TABLE(forms::Selector, "Forms", kFormsVersion);
HOST_TABLE(editread::Selector, "PDFEditRead", 1);
HOST_TABLE(editwrite::Selector, "PDFEditWrite", 1);

// ---- Core ----
HOST_PROC(core::kRaise, void (*)(ErrorCode));
HOST_PROC(core::kPushFrame, void (*)());
HOST_PROC(core::kPopFrame, void (*)());
HOST_PROC(core::kGetErrorCode, ErrorCode (*)());
HOST_PROC(core::kAtomFromString, Atom (*)(const char*));
// Answers in two parts: the bool says whether the string has an atom, and the atom itself comes
// back through the pointer. Read the pointer's target only after a true answer.
HOST_PROC(core::kAtomExistsForString, bool (*)(const char*, Atom*));
HOST_PROC(core::kAtomGetString, const char* (*)(Atom));
// Takes and returns an untyped pointer, so the procedure's type is lost on the way through. The
// caller has to cast the result back to the type it started with.
HOST_PROC(core::kWrapCallback, void* (*)(void*));
// The name goes in as an Atom, so the string in TableOf has to pass through kAtomFromString first.
// The answer is null for a table the host withholds; test it before reading a slot. The const
// result is for calling only, while kNewHFT gives the writable table.
HOST_PROC(core::kGetHFT, const Table* (*)(Atom name, std::uint32_t version));
HOST_PROC(core::kGetConfig, const char* (*)(const char* key));

// ---- AcroSupport ----
HOST_PROC(support::kAllocate, void* (*)(std::size_t));
HOST_PROC(support::kFree, void (*)(void*));
HOST_PROC(support::kGetErrorString, const char* (*)(ErrorCode, char* buffer, std::size_t size));
// Nothing but `provide` and `rock` links the server to its owner: `rock` is the owner's own
// pointer, so what it points to must live as long as the server can call back.
HOST_PROC(support::kNewHFTServer, HFTServer (*)(const char* name, HFTProvideProc provide, void* rock, void*));
HOST_PROC(support::kNewHFT, Table* (*)(HFTServer server, std::uint32_t size));
// The procedure travels as void*, so the compiler compares nothing at this call. Any check against
// Proc<selector>::Type has to happen before the cast.
HOST_PROC(support::kReplaceEntry, void (*)(Table* table, std::uint32_t selector, void* proc, std::uint32_t));
// Both operands carry 16 fraction bits, so a plain product would carry 32 and overflow an int32.
// For 1.5 times 2.0, 98304 * 131072 is 12884901888; shifted right by 16 it gives 196608, which is
// 3.0.
HOST_PROC(support::kFixedMul, Fixed (*)(Fixed, Fixed));
// A plain integer division would drop the scale: 3.0 / 2.0 is 196608 / 131072, which is 1 as
// integers, while the 16.16 result is 98304.
HOST_PROC(support::kFixedDiv, Fixed (*)(Fixed, Fixed));
HOST_PROC(support::kFixedToCString, void (*)(Fixed, char* buffer, std::size_t size, std::int32_t places));
// The result comes first and the two factors after it. Matrix products depend on order, so
// swapping the last two arguments compiles but gives a different transform.
HOST_PROC(support::kMatrixConcat, void (*)(FixedMatrix* out, const FixedMatrix*, const FixedMatrix*));
HOST_PROC(support::kMatrixTransformRect, void (*)(FixedRect* out, const FixedMatrix*, const FixedRect*));
HOST_PROC(support::kPathGetText, char* (*)(PathName));
HOST_PROC(support::kPathRelease, void (*)(PathName));
// An acquired path is the caller's to give back with kPathRelease, on the failure path too, since
// a raise in between skips the lines that follow.
HOST_PROC(support::kFileAcquirePath, PathName (*)(FileHandle));
// The signature promises no copy of `data`, so keep the bytes alive and unchanged until
// kStreamClose.
HOST_PROC(support::kMemoryStreamOpen, Stream (*)(const char* data, std::size_t size));
// The arguments follow the order of fread, with the element size before the count. With an element
// size of 1, items and bytes are the same number, which avoids converting the result.
HOST_PROC(support::kStreamRead, std::size_t (*)(void* buffer, std::size_t elementSize, std::size_t count, Stream));
HOST_PROC(support::kStreamClose, void (*)(Stream));
HOST_PROC(support::kPathFromCString, PathName (*)(const char*));
HOST_PROC(support::kPathGetFileName, std::int32_t (*)(PathName, char* buffer, std::size_t size));
HOST_PROC(support::kPathGetDisplayText, char* (*)(PathName));
// The target is an int32 in 16.16, so it holds values from -32768 to just under 32768; 1.5 becomes
// 98304. Check the range of a double from outside before converting it.
HOST_PROC(support::kDoubleToFixed, Fixed (*)(double));
// Takes no position: the read starts where the handle stands, so call kFileSetPos first when the
// handle is shared, as a document's own file is. Compare the returned count with the one asked
// for, as a read near the end can be short.
HOST_PROC(support::kFileRead, Int64 (*)(FileHandle, void* buffer, Int64 count));
HOST_PROC(support::kFileFlush, void (*)(FileHandle));
HOST_PROC(support::kFileSetPos, void (*)(FileHandle, Int64 position));
HOST_PROC(support::kFileGetSize, Int64 (*)(FileHandle));
HOST_PROC(support::kFileOpen, FileHandle (*)(const char* path, const char* mode));
// For handles that came from kFileOpen. The handle kDocGetFile returns belongs to its document and
// must not be passed here.
HOST_PROC(support::kFileClose, void (*)(FileHandle));
HOST_PROC(support::kFileWrite, Int64 (*)(FileHandle, const void* buffer, Int64 count));
HOST_PROC(support::kFileGetPos, Int64 (*)(FileHandle));

// ---- Cos ----
HOST_PROC(cos::kEqual, bool (*)(CosObj, CosObj));
// HostCos.cpp spells this type out again for TableSlot, as it does for kDictGet, kNewNull,
// kDocGetFile and kAnnotGetRect. The compiler does not compare the two, so change both together.
HOST_PROC(cos::kObjGetType, CosType (*)(CosObj));
HOST_PROC(cos::kIsIndirect, bool (*)(CosObj));
HOST_PROC(cos::kNewNull, CosObj (*)());
// In this and the other creators that take it, `indirect` true asks for a numbered object that
// others can refer to; false gives a value that lives inside the container it is put into.
HOST_PROC(cos::kNewInteger, CosObj (*)(CosDoc, bool indirect, std::int32_t));
HOST_PROC(cos::kNewFixed, CosObj (*)(CosDoc, bool indirect, Fixed));
HOST_PROC(cos::kNewBoolean, CosObj (*)(CosDoc, bool indirect, bool));
HOST_PROC(cos::kNewName, CosObj (*)(CosDoc, bool indirect, Atom));
// The length is explicit because a PDF string may hold zero bytes. Pass the real byte count;
// strlen would cut such a string at its first zero.
HOST_PROC(cos::kNewString, CosObj (*)(CosDoc, bool indirect, const char* bytes, std::int32_t length));
HOST_PROC(cos::kNewArray, CosObj (*)(CosDoc, bool indirect, std::int32_t sizeHint));
HOST_PROC(cos::kNewDict, CosObj (*)(CosDoc, bool indirect, std::int32_t sizeHint));
// The stream's data: `decoded` 1 when the bytes are to be encoded with the attributes' /Filter.
HOST_PROC(cos::kNewStream, CosObj (*)(CosDoc, bool indirect, Stream data, std::int32_t start, std::int32_t decoded,
                                      CosObj attributes, CosObj encodeParams, std::int32_t length));
HOST_PROC(cos::kDestroy, void (*)(CosObj));
// Holds at most 2147483647. Values that can pass this, such as offsets in a file over 2 GB, need
// kInteger64Value, and kNewInteger64 to create them.
HOST_PROC(cos::kIntegerValue, std::int32_t (*)(CosObj));
HOST_PROC(cos::kFixedValue, Fixed (*)(CosObj));
HOST_PROC(cos::kBooleanValue, bool (*)(CosObj));
HOST_PROC(cos::kNameValue, Atom (*)(CosObj));
// Returns the bytes and writes their count through `length`. Use that count as the end, since a
// zero byte may be part of the string.
HOST_PROC(cos::kStringValue, const char* (*)(CosObj, std::int32_t* length));
// A missing key gives the null object, not a failure, so check the type with kObjGetType before
// passing the result to a typed reader such as kIntegerValue.
HOST_PROC(cos::kDictGet, CosObj (*)(CosObj dict, Atom key));
HOST_PROC(cos::kDictPut, void (*)(CosObj dict, Atom key, CosObj value));
HOST_PROC(cos::kDictRemove, void (*)(CosObj dict, Atom key));
HOST_PROC(cos::kDictKnown, bool (*)(CosObj dict, Atom key));
HOST_PROC(cos::kArrayGet, CosObj (*)(CosObj array, std::int32_t index));
HOST_PROC(cos::kArrayPut, void (*)(CosObj array, std::int32_t index, CosObj value));
HOST_PROC(cos::kArrayInsert, void (*)(CosObj array, std::int32_t index, CosObj value));
// The later elements move down by one. When removing several, go from the highest index to the
// lowest, or the element after each removal is skipped.
HOST_PROC(cos::kArrayRemove, void (*)(CosObj array, std::int32_t index));
HOST_PROC(cos::kArrayLength, std::int32_t (*)(CosObj array));
HOST_PROC(cos::kStreamLength, std::int32_t (*)(CosObj stream));
HOST_PROC(cos::kStreamDict, CosObj (*)(CosObj stream));
// mode 2: the decoded data.
HOST_PROC(cos::kStreamOpen, Stream (*)(CosObj stream, std::int32_t mode));
HOST_PROC(cos::kDocGetRoot, CosObj (*)(CosDoc));
// The object number and the generation together name an indirect object in its document. Keep both
// if the object is to be found again with kDocGetObjByNum; a direct object has no number of its
// own.
HOST_PROC(cos::kObjGetNum, std::int32_t (*)(CosObj));
HOST_PROC(cos::kObjGetGen, std::int32_t (*)(CosObj));
HOST_PROC(cos::kDocGetObjByNum, CosObj (*)(CosDoc, std::int32_t number, std::int32_t generation));
// Affects how the string is written, not which bytes it holds: the two bytes AB appear as <4142>
// in hex and as (AB) otherwise.
HOST_PROC(cos::kStringSetHex, void (*)(CosObj string, bool hex));
// An object belongs to one document. To use it in another, copy it with that document as `target`
// and put the copy, not the original, into the other's dictionaries or arrays.
HOST_PROC(cos::kObjCopy, CosObj (*)(CosObj, CosDoc target, bool));
HOST_PROC(cos::kStringLength, std::int32_t (*)(CosObj));
HOST_PROC(cos::kNewInteger64, CosObj (*)(CosDoc, bool indirect, std::int64_t));
HOST_PROC(cos::kInteger64Value, std::int64_t (*)(CosObj));

// ---- PDModel ----
HOST_PROC(pdmodel::kAnnotNotifyChanged, void (*)(PDAnnot, Atom key, std::int32_t));
HOST_PROC(pdmodel::kAnnotIsValid, bool (*)(PDAnnot));
HOST_PROC(pdmodel::kAnnotGetRect, void (*)(PDAnnot, FixedRect* rect));
HOST_PROC(pdmodel::kAnnotSetRect, void (*)(PDAnnot, const FixedRect* rect));
// PDAnnot declares no comparison operator, so two handles are compared through the host rather
// than by their fields.
HOST_PROC(pdmodel::kAnnotEqual, bool (*)(PDAnnot, PDAnnot));
HOST_PROC(pdmodel::kAnnotGetCos, CosObj (*)(PDAnnot));
HOST_PROC(pdmodel::kAnnotFromCos, PDAnnot (*)(CosObj));
HOST_PROC(pdmodel::kDocOpen, PDDoc (*)(const char* path));
HOST_PROC(pdmodel::kDocSaveFull, void (*)(PDDoc, std::int32_t flags, void*, void*, void*, void*));
HOST_PROC(pdmodel::kDocClose, void (*)(PDDoc));
HOST_PROC(pdmodel::kDocGetFlags, std::int32_t (*)(PDDoc));
HOST_PROC(pdmodel::kDocSetFlags, void (*)(PDDoc, std::int32_t flags));
// Links the two views of one document: PDModel slots take the PDDoc, while the Cos creators take
// this CosDoc. kDocFromCosDoc goes the other way.
HOST_PROC(pdmodel::kDocGetCosDoc, CosDoc (*)(PDDoc));
HOST_PROC(pdmodel::kDocGetFile, FileHandle (*)(PDDoc));
HOST_PROC(pdmodel::kDocGetFirstFileID, std::int32_t (*)(PDDoc, unsigned char* buffer, std::int32_t size));
// The index counts from 0, unlike printed page numbers. Each acquired page needs one kPageRelease,
// also when a later call raises.
HOST_PROC(pdmodel::kDocAcquirePage, PDPage (*)(PDDoc, std::int32_t index));
// The record is untyped here and its layout is a matter between the security handler and its own
// code, so cast it only where the document's handler is known to be the expected one.
HOST_PROC(pdmodel::kDocGetSecurityData, void* (*)(PDDoc));
HOST_PROC(pdmodel::kDocNewSecurityData, void* (*)(PDDoc));
// Answers with an int32 like the permissions asked for, not a bool. Check the bits that were
// needed; a nonzero answer alone does not show that all were granted.
HOST_PROC(pdmodel::kDocAuthorize, std::int32_t (*)(PDDoc, std::int32_t permissions, const char* password));
HOST_PROC(pdmodel::kDocNewSecurityDataToSave, void* (*)(PDDoc));
HOST_PROC(pdmodel::kDocSetNewSecurityData, void (*)(PDDoc, const void* record));
HOST_PROC(pdmodel::kDocSetStandardSecurity, bool (*)(PDDoc, Atom handler));
HOST_PROC(pdmodel::kDocGetPermissions, std::int32_t (*)(PDDoc));
HOST_PROC(pdmodel::kPageGetNumber, std::int32_t (*)(PDPage));
HOST_PROC(pdmodel::kPageRelease, void (*)(PDPage));
HOST_PROC(pdmodel::kPageGetDoc, PDDoc (*)(PDPage));
HOST_PROC(pdmodel::kPageGetCos, CosObj (*)(PDPage));
HOST_PROC(pdmodel::kDocPageNumberOfCos, std::int32_t (*)(PDDoc, CosObj page));
HOST_PROC(pdmodel::kPageGetRotation, std::int32_t (*)(PDPage));
HOST_PROC(pdmodel::kPageAddNewAnnot, PDAnnot (*)(PDPage, std::int32_t index, Atom subtype, const FixedRect* rect));
// Removes by index, not by handle. Get the index from kPageGetAnnotIndex just before the call,
// because adding or removing another annotation can shift it.
HOST_PROC(pdmodel::kPageRemoveAnnot, void (*)(PDPage, std::int32_t index));
HOST_PROC(pdmodel::kPageGetAnnotIndex, std::int32_t (*)(PDPage, PDAnnot));
HOST_PROC(pdmodel::kDocClearOrSetFlags, void (*)(PDDoc, std::int32_t flags));
HOST_PROC(pdmodel::kDocFromCosDoc, PDDoc (*)(CosDoc));
HOST_PROC(pdmodel::kDocPermRequest, std::int32_t (*)(PDDoc, CosObj, std::int32_t operation, void*));
// The bool says whether `box` was filled, so read the rectangle only after a true answer. The box
// is chosen by its name as an Atom.
HOST_PROC(pdmodel::kPageGetBox, bool (*)(PDPage, Atom name, FixedRect* box));
HOST_PROC(pdmodel::kDocWillTimeStamp, void (*)(PDDoc, std::int32_t));

// ---- AcroView ----
using DocProc = bool (*)(AVDoc doc, void* clientData);
HOST_PROC(view::kAlert, void (*)(const char* text));
// The version is packed into one word: 9.3.1 is 9 << 16 | 3 << 8 | 1, or 0x00090301. Versions
// therefore compare correctly as plain unsigned numbers.
HOST_PROC(view::kGetVersion, std::uint32_t (*)());
HOST_PROC(view::kGetLanguage, const char* (*)());
HOST_PROC(view::kGetActiveDoc, AVDoc (*)());
// `clientData` reaches the procedure as given, which is how a caller collects results without
// globals. It may point to a local, as the enumeration ends before the call returns.
HOST_PROC(view::kEnumDocs, void (*)(DocProc proc, void* clientData));
HOST_PROC(view::kGetMenubar, AVMenubar (*)());
HOST_PROC(view::kGetToolBar, AVToolBar (*)());
HOST_PROC(view::kGetDefaultTool, AVTool (*)());
HOST_PROC(view::kSetActiveTool, void (*)(AVTool, bool persistent));
// Pairs with kEndModal. Make sure the end is reached when the code in between raises, or the host
// goes on believing that a modal dialog is open.
HOST_PROC(view::kBeginModal, void (*)(std::int32_t));
HOST_PROC(view::kIsModal, bool (*)());
HOST_PROC(view::kEndModal, void (*)());
HOST_PROC(view::kRegisterNotification, void (*)(std::int32_t selector, void* owner, void* proc, void* clientData));
// Takes the same four values as the registration. Keep the exact `proc` pointer that was
// registered: wrapping the procedure again may give another pointer that matches nothing.
HOST_PROC(view::kUnregisterNotification, void (*)(std::int32_t selector, void* owner, void* proc, void* clientData));
HOST_PROC(view::kDocGetPDDoc, PDDoc (*)(AVDoc));
HOST_PROC(view::kDocGetPageView, AVPageView (*)(AVDoc));
HOST_PROC(view::kDocGetSelectionType, Atom (*)(AVDoc));
// The void* means nothing without kDocGetSelectionType: compare that atom with the expected type
// first, then cast.
HOST_PROC(view::kDocGetSelection, void* (*)(AVDoc));
HOST_PROC(view::kDocSetSelection, bool (*)(AVDoc, Atom type, void* data, bool highlight));
HOST_PROC(view::kMenubarAcquireMenuByName, AVMenu (*)(AVMenubar, const char* name));
HOST_PROC(view::kMenuNew, AVMenu (*)(const char* title, const char* name, void* owner));
HOST_PROC(view::kMenuRelease, void (*)(AVMenu));
HOST_PROC(view::kMenuGetName, Atom (*)(AVMenu));
HOST_PROC(view::kMenuGetItemCount, std::int32_t (*)(AVMenu));
// Valid indexes run from 0 to kMenuGetItemCount minus 1. Each item acquired this way is given back
// with kMenuItemRelease, including those a search loop passes over.
HOST_PROC(view::kMenuAcquireItemByIndex, AVMenuItem (*)(AVMenu, std::int32_t index));
HOST_PROC(view::kMenuAddItem, void (*)(AVMenu, AVMenuItem, std::int32_t position));
// Several neighbouring arguments convert to each other without complaint: `longOnly`, `shortcut`
// and `flags` are bool, char and unsigned, so a swapped pair still compiles. Check their order by
// hand.
HOST_PROC(view::kMenuItemNew, AVMenuItem (*)(const char* title, const char* name, AVMenu submenu, bool longOnly,
                                             char shortcut, std::uint32_t flags, void* icon, void* owner));
HOST_PROC(view::kMenuItemRelease, void (*)(AVMenuItem));
HOST_PROC(view::kMenuItemGetName, Atom (*)(AVMenuItem));
HOST_PROC(view::kMenuItemSetExecute, void (*)(AVMenuItem, ExecuteProc, void* clientData));
HOST_PROC(view::kMenuItemGetSubmenu, AVMenu (*)(AVMenuItem));
HOST_PROC(view::kPageViewGetAVDoc, AVDoc (*)(AVPageView));
HOST_PROC(view::kPageViewGetPage, PDPage (*)(AVPageView));
HOST_PROC(view::kPageViewGetZoom, Fixed (*)(AVPageView));
HOST_PROC(view::kPageViewGetPageNum, std::int32_t (*)(AVPageView));
HOST_PROC(view::kPageViewSetColour, void (*)(AVPageView, const ColourValue*));
HOST_PROC(view::kPageViewDrawNow, void (*)(AVPageView, void*));
HOST_PROC(view::kPageViewAcquirePort, void* (*)(AVPageView));
// Takes the view as well as the port, so keep both from kPageViewAcquirePort until the drawing is
// done, and release on the failure path too.
HOST_PROC(view::kPageViewReleasePort, void (*)(AVPageView, void* port));
HOST_PROC(view::kGetCursor, std::int32_t (*)());
HOST_PROC(view::kMouseIsStillDown, bool (*)());
HOST_PROC(view::kGetStdCursor, std::int32_t (*)(std::int32_t id));
// Takes a cursor value, not the id that kGetStdCursor translates; both are int32, so the compiler
// accepts either. To restore the old cursor later, save what kGetCursor returns first.
HOST_PROC(view::kSetCursor, void (*)(std::int32_t cursor));
HOST_PROC(view::kToolBarGetButtonByName, AVToolButton (*)(AVToolBar, Atom name));
// `before` is relative to the last argument: true places the new button in front of `relative`,
// false behind it.
HOST_PROC(view::kToolBarAddButton, void (*)(AVToolBar, AVToolButton, bool before, AVToolButton relative));
HOST_PROC(view::kToolButtonNew, AVToolButton (*)(Atom name, const void* icon, bool longOnly, bool separator));
HOST_PROC(view::kToolButtonRelease, void (*)(AVToolButton));
HOST_PROC(view::kToolButtonSetExecute, void (*)(AVToolButton, ExecuteProc, void* clientData));
HOST_PROC(view::kToolButtonSetComputeEnabled, void (*)(AVToolButton, ComputeProc, void* clientData));
HOST_PROC(view::kToolButtonSetComputeMarked, void (*)(AVToolButton, ComputeProc, void* clientData));
// kind 1 open, 2 permissions; the text given goes into out (128 bytes) when out is not null.
HOST_PROC(view::kDocDoPassword, bool (*)(PDDoc, std::int32_t kind, char* out));
HOST_PROC(view::kToolButtonSetTooltip, void (*)(AVToolButton, const char* text));
HOST_PROC(view::kToolButtonSetFlags, void (*)(AVToolButton, std::int32_t flags));
HOST_PROC(view::kDocIsExternal, bool (*)(AVDoc));
HOST_PROC(view::kToolBarNew, AVToolBar (*)(const char* name, const char* title));
HOST_PROC(view::kDocFromPDDoc, AVDoc (*)(PDDoc));
HOST_PROC(view::kGetBoolPref, bool (*)(const char* section, const char* key, bool fallback));
HOST_PROC(view::kGetIntPref, std::int32_t (*)(const char* section, const char* key, std::int32_t fallback));
// Finds a toolbar by C string, whereas kToolBarGetButtonByName looks for a button by Atom.
HOST_PROC(view::kToolBarGetByName, AVToolBar (*)(const char* name));
HOST_PROC(view::kGetTextEncoding, std::int32_t (*)());
HOST_PROC(view::kPageViewFocusField, void (*)(AVPageView, CosObj field));
HOST_PROC(view::kPageViewInvalidate, void (*)(AVPageView, void* rect));
// A rectangle's outline `width` device units wide; dashed by the `dashCount` lengths of `dashes`
// (16.16, on and off in turn), solid without them.
HOST_PROC(view::kPageViewDrawRectOutline,
          void (*)(AVPageView, const DevRect*, std::int32_t width, const Fixed* dashes, std::int32_t dashCount));
HOST_PROC(view::kPageViewGetAnnotRect, void (*)(AVPageView, PDAnnot, DevRect* out));
// Page coordinates are 16.16 and y grows upwards; device y grows downwards. At zoom 2, a length of
// 100 page units covers 200 device units. kPageViewDeviceToPoint is the reverse, with input and
// output swapped in type as well.
HOST_PROC(view::kPageViewPointToDevice, void (*)(AVPageView, const FixedPoint* in, DevPoint* out));
HOST_PROC(view::kPageViewDeviceToPoint, void (*)(AVPageView, const DevPoint* in, FixedPoint* out));
HOST_PROC(view::kPageViewDrawAppearance, void (*)(AVPageView, CosObj form, const DevRect*));
HOST_PROC(view::kPageViewGetMousePosition, void (*)(AVPageView, std::int32_t* x, std::int32_t* y));
HOST_PROC(view::kPageViewDragRect, void (*)(AVPageView, std::int32_t x, std::int32_t y, DevRect* out));
HOST_PROC(view::kMenuPopup, AVMenuItem (*)(AVMenu, std::int32_t x, std::int32_t y, AVMenuItem selected));
HOST_PROC(view::kRegisterAnnotHandler, void (*)(AVAnnotHandler));
HOST_PROC(view::kRegisterTool, void (*)(AVTool));
HOST_PROC(view::kModalParentBegin, std::int32_t (*)(std::int32_t, void*, void*, void*));
HOST_PROC(view::kModalParentBeginFor, std::int32_t (*)(std::int32_t, void*, void*, void*, void*));
HOST_PROC(view::kToolButtonSetLabel, void (*)(AVToolButton, HostText label, std::int32_t));
HOST_PROC(view::kToolBarRegisterPosition, void (*)(const char* name, bool first, ToolbarPositionRecord*));
// Needs the same handler record that was registered, so the plug-in has to keep it alive until
// this call.
HOST_PROC(view::kUnregisterAnnotHandler, void (*)(AVAnnotHandler));

// ---- ASExtra ----
HOST_PROC(asextra::kTextNew, HostText (*)());
// Fills a text made by kTextNew. `encoding` says how the bytes are to be read, so it must describe
// the source of the string; a wrong one still compiles and garbles anything beyond ASCII.
HOST_PROC(asextra::kTextSetEncoded, void (*)(HostText, const char* bytes, std::int32_t encoding));

// ---- ADBE:DebugWindow ----
HOST_PROC(debugwindow::kPrint, void (*)(const char* text));

// ---- DigSigHFT ----
using SignatureFieldProc = bool (*)(PDDoc doc, CosObj field, void* clientData);
// The record is passed untyped, so its layout has to agree with the host's by declaration alone;
// this slot type cannot check it.
HOST_PROC(digsig::kRegisterHandler, void (*)(Atom extension, void* record));
HOST_PROC(digsig::kFileRead, std::int64_t (*)(FileHandle, void* buffer, std::int64_t count));
HOST_PROC(digsig::kDocChanged, void (*)(PDDoc));
HOST_PROC(digsig::kSignField, bool (*)(PDDoc, CosObj field, Atom filter));
HOST_PROC(digsig::kBlankForm, CosObj (*)(CosDoc, std::int32_t));
HOST_PROC(digsig::kRefresh, void (*)(CosObj widget, AVPageView, std::int32_t));
HOST_PROC(digsig::kValidate,
          std::int32_t (*)(CosObj widget, AVPageView, std::int32_t, std::int32_t, std::int32_t, std::int32_t));
HOST_PROC(digsig::kRollback, void (*)(PDDoc));
HOST_PROC(digsig::kBeforeSign, void (*)(PDDoc));
// The procedure gets each field with its document, the same pair that kIsSigned takes, so it can
// sort signed from unsigned fields directly.
HOST_PROC(digsig::kEnumFields, void (*)(PDDoc, SignatureFieldProc, void* clientData));
HOST_PROC(digsig::kIsSigned, bool (*)(PDDoc, CosObj field));
HOST_PROC(digsig::kFileLength, std::int64_t (*)(FileHandle));
HOST_PROC(digsig::kFileSetPos, void (*)(FileHandle, std::int64_t position));
// `entry` is writable here and const in kWriteBytes, so this call comes first and the entry then
// tells the second where to write. Signing needs the two steps: the final /ByteRange and signature
// are known only once the file has been laid out.
HOST_PROC(digsig::kWriteEntry, void (*)(FileHandle, SignEntry* entry, CosObj obj));
HOST_PROC(digsig::kWriteBytes, void (*)(FileHandle, const SignEntry* at, const char* bytes));

// ---- Forms ----
HOST_PROC(forms::kFieldOfCos, FormField (*)(CosObj field));
HOST_PROC(forms::kPageToForm, CosObj (*)(PDPage, CosDoc target));
// Ends the sequence of kNewLayout, kLayoutText and kLayoutStream. Take the stream before releasing
// the layout, as kLayoutStream needs it.
HOST_PROC(forms::kReleaseLayout, void (*)(FormLayout));
HOST_PROC(forms::kWidgetRotation, std::int32_t (*)(CosObj widget));
HOST_PROC(forms::kTextAttributes, void (*)(FormField, void* record));
HOST_PROC(forms::kBorder, void (*)(CosObj widget, void* record));
// `border` and `attrs` are the untyped records that kBorder and kTextAttributes fill. Both are
// const void*, so passing them in the wrong order compiles.
HOST_PROC(forms::kLayoutText, void (*)(FormLayout, std::int32_t flags, std::int32_t, const void* border,
                                       const void* attrs, const char* text, double scale, double resolution));
HOST_PROC(forms::kNewLayout, FormLayout (*)(const FixedRect* rect, std::int32_t, CosDoc));
HOST_PROC(forms::kLayoutStream, CosObj (*)(FormLayout));

// ---- PDFEditRead ----
HOST_PROC(editread::kContentFromForm, EditObject (*)(CosObj form, CosObj resources));
HOST_PROC(editread::kElementCount, std::int32_t (*)(EditObject content));
HOST_PROC(editread::kElementAt, EditObject (*)(EditObject content, std::int32_t index));
// Copies the matrix out, so changing it does not move the element; the change takes effect when it
// is handed back through kSetMatrix.
HOST_PROC(editread::kElementMatrix, void (*)(EditObject element, FixedMatrix* out));
HOST_PROC(editread::kElementClip, EditObject (*)(EditObject element));
HOST_PROC(editread::kTextRunCount, std::int32_t (*)(EditObject text));
HOST_PROC(editread::kTextRunMatrix, void (*)(EditObject text, std::int32_t run, FixedMatrix* out));
HOST_PROC(editread::kElementCos, CosObj (*)(EditObject element));
HOST_PROC(editread::kClipCount, std::int32_t (*)(EditObject clip));
HOST_PROC(editread::kClipAt, EditObject (*)(EditObject clip, std::int32_t index));
// Ask for the type before using calls meant for one kind of element, such as kTextRunCount; each
// kind has the same EditObject type, so the compiler cannot tell them apart.
HOST_PROC(editread::kElementType, std::int32_t (*)(EditObject));
HOST_PROC(editread::kRelease, void (*)(EditObject));

// ---- PDFEditWrite ----
HOST_PROC(editwrite::kNewContent, EditObject (*)());
// Returns the form and hands its resources back separately through the last pointer; both are
// needed, since the content refers to fonts and images by their names in the resources.
// `filterCount` is the number of atoms in `filters`, not their size in bytes.
HOST_PROC(editwrite::kContentToForm,
          CosObj (*)(EditObject content, std::int32_t flags, const FixedRect* bbox, const FixedMatrix* matrix,
                     const Atom* filters, std::int32_t filterCount, CosDoc, CosObj* resources));
// `after` names the element that the new one follows. With three elements, 0 to 2, passing 2
// appends; take kElementCount minus 1 afresh for each append, as the count grows.
HOST_PROC(editwrite::kAddElement, void (*)(EditObject content, std::int32_t after, EditObject element));
HOST_PROC(editwrite::kSetMatrix, void (*)(EditObject element, const FixedMatrix*));
HOST_PROC(editwrite::kSetClip, void (*)(EditObject element, EditObject clip));
HOST_PROC(editwrite::kSetRunMatrix, void (*)(EditObject text, std::int32_t run, const FixedMatrix*));
// The segment is raw memory and `bytes` its size, not a count of coordinates: four 32-bit values
// are 16.
HOST_PROC(editwrite::kAddSegment, void (*)(EditObject path, const void* segment, std::int32_t bytes));
HOST_PROC(editwrite::kNewPath, EditObject (*)());
// There are two stream arguments of the same type, `data` and `encoded`, so the compiler cannot
// notice a swap. `attrSize` gives the size of the untyped `attrs` record.
HOST_PROC(editwrite::kNewImage, EditObject (*)(const void* attrs, std::uint32_t attrSize, const FixedMatrix*,
                                               std::uint32_t flags, EditObject colourSpace, const void* colour,
                                               const void* filters, Stream data, Stream encoded, std::uint32_t length));
HOST_PROC(editwrite::kClipAddPath, void (*)(EditObject clip, std::int32_t after, EditObject path));
HOST_PROC(editwrite::kNewClip, EditObject (*)());
HOST_PROC(editwrite::kColourSpace, EditObject (*)(Atom name));
// Use a copy when a clip has to change for one element, since the same clip object may have been
// set on others.
HOST_PROC(editwrite::kCopyClip, EditObject (*)(EditObject clip));

} // namespace host

#endif
