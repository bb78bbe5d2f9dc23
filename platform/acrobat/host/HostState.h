// The host program's own state: documents over qpdf, Cos handles, views, tools, notifications,
// the virtual clock. Internal to acrohost; plug-ins see it only through the tables.
//
// Everything runs on one thread. A Cos handle (CosObj) indexes the process-wide arena of Cos
// records; a record stays valid until its document closes (then it reads as destroyed). Host
// failures raise host::HostRaise through Core 1 so that the plug-ins' protected sections catch them.
#ifndef ACROHOST_HOSTSTATE_H
#define ACROHOST_HOSTSTATE_H

#include "HostSlots.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace host {

struct HostCosDocRec {
    HostDocRec* doc;
};

struct HostPageRec {
    HostDocRec* doc = nullptr;
    int index = 0;
    QPDFObjectHandle obj;
    int refs = 0;
};

struct HostDocRec {
    std::unique_ptr<QPDF> qpdf;
    std::string path;
    std::string password;
    std::int32_t flags = 0;
    bool closed = false;
    FileHandle file = nullptr;
    HostCosDocRec cos{this};
    std::vector<std::unique_ptr<HostPageRec>> pages;    // one record per page index, made on demand
    std::map<const void*, QPDFObjectHandle> hexStrings; // strings marked hexadecimal (kept alive)
    std::vector<unsigned char> installedSecurity;       // PDModel 110: the record for the next save
    std::map<QPDFObjGen, std::string> savedText;        // each object's text as the file holds it
    bool incremental = false;                           // savedText is known: saves append
    // After a full save: the saved file's number of each object this document numbers otherwise
    // (the written file numbers objects its own way; the open document keeps its numbers).
    std::map<QPDFObjGen, QPDFObjGen> fileNumbers;
    bool announced = false; // signature handlers saw it open (slot 0)
    // While a signing is under way: the complete new file is prepared here, beside the target,
    // and the handler reads and fills it there; it replaces the target only once it is signed.
    std::string workPath;
    struct BeforeWork {
        std::string path;
        std::map<QPDFObjGen, std::string> savedText;
        bool incremental = false;
        std::map<QPDFObjGen, QPDFObjGen> fileNumbers;
        std::vector<unsigned char> installedSecurity;
    } beforeWork;
    // The security a full save gave the file (the open document itself stays unencrypted): the
    // file as QPDFWriter secured it, read back for its key and /Encrypt values.
    std::string securedBytes;
    std::unique_ptr<QPDF> secured;
    // The file as it was before a signing saved over it. When the handler's plug-in rolls the
    // failed signing back in the same user action, its save puts these bytes back instead of
    // appending one more revision: the user's file is left as it was.
    struct BeforeSigning {
        bool kept = false;
        bool pending = false;
        bool untouched = false; // the signing never replaced the file: nothing to put back
        std::uint64_t action = 0;
        std::string bytes;
        std::map<QPDFObjGen, std::string> savedText;
        bool incremental = false;
    } beforeSigning;
};

struct HostAVDocRec;
struct HostPageViewRec {
    HostAVDocRec* avdoc = nullptr;
    int page = 0;
    Fixed zoom = kFixedOne;
    int rotation = 0; // the view's own rotation, added to the page's /Rotate
};
struct HostAVDocRec {
    PDDoc doc = nullptr;
    HostPageViewRec view;
};

struct HostButtonRec {
    Atom name = 0;
    std::string label;
    std::string tooltip;
    ExecuteProc execute = nullptr;
    void* executeData = nullptr;
    ComputeProc enabled = nullptr;
    void* enabledData = nullptr;
    ComputeProc marked = nullptr;
    void* markedData = nullptr;
    bool separator = false;
    const void* icon = nullptr;
};
struct HostToolBarRec {
    Atom name = 0;
    std::string title;
    std::vector<HostButtonRec*> buttons;
};
struct HostTextRec {
    std::string text;
};
struct HostMenuItemRec {
    Atom name = 0;
    std::string title;
    HostMenuRec* submenu = nullptr;
    ExecuteProc execute = nullptr;
    void* executeData = nullptr;
    ComputeProc enabled = nullptr;
    void* enabledData = nullptr;
};
struct HostMenuRec {
    Atom name = 0;
    std::string title;
    std::vector<HostMenuItemRec*> items;
};
struct HostMenubarRec {
    std::vector<HostMenuRec*> menus;
};

struct HostServerRec {
    std::string name;
    HFTProvideProc provide = nullptr;
    void* rock = nullptr;
};

} // namespace host

namespace acrohost {

// An owned table a server or the host fills in.
struct OwnedTable {
    std::string name;
    std::uint32_t version = 1;
    std::vector<void*> slots;
    host::Table table{};
    void Publish() {
        table.name = name.c_str();
        table.version = version;
        table.slotCount = slots.size();
        table.slots = slots.data();
    }
};

struct CosRec {
    QPDFObjectHandle h;
    host::HostDocRec* doc = nullptr;
};

struct Registration {
    std::int32_t selector;
    void* owner;
    void* proc;
    void* clientData;
};

struct Host {
    std::uint64_t userActions = 0; // one per script line: a rollback belongs to the action that signed
    // tables
    std::map<std::string, std::unique_ptr<OwnedTable>> tables;
    std::vector<std::unique_ptr<host::HostServerRec>> servers;
    std::vector<std::unique_ptr<OwnedTable>> servedTables;
    // Cos arena (index 0 unused)
    std::vector<CosRec> cos{CosRec{}};
    // documents and views
    std::vector<std::unique_ptr<host::HostDocRec>> docs;
    std::vector<std::unique_ptr<host::HostAVDocRec>> avdocs; // open views, oldest first
    host::HostAVDocRec* active = nullptr;
    // user interface
    host::HostMenubarRec menubar;
    std::vector<std::unique_ptr<host::HostMenuRec>> menus;
    std::vector<std::unique_ptr<host::HostMenuItemRec>> menuItems;
    std::vector<std::unique_ptr<host::HostToolBarRec>> toolbars;
    std::vector<std::unique_ptr<host::HostButtonRec>> buttons;
    std::vector<std::unique_ptr<host::HostTextRec>> texts;
    std::vector<host::AVTool> tools;
    host::AVTool activeTool = nullptr;
    std::map<host::Atom, host::AVAnnotHandler> annotHandlers;
    std::vector<void*> sigHandlers; // signature handler records (DigSigHFT 1), by filter
    std::vector<Registration> notifications;
    int modalDepth = 0;
    int cursor = 0;
    host::DevPoint mouse{0, 0};
    std::deque<std::string> popupAnswers;  // scripted choices for popup menus
    std::deque<host::DevRect> dragAnswers; // scripted results of drag rectangles
    std::string selectionType;             // "" none, "Annotation"
    host::PDAnnot selection{};
    // The annotation with a handler the mouse was last over (its handler was told cursorEnter).
    host::PDAnnot hover{};
    bool hovering = false;
    std::vector<std::string> failures; // what makes a scripted run fail
    std::map<std::string, std::string> preferences;
    std::uint32_t version = host::kHostVersion; // AcroView 7 (SetHostVersion)
    std::set<std::string> withheld;             // tables Core 10 does not hand out (WithholdTable)

    static Host& Get();
};

// Installs the host's tables into this process's registry (idempotent).
void InstallHostTables();
// Slot helpers used by the table builders.
void SetSlot(const char* table, std::uint32_t selector, void* proc);
host::Table* HostTable(const char* name, std::uint32_t slotCount);

[[noreturn]] void Raise(host::ErrorCode code);
host::Atom AtomOf(const char* text);
std::string AtomText(host::Atom atom);

// Cos handles.
host::CosObj MakeCos(QPDFObjectHandle h, host::HostDocRec* doc);
CosRec& CosOf(host::CosObj obj); // raises for a bad or destroyed handle
QPDFObjectHandle HandleOf(host::CosObj obj);
host::PDAnnot AnnotFromCos(host::CosObj obj);
host::CosObj CosFromAnnot(host::PDAnnot annot);
bool IsHex(host::HostDocRec* doc, QPDFObjectHandle h);
// A deep copy of h (of document from) into document to: indirect objects become new ones.
QPDFObjectHandle CopyObject(QPDFObjectHandle h, host::HostDocRec* from, host::HostDocRec* to);

// Documents.
host::PDDoc OpenDoc(const std::string& path, const std::string& password); // raises on failure
void CloseDoc(host::PDDoc doc);
void SaveDoc(host::PDDoc doc, const std::string& path); // "" saves over its own file
// A save that also fills the signing entries' offsets and lengths (HostSave.h).
void SaveDocWithEntries(host::PDDoc doc, const std::string& path, const std::vector<host::SignEntry*>& entries,
                        bool signing = false);
host::PDPage AcquirePage(host::PDDoc doc, int index);
void ReleasePage(host::PDPage page);
int PageCount(host::PDDoc doc);
int PageRotation(host::PDPage page);
void PageCropBox(host::PDPage page, double box[4]);
host::PDDoc CheckDoc(host::PDDoc doc);
// Whether the error of a failed open was a password one.
bool IsPasswordError(const std::string& what);

// Notifications: emitted by the host's own operations.
void Emit(std::int32_t selector, void* a0 = nullptr);
void EmitAnnot(host::PDAnnot annot, host::Atom key);

// Views.
host::AVDoc OpenView(host::PDDoc doc);
void CloseView(host::AVDoc avdoc);
void PageToDevice(host::AVPageView pv, double x, double y, std::int32_t* dx, std::int32_t* dy);
void DeviceToPage(host::AVPageView pv, std::int32_t dx, std::int32_t dy, double* x, double* y);
// Dispatches a click at device point (annotation handler first, then the active tool).
bool DispatchClick(host::AVPageView pv, std::int32_t x, std::int32_t y, int clickNo);
// A right click at a device point: the topmost annotation there whose handler takes right clicks.
bool DispatchRightClick(host::AVPageView pv, std::int32_t x, std::int32_t y);
bool DispatchKey(std::int32_t key);
bool PressButton(const std::string& name);
// Records the toolbar of that name: one "Toolbar" line with its title and buttons in order, then
// one "Button" line per button (tooltip, label, whether it has a picture, enabled and marked as
// its procedures answer now). False when there is no such toolbar.
bool ShowToolBar(const std::string& name);
bool ExecuteMenuItem(const std::string& name);
// Asks the user (the broker's script) for a document's password; false when none is given.
// kind 1 the open password, 2 the permissions (owner) password.
bool AskPassword(const std::string& file, std::string* password, std::int32_t kind = 1);

// A table entry: qpdf and the standard library report failures as exceptions of their own, which
// must not reach a plug-in; they leave as host errors.
template <auto F>
struct Guard;
template <typename R, typename... A, R (*F)(A...)>
struct Guard<F> {
    static R Call(A... a) {
        try {
            return F(a...);
        } catch (const host::HostRaise&) {
            throw;
        } catch (const std::bad_alloc&) {
            Raise(host::kErrNoMemory);
        } catch (const std::exception&) {
            Raise(host::kErrGeneral);
        }
    }
};
template <auto F>
void* G() {
    return reinterpret_cast<void*>(&Guard<F>::Call);
}
// Serves F, guarded, in the slot of that selector; F must have the slot's one type, the one the
// plug-ins call it with.
template <auto Selector, auto F>
void Serve() {
    static_assert(std::is_same_v<decltype(F), host::ProcType<Selector>>, "the procedure does not fit its slot");
    SetSlot(host::TableOf<decltype(Selector)>::kName, Selector, G<F>());
}

void InstallCoreTables();
void InstallCosTable();
void InstallPDModelTable();
void InstallViewTables();
void InstallDigSigTable();
void InstallFormsTables();
void InstallDrawSlots(); // AcroView 114, 410, 415
// Paints page pageIndex of the view with its annotations into a PNG; false (and a failure) when
// it cannot.
bool Snapshot(host::AVPageView pv, int pageIndex, const std::string& path);

// The signature handlers' document callbacks: slot 0 and slot 10 for each signed field of the
// handler's filter at open, slot 1 at close, slot 6 when a view becomes active.
void SigHandlersDocOpened(host::PDDoc doc);
void SigHandlersDocClosing(host::PDDoc doc);
void SigHandlersActivated();
// Removes a signed field's /V (by its /T) and calls its handler's slot 12; false when none.
bool ClearSignature(host::PDDoc doc, const std::string& name);
// The signed field named `name` shown by its handler's properties procedure (slot 9), as the
// viewer's signature-properties command does; false without such a field or handler.
bool ShowSignatureProperties(host::PDDoc doc, const std::string& name);

// The transcript: every line goes to the UI broker.
void Record(const char* kind, const std::string& text);
void Fail(const std::string& why);

} // namespace acrohost

#endif
