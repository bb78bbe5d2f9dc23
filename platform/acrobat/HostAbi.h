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

// The Standard security record of PDModel 106/107: 560 bytes; the host fills the words below
// (little-endian 32-bit unless said) and leaves the rest zero.
inline constexpr std::size_t kSecurityRecordSize = 560;
inline constexpr std::size_t kSecurityOffsetP = 528;           // the /P permission word
inline constexpr std::size_t kSecurityOffsetHostWord = 532;    // 1 when the file is encrypted
inline constexpr std::size_t kSecurityOffsetR = 536;           // the handler's revision /R
inline constexpr std::size_t kSecurityOffsetCryptMethod = 544; // 0 none, 1 RC4, 2 AES-128, 3 AES-256
inline constexpr std::size_t kSecurityOffsetFlag16 = 548;      // 16 bits: 1 when metadata is encrypted

// Document flags (PDModel 74, 75, 263).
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
struct HostMenubarRec;
using AVMenubar = HostMenubarRec*;
struct HostMenuRec;
using AVMenu = HostMenuRec*;
struct HostMenuItemRec;
using AVMenuItem = HostMenuItemRec*;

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
};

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
    kDocDidSave = 33,         // void (PDDoc, void*)
    kPageDidChange = 34,      // void (PDPage, void*)
    kAnnotDidChange = 41,     // void (PDAnnot, Atom key, void*): key "AP" when only /AP changed
    kChanged42 = 42,          // void (void*)
    kChanged46 = 46,          // void (void*)
    kSuspendTracking = 55,    // void (PDDoc, void*)
    kChanged56 = 56,          // void (void*)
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

} // namespace host

#endif
