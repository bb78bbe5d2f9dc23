// Window types and constants that dialog code is written against: rectangles and points, window
// messages and styles, control notifications, keys, common-dialog flags, fonts.
//
// There is no window system here: the framework's headless dialogs (platform/mfc) interpret
// these values; nothing reaches a display. Coordinates are pixels, as on Windows.
#ifndef PLATFORM_WIN32_WIN32WINDOW_H
#define PLATFORM_WIN32_WIN32WINDOW_H

#include "Win32Types.h"

// Supplies the vocabulary in which windows and dialogs talk: a message number with two
// pointer-sized parameters, plus the styles, notification codes and flags those carry. Small
// values are packed into the parameters with MAKEWPARAM and taken apart with LOWORD and HIWORD;
// larger ones travel as a pointer to a record such as NMHDR. Some constants are independent bits
// that may be combined, others are numbers held in a masked field, and the two must be tested
// differently. Notification codes overlap between control kinds, so a code means something only
// together with its sender.
typedef UINT_PTR WPARAM;
typedef LONG_PTR LPARAM;
typedef LONG_PTR LRESULT;
typedef DWORD COLORREF;
typedef ULONG_PTR DWORD_PTR;

struct LVGdiObject;
typedef LVGdiObject* HFONT;
typedef LVGdiObject* HBITMAP;
typedef LVGdiObject* HBRUSH;
typedef LVGdiObject* HGDIOBJ;
typedef void* HCURSOR;
typedef void* HICON;
typedef void* HDC;

struct POINT {
    LONG x;
    LONG y;
};
typedef POINT* LPPOINT;

struct SIZE {
    LONG cx;
    LONG cy;
};
typedef SIZE* LPSIZE;

// By Windows convention right and bottom lie just outside the rectangle, so the width is right -
// left without adding one.
struct RECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};
typedef RECT* LPRECT;
typedef const RECT* LPCRECT;

struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
};
typedef MSG* LPMSG;

// The header of every WM_NOTIFY message.
struct NMHDR {
    HWND hwndFrom;
    UINT_PTR idFrom;
    // Tells the receiver which larger record, if any, the pointer really refers to, so it is read
    // before casting.
    UINT code;
};
typedef NMHDR* LPNMHDR;

// UDN_DELTAPOS of an up-down (spin) control.
struct NMUPDOWN {
    // Must stay the first member: the receiver gets a pointer to NMHDR and casts it to this record
    // once the code is UDN_DELTAPOS.
    NMHDR hdr;
    int iPos;
    // The proposed change; the notification arrives before the position moves, so iPos still holds
    // the old value.
    int iDelta;
};
typedef NMUPDOWN* LPNMUPDOWN;

#define LF_FACESIZE 32
struct LOGFONTA {
    // On Windows a negative height means character height and a positive one cell height, so the
    // sign must survive copying.
    LONG lfHeight;
    LONG lfWidth;
    LONG lfEscapement;
    LONG lfOrientation;
    LONG lfWeight;
    BYTE lfItalic;
    BYTE lfUnderline;
    BYTE lfStrikeOut;
    BYTE lfCharSet;
    BYTE lfOutPrecision;
    BYTE lfClipPrecision;
    BYTE lfQuality;
    BYTE lfPitchAndFamily;
    // Holds the terminating zero as well, which leaves 31 bytes for the name; a UTF-8 name may
    // therefore fit fewer characters.
    CHAR lfFaceName[LF_FACESIZE];
};
typedef LOGFONTA LOGFONT;

// Each half is cut to 16 bits before joining: MAKELONG(0x5678, 0x1234) is 0x12345678. The result
// is signed, so a high half of 0x8000 or more makes it negative.
#define MAKELONG(a, b) \
    (static_cast<LONG>((static_cast<DWORD>(static_cast<WORD>(a))) | (static_cast<DWORD>(static_cast<WORD>(b)) << 16)))
// The step through DWORD keeps a negative LONG from being sign-extended into the upper half of a
// 64-bit WPARAM.
#define MAKEWPARAM(l, h) (static_cast<WPARAM>(static_cast<DWORD>(MAKELONG(l, h))))
// The result is unsigned: a packed coordinate of -1 reads as 65535 until it is cast to a signed
// 16-bit type.
#define LOWORD(l) (static_cast<WORD>(static_cast<DWORD_PTR>(l) & 0xFFFF))
#define HIWORD(l) (static_cast<WORD>((static_cast<DWORD_PTR>(l) >> 16) & 0xFFFF))
// Red sits in the lowest byte, so RGB(1, 2, 3) is 0x00030201, the reverse of the usual RRGGBB
// notation.
#define RGB(r, g, b)                                                                                 \
    (static_cast<COLORREF>((static_cast<BYTE>(r)) | (static_cast<WORD>(static_cast<BYTE>(g)) << 8) | \
                           (static_cast<DWORD>(static_cast<BYTE>(b)) << 16)))

#define RT_DIALOG MAKEINTRESOURCE(5)

// ---- window messages ----
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_MOVE 0x0003
#define WM_SIZE 0x0005
#define WM_SETFOCUS 0x0007
#define WM_KILLFOCUS 0x0008
#define WM_ENABLE 0x000A
#define WM_SETTEXT 0x000C
#define WM_GETTEXT 0x000D
#define WM_GETTEXTLENGTH 0x000E
#define WM_PAINT 0x000F
#define WM_CLOSE 0x0010
#define WM_SHOWWINDOW 0x0018
#define WM_SETFONT 0x0030
#define WM_GETFONT 0x0031
#define WM_NOTIFY 0x004E
#define WM_KEYDOWN 0x0100
#define WM_KEYUP 0x0101
#define WM_CHAR 0x0102
#define WM_INITDIALOG 0x0110
#define WM_COMMAND 0x0111
#define WM_SYSCOMMAND 0x0112
#define WM_TIMER 0x0113
#define WM_SETCURSOR 0x0020
#define WM_MOUSEMOVE 0x0200
#define WM_MOUSELEAVE 0x02A3
#define WM_LBUTTONDOWN 0x0201
#define WM_LBUTTONUP 0x0202
#define WM_LBUTTONDBLCLK 0x0203
#define WM_USER 0x0400
#define WM_APP 0x8000

// ---- keys ----
#define VK_TAB 0x09
#define VK_RETURN 0x0D
#define VK_ESCAPE 0x1B
#define VK_SPACE 0x20

// ---- window styles ----
#define WS_OVERLAPPED 0x00000000u
#define WS_POPUP 0x80000000u
#define WS_CHILD 0x40000000u
#define WS_VISIBLE 0x10000000u
#define WS_DISABLED 0x08000000u
// Contains the WS_BORDER bit, so a caption is present only if both bits are set; a nonzero test
// also matches a plain border.
#define WS_CAPTION 0x00C00000u
#define WS_BORDER 0x00800000u
#define WS_VSCROLL 0x00200000u
#define WS_HSCROLL 0x00100000u
#define WS_SYSMENU 0x00080000u
#define WS_GROUP 0x00020000u
#define WS_TABSTOP 0x00010000u

// Buttons.
#define BS_PUSHBUTTON 0x0000u
#define BS_DEFPUSHBUTTON 0x0001u
#define BS_CHECKBOX 0x0002u
#define BS_AUTOCHECKBOX 0x0003u
#define BS_RADIOBUTTON 0x0004u
#define BS_3STATE 0x0005u
#define BS_AUTO3STATE 0x0006u
#define BS_GROUPBOX 0x0007u
#define BS_AUTORADIOBUTTON 0x0009u
// Button kinds are numbers, not bits: BS_AUTOCHECKBOX (3) shares bits with kinds 1 and 2. Mask the
// style first, then compare for equality.
#define BS_TYPEMASK 0x000Fu
#define BST_UNCHECKED 0x0000
#define BST_CHECKED 0x0001
#define BST_INDETERMINATE 0x0002
#define BN_CLICKED 0
#define BN_DOUBLECLICKED 5

// Statics.
#define SS_LEFT 0x0000u
#define SS_CENTER 0x0001u
#define SS_RIGHT 0x0002u
#define SS_BITMAP 0x000Eu
#define SS_TYPEMASK 0x001Fu
#define SS_NOPREFIX 0x0080u
#define SS_NOTIFY 0x0100u
#define STN_CLICKED 0

// Edits.
#define ES_LEFT 0x0000u
#define ES_MULTILINE 0x0004u
#define ES_PASSWORD 0x0020u
#define ES_AUTOVSCROLL 0x0040u
#define ES_AUTOHSCROLL 0x0080u
#define ES_READONLY 0x0800u
#define ES_NUMBER 0x2000u
#define EN_SETFOCUS 0x0100
#define EN_KILLFOCUS 0x0200
#define EN_CHANGE 0x0300
#define EN_UPDATE 0x0400

// Combo boxes and list boxes.
#define CBS_SIMPLE 0x0001u
#define CBS_DROPDOWN 0x0002u
// Equals CBS_SIMPLE and CBS_DROPDOWN together, so the low two bits must be compared as one number.
#define CBS_DROPDOWNLIST 0x0003u
#define CBS_SORT 0x0100u
// Zero is a valid index, so failure has to be tested against this negative value and not against
// zero.
#define CB_ERR (-1)
#define CB_ERRSPACE (-2)
#define CBN_SELCHANGE 1
#define CBN_EDITCHANGE 5
#define CBN_SELENDOK 9
#define LBS_NOTIFY 0x0001u
#define LBS_SORT 0x0002u
#define LB_ERR (-1)
#define LBN_SELCHANGE 1
#define LBN_DBLCLK 2

// ShowWindow.
#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_NORMAL 1
#define SW_SHOWMINIMIZED 2
#define SW_SHOWMAXIMIZED 3
#define SW_SHOWNOACTIVATE 4
#define SW_SHOW 5
#define SW_MINIMIZE 6
#define SW_SHOWNA 8
#define SW_RESTORE 9

// SetWindowPos.
#define SWP_NOSIZE 0x0001u
#define SWP_NOMOVE 0x0002u
#define SWP_NOZORDER 0x0004u
#define SWP_NOREDRAW 0x0008u
#define SWP_NOACTIVATE 0x0010u
#define SWP_SHOWWINDOW 0x0040u
#define SWP_HIDEWINDOW 0x0080u

// RedrawWindow.
#define RDW_INVALIDATE 0x0001u
#define RDW_ERASE 0x0004u
#define RDW_ALLCHILDREN 0x0080u
#define RDW_UPDATENOW 0x0100u

// ---- common controls ----
#define TCN_FIRST (0U - 550U)
#define TCN_SELCHANGE (TCN_FIRST - 1)
#define TCN_SELCHANGING (TCN_FIRST - 2)
#define UDN_FIRST (0U - 721U)
#define UDN_DELTAPOS (UDN_FIRST - 1)
#define NM_FIRST (0U - 0U)
#define NM_CLICK (NM_FIRST - 2)
#define NM_DBLCLK (NM_FIRST - 3)
#define LVN_FIRST (0U - 100U)
#define LVN_ITEMCHANGED (LVN_FIRST - 1)
#define LVCFMT_LEFT 0x0000
#define LVCFMT_RIGHT 0x0001
#define LVCFMT_CENTER 0x0002
#define LVS_REPORT 0x0001u
#define LVS_EX_FULLROWSELECT 0x00000020u
#define LVS_EX_GRIDLINES 0x00000001u
#define LVSCW_AUTOSIZE (-1)
#define LVSCW_AUTOSIZE_USEHEADER (-2)
#define UDS_SETBUDDYINT 0x0002u
#define UDS_ALIGNRIGHT 0x0004u
#define UDS_AUTOBUDDY 0x0010u

// ---- common dialogs ----
#define OFN_READONLY 0x00000001u
#define OFN_OVERWRITEPROMPT 0x00000002u
#define OFN_HIDEREADONLY 0x00000004u
#define OFN_NOCHANGEDIR 0x00000008u
#define OFN_ALLOWMULTISELECT 0x00000200u
#define OFN_PATHMUSTEXIST 0x00000800u
#define OFN_FILEMUSTEXIST 0x00001000u
#define OFN_CREATEPROMPT 0x00002000u
#define OFN_EXPLORER 0x00080000u
#define OFN_ENABLESIZING 0x00800000u

// ---- fonts ----
#define FW_NORMAL 400
#define FW_BOLD 700
#define DEFAULT_CHARSET 1

#endif
