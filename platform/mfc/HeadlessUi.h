// How shown windows meet the user: the UI broker (platform/ui) is the screen and the user.
//
// A modal dialog or property sheet, once initialised, is written to the broker's transcript
// (kind "Dialog": its title as caption, and as text one line for each control the user can see,
// in template order, pages included):
//
//   button 1003: TSA Certificate (S)              (access-key marks "&" are not shown)
//   button 6017: CA Certificate (C) (disabled)
//   label: Version:                               (a control without an id)
//   edit 1004:  1                                 (a multi-line text goes on in lines
//                                                  indented by four blanks)
//   picture 1048: bitmap 1003
//   check 1019: [x] Save as a read-only file (R)  (radio buttons: (o) and ( ))
//   group: Verification Status
//   combo 1082: CN=Test CA {CN=Test CA | CN=Other}  (the selection, then every line)
//   list 1045: ...                                (list boxes and list views: a line per row)
//   tabs 1077: [Verification Results] | Verification Result Details   (the chosen tab in [])
//
// Then the dialog asks the broker for the user's actions (the forms are listed in UiBroker.h),
// records each one it applies (kind "Action", answer 1 applied, 0 ignored because the control is
// missing, hidden or disabled) and, whenever what the user sees has changed, the dialog again.
// Without a scripted action the default button is pressed (recorded as not scripted); when that
// leaves the dialog open, Cancel; then the dialog is closed with IDCANCEL.
#ifndef PLATFORM_MFC_HEADLESSUI_H
#define PLATFORM_MFC_HEADLESSUI_H

#include "CString.h"
#include "Win32Window.h"

#include <functional>
#include <string>

class CWnd;

// The text the transcript shows for a window (its controls as above; empty for no window).
CString AfxDescribeWindow(const CWnd* window);

// Applies one user action (UiBroker.h forms) to a shown window, as the modal loop does; records
// it. TRUE when it was applied.
BOOL AfxDoUserAction(CWnd* window, LPCTSTR action, BOOL scripted = TRUE);

// Called with each modal dialog or sheet once it is initialised and recorded, before the first
// user action (tests look at the live controls); null removes the hook.
void AfxSetDialogShownHook(std::function<void(CWnd*)> hook);

namespace lvmfc {

// Records the window in the transcript as kind "Dialog"; remembers the text so that only changes
// are recorded again.
void RecordWindow(CWnd* window);
// Runs the user's actions on a shown modal window until ended() answers true; forceEnd() ends the
// window with IDCANCEL when neither its default button nor Cancel did.
void RunModalLoop(CWnd* window, const std::function<bool()>& ended, const std::function<void()>& forceEnd);
// Calls the shown-hook, if any.
void NotifyShown(CWnd* window);
// A user's click on a control: FALSE when it is hidden or disabled or cannot be clicked.
BOOL ClickControl(CWnd* control);
// The dialog manager's keys in a top-level dialog or sheet (Enter, Escape, Tab, Space); TRUE when
// the key was one of them.
BOOL DialogManagerKey(CWnd* topLevel, const MSG* msg);

} // namespace lvmfc

#endif
