// The "AcroView" table: document views and page views, device <-> page transforms, toolbars,
// buttons, menus, tools, annotation handlers, selection, popup menus, drag rectangles, the modal
// bracket, the password prompt and the notification registry with its emitter.
#include "HostState.h"

#include "UiBroker.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <type_traits>

namespace acrohost {

// An annotation is addressed by its position in the page's /Annots. The click dispatchers walk
// these indexes from the last down, because a later entry lies on top of an earlier one.
int AnnotCountOf(host::PDPage page);
host::PDAnnot AnnotAtIndex(host::PDPage page, int index);

namespace {
using namespace host;

void Alert(const char* text) { LVUIMessageBox(nullptr, text ? text : "", "Alert", 0x30 /* MB_ICONWARNING */); }
// Answers the settable field and not the constant, so a script that changes the host version
// changes what plug-ins are told.
std::uint32_t Version() { return Host::Get().version; }
const char* Language() { return "ENU"; }
AVDoc ActiveDoc() { return Host::Get().active; }
// Calls proc(avdoc, clientData) for every open view until it answers true.
void EnumDocs(bool (*proc)(AVDoc, void*), void* data) {
    if (proc == nullptr) Raise(kErrBadParameter);
    // The view pointers are copied before the first call, because a callback that opens a view
    // grows avdocs and would invalidate a loop over it. Views opened meanwhile are not visited.
    std::vector<AVDoc> docs;
    for (auto& v : Host::Get().avdocs)
        docs.push_back(v.get());
    for (AVDoc d : docs)
        if (proc(d, data)) break;
}
AVMenubar Menubar() { return &Host::Get().menubar; }
// The default toolbar is the oldest one. InstallViewTables creates "Tools" first, so that is the
// answer once the tables are installed.
AVToolBar ToolBar() {
    Host& h = Host::Get();
    return h.toolbars.empty() ? nullptr : h.toolbars.front().get();
}
// The default tool is the first one registered, which is gHand because InstallViewTables pushes
// it.
AVTool DefaultTool() {
    Host& h = Host::Get();
    return h.tools.empty() ? nullptr : h.tools.front();
}
void SetActiveTool(AVTool tool, bool persistent) {
    Host& h = Host::Get();
    // Choosing the tool that is already active runs neither procedure, so a different `persistent`
    // value has no effect then.
    if (tool == h.activeTool) return;
    // The old tool is told while it is still the active one. The new tool is stored before its
    // activate runs, so it finds itself active if it asks.
    if (h.activeTool && h.activeTool->deactivate) h.activeTool->deactivate(h.activeTool);
    h.activeTool = tool;
    if (tool && tool->activate) tool->activate(tool, persistent);
}
void BeginModal(std::int32_t) { ++Host::Get().modalDepth; }
bool IsModal() { return Host::Get().modalDepth > 0; }
// Brackets nest: after two begins and one end the depth is 1 and IsModal still answers true. An
// end without a begin is ignored, so the depth never goes below zero here.
void EndModal() {
    Host& h = Host::Get();
    if (h.modalDepth > 0) --h.modalDepth;
}
std::int32_t ModalValue(std::int32_t, void*, void*, void*) { return 1; }
std::int32_t ModalValueFor(std::int32_t, void*, void*, void*, void*) { return 1; }
void RegisterNotification(std::int32_t selector, void* owner, void* proc, void* data) {
    if (proc == nullptr) Raise(kErrBadParameter);
    // Duplicates are kept: the same four values registered twice are called twice for one event.
    Host::Get().notifications.push_back(Registration{selector, owner, proc, data});
}
void UnregisterNotification(std::int32_t selector, void* owner, void* proc, void* data) {
    auto& n = Host::Get().notifications;
    // All four values must match. One call removes every equal registration, duplicates included,
    // and a call that matches nothing is silently accepted.
    n.erase(std::remove_if(n.begin(), n.end(),
                           [&](const Registration& r) {
                               return r.selector == selector && r.owner == owner && r.proc == proc &&
                                      r.clientData == data;
                           }),
            n.end());
}
// Looks the pointer up among the open views without reading through it, so the handle of a closed
// view raises instead of being dereferenced. Null is never in the list and raises too.
HostAVDocRec* CheckAV(AVDoc d) {
    for (auto& v : Host::Get().avdocs)
        if (v.get() == d) return d;
    Raise(kErrBadParameter);
}
PDDoc AVDocPDDoc(AVDoc d) { return CheckAV(d)->doc; }
AVPageView AVDocPageView(AVDoc d) { return &CheckAV(d)->view; }
// A page view is a member of its view record. The back pointer that OpenView sets leads to that
// record, which is then checked against the list of open views.
AVDoc PageViewAVDoc(AVPageView pv) {
    if (pv == nullptr) Raise(kErrBadParameter);
    return CheckAV(pv->avdoc);
}
PDPage PageViewPage(AVPageView pv) {
    AVDoc d = PageViewAVDoc(pv);
    PDPage p = AcquirePage(d->doc, pv->page);
    ReleasePage(p); // the view holds the page for as long as it shows it
    return p;
}
Fixed PageViewZoom(AVPageView pv) { return PageViewAVDoc(pv)->view.zoom; }
std::int32_t PageViewPageNum(AVPageView pv) { return PageViewAVDoc(pv)->view.page; }
void NoOpPV(AVPageView, void*) {}
// There is no separate port object: the view record itself serves as the port, which is why
// ReleasePort has nothing to do.
void* AcquirePort(AVPageView pv) { return PageViewAVDoc(pv); }
void ReleasePort(AVPageView, void*) {}
std::int32_t QueryCursor() { return Host::Get().cursor; }
// The button is held while the script has a drag for the user to make.
bool MouseStillDown() { return !Host::Get().dragAnswers.empty(); }
std::int32_t StdCursor(std::int32_t id) { return id; }
void SetCursor(std::int32_t c) { Host::Get().cursor = c; }
// Answers the oldest view of the document. No view is a normal result here and gives null, where
// CheckAV would raise.
AVDoc AVDocOfPDDoc(PDDoc doc) {
    for (auto& v : Host::Get().avdocs)
        if (v->doc == doc) return v.get();
    return nullptr;
}
bool IsExternal(AVDoc) { return false; }
// Format 2: "YYYY/MM/DD HH:MM:SS" of the record's fields.
struct DateRec {
    std::int16_t year, month, date, hour, minute, second, millis, day, gmtOffset;
};
// The format number is not read: every call gets this one layout. The full text is 19 characters,
// so the buffer needs 20 bytes; with a smaller size snprintf cuts the text and still ends it with
// a zero.
void DateText(const DateRec* d, std::int32_t, char* buffer, std::size_t size) {
    if (d == nullptr || buffer == nullptr || size == 0) Raise(kErrBadParameter);
    std::snprintf(buffer, size, "%04d/%02d/%02d %02d:%02d:%02d", d->year, d->month, d->date, d->hour, d->minute,
                  d->second);
}
// The screen's resolution is the host's own PixelsPerInch, not a system setting of 96 dpi that
// this host's 72-dpi device space does not have: so a seal placed on the page is the size it is
// affixed at.
bool BoolPref(const char* section, const char* key, bool def) {
    // A preference set by the script wins over both defaults. Its text must be exactly "1" to
    // count as true, so "true" or "yes" reads as false.
    auto& p = Host::Get().preferences;
    const std::string name = std::string(section ? section : "") + "/" + (key ? key : "");
    auto it = p.find(name);
    if (it != p.end()) return it->second == "1";
    // For this one name the caller's default is ignored: a call with def true still answers false
    // until the preference is set.
    return name == "Originals/UseSysSetting" ? false : def;
}
// The screen's resolution is 72 pixels per inch unless the script set another.
std::int32_t IntPref(const char* section, const char* key, std::int32_t def) {
    // A set value is looked up by section and key together, while the built-in 72 depends on the
    // key alone, whatever the section. Text that is not a number reads as 0, as atoi defines it.
    auto& p = Host::Get().preferences;
    auto it = p.find(std::string(section ? section : "") + "/" + (key ? key : ""));
    if (it != p.end()) return std::atoi(it->second.c_str());
    return key != nullptr && std::strcmp(key, "PixelsPerInch") == 0 ? 72 : def;
}
void FocusField(AVPageView, CosObj) {}

// ---- selection ----
Atom SelectionType(AVDoc d) {
    CheckAV(d);
    Host& h = Host::Get();
    return h.selectionType.empty() ? kNullAtom : AtomOf(h.selectionType.c_str());
}
// Hands out the address of the host's own record, not a copy, so its contents change with the next
// SetSelection. The address is given even when nothing is selected; ask SelectionType first.
void* SelectionData(AVDoc d) {
    CheckAV(d);
    return &Host::Get().selection;
}
// ---- annotation handlers' procedures ----
// The handler of an annotation's subtype, or null (also for an annotation that is gone: a kept
// selection or hover may outlive it).
AVAnnotHandler HandlerOfAnnot(PDAnnot annot) {
    QPDFObjectHandle subtype;
    try {
        subtype = HandleOf(CosFromAnnot(annot)).getKey("/Subtype");
    } catch (const HostRaise&) {
        return nullptr;
    }
    // A missing /Subtype comes back from qpdf as a null object, which is not a name, so such an
    // annotation has no handler.
    if (!subtype.isName()) return nullptr;
    Host& h = Host::Get();
    // qpdf keeps the slash in a name while handlers are keyed without it: "/Widget" is cut to
    // "Widget" before the atom is looked up.
    auto it = h.annotHandlers.find(AtomOf(subtype.getName().substr(1).c_str()));
    return it == h.annotHandlers.end() ? nullptr : it->second;
}
// A procedure of the record, when the record's size covers it and it is set (else null).
template <auto Member>
auto ProcOf(AVAnnotHandler handler) -> std::remove_reference_t<decltype(handler->*Member)> {
    // Null is accepted so that callers can pass the result of HandlerOfAnnot straight in.
    if (handler == nullptr) return nullptr;
    const auto* base = reinterpret_cast<const unsigned char*>(handler);
    const auto* field = reinterpret_cast<const unsigned char*>(&(handler->*Member));
    // Plug-ins may pass a shorter record, so the member's end is compared with the declared size
    // before it is read. With 8-byte pointers a member at offset 24 needs a size of at least 32; a
    // record of size 24 answers null.
    if (static_cast<std::size_t>(field - base) + sizeof(void*) > handler->size) return nullptr;
    return handler->*Member;
}
// Declared ahead because AnnotViewBox falls back on it, while its definition needs the transforms
// further down.
void AnnotViewRect(AVPageView pv, PDAnnot annot, DevRect* out);
// Where the annotation is hit and redrawn: its handler's view box, else its rectangle.
void AnnotViewBox(AVPageView pv, PDAnnot annot, DevRect* out) {
    AVAnnotHandler handler = HandlerOfAnnot(annot);
    // ProcOf answers null for a missing handler, a short record or an unset member, so all three
    // cases take the plain rectangle.
    if (auto box = ProcOf<&AnnotHandlerRec::getViewBBox>(handler))
        box(handler, pv, annot, out);
    else
        AnnotViewRect(pv, annot, out);
}
bool SameAnnot(PDAnnot a, PDAnnot b) { return a.a == b.a && a.b == b.b; }
// Tells the handlers when the mouse leaves one annotation and comes over another (or none).
void MoveHover(AVPageView pv, bool over, PDAnnot annot) {
    Host& h = Host::Get();
    // Moving from annotation A to B sends cursorExit for A and then cursorEnter for B. Staying on
    // A fails both this test and the next, so nothing is sent.
    if (h.hovering && (!over || !SameAnnot(h.hover, annot))) {
        // Cleared before the exit procedure runs, so a nested hover change does not send a second
        // exit for the same annotation.
        h.hovering = false;
        AVAnnotHandler old = HandlerOfAnnot(h.hover);
        if (auto exit = ProcOf<&AnnotHandlerRec::cursorExit>(old)) exit(old, h.hover, pv);
    }
    if (over && !h.hovering) {
        // The hover is stored even if the handler has no cursorEnter, so that a later move away
        // still reaches its cursorExit.
        h.hover = annot;
        h.hovering = true;
        AVAnnotHandler now = HandlerOfAnnot(annot);
        if (auto enter = ProcOf<&AnnotHandlerRec::cursorEnter>(now)) enter(now, annot, pv);
    }
}

bool SetSelection(AVDoc d, Atom type, void* data, bool) {
    CheckAV(d);
    Host& h = Host::Get();
    const bool had = h.selectionType == "Annotation";
    // A copy is needed because h.selection is overwritten below, and doDeselect must be given the
    // annotation that was selected before.
    const PDAnnot before = h.selection;
    h.selectionType = type == kNullAtom ? std::string() : AtomText(type);
    // With type "Annotation" and null data the previous annotation stays in place as the
    // selection.
    if (h.selectionType == "Annotation" && data != nullptr) h.selection = *static_cast<PDAnnot*>(data);
    const bool has = h.selectionType == "Annotation";
    // Selecting the same annotation again is answered as done, without a deselect and select pair.
    if (had && has && SameAnnot(before, h.selection)) return true;
    AVPageView pv = &d->view;
    // The host's state is already the new one here, so a handler that asks for the selection from
    // inside doDeselect sees what replaces it.
    if (had) {
        AVAnnotHandler old = HandlerOfAnnot(before);
        if (auto deselect = ProcOf<&AnnotHandlerRec::doDeselect>(old)) deselect(old, before, pv);
    }
    if (has) {
        AVAnnotHandler now = HandlerOfAnnot(h.selection);
        if (auto select = ProcOf<&AnnotHandlerRec::doSelect>(now)) select(now, h.selection, pv);
    }
    return true;
}

// ---- menus ----
AVMenu AcquireMenuByName(AVMenubar bar, const char* name) {
    // Searches the bar's top-level menus, not their submenus. "AboutExtensions" hangs under Help
    // and is therefore reached through its menu item, not by name here. A name that is not found
    // gives null.
    if (bar == nullptr || name == nullptr) Raise(kErrBadParameter);
    Atom a = AtomOf(name);
    for (AVMenu m : bar->menus)
        if (m->name == a) return m;
    return nullptr;
}
AVMenu NewMenu(const char* title, const char* name, void*) {
    auto m = std::make_unique<HostMenuRec>();
    m->title = title ? title : "";
    m->name = AtomOf(name ? name : "");
    AVMenu out = m.get();
    // The host's list owns the record, and a heap record keeps its address while the list grows,
    // so the returned pointer stays usable. The menu is not shown anywhere until a menubar or an
    // item refers to it.
    Host::Get().menus.push_back(std::move(m));
    return out;
}
// Callers hold plain pointers to records owned by the Host's list, so a release has nothing to
// count or free.
void ReleaseMenu(AVMenu) {}
Atom MenuName(AVMenu m) {
    if (m == nullptr) Raise(kErrBadParameter);
    return m->name;
}
std::int32_t MenuItemCount(AVMenu m) {
    if (m == nullptr) Raise(kErrBadParameter);
    return static_cast<std::int32_t>(m->items.size());
}
AVMenuItem AcquireMenuItem(AVMenu m, std::int32_t i) {
    // An index out of range raises here, while AddMenuItem takes one as a request to append.
    if (m == nullptr || i < 0 || static_cast<std::size_t>(i) >= m->items.size()) Raise(kErrBadParameter);
    return m->items[static_cast<std::size_t>(i)];
}
void AddMenuItem(AVMenu m, AVMenuItem item, std::int32_t pos) {
    if (m == nullptr || item == nullptr) Raise(kErrBadParameter);
    // In a menu of two items, position 1 inserts between them, while -1, 2 and 9999 all append.
    // The menu stores a pointer; the record stays owned by the host.
    if (pos < 0 || static_cast<std::size_t>(pos) >= m->items.size())
        m->items.push_back(item);
    else
        m->items.insert(m->items.begin() + pos, item);
}
// The title, name and submenu are kept and the unnamed arguments are dropped. The action comes
// later, through SetMenuItemExecute.
AVMenuItem NewMenuItem(const char* title, const char* name, AVMenu submenu, bool, char, std::uint32_t, void*, void*) {
    auto it = std::make_unique<HostMenuItemRec>();
    it->title = title ? title : "";
    it->name = AtomOf(name ? name : "");
    it->submenu = submenu;
    AVMenuItem out = it.get();
    Host::Get().menuItems.push_back(std::move(it));
    return out;
}
void ReleaseMenuItem(AVMenuItem) {}
Atom MenuItemName(AVMenuItem it) {
    if (it == nullptr) Raise(kErrBadParameter);
    return it->name;
}
void SetMenuItemExecute(AVMenuItem it, ExecuteProc proc, void* data) {
    if (it == nullptr) Raise(kErrBadParameter);
    it->execute = proc;
    it->executeData = data;
}
AVMenu MenuItemSubmenu(AVMenuItem it) {
    if (it == nullptr) Raise(kErrBadParameter);
    return it->submenu;
}

// ---- toolbars and buttons ----
AVToolButton ButtonByName(AVToolBar bar, Atom name) {
    Host& h = Host::Get();
    auto search = [&](HostToolBarRec* b) -> AVToolButton {
        for (AVToolButton x : b->buttons)
            if (x->name == name) return x;
        return nullptr;
    };
    // Without a toolbar, all toolbars are searched in the order they were made and the first match
    // wins. Null means not found, which PressButton relies on.
    if (bar != nullptr) return search(bar);
    for (auto& b : h.toolbars)
        if (AVToolButton x = search(b.get())) return x;
    return nullptr;
}
// The first match is enough: AddButtonRelative takes a button out of its old toolbar before
// placing it, so it sits in one toolbar at most.
HostToolBarRec* BarOf(AVToolButton button) {
    for (auto& b : Host::Get().toolbars)
        if (std::find(b->buttons.begin(), b->buttons.end(), button) != b->buttons.end()) return b.get();
    return nullptr;
}
// Puts button before or after `relative` (null: at the end of the toolbar).
void AddButtonRelative(AVToolBar bar, AVToolButton button, bool before, AVToolButton relative) {
    if (button == nullptr) Raise(kErrBadParameter);
    // Without a toolbar the neighbour's is used, or the default one when there is no neighbour. A
    // neighbour that is in no toolbar raises on the next line, before anything is moved.
    if (bar == nullptr) bar = relative ? BarOf(relative) : ToolBar();
    if (bar == nullptr) Raise(kErrBadParameter);
    // Taking the button out first makes this a move and not a second entry, and must precede the
    // search below because erasing would invalidate its iterator. Moving C before A in [A, B, C]
    // leaves [A, B] and then gives [C, A, B].
    if (HostToolBarRec* old = BarOf(button))
        old->buttons.erase(std::find(old->buttons.begin(), old->buttons.end(), button));
    // A null neighbour, one from another toolbar, or the button itself, just removed, is not found
    // here, and the button goes to the end.
    auto pos = std::find(bar->buttons.begin(), bar->buttons.end(), relative);
    if (pos == bar->buttons.end())
        bar->buttons.push_back(button);
    else
        bar->buttons.insert(before ? pos : pos + 1, button);
}
// (name, picture, long-only, separator)
AVToolButton NewButton(Atom name, const void* icon, bool, bool separator) {
    auto b = std::make_unique<HostButtonRec>();
    b->name = name;
    // The picture is kept as the caller's pointer, not copied.
    b->icon = icon;
    b->separator = separator;
    AVToolButton out = b.get();
    Host::Get().buttons.push_back(std::move(b));
    return out;
}
void ReleaseButton(AVToolButton) {}
void SetExecute(AVToolButton b, ExecuteProc p, void* d) {
    if (b == nullptr) Raise(kErrBadParameter);
    b->execute = p, b->executeData = d;
}
// A button without this procedure counts as enabled, and one without a marked procedure as not
// marked. Passing null returns the button to that default.
void SetEnabled(AVToolButton b, ComputeProc p, void* d) {
    if (b == nullptr) Raise(kErrBadParameter);
    b->enabled = p, b->enabledData = d;
}
void SetMarked(AVToolButton b, ComputeProc p, void* d) {
    if (b == nullptr) Raise(kErrBadParameter);
    b->marked = p, b->markedData = d;
}
void SetTooltip(AVToolButton b, const char* text) {
    if (b == nullptr) Raise(kErrBadParameter);
    b->tooltip = text ? text : "";
}
void ButtonFlags(AVToolButton, std::int32_t) {}
// Names are not checked for duplicates; ToolBarByName answers the oldest toolbar of a name.
AVToolBar NewToolBar(const char* name, const char* title) {
    auto b = std::make_unique<HostToolBarRec>();
    b->name = AtomOf(name ? name : "");
    b->title = title ? title : "";
    AVToolBar out = b.get();
    Host::Get().toolbars.push_back(std::move(b));
    return out;
}
AVToolBar ToolBarByName(const char* name) {
    Atom a = AtomOf(name ? name : "");
    for (auto& b : Host::Get().toolbars)
        if (b->name == a) return b.get();
    return nullptr;
}
std::int32_t TextEncoding() { return 0; }
void SetLabel(AVToolButton b, HostText text, std::int32_t) {
    if (b == nullptr) Raise(kErrBadParameter);
    // The label is a copy, so later changes to the text object do not reach the button.
    b->label = text ? text->text : "";
}
HostText NewText() {
    Host::Get().texts.push_back(std::make_unique<HostTextRec>());
    return Host::Get().texts.back().get();
}
// This host's encoding (AcroView 384) is 0, UTF-8.
void SetEncodedText(HostText text, const char* bytes, std::int32_t) {
    if (text == nullptr) Raise(kErrBadParameter);
    text->text = bytes ? bytes : "";
}
void RegisterPosition(const char*, bool, ToolbarPositionRecord*) {}

// ---- password prompt ----
// Asks for the document's password (kind 1 open, 2 permissions); the text given goes into out
// (128 bytes) when out is not null. True when the document accepts it.
bool DoPassword(PDDoc doc, std::int32_t kind, char* out) {
    HostDocRec* d = CheckDoc(doc);
    std::string password;
    if (!AskPassword(d->path, &password, kind)) return false;
    // The text is handed out before it is tried, so out is filled even when the document then
    // refuses it. strncpy adds no zero when 127 characters or more are given, hence the explicit
    // last byte; the check below still uses the full text.
    if (out != nullptr) {
        std::strncpy(out, password.c_str(), 127);
        out[127] = '\0';
    }
    try {
        // A second QPDF reads the file from disk, so the attempt leaves the open document alone.
        // qpdf throws for a wrong password, which the catch turns into false.
        QPDF probe;
        probe.processFile(d->path.c_str(), password.c_str());
        // qpdf opens a file with either password, so opening proves nothing about the owner
        // password; it is asked for separately. An unencrypted file passes with whatever was
        // typed.
        if (kind == 2 && probe.isEncrypted() && !probe.ownerPasswordMatched()) return false;
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// ---- drawing and positions ----
void PageToDeviceRect(AVPageView pv, const FixedRect* in, DevRect* out) {
    if (in == nullptr || out == nullptr) Raise(kErrBadParameter);
    std::int32_t x1, y1, x2, y2;
    // Fixed values carry 16 fraction bits: 4718592 / 65536.0 is 72.0 points.
    PageToDevice(pv, in->left / 65536.0, in->top / 65536.0, &x1, &y1);
    // Two opposite corners are enough because turns are by right angles. Page y grows upward and
    // device y downward, and a turn can swap sides, so the results are sorted to keep left <=
    // right and top <= bottom.
    PageToDevice(pv, in->right / 65536.0, in->bottom / 65536.0, &x2, &y2);
    *out = DevRect{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
}
void PageToDevicePoint(AVPageView pv, const FixedPoint* in, DevPoint* out) {
    if (in == nullptr || out == nullptr) Raise(kErrBadParameter);
    PageToDevice(pv, in->h / 65536.0, in->v / 65536.0, &out->h, &out->v);
}
void DeviceToPagePoint(AVPageView pv, const DevPoint* in, FixedPoint* out) {
    if (in == nullptr || out == nullptr) Raise(kErrBadParameter);
    double x, y;
    DeviceToPage(pv, in->h, in->v, &x, &y);
    // Rounds to the nearest fixed value instead of cutting off: 10.5 becomes 688128.
    out->h = static_cast<Fixed>(std::lround(x * 65536.0));
    out->v = static_cast<Fixed>(std::lround(y * 65536.0));
}
void AnnotViewRect(AVPageView pv, PDAnnot annot, DevRect* out) {
    FixedRect r;
    using GetRect = void (*)(PDAnnot, FixedRect*);
    // Table slots are untyped, so this cast must agree with the procedure PDModel serves in slot
    // 17. That table has to be installed before an annotation's rectangle is asked for.
    reinterpret_cast<GetRect>(FindTable("PDModel", 1)->slots[17])(annot, &r);
    PageToDeviceRect(pv, &r, out);
}
void MousePosition(AVPageView, std::int32_t* x, std::int32_t* y) {
    // Answers the stored point. The click dispatchers set it before they call a handler, so a
    // handler that asks gets the point of its own click.
    Host& h = Host::Get();
    if (x) *x = h.mouse.h;
    if (y) *y = h.mouse.v;
}
// The rectangle the user drags (the script's next "drag"); without one the run fails and the
// start point is answered as an empty rectangle.
void DragRect(AVPageView, std::int32_t x, std::int32_t y, DevRect* out) {
    if (out == nullptr) Raise(kErrBadParameter);
    Host& h = Host::Get();
    // The output is filled even on failure, so the caller goes on with a defined, empty rectangle.
    if (h.dragAnswers.empty()) {
        Fail("a drag was asked for and the script has none");
        *out = DevRect{x, y, x, y};
        return;
    }
    *out = h.dragAnswers.front();
    // Taking the last answer also lets go of the button, since MouseStillDown tests this same
    // queue.
    h.dragAnswers.pop_front();
}
// The item the user chooses (the script's next "popup"); null when none is scripted (the run
// fails) or the scripted name is not an item of the menu.
AVMenuItem PopupMenu(AVMenu menu, std::int32_t, std::int32_t, AVMenuItem) {
    if (menu == nullptr) Raise(kErrBadParameter);
    Host& h = Host::Get();
    std::string names;
    for (AVMenuItem it : menu->items)
        names += (names.empty() ? "" : ", ") + AtomText(it->name);
    // Recorded before an answer is looked for, so the transcript shows what was offered even when
    // the script chooses nothing.
    Record("Popup", names);
    if (h.popupAnswers.empty()) {
        Fail("a popup menu was shown and the script chooses nothing");
        return nullptr;
    }
    std::string want = h.popupAnswers.front();
    // The answer is used up even if it matches no item, so the next popup gets the next answer.
    h.popupAnswers.pop_front();
    for (AVMenuItem it : menu->items)
        if (AtomText(it->name) == want || it->title == want) return it;
    Fail("popup item not found: " + want);
    return nullptr;
}

// ---- tools and annotation handlers ----
void RegisterAnnotHandler(AVAnnotHandler handler) {
    if (handler == nullptr || handler->getType == nullptr) Raise(kErrBadParameter);
    // The type is asked for once, here, and becomes the key; a later handler for the same type
    // replaces the earlier one. The record's pointer is kept, so the plug-in must keep the record
    // alive while it is registered.
    Host::Get().annotHandlers[handler->getType(handler)] = handler;
}
void UnregisterAnnotHandler(AVAnnotHandler handler) {
    auto& m = Host::Get().annotHandlers;
    // Searches by handler and not by type, so the handler's getType is not called again and each
    // key that holds it goes. erase returns the next iterator, since the erased one is no longer
    // valid.
    for (auto it = m.begin(); it != m.end();)
        it = it->second == handler ? m.erase(it) : std::next(it);
}
void RegisterTool(AVTool tool) {
    if (tool == nullptr) Raise(kErrBadParameter);
    // Registering does not activate the tool; SetActiveTool does that.
    Host::Get().tools.push_back(tool);
}

// ---- the host's own tool: the hand, which does nothing with a click ----
bool HandClick(AVTool, AVPageView, std::int32_t, std::int32_t, std::int32_t, std::int32_t) { return false; }
Atom HandType(AVTool) { return AtomOf("Hand"); }
// Static storage, because the host keeps plain pointers to tools. The unset procedures are null,
// and the host's code tests each one before calling it.
ToolRec gHand{sizeof(ToolRec), nullptr, nullptr, &HandClick, nullptr, nullptr, &HandType, nullptr};

// The crop box of a view's page and the turn it is shown at: the page's own and the view's.
struct ShownPage {
    double box[4];
    int rotation;
};

ShownPage ShownPageOf(AVPageView pv) {
    ShownPage shown{};
    // Going through PageViewAVDoc makes both transforms raise for a view that is no longer open.
    PDPage page = AcquirePage(PageViewAVDoc(pv)->doc, pv->page);
    PageCropBox(page, shown.box);
    // The two turns add up modulo a full circle: a page at 270 in a view at 180 gives 450 % 360 =
    // 90.
    shown.rotation = (PageRotation(page) + pv->rotation) % 360;
    ReleasePage(page);
    return shown;
}

} // namespace

void PageToDevice(AVPageView pv, double x, double y, std::int32_t* dx, std::int32_t* dy) {
    const ShownPage shown = ShownPageOf(pv);
    const double* box = shown.box;
    const int rot = shown.rotation;
    // u and v are the point's distances from the crop box's lower left corner, w and h the
    // unturned page size, ox and oy the unscaled device position from the top left. For a 612 x
    // 792 page at origin 0 and point (100, 700), the turns 0, 90, 180 and 270 give (100, 92),
    // (700, 100), (512, 700) and (92, 512).
    double w = box[2] - box[0], h = box[3] - box[1], u = x - box[0], v = y - box[1], ox = 0, oy = 0;
    switch (rot) {
    case 90:
        ox = v, oy = u;
        break;
    case 180:
        ox = w - u, oy = v;
        break;
    case 270:
        ox = h - v, oy = w - u;
        break;
    // Takes 0 and also any turn that is not one of the three above.
    default:
        ox = u, oy = h - v;
        break;
    }
    // Scaling comes after the turn, so it applies to the shown axes alike: (100, 92) at zoom 2.0
    // becomes (200, 184).
    double zoom = pv->zoom / 65536.0;
    *dx = static_cast<std::int32_t>(std::lround(ox * zoom));
    *dy = static_cast<std::int32_t>(std::lround(oy * zoom));
}

// The inverse of PageToDevice: it divides by the zoom, undoes the turn and adds the crop box's
// origin. The two switches must be changed together. Device points are whole pixels, so a round
// trip can differ by up to half a pixel's worth of page space.
void DeviceToPage(AVPageView pv, std::int32_t dx, std::int32_t dy, double* x, double* y) {
    const ShownPage shown = ShownPageOf(pv);
    const double* box = shown.box;
    const int rot = shown.rotation;
    // The zoom is a divisor here, so it must not be zero.
    double zoom = pv->zoom / 65536.0;
    double ox = dx / zoom, oy = dy / zoom, w = box[2] - box[0], h = box[3] - box[1], u = 0, v = 0;
    switch (rot) {
    case 90:
        v = ox, u = oy;
        break;
    case 180:
        u = w - ox, v = oy;
        break;
    case 270:
        // The case 270 example traced back: device (92, 512) on a 612 x 792 page gives v = 792 -
        // 92 = 700 and u = 612 - 512 = 100.
        v = h - ox, u = w - oy;
        break;
    default:
        u = ox, v = h - oy;
        break;
    }
    *x = u + box[0];
    *y = v + box[1];
}

bool DispatchClick(AVPageView pv, std::int32_t x, std::int32_t y, int clickNo) {
    Host& h = Host::Get();
    // Stored before any procedure runs, so MousePosition already answers this click's point.
    h.mouse = DevPoint{x, y};
    AVDoc d = PageViewAVDoc(pv);
    PDPage page = AcquirePage(d->doc, pv->page);
    // The topmost annotation under the point (the last in /Annots) with a handler gets it first.
    int n = AnnotCountOf(page);
    PDAnnot hit{};
    AVAnnotHandler handler = nullptr;
    for (int i = n - 1; i >= 0 && handler == nullptr; --i) {
        PDAnnot annot = AnnotAtIndex(page, i);
        AVAnnotHandler candidate = HandlerOfAnnot(annot);
        // An annotation without a handler does not block the click; the search goes on to those
        // beneath it.
        if (candidate == nullptr) continue;
        DevRect r;
        AnnotViewBox(pv, annot, &r);
        // The edges belong to the box: with left 10 and right 20, x = 20 hits and x = 21 does not.
        if (x < r.left || x > r.right || y < r.top || y > r.bottom) continue;
        handler = candidate, hit = annot;
    }
    // Released before the hover and click procedures, so no page reference is held here while they
    // run.
    ReleasePage(page);
    // The hover moves first, so a handler gets cursorEnter before its doClick. A click on empty
    // page ends the earlier hover.
    MoveHover(pv, handler != nullptr, hit);
    if (handler != nullptr && handler->doClick != nullptr && handler->doClick(handler, hit, pv, x, y, 0, clickNo))
        return true;
    // Reached when nothing was hit and also when the handler answered false, which passes the
    // click on to the active tool.
    AVTool tool = h.activeTool;
    return tool != nullptr && tool->doClick != nullptr && tool->doClick(tool, pv, x, y, 0, clickNo);
}

bool DispatchRightClick(AVPageView pv, std::int32_t x, std::int32_t y) {
    Host& h = Host::Get();
    h.mouse = DevPoint{x, y};
    AVDoc d = PageViewAVDoc(pv);
    PDPage page = AcquirePage(d->doc, pv->page);
    AVAnnotHandler handler = nullptr;
    PDAnnot hit{};
    for (int i = AnnotCountOf(page) - 1; i >= 0 && handler == nullptr; --i) {
        PDAnnot annot = AnnotAtIndex(page, i);
        AVAnnotHandler candidate = HandlerOfAnnot(annot);
        if (candidate == nullptr) continue;
        DevRect r;
        AnnotViewBox(pv, annot, &r);
        if (x < r.left || x > r.right || y < r.top || y > r.bottom) continue;
        // Unlike a left click, an annotation whose handler takes no right clicks is passed over
        // even when it is on top, and one beneath it can be chosen.
        if (ProcOf<&AnnotHandlerRec::doRightClick>(candidate) != nullptr) handler = candidate, hit = annot;
    }
    ReleasePage(page);
    MoveHover(pv, handler != nullptr, hit);
    // The member can be read directly because the loop accepted this handler only after ProcOf had
    // checked the record's size. There is no fallback to the active tool.
    return handler != nullptr && handler->doRightClick(handler, hit, pv);
}

bool DispatchKey(std::int32_t key) {
    Host& h = Host::Get();
    // Keys go to the active tool alone; a selected annotation's handler is not asked.
    AVTool tool = h.activeTool;
    return tool != nullptr && tool->doKeyDown != nullptr && tool->doKeyDown(tool, key, 0);
}

bool PressButton(const std::string& name) {
    AVToolButton b = ButtonByName(nullptr, AtomOf(name.c_str()));
    if (b == nullptr) {
        Fail("no toolbar button named " + name);
        return false;
    }
    // The state is computed at the moment of the press. Pressing a disabled button fails the run
    // and does not execute it.
    if (b->enabled != nullptr && !b->enabled(b->enabledData)) {
        Fail("toolbar button " + name + " is disabled");
        return false;
    }
    // Recorded before the procedure runs, so what the procedure itself records follows the press
    // in the transcript.
    Record("Press", name);
    if (b->execute) b->execute(b->executeData);
    return true;
}

bool ShowToolBar(const std::string& name) {
    AVToolBar bar = ToolBarByName(name.c_str());
    if (bar == nullptr) {
        Fail("no toolbar named " + name);
        return false;
    }
    // For the host's own toolbar as installed this builds: Tools "Tools": endToolsGroup
    std::string list = name + " \"" + bar->title + "\":";
    for (AVToolButton b : bar->buttons)
        list += " " + AtomText(b->name);
    Record("Toolbar", list);
    for (AVToolButton b : bar->buttons) {
        const bool enabled = b->enabled == nullptr || b->enabled(b->enabledData);
        const bool marked = b->marked != nullptr && b->marked(b->markedData);
        Record("Button", AtomText(b->name) + ": tooltip \"" + b->tooltip + "\" label \"" + b->label + "\" picture " +
                             (b->icon != nullptr ? "1" : "0") + " enabled " + (enabled ? "1" : "0") + " marked " +
                             (marked ? "1" : "0"));
    }
    return true;
}

bool ExecuteMenuItem(const std::string& name) {
    Atom a = AtomOf(name.c_str());
    // Searches all items ever made and not the menubar's tree, so an item that was added to no
    // menu is found too. The oldest item of the name decides: if it is disabled, no later one is
    // tried.
    for (auto& it : Host::Get().menuItems) {
        if (it->name != a) continue;
        if (it->enabled != nullptr && !it->enabled(it->enabledData)) {
            Fail("menu item " + name + " is disabled");
            return false;
        }
        Record("Menu", name);
        if (it->execute) it->execute(it->executeData);
        // Returning straight after the call matters: the procedure may create menu items, which
        // grows the list this loop runs over.
        return true;
    }
    Fail("no menu item named " + name);
    return false;
}

bool AskPassword(const std::string& file, std::string* password, std::int32_t kind) {
    // The prompt names the file without its folders: "/docs/a.pdf" gives "a.pdf". Without a slash,
    // npos + 1 wraps to 0 and the whole name is used.
    std::string caption = "Password";
    // Kind 2 asks for the password that lifts the security, not the one that opens the file.
    std::string text = "'" + file.substr(file.find_last_of('/') + 1) + "' is protected. " +
                       (kind == 2 ? "Please enter the Permissions Password (the owner password) to change its security."
                                  : "Please enter a Document Open Password.");
    std::string action;
    // In the records below the fourth argument is the outcome, 1 for entered and 2 for cancelled,
    // and the last tells whether the script gave an answer.
    if (!lvui::TakeAction(caption, text, action)) {
        LVUIRecord("Password", caption.c_str(), text.c_str(), 2, 0); // unanswered: cancelled
        return false;
    }
    // "TEXT id password" types the password; anything else (CANCEL, 2) cancels.
    if (action.rfind("TEXT ", 0) != 0) {
        LVUIRecord("Password", caption.c_str(), text.c_str(), 2, 1);
        return false;
    }
    // Only the first space splits the id from the password, which may itself hold spaces: "TEXT 5
    // two words" gives "two words". "TEXT 5" gives an empty password, and that still counts as an
    // answer.
    std::string rest = action.substr(5);
    std::size_t sp = rest.find(' ');
    *password = sp == std::string::npos ? std::string() : rest.substr(sp + 1);
    LVUIRecord("Password", caption.c_str(), text.c_str(), 1, 1); // the password itself is not recorded
    return true;
}

void Emit(std::int32_t selector, void* a0) {
    // Copy: a procedure may register or unregister while we call.
    std::vector<Registration> regs;
    for (auto& r : Host::Get().notifications)
        if (r.selector == selector) regs.push_back(r);
    // The line is written even when nobody is registered for the selector.
    Record("Notification", std::to_string(selector));
    for (auto& r : regs) {
        // The selector decides what a0 points to and which signature the procedure has. A new
        // selector that carries an argument needs its own case, or its procedures are called
        // through the default with clientData as their sole argument.
        switch (selector) {
        case notify::kViewWillClose:
        case notify::kDocDidReset:
        case notify::kResumeTracking:
            reinterpret_cast<NotifyProcAVDoc>(r.proc)(static_cast<AVDoc>(a0), r.clientData);
            break;
        case notify::kDocWillSave:
        case notify::kDocDidSave:
        case notify::kSuspendTracking:
        case notify::kPagesWillChange:
        case notify::kDocWillClose:
            reinterpret_cast<NotifyProcPDDoc>(r.proc)(static_cast<PDDoc>(a0), r.clientData);
            break;
        case notify::kPageDidChange:
            reinterpret_cast<NotifyProcPage>(r.proc)(static_cast<PDPage>(a0), r.clientData);
            break;
        default:
            reinterpret_cast<NotifyProc0>(r.proc)(r.clientData);
            break;
        }
    }
}

// Separate from Emit because this notification carries an annotation by value and a key, which do
// not fit one pointer.
void EmitAnnot(PDAnnot annot, Atom key) {
    std::vector<Registration> regs;
    for (auto& r : Host::Get().notifications)
        if (r.selector == notify::kAnnotDidChange) regs.push_back(r);
    // A key named "Contents" is recorded as "41 Contents"; a null key leaves nothing after the
    // number and its space.
    Record("Notification", "41 " + (key == kNullAtom ? std::string() : AtomText(key)));
    for (auto& r : regs)
        reinterpret_cast<NotifyProcAnnot>(r.proc)(annot, key, r.clientData);
}

AVDoc OpenView(PDDoc doc) {
    Host& h = Host::Get();
    auto v = std::make_unique<HostAVDocRec>();
    v->doc = CheckDoc(doc);
    // PageViewAVDoc finds the view through this pointer, so it must be set before the page view is
    // used. The record is on the heap and keeps its address when avdocs grows.
    v->view.avdoc = v.get();
    AVDoc out = v.get();
    h.avdocs.push_back(std::move(v));
    // Set before the notification, which passes no argument: a procedure has to ask for the active
    // document and must find the new one.
    h.active = out;
    Emit(notify::kActiveDocChanged16);
    return out;
}

void CloseView(AVDoc avdoc) {
    Host& h = Host::Get();
    CheckAV(avdoc);
    // Sent while the view is still listed and its document open, so the procedures can still use
    // both.
    Emit(notify::kViewWillClose, avdoc);
    PDDoc doc = avdoc->doc;
    CloseDoc(doc);
    // Looked up only now, because the procedures run by Emit may have changed the list and an
    // earlier iterator might no longer hold.
    auto it = std::find_if(h.avdocs.begin(), h.avdocs.end(), [&](auto& v) { return v.get() == avdoc; });
    h.avdocs.erase(it);
    // The newest remaining view becomes active, whichever was active before: closing A in [A, B,
    // C] activates C.
    h.active = h.avdocs.empty() ? nullptr : h.avdocs.back().get();
    // The selection is dropped without a doDeselect call, since its document has just been closed.
    if (h.selectionType == "Annotation") h.selectionType.clear();
    Emit(notify::kActiveDocChanged16);
    // The signature handlers hear of the change after the notification, and only when a view is
    // left to be active.
    if (h.active != nullptr) SigHandlersActivated();
}

// Serve checks at compile time that each procedure has its slot's type and wraps it so that
// library exceptions leave as host errors. Meant to run once: a second run would add another hand
// tool, toolbar and Help menu.
void InstallViewTables() {
    Serve<view::kAlert, &Alert>();
    Serve<view::kGetVersion, &Version>();
    Serve<view::kGetLanguage, &Language>();
    Serve<view::kGetActiveDoc, &ActiveDoc>();
    Serve<view::kEnumDocs, &EnumDocs>();
    Serve<view::kGetMenubar, &Menubar>();
    Serve<view::kGetToolBar, &ToolBar>();
    Serve<view::kGetDefaultTool, &DefaultTool>();
    Serve<view::kSetActiveTool, &SetActiveTool>();
    Serve<view::kBeginModal, &BeginModal>();
    Serve<view::kIsModal, &IsModal>();
    Serve<view::kEndModal, &EndModal>();
    Serve<view::kRegisterNotification, &RegisterNotification>();
    Serve<view::kUnregisterNotification, &UnregisterNotification>();
    Serve<view::kDocGetPDDoc, &AVDocPDDoc>();
    Serve<view::kDocGetPageView, &AVDocPageView>();
    Serve<view::kDocGetSelectionType, &SelectionType>();
    Serve<view::kDocGetSelection, &SelectionData>();
    Serve<view::kDocSetSelection, &SetSelection>();
    Serve<view::kMenubarAcquireMenuByName, &AcquireMenuByName>();
    Serve<view::kMenuNew, &NewMenu>();
    Serve<view::kMenuRelease, &ReleaseMenu>();
    Serve<view::kMenuGetName, &MenuName>();
    Serve<view::kMenuGetItemCount, &MenuItemCount>();
    Serve<view::kMenuAcquireItemByIndex, &AcquireMenuItem>();
    Serve<view::kMenuAddItem, &AddMenuItem>();
    Serve<view::kMenuItemNew, &NewMenuItem>();
    Serve<view::kMenuItemRelease, &ReleaseMenuItem>();
    Serve<view::kMenuItemGetName, &MenuItemName>();
    Serve<view::kMenuItemSetExecute, &SetMenuItemExecute>();
    Serve<view::kMenuItemGetSubmenu, &MenuItemSubmenu>();
    Serve<view::kPageViewGetAVDoc, &PageViewAVDoc>();
    Serve<view::kPageViewGetPage, &PageViewPage>();
    Serve<view::kPageViewGetZoom, &PageViewZoom>();
    Serve<view::kPageViewGetPageNum, &PageViewPageNum>();
    Serve<view::kPageViewDrawNow, &NoOpPV>();
    Serve<view::kPageViewAcquirePort, &AcquirePort>();
    Serve<view::kPageViewReleasePort, &ReleasePort>();
    Serve<view::kGetCursor, &QueryCursor>();
    Serve<view::kMouseIsStillDown, &MouseStillDown>();
    Serve<view::kGetStdCursor, &StdCursor>();
    Serve<view::kSetCursor, &SetCursor>();
    Serve<view::kToolBarGetButtonByName, &ButtonByName>();
    Serve<view::kToolBarAddButton, &AddButtonRelative>();
    Serve<view::kToolButtonNew, &NewButton>();
    Serve<view::kToolButtonRelease, &ReleaseButton>();
    Serve<view::kToolButtonSetExecute, &SetExecute>();
    Serve<view::kToolButtonSetComputeEnabled, &SetEnabled>();
    Serve<view::kToolButtonSetComputeMarked, &SetMarked>();
    Serve<view::kDocDoPassword, &DoPassword>();
    Serve<view::kToolButtonSetTooltip, &SetTooltip>();
    Serve<view::kToolButtonSetFlags, &ButtonFlags>();
    Serve<view::kDocIsExternal, &IsExternal>();
    // Set without Serve, so this slot has no compile-time check of its type: a change to
    // DateText's parameters must be matched by hand with what callers pass. The exception guard
    // still applies.
    SetSlot(TableOf<view::Selector>::kName, view::kDateText, G<&DateText>());
    Serve<view::kToolBarNew, &NewToolBar>();
    Serve<view::kDocFromPDDoc, &AVDocOfPDDoc>();
    Serve<view::kGetBoolPref, &BoolPref>();
    Serve<view::kGetIntPref, &IntPref>();
    Serve<view::kToolBarGetByName, &ToolBarByName>();
    Serve<view::kGetTextEncoding, &TextEncoding>();
    Serve<view::kPageViewFocusField, &FocusField>();
    Serve<view::kPageViewInvalidate, &NoOpPV>();
    Serve<view::kPageViewGetAnnotRect, &AnnotViewRect>();
    Serve<view::kPageViewPointToDevice, &PageToDevicePoint>();
    Serve<view::kPageViewDeviceToPoint, &DeviceToPagePoint>();
    Serve<view::kPageViewGetMousePosition, &MousePosition>();
    Serve<view::kPageViewDragRect, &DragRect>();
    Serve<view::kMenuPopup, &PopupMenu>();
    Serve<view::kRegisterAnnotHandler, &RegisterAnnotHandler>();
    Serve<view::kRegisterTool, &RegisterTool>();
    Serve<view::kModalParentBegin, &ModalValue>();
    Serve<view::kModalParentBeginFor, &ModalValueFor>();
    Serve<view::kToolButtonSetLabel, &SetLabel>();
    Serve<view::kToolBarRegisterPosition, &RegisterPosition>();
    Serve<view::kUnregisterAnnotHandler, &UnregisterAnnotHandler>();
    Serve<asextra::kTextNew, &NewText>();
    Serve<asextra::kTextSetEncoded, &SetEncodedText>();
    InstallDrawSlots();

    // What the host itself shows: the hand tool (default and active), the tools toolbar with its
    // anchor, and the Help menu with its two extension submenus.
    Host& h = Host::Get();
    // Must come before plug-ins register tools, because DefaultTool answers the first entry. Plain
    // assignment is enough to make it active, as the hand has no activate procedure.
    h.tools.push_back(&gHand);
    h.activeTool = &gHand;
    AVToolBar bar = NewToolBar("Tools", "Tools");
    // With no neighbour given, the separator is appended. Plug-ins can look it up by name and
    // place their buttons before it.
    AddButtonRelative(bar, NewButton(AtomOf("endToolsGroup"), nullptr, false, true), false, nullptr);
    AVMenu help = NewMenu("Help", "Help", nullptr);
    // NewMenu attaches nothing by itself; this line is what makes AcquireMenuByName find Help.
    h.menubar.menus.push_back(help);
    for (const char* name : {"AboutExtensions", "UsingExtensions"}) {
        AVMenu sub = NewMenu("", name, nullptr);
        // 9999 lies beyond the item count and so appends, keeping the order of the list above. The
        // item and its submenu share one name; the submenu is reached through the item.
        AddMenuItem(help, NewMenuItem(name, name, sub, false, 0, 0, nullptr, nullptr), 9999);
    }
}

} // namespace acrohost
