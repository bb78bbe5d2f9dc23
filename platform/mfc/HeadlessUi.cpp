/*
 * Renders the visible controls of a window as text, and turns one-line user actions into the state
 * changes and messages that a click or key press would cause. RunModalLoop joins the two: it takes
 * an action, applies it through AfxDoUserAction, describes the window again and records the text
 * if it differs from the one kept in the window's record. The loop does not record the first
 * screen itself, so RecordWindow has to run before it. Message handlers may destroy windows, which
 * is why records are looked up again by handle after messages are sent.
 */
#include "HeadlessUi.h"

#include "CWnd.h"
#include "UiBroker.h"
#include "WindowRecord.h"
#include "Win32Gdi.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <sstream>

namespace {

// The function object is allocated once and not deleted, so the hook can still be used while other
// static objects are being destroyed at exit.
std::function<void(CWnd*)>& ShownHook() {
    static auto* hook = new std::function<void(CWnd*)>();
    return *hook;
}

// The text a user reads on a control: "&x" shows as x, "&&" as "&".
std::string Displayed(const std::string& text) {
    std::string out;
    // "&Save && Exit" gives "Save & Exit": a mark is skipped and the character after it is copied
    // unseen, so the second "&" of a pair survives. A single "&" at the very end is dropped.
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '&' && i + 1 < text.size()) {
            out += text[++i];
            continue;
        }
        if (text[i] != '&') out += text[i];
    }
    return out;
}

// A multi-line text goes on in lines indented by four blanks.
std::string Indented(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The CR of a CR LF pair is skipped so that the pair gives one line break, not two. A CR
        // or an LF standing alone breaks the line as well.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        if (text[i] == '\n' || text[i] == '\r')
            out += "\n    ";
        else
            out += text[i];
    }
    return out;
}

std::string Name(const char* kind, const LVWindow* c) {
    std::string s = kind;
    // 0xFFFF is what -1 becomes in 16 bits, so both forms count as having no id. Id 1003 gives
    // "button 1003:", id -1 gives "label:".
    if (c->id >= 0 && c->id != 0xFFFF) {
        s += ' ';
        s.append(std::to_string(c->id));
    }
    s += ':';
    return s;
}

// bracket does two things: it strips the access-key marks and puts the selected text in brackets.
// Texts A and B with selected 1 give "A | [B]". Without it the texts are joined exactly as stored,
// as the lines of a combo box need.
std::string Joined(const std::vector<LVListItem>& items, int selected, bool bracket) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i != 0) out += " | ";
        std::string t = bracket ? Displayed(items[i].text) : items[i].text;
        out += bracket && static_cast<int>(i) == selected ? "[" + t + "]" : t;
    }
    return out;
}

// Adds at most one entry to lines, though that entry may contain line breaks. The cases that
// return early add nothing, not even the "(disabled)" mark.
void DescribeControl(const LVWindow* c, std::vector<std::string>& lines) {
    std::string line;
    switch (c->cls) {
    case LVWindowClass::Button: {
        // The button kind is a number held in the low style bits, not a set of flags, so it has to
        // be masked out and compared as a whole.
        DWORD type = c->style & BS_TYPEMASK;
        if (type == BS_GROUPBOX)
            line = Name("group", c) + " " + Displayed(c->text);
        else if (type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_3STATE || type == BS_AUTO3STATE)
            line = Name("check", c) +
                   (c->check == BST_CHECKED         ? " [x] "
                    : c->check == BST_INDETERMINATE ? " [-] "
                                                    : " [ ] ") +
                   Displayed(c->text);
        else if (type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON)
            line = Name("radio", c) + (c->check == BST_CHECKED ? " (o) " : " ( ) ") + Displayed(c->text);
        else
            line = Name("button", c) + " " + Displayed(c->text);
        break;
    }
    case LVWindowClass::Static: {
        DWORD type = c->style & SS_TYPEMASK;
        if (type == SS_BITMAP)
            line = Name("picture", c) +
                   (c->bitmapId != 0 ? " bitmap " + std::to_string(c->bitmapId) : std::string(" (none)"));
        else if (type == 0x0007u)
            return; // a frame shows nothing to read
        else
            line = Name("label", c) + " " + Indented((c->style & SS_NOPREFIX) != 0 ? c->text : Displayed(c->text));
        break;
    }
    case LVWindowClass::Edit:
        // A password shows as one star for each char of the stored string: its length is visible
        // in the transcript, its content is not.
        line = Name("edit", c) + " " +
               Indented((c->style & ES_PASSWORD) != 0 ? std::string(c->text.size(), '*') : c->text);
        break;
    case LVWindowClass::ComboBox: {
        std::string shown;
        // The two low style bits hold the combo box kind. A drop-down list has no text of its own
        // to edit, so its selected item is shown, or nothing when curSel is out of range; the
        // other kinds show the text of their edit field.
        if ((c->style & 0x3u) != CBS_DROPDOWNLIST)
            shown = c->text;
        else if (c->curSel >= 0 && c->curSel < static_cast<int>(c->items.size()))
            shown = c->items[c->curSel].text;
        line = Name("combo", c) + " " + shown + " {" + Joined(c->items, -1, false) + "}";
        break;
    }
    case LVWindowClass::ListBox:
        line = Name("list", c);
        // Each row begins a new indented line, so an empty list box shows just its name. The "> "
        // marks the selected row.
        for (std::size_t i = 0; i < c->items.size(); ++i)
            line += "\n    " + std::string(static_cast<int>(i) == c->curSel ? "> " : "") + c->items[i].text;
        break;
    case LVWindowClass::ListView: {
        line = Name("list", c);
        std::string header;
        for (std::size_t i = 0; i < c->columns.size(); ++i)
            header += (i != 0 ? " | " : " ") + c->columns[i].title;
        line += header;
        // Rows are printed with as many cells as they hold, whatever the number of columns.
        for (std::size_t r = 0; r < c->rows.size(); ++r) {
            std::string row;
            for (std::size_t i = 0; i < c->rows[r].size(); ++i)
                row += (i != 0 ? " | " : "") + c->rows[r][i];
            line += "\n    " + std::string(static_cast<int>(r) == c->curSel ? "> " : "") + row;
        }
        break;
    }
    case LVWindowClass::TabControl:
        line = Name("tabs", c) + " " + Joined(c->items, c->curSel, true);
        break;
    default:
        return; // up-down arrows and custom windows carry no text
    }
    if (!lvwnd::IsEnabled(c)) line += " (disabled)";
    lines.push_back(line);
}

// A child page gives no line of its own; its controls are listed in its place. Skipping a page
// that is not visible also skips everything on it. The visibility of w itself is not looked at, so
// a window can be described before it is shown.
void DescribeChildren(const LVWindow* w, std::vector<std::string>& lines) {
    for (const auto& c : w->children) {
        if ((c->style & WS_VISIBLE) == 0) continue;
        if (c->cls == LVWindowClass::Dialog)
            DescribeChildren(c.get(), lines);
        else
            DescribeControl(c.get(), lines);
    }
}

// The lines are joined without a break at the end. RunModalLoop compares these texts to find out
// whether the screen has changed, so the same state must give the same text.
std::string Describe(const LVWindow* w) {
    if (w == nullptr) return std::string();
    std::vector<std::string> lines;
    DescribeChildren(w, lines);
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i)
        out += (i != 0 ? "\n" : "") + lines[i];
    return out;
}

// A window counts as inside itself. A null w answers false, so the result of lvwnd::Focus() can be
// passed without a check.
bool Inside(const LVWindow* w, const LVWindow* root) {
    for (; w != nullptr; w = w->parent)
        if (w == root) return true;
    return false;
}

// The first shown control of a class, depth first in template order.
LVWindow* FirstShown(LVWindow* root, LVWindowClass cls) {
    // A hidden page is passed over with all it contains, so a tab control on a page that is not
    // showing cannot be found.
    for (auto& c : root->children) {
        if (!lvwnd::IsShown(c.get())) continue;
        if (c->cls == cls) return c.get();
        if (c->cls == LVWindowClass::Dialog)
            if (LVWindow* found = FirstShown(c.get(), cls)) return found;
    }
    return nullptr;
}

// Accepts null, so callers can hand in the result of a search directly.
bool Usable(const LVWindow* c) { return c != nullptr && lvwnd::IsShown(c) && lvwnd::IsEnabled(c); }

// Sends WM_NOTIFY to the parent and returns its answer, which for some codes is a refusal when not
// 0. A caller with a larger structure passes the NMHDR at its start; the three header fields are
// filled in here. Without a parent the answer is 0, the same as no objection.
LRESULT Notify(LVWindow* c, UINT code, NMHDR* header = nullptr) {
    NMHDR plain{lvwnd::Handle(c), static_cast<UINT_PTR>(c->id), code};
    NMHDR* h = header != nullptr ? header : &plain;
    h->hwndFrom = lvwnd::Handle(c);
    h->idFrom = static_cast<UINT_PTR>(c->id);
    h->code = code;
    if (c->parent == nullptr) return 0;
    return lvwnd::ObjectOf(c->parent)->SendMessage(WM_NOTIFY, static_cast<WPARAM>(c->id), reinterpret_cast<LPARAM>(h));
}

// The id goes in the low word and the code in the high word: EN_CHANGE (0x0300) from control 1003
// (0x03EB) arrives as 0x030003EB.
void Command(LVWindow* c, UINT code) {
    if (c->parent == nullptr) return;
    lvwnd::ObjectOf(c->parent)->SendMessage(WM_COMMAND, MAKEWPARAM(c->id, code),
                                            reinterpret_cast<LPARAM>(lvwnd::Handle(c)));
}

// The whole word must be a number: "12" is accepted, "12x" and an empty word are not. On failure
// value keeps what it held.
bool ParseInt(const std::string& word, int& value) {
    if (word.empty()) return false;
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so an old ERANGE would make
    // a good number fail.
    errno = 0;
    long v = std::strtol(word.c_str(), &end, 10);
    if (end == nullptr || *end != '\0' || errno == ERANGE || v < INT_MIN || v > INT_MAX) return false;
    value = static_cast<int>(v);
    return true;
}

// Names are matched in any case; otherwise a decimal key code is taken, so "esc" and "27" both
// give VK_ESCAPE. 0 means that the key is unknown.
int VirtualKey(const std::string& name) {
    std::string n;
    for (char ch : name)
        n += static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    if (n == "ENTER" || n == "RETURN") return VK_RETURN;
    if (n == "ESCAPE" || n == "ESC") return VK_ESCAPE;
    if (n == "TAB") return VK_TAB;
    if (n == "SPACE") return VK_SPACE;
    int v = 0;
    return ParseInt(name, v) ? v : 0;
}

// Answers true once the key has been offered, even if no window made use of it.
bool PressKey(LVWindow* top, int vk) {
    LVWindow* focus = lvwnd::Focus();
    LVWindow* start = Inside(focus, top) ? focus : top;
    MSG msg{lvwnd::Handle(start), WM_KEYDOWN, static_cast<WPARAM>(vk), 0, 0, POINT{0, 0}};
    // Offered from the focus up to the top-level window, as the framework's message pump does.
    std::vector<LVWindow*> chain;
    // The chain is collected before any handler runs, because a handler may close a window and
    // take its parent link with it.
    for (LVWindow* x = start; x != nullptr; x = x->parent)
        chain.push_back(x);
    for (LVWindow* x : chain) {
        // A window that is gone means an earlier handler closed it in answer to the key, so the
        // key counts as used.
        if (lvwnd::Record(lvwnd::Handle(x)) == nullptr) return true;
        if (x->wnd != nullptr && x->wnd->PreTranslateMessage(&msg)) return true;
    }
    // No window on the way up claimed the key, so it goes to the window it was meant for, if that
    // still exists.
    if (LVWindow* s = lvwnd::Record(lvwnd::Handle(start))) lvwnd::ObjectOf(s)->SendMessage(WM_KEYDOWN, msg.wParam, 0);
    return true;
}

// Reads an action as a keyword, for most keywords a number, and the rest of the line. "TEXT 1004
// Hello world" gives TEXT, 1004 and "Hello world". The answer is false when the action cannot be
// read or its target cannot take it.
bool Apply(CWnd* window, const std::string& action) {
    LVWindow* top = lvwnd::Record(window->m_hWnd);
    if (top == nullptr) return false;
    std::istringstream in(action);
    std::string keyword;
    in >> keyword;
    for (char& ch : keyword)
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    int number = 0;
    // Short forms are rewritten as clicks: "1003" becomes CLICK on 1003, "ok" becomes CLICK on
    // IDOK.
    if (ParseInt(keyword, number))
        keyword = "CLICK";
    else if (keyword == "OK" || keyword == "CANCEL") {
        number = keyword == "OK" ? IDOK : IDCANCEL;
        keyword = "CLICK";
    } else if (keyword == "YES" || keyword == "NO") {
        number = keyword == "YES" ? IDYES : IDNO;
        keyword = "CLICK";
    } else if (keyword != "KEY" && keyword != "CLOSE" && keyword != "FILE") {
        // Every other action names a control (TAB: the tab's index) first.
        std::string word;
        in >> word;
        if (!ParseInt(word, number)) return false;
    }
    std::string rest;
    std::getline(in, rest);
    // Just the one separating blank is removed; further blanks belong to the text the user types.
    if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);

    if (keyword == "CLICK" || keyword == "CHECK" || keyword == "UNCHECK") {
        LVWindow* c = lvwnd::FindControl(top, number, true);
        if (c == nullptr) {
            if (lvwnd::FindControl(top, number, false) != nullptr) return false; // hidden
            // A dialog may have no OK or Cancel button and still handle the command, so a click on
            // either id goes straight to the window. This holds only when no such control exists;
            // a hidden one has already failed the action above.
            if (keyword == "CLICK" && (number == IDOK || number == IDCANCEL)) {
                window->SendMessage(WM_COMMAND, MAKEWPARAM(number, BN_CLICKED), 0);
                return true;
            }
            return false;
        }
        if (keyword != "CLICK") {
            bool want = keyword == "CHECK";
            // A box already in the wanted state is not clicked, since a click would toggle it and
            // send BN_CLICKED. The action still fails if the box is disabled.
            if ((c->check == BST_CHECKED) == want) return Usable(c);
        }
        return lvmfc::ClickControl(lvwnd::ObjectOf(c)) != FALSE;
    }
    if (keyword == "KEY") {
        std::string name;
        std::istringstream(rest) >> name;
        int vk = VirtualKey(name);
        return vk != 0 && PressKey(top, vk);
    }
    if (keyword == "CLOSE") {
        // Counts as applied whatever the window does with the message; it may stay open.
        window->SendMessage(WM_CLOSE);
        return true;
    }
    if (keyword == "FOCUS") {
        LVWindow* c = lvwnd::FindControl(top, number, true);
        if (!Usable(c) || c->cls == LVWindowClass::Static) return false;
        lvwnd::SetFocus(c);
        return true;
    }
    // Replaces the whole content instead of inserting at the caret, then tells the parent, whose
    // handler already finds the new text.
    if (keyword == "TEXT") {
        LVWindow* c = lvwnd::FindControl(top, number, true);
        if (!Usable(c)) return false;
        bool editableCombo = c->cls == LVWindowClass::ComboBox && (c->style & 0x3u) != CBS_DROPDOWNLIST;
        if (!editableCombo && (c->cls != LVWindowClass::Edit || (c->style & ES_READONLY) != 0)) return false;
        lvwnd::SetFocus(c);
        // A limit above 0 cuts the text as typing would: with limit 4, "secret" becomes "secr". A
        // limit of 0 means no limit.
        c->text = c->limit > 0 && static_cast<int>(rest.size()) > c->limit
                      ? rest.substr(0, static_cast<std::size_t>(c->limit))
                      : rest;
        // The caret ends up behind the last character with nothing selected, as after typing.
        c->selStart = c->selEnd = static_cast<int>(c->text.size());
        Command(c, editableCombo ? CBN_EDITCHANGE : EN_CHANGE);
        return true;
    }
    if (keyword == "SELECT") {
        LVWindow* c = lvwnd::FindControl(top, number, true);
        int index = 0;
        // The index counts from 0. Anything outside the existing rows is refused, so an action
        // cannot clear a selection.
        if (!Usable(c) || !ParseInt(rest, index)) return false;
        if (c->cls == LVWindowClass::ListView) {
            if (index < 0 || index >= static_cast<int>(c->rows.size())) return false;
            lvwnd::SetFocus(c);
            c->curSel = index;
            Notify(c, LVN_ITEMCHANGED);
            return true;
        }
        if (c->cls != LVWindowClass::ComboBox && c->cls != LVWindowClass::ListBox) return false;
        if (index < 0 || index >= static_cast<int>(c->items.size())) return false;
        lvwnd::SetFocus(c);
        c->curSel = index;
        if (c->cls == LVWindowClass::ComboBox) {
            // The edit field of a combo box holds its own text, which has to follow the selection;
            // a drop-down list is shown from curSel instead.
            if ((c->style & 0x3u) != CBS_DROPDOWNLIST) c->text = c->items[index].text;
            Command(c, CBN_SELCHANGE);
        } else {
            Command(c, LBN_SELCHANGE);
        }
        return true;
    }
    if (keyword == "TAB") {
        // The number is the tab's index and a control id may follow: "TAB 1" uses the first tab
        // control shown, "TAB 1 1077" uses control 1077.
        int controlId = 0;
        LVWindow* c = ParseInt(rest, controlId) ? lvwnd::FindControl(top, controlId, true)
                                                : FirstShown(top, LVWindowClass::TabControl);
        if (!Usable(c) || c->cls != LVWindowClass::TabControl) return false;
        if (number < 0 || number >= static_cast<int>(c->items.size())) return false;
        lvwnd::SetFocus(c); // a click on a tab takes the focus
        // Choosing the current tab changes nothing, so the parent gets no notification, yet the
        // action counts as applied.
        if (number == c->curSel) return true;
        if (Notify(c, TCN_SELCHANGING) != 0) return true; // the page refused to be left
        LVWindow* again = lvwnd::Record(lvwnd::Handle(c));
        if (again == nullptr) return true;
        // curSel changes between the two notifications: the TCN_SELCHANGING handler still sees the
        // old tab, the TCN_SELCHANGE handler the new one.
        c->curSel = number;
        Notify(c, TCN_SELCHANGE);
        return true;
    }
    if (keyword == "SPIN") {
        LVWindow* c = lvwnd::FindControl(top, number, true);
        int delta = 0;
        if (!Usable(c) || c->cls != LVWindowClass::UpDown || !ParseInt(rest, delta)) return false;
        NMUPDOWN nm{};
        nm.iPos = c->pos;
        nm.iDelta = delta;
        // The parent hears of the step before it is made, and an answer other than 0 stops it.
        if (Notify(c, UDN_DELTAPOS, &nm.hdr) == 0) {
            if (LVWindow* again = lvwnd::Record(lvwnd::Handle(c))) {
                // A scripted step may be any int: add in a wider type before clamping.
                long long lo = std::min(again->lower, again->upper), hi = std::max(again->lower, again->upper);
                // The lower limit may be the larger number, so the two are put in order first, as
                // clamp requires. Position 5 with a step of 10 in a range of 0 to 8 ends at 8.
                again->pos = static_cast<int>(std::clamp(static_cast<long long>(again->pos) + delta, lo, hi));
            }
        }
        return true;
    }
    if (keyword == "SNAPSHOT") {
        LVWindow* c = lvwnd::FindControl(top, number, true);
        // A disabled control can be pictured too; it only has to be shown. The rest of the line is
        // the path of the PNG file.
        if (c == nullptr || rest.empty()) return false;
        CWnd* control = lvwnd::ObjectOf(c);
        // RDW_UPDATENOW has the control painted before the call returns, so the surface read below
        // is up to date.
        control->RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ERASE);
        LVWindow* again = lvwnd::Record(lvwnd::Handle(c));
        HBITMAP surface = again != nullptr ? AfxWindowSurface(lvwnd::Handle(again)) : nullptr;
        return surface != nullptr && lvwin32::WriteBitmapPng(surface, rest.c_str());
    }
    if (keyword == "TIMER") {
        // The top-level window first, then its children.
        std::vector<LVWindow*> todo{top};
        // The list grows while it is being walked, so it is indexed; an iterator would become
        // invalid. Windows are visited level by level, and the first one that owns a timer with
        // this id gets the message.
        for (std::size_t i = 0; i < todo.size(); ++i) {
            LVWindow* w = todo[i];
            if (w->timers.count(static_cast<UINT_PTR>(number)) != 0) {
                lvwnd::ObjectOf(w)->SendMessage(WM_TIMER, static_cast<WPARAM>(number), 0);
                return true;
            }
            for (auto& ch : w->children)
                todo.push_back(ch.get());
        }
        return false;
    }
    return false; // FILE and anything unknown: nothing a dialog can do with it
}

void RecordAction(const std::string& caption, const std::string& action, bool applied, bool scripted) {
    LVUIRecord("Action", caption.c_str(), action.c_str(), applied ? 1 : 0, scripted ? 1 : 0);
}

} // namespace

CString AfxDescribeWindow(const CWnd* window) {
    return window != nullptr ? CString(Describe(lvwnd::Record(window->m_hWnd))) : CString();
}

BOOL AfxDoUserAction(CWnd* window, LPCTSTR action, BOOL scripted) {
    if (window == nullptr || action == nullptr) return FALSE;
    LVWindow* top = lvwnd::Record(window->m_hWnd);
    if (top == nullptr) return FALSE;
    // The title is copied before the action runs, because the action may destroy the window. The
    // record is written afterwards, when the outcome is known, so anything recorded during the
    // action comes before it in the transcript.
    std::string caption = top->text;
    bool applied = Apply(window, action);
    RecordAction(caption, action, applied, scripted != FALSE);
    return applied ? TRUE : FALSE;
}

void AfxSetDialogShownHook(std::function<void(CWnd*)> hook) { ShownHook() = std::move(hook); }

namespace lvmfc {

namespace {

// The text is moved into the window's record first and then read from there, since shown is empty
// or unspecified after the move.
void RecordShown(LVWindow* w, std::string shown) {
    w->recorded = std::move(shown);
    LVUIRecord("Dialog", w->text.c_str(), w->recorded.c_str(), 0, 0);
}

} // namespace

void RecordWindow(CWnd* window) {
    LVWindow* w = window != nullptr ? lvwnd::Record(window->m_hWnd) : nullptr;
    if (w != nullptr) RecordShown(w, Describe(w));
}

void NotifyShown(CWnd* window) {
    // Calling an empty std::function throws, so a hook that was never set or was removed has to be
    // tested for.
    if (ShownHook()) ShownHook()(window);
}

// With no scripted actions the fallbacks run in turn: the default button, then CLOSE, then
// forceEnd. The count is not reset by a scripted action, so the loop cannot go on without end once
// the script has run out.
void RunModalLoop(CWnd* window, const std::function<bool()>& ended, const std::function<void()>& forceEnd) {
    int defaults = 0;
    LVWindow* w = lvwnd::Record(window->m_hWnd);
    // What the window shows now; described once per action, after it.
    std::string shown = w != nullptr ? Describe(w) : std::string();
    while (!ended()) {
        w = lvwnd::Record(window->m_hWnd);
        if (w == nullptr) return;
        std::string action;
        // The broker gets the title and the text now on screen along with the request, so shown
        // must be up to date at the top of each round.
        bool scripted = lvui::TakeAction(w->text, shown, action);
        if (!scripted) {
            if (defaults == 0) {
                action = "CLICK " + std::to_string(w->defId);
            } else if (defaults == 1) {
                action = "CLOSE";
            } else {
                LVUIRecord("Action", w->text.c_str(), "CLOSE (forced)", 1, 0);
                forceEnd();
                return;
            }
            ++defaults;
        }
        // The result is not needed here: an action that could not be applied is recorded as such
        // and the loop goes on with the next.
        AfxDoUserAction(window, action.c_str(), scripted ? TRUE : FALSE);
        if (ended()) return;
        w = lvwnd::Record(window->m_hWnd);
        if (w == nullptr) return;
        shown = Describe(w);
        // Compared with the text last recorded, so an action that leaves the screen as it was adds
        // no second copy of the dialog.
        if (shown != w->recorded) RecordShown(w, shown);
    }
}

// Changes the check state first, then moves the focus, and sends BN_CLICKED last, so that the
// parent's handler reads the new state. Check boxes and radio buttons that are not of an automatic
// kind keep their state here; changing it is left to the handler.
BOOL ClickControl(CWnd* control) {
    LVWindow* c = control != nullptr ? lvwnd::Record(control->m_hWnd) : nullptr;
    if (!Usable(c)) return FALSE;
    if (c->cls == LVWindowClass::Static) {
        // A label or picture reports clicks only if it has SS_NOTIFY, and it does not take the
        // focus.
        if ((c->style & SS_NOTIFY) == 0) return FALSE;
        Command(c, STN_CLICKED);
        return TRUE;
    }
    if (c->cls != LVWindowClass::Button) return FALSE;
    DWORD type = c->style & BS_TYPEMASK;
    if (type == BS_GROUPBOX) return FALSE;
    if (type == BS_AUTOCHECKBOX) c->check = c->check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED;
    // The state goes round from unchecked (0) to checked (1) to indeterminate (2) and back to 0.
    if (type == BS_AUTO3STATE) c->check = (c->check + 1) % 3;
    if (type == BS_AUTORADIOBUTTON && c->parent != nullptr) {
        // The other automatic radio buttons of its group are cleared.
        auto& siblings = c->parent->children;
        std::size_t at = 0;
        while (siblings[at].get() != c)
            ++at;
        std::size_t first = at;
        // A group runs from the nearest control with WS_GROUP, at or before the clicked one, up to
        // the next control with that flag. With flags on children 2 and 6, a click on child 4
        // clears the radio buttons among 2 to 5. Without a flag before it, the group begins at
        // child 0.
        while (first > 0 && (siblings[first]->style & WS_GROUP) == 0)
            --first;
        for (std::size_t i = first; i < siblings.size(); ++i) {
            if (i > first && (siblings[i]->style & WS_GROUP) != 0) break;
            if ((siblings[i]->style & BS_TYPEMASK) == BS_AUTORADIOBUTTON && siblings[i]->cls == LVWindowClass::Button)
                siblings[i]->check = BST_UNCHECKED;
        }
        // The loop has cleared the clicked button along with the others, so it is set only now.
        c->check = BST_CHECKED;
    }
    lvwnd::SetFocus(c);
    Command(c, BN_CLICKED);
    return TRUE;
}

// TRUE means that the key is used up, which includes cases where it had no effect. A focus outside
// this top-level window is treated as no focus.
BOOL DialogManagerKey(CWnd* topLevel, const MSG* msg) {
    LVWindow* top = topLevel != nullptr ? lvwnd::Record(topLevel->m_hWnd) : nullptr;
    if (top == nullptr || msg == nullptr || msg->message != WM_KEYDOWN) return FALSE;
    LVWindow* focus = Inside(lvwnd::Focus(), top) ? lvwnd::Focus() : nullptr;
    bool focusOnButton =
        focus != nullptr && focus->cls == LVWindowClass::Button &&
        ((focus->style & BS_TYPEMASK) == BS_PUSHBUTTON || (focus->style & BS_TYPEMASK) == BS_DEFPUSHBUTTON);
    switch (msg->wParam) {
    case VK_RETURN: {
        // A push button with the focus takes Enter ahead of the default button.
        if (focusOnButton) {
            ClickControl(lvwnd::ObjectOf(focus));
            return TRUE;
        }
        // Hidden controls are searched too, to tell a hidden default button from one that does not
        // exist. The hidden one swallows the key; for a missing one the command is sent all the
        // same, with a null handle.
        LVWindow* def = lvwnd::FindControl(top, top->defId, false);
        if (def != nullptr && !Usable(def)) return TRUE; // a disabled default button: nothing happens
        topLevel->SendMessage(WM_COMMAND, MAKEWPARAM(top->defId, BN_CLICKED),
                              reinterpret_cast<LPARAM>(def != nullptr ? lvwnd::Handle(def) : nullptr));
        return TRUE;
    }
    case VK_ESCAPE: {
        LVWindow* cancel = lvwnd::FindControl(top, IDCANCEL, false);
        // Only a disabled Cancel button blocks Escape. With a hidden one, or none, IDCANCEL is
        // still sent.
        if (cancel != nullptr && !lvwnd::IsEnabled(cancel)) return TRUE;
        topLevel->SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        return TRUE;
    }
    case VK_SPACE:
        // Space clicks check boxes and radio buttons as well as push buttons. For other controls
        // the key is left unused, so that an edit field can receive it.
        if (focus != nullptr && focus->cls == LVWindowClass::Button) {
            ClickControl(lvwnd::ObjectOf(focus));
            return TRUE;
        }
        return FALSE;
    case VK_TAB: {
        // The next control that takes the focus, pages included, in template order.
        std::vector<LVWindow*> stops;
        std::function<void(LVWindow*)> walk = [&](LVWindow* w) {
            for (auto& c : w->children) {
                // A page that is hidden or disabled is left out together with all its controls.
                if (!Usable(c.get())) continue;
                if (c->cls == LVWindowClass::Dialog)
                    walk(c.get());
                else if ((c->style & WS_TABSTOP) != 0)
                    stops.push_back(c.get());
            }
        };
        walk(top);
        if (stops.empty()) return TRUE;
        // Without a focus among the stops, Tab goes to the first one. After the last it wraps:
        // with three stops and the focus on index 2, (2 + 1) % 3 gives 0.
        std::size_t next = 0;
        for (std::size_t i = 0; i < stops.size(); ++i)
            if (stops[i] == focus) next = (i + 1) % stops.size();
        lvwnd::SetFocus(stops[next]);
        return TRUE;
    }
    default:
        return FALSE;
    }
}

} // namespace lvmfc
