// The headless UI broker: there is no window system, so every box or dialog that the product
// shows is answered here, either from a script of answers (tests, the host's answer file) or with
// its default button, and every text shown is recorded in a transcript.
//
// One broker per process (this is a shared library): all plug-ins record into the same transcript
// and consume the same script. Answers are the Windows button ids (1 OK, 2 Cancel, 3 Abort,
// 4 Retry, 5 Ignore, 6 Yes, 7 No, 10 Try again, 11 Continue).
//
// Environment at first use: LV_UI_ANSWERS names a script file to load; LV_UI_TRANSCRIPT names a
// file that receives every transcript line as it is recorded.
//
// Script file: one answer per line, "ANSWER" or "ANSWER|TEXT", ANSWER a button id or name (OK,
// CANCEL, ABORT, RETRY, IGNORE, YES, NO, TRYAGAIN, CONTINUE) or a user action on a dialog (below);
// with TEXT the answer is kept for the first box or dialog whose text or caption contains TEXT.
// Lines starting with '#' and blank lines are skipped.
//
// User actions, taken by dialogs (message boxes pass over them; a plain answer N given to a
// dialog clicks its control N, so OK and CANCEL press those buttons):
//   CLICK id          click a button, check box or radio button
//   CHECK id          click a check box when it is clear; UNCHECK id when it is checked
//   KEY ENTER|ESCAPE  a key pressed where the focus is
//   FOCUS id          move the focus to a control
//   TEXT id text      type text into an edit control (replacing its text)
//   SELECT id index   choose a line of a combo box or list box (index from 0)
//   TAB index [id]    choose a tab (of the tab control id, else of the first one shown);
//                     in a property sheet, its page
//   SPIN id delta     press an up-down control (delta -1 up, +1 down)
//   TIMER id          let a timer of the dialog expire
//   FILE path         in a file dialog: choose path (CANCEL cancels it)
//   CLOSE             the window's close box
//   SNAPSHOT id path  paint a control now and write what it shows to a PNG file (the screen a
//                     tester looks at; nothing changes in the dialog)
// The dialog layer records every action it applies (kind "Action", scripted or default).
#ifndef PLATFORM_UI_UIBROKER_H
#define PLATFORM_UI_UIBROKER_H

#include <cstddef>

#if defined(LVUI_BUILDING)
#define LVUI_API __attribute__((visibility("default")))
#else
#define LVUI_API
#endif

extern "C" {

// Shows a message box (type: the Windows MB_* flags) and answers the button pressed.
LVUI_API int LVUIMessageBox(const void* owner, const char* text, const char* caption, unsigned type);

// Records a line for any other shown element (a dialog, a tip window); kind names the element.
// Answers the scripted answer when one matches (text or caption), else defaultAnswer.
LVUI_API int LVUIShow(const char* kind, const char* caption, const char* text, int defaultAnswer);

// Queues an answer; match null or empty takes the next box whatever its text.
LVUI_API void LVUIScriptAnswer(int answer, const char* match);
// Queues a user action (the forms above; a plain answer name or number is queued as an answer).
// Answers 0 when the text is neither.
LVUI_API int LVUIScriptAction(const char* action, const char* match);
// For a shown dialog: takes the first queued answer or action that fits (its match text is empty
// or found in caption or text) and copies it into buffer as text: an action as queued, an answer
// as its number. Answers the text's length, or -1 when nothing fits (the caller then does its
// default). When the text does not fit into size - 1 bytes nothing is taken and the length needed
// is answered, so the caller can ask again with a larger buffer.
LVUI_API long LVUITakeAction(const char* caption, const char* text, char* buffer, std::size_t size);
// Records a line as it is, for elements that take their answers through LVUITakeAction.
LVUI_API void LVUIRecord(const char* kind, const char* caption, const char* text, int answer, int scripted);
// Loads a script file (appends to the queue); answers the number of answers read, -1 when the
// file cannot be read.
LVUI_API int LVUILoadScriptFile(const char* path);
LVUI_API void LVUIClearScript(void);
LVUI_API std::size_t LVUIPendingAnswers(void);

// Transcript access. Texts are copied into the caller's buffer (NUL-terminated, cut to size-1);
// each answers the full length of the text, or -1 for an index past the end.
LVUI_API std::size_t LVUITranscriptSize(void);
LVUI_API long LVUITranscriptKind(std::size_t index, char* buffer, std::size_t size);
LVUI_API long LVUITranscriptCaption(std::size_t index, char* buffer, std::size_t size);
LVUI_API long LVUITranscriptText(std::size_t index, char* buffer, std::size_t size);
// The box type flags (0 for other elements), the answer given and whether it came from the script.
LVUI_API int LVUITranscriptInfo(std::size_t index, unsigned* type, int* answer, int* scripted);
LVUI_API void LVUIClearTranscript(void);
// Also appends every new transcript line to this file (null stops it).
LVUI_API void LVUISetTranscriptFile(const char* path);

// The window-message queue and timers of hidden windows, on a virtual clock in milliseconds that
// only LVUIAdvanceClock moves. Posted messages and expired timers (message 0x0113, wParam the
// timer id) reach windows through the one dispatcher installed (the window layer's); without one
// they are dropped. A timer repeats every period until it is killed; setting it again restarts it.
typedef void (*LVUIDispatchProc)(void* window, unsigned message, unsigned long wParam, long lParam);
LVUI_API void LVUISetDispatcher(LVUIDispatchProc proc);
LVUI_API void LVUIPostMessage(void* window, unsigned message, unsigned long wParam, long lParam);
LVUI_API void LVUISetTimer(void* window, unsigned long id, unsigned periodMs);
LVUI_API int LVUIKillTimer(void* window, unsigned long id); // 1 when the timer existed
// Window layers that own windows: each answers nonzero for a window it knows and has handled the
// message; the newest is asked first, and a message nobody claims goes to the dispatcher above.
// A layer that goes away (a plug-in's copy at unload) removes itself and drops its windows'
// timers and posted messages (LVUIDropWindow), so nothing reaches unloaded code.
typedef int (*LVUIWindowProc)(void* window, unsigned message, unsigned long wParam, long lParam);
LVUI_API void LVUIAddWindowProc(LVUIWindowProc proc);
LVUI_API void LVUIRemoveWindowProc(LVUIWindowProc proc);
LVUI_API void LVUIDropWindow(void* window);
// What a host drops when it unloads a module: every timer and posted message whose window, and
// every window layer whose procedure, the test answers nonzero for.
typedef int (*LVUIAddressTest)(const void* address, const void* data);
LVUI_API void LVUIForgetIf(LVUIAddressTest test, const void* data);
// Dispatches every posted message (also those posted while dispatching); answers their number.
LVUI_API std::size_t LVUIPumpMessages(void);
// Moves the clock forward, firing due timers in time order and pumping posted messages after each.
LVUI_API void LVUIAdvanceClock(unsigned long long ms);
LVUI_API unsigned long long LVUIClockNow(void);

} // extern "C"

#ifdef __cplusplus
#include <string>
#include <vector>

namespace lvui {

struct Entry {
    std::string kind; // "MessageBox" or the kind given to LVUIShow
    std::string caption;
    std::string text;
    unsigned type = 0;
    int answer = 0;
    bool scripted = false;
};

inline std::string CopyText(long (*get)(std::size_t, char*, std::size_t), std::size_t i) {
    long n = get(i, nullptr, 0);
    if (n <= 0) return std::string();
    std::string s(static_cast<std::size_t>(n) + 1, '\0');
    get(i, s.data(), s.size());
    s.resize(static_cast<std::size_t>(n));
    return s;
}

inline std::vector<Entry> Transcript() {
    std::vector<Entry> out;
    std::size_t n = LVUITranscriptSize();
    for (std::size_t i = 0; i < n; ++i) {
        Entry e;
        e.kind = CopyText(&LVUITranscriptKind, i);
        e.caption = CopyText(&LVUITranscriptCaption, i);
        e.text = CopyText(&LVUITranscriptText, i);
        int scripted = 0;
        LVUITranscriptInfo(i, &e.type, &e.answer, &scripted);
        e.scripted = scripted != 0;
        out.push_back(std::move(e));
    }
    return out;
}

inline void ScriptAnswer(int answer, const std::string& match = std::string()) {
    LVUIScriptAnswer(answer, match.c_str());
}
inline bool ScriptAction(const std::string& action, const std::string& match = std::string()) {
    return LVUIScriptAction(action.c_str(), match.c_str()) != 0;
}
// The next fitting answer or action for a dialog (see LVUITakeAction); false when none fits.
inline bool TakeAction(const std::string& caption, const std::string& text, std::string& action) {
    std::string buffer(256, '\0');
    for (;;) {
        long n = LVUITakeAction(caption.c_str(), text.c_str(), buffer.data(), buffer.size());
        if (n < 0) return false;
        if (static_cast<std::size_t>(n) < buffer.size()) {
            action.assign(buffer.data(), static_cast<std::size_t>(n));
            return true;
        }
        buffer.assign(static_cast<std::size_t>(n) + 1, '\0');
    }
}
inline void ClearScript() { LVUIClearScript(); }
inline void ClearTranscript() { LVUIClearTranscript(); }

// The buttons of a box type (MB_OK 0 .. MB_CANCELTRYCONTINUE 6), in their order on the box.
inline std::vector<int> Buttons(unsigned type) {
    switch (type & 0xF) {
    case 1:
        return {1, 2};
    case 2:
        return {3, 4, 5};
    case 3:
        return {6, 7, 2};
    case 4:
        return {6, 7};
    case 5:
        return {4, 2};
    case 6:
        return {2, 10, 11};
    default:
        return {1};
    }
}

// The button a box of this type answers when nobody presses one: its default button
// (MB_DEFBUTTON1..4 in bits 8-11; one past the last button falls back to the first).
inline int DefaultButton(unsigned type) {
    std::vector<int> b = Buttons(type);
    std::size_t index = (type >> 8) & 0xF;
    return index < b.size() ? b[index] : b[0];
}

} // namespace lvui
#endif

#endif
