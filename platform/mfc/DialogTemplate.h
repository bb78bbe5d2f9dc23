// Dialog templates: the resource (type RT_DIALOG) that a dialog, a property page or a child page is
// made from. The resource holds text, one statement per line ('#' starts a comment line):
//
//   DIALOG width height              the client size in dialog units
//   CAPTION "text"                   the title (a template without one has no title bar)
//   STYLE word ...                   CHILD (a page inside another window), VISIBLE (shown when
//                                    created), CONTROL (a page of a property sheet)
//   KIND id x y width height ["text"] [FLAG ...]
//   ITEM "text"                      an initial line of the combo box or list box above it
//
// KIND (as a Windows resource script names them): PUSHBUTTON, DEFPUSHBUTTON, CHECKBOX,
// AUTOCHECKBOX, RADIOBUTTON, AUTORADIOBUTTON, GROUPBOX, LTEXT, CTEXT, RTEXT, BITMAP (a picture;
// its text "#n" or "n" names bitmap n), FRAME, EDITTEXT, COMBOBOX, LISTBOX, LISTVIEW, TABCONTROL,
// SPIN. id -1 is a control nobody addresses. FLAGs: HIDDEN, DISABLED, READONLY, MULTILINE,
// AUTOHSCROLL, VSCROLL, GROUP, TABSTOP, NOTABSTOP, DROPDOWN, DROPDOWNLIST, SORT, NOPREFIX,
// NOTIFY, PASSWORD, NUMBER, REPORT.
//
// Texts are double-quoted with the escapes \" \\ \n \r \t; "&" marks the access key as in
// Windows ("&&" is a plain "&").
#ifndef PLATFORM_MFC_DIALOGTEMPLATE_H
#define PLATFORM_MFC_DIALOGTEMPLATE_H

#include "Win32Window.h"

#include <string>
#include <vector>

// The window classes of the headless window layer.
enum class LVWindowClass { Dialog, Button, Static, Edit, ComboBox, ListBox, ListView, TabControl, UpDown, Custom };

struct LVControlTemplate {
    LVWindowClass cls = LVWindowClass::Static;
    int id = -1;
    int x = 0, y = 0, cx = 0, cy = 0; // dialog units
    std::string text;
    DWORD style = 0; // WS_* plus the class's own style bits
    std::vector<std::string> items;
};

struct LVDialogTemplate {
    int cx = 0, cy = 0; // dialog units
    bool hasCaption = false;
    std::string caption;
    DWORD style = 0; // WS_CHILD, WS_VISIBLE, WS_CAPTION
    bool propertyPage = false;
    std::vector<LVControlTemplate> controls;
};

// Parses template text; on failure answers false and, when error is given, a message naming the
// line.
bool LVParseDialogTemplate(const char* data, std::size_t size, LVDialogTemplate& out, std::string* error = nullptr);

// Loads template `name` (an integer resource or a text) from module (null: the current resource
// module, then the calling module's own resources).
bool LVLoadDialogTemplate(HMODULE module, LPCSTR name, LVDialogTemplate& out);

// Dialog units to pixels (a dialog font of 6 by 13 pixels average: x * 6 / 4, y * 13 / 8).
int LVDialogUnitsToPixelsX(int x);
int LVDialogUnitsToPixelsY(int y);

#endif
