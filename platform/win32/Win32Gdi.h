// Drawing as the product's code calls it on Windows (GDI): device contexts, bitmaps with pixels,
// fonts by face name, brushes, text, block transfers and DIB reads and writes - over Cairo.
//
// A bitmap (CreateCompatibleBitmap, CreateBitmapFromDIB) owns an RGB image; a memory device
// context (CreateCompatibleDC) draws into the bitmap selected into it. GetDC(null) is the
// screen: a context without pixels of its own, good for measuring text and as the model of
// compatible contexts. Fonts are found by face name through fontconfig ("Courier New" is
// Liberation Mono, with the same advances). Every handle is released by its own call
// (DeleteObject, DeleteDC, ReleaseDC); a handle this layer did not make, or one already
// released, is refused (FALSE, 0 or null), never dereferenced. Cairo and fontconfig are opened
// with the first bitmap or text call; when they cannot be, those calls fail the same way.
//
// DIBs are 24-bit BGR, rows padded to 4 bytes, bottom-up for a positive biHeight and top-down
// for a negative one, as on Windows.
#ifndef PLATFORM_WIN32_WIN32GDI_H
#define PLATFORM_WIN32_WIN32GDI_H

#include "Win32Window.h"

struct _cairo_surface;

// A GDI object: the framework's fonts and resource bitmaps use the first fields; pixel bitmaps
// and brushes the rest.
struct LVGdiObject {
    enum Kind { Font, Bitmap, Brush } kind = Font;
    LOGFONT font{};
    UINT bitmapId = 0;                // a resource bitmap's id (no pixels)
    _cairo_surface* pixels = nullptr; // a bitmap's image, owned
    COLORREF colour = 0;              // a brush's colour
    ~LVGdiObject();
};

#define BI_RGB 0
#define DIB_RGB_COLORS 0
#define SRCCOPY 0x00CC0020
#define TRANSPARENT 1
#define OPAQUE 2
#define DT_LEFT 0x0000
#define DT_CENTER 0x0001
#define DT_RIGHT 0x0002
#define DT_VCENTER 0x0004
#define DT_BOTTOM 0x0008
#define DT_SINGLELINE 0x0020
#define DT_NOCLIP 0x0100
#define DT_CALCRECT 0x0400
#define WHITE_BRUSH 0
#define BLACK_BRUSH 4

// The same two structures as common/foundation/ImageInfo.h declares (one guard: a file may
// include both).
#ifndef LV_DIB_TYPES_DEFINED
#define LV_DIB_TYPES_DEFINED
struct BITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    LONG biHeight;
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
};
struct RGBQUAD {
    BYTE rgbBlue, rgbGreen, rgbRed, rgbReserved;
};
#endif
struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[1];
};
struct BITMAP {
    LONG bmType;
    LONG bmWidth;
    LONG bmHeight;
    LONG bmWidthBytes;
    WORD bmPlanes;
    WORD bmBitsPixel;
    void* bmBits;
};
struct TEXTMETRICA {
    LONG tmHeight, tmAscent, tmDescent, tmInternalLeading, tmExternalLeading, tmAveCharWidth, tmMaxCharWidth;
};

HDC GetDC(HWND window);
int ReleaseDC(HWND window, HDC dc);
HDC CreateCompatibleDC(HDC dc);
BOOL DeleteDC(HDC dc);
HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height);
// A bitmap from a 24-bit DIB (the stand-in for CreateDIBitmap with CBM_INIT).
HBITMAP CreateBitmapFromDIB(const BITMAPINFO* info, const void* bits);
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
BOOL DeleteObject(HGDIOBJ object);
HGDIOBJ GetStockObject(int which);
int GetObjectA(HGDIOBJ object, int size, void* out);
HFONT CreateFontIndirectA(const LOGFONTA* font);
HFONT CreateFontA(int height, int width, int escapement, int orientation, int weight, DWORD italic, DWORD underline,
                  DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision, DWORD quality,
                  DWORD pitchAndFamily, LPCSTR face);
HBRUSH CreateSolidBrush(COLORREF colour);
int FillRect(HDC dc, const RECT* rect, HBRUSH brush);
COLORREF SetTextColor(HDC dc, COLORREF colour);
int SetBkMode(HDC dc, int mode);
COLORREF SetPixel(HDC dc, int x, int y, COLORREF colour);
COLORREF GetPixel(HDC dc, int x, int y);
BOOL GetTextMetricsA(HDC dc, TEXTMETRICA* metrics);
BOOL GetTextExtentPoint32A(HDC dc, LPCSTR text, int count, LPSIZE size);
int DrawTextA(HDC dc, LPCSTR text, int count, LPRECT rect, UINT format);
BOOL BitBlt(HDC dc, int x, int y, int width, int height, HDC source, int sx, int sy, DWORD rop);
BOOL StretchBlt(HDC dc, int x, int y, int width, int height, HDC source, int sx, int sy, int sw, int sh, DWORD rop);
// Lines [start, start + lines) of the bitmap (counted from the bottom for a bottom-up DIB); with
// bits null, fills in the header (size, image size) only. Answers the lines copied, 0 on failure.
int GetDIBits(HDC dc, HBITMAP bitmap, UINT start, UINT lines, void* bits, BITMAPINFO* info, UINT usage);
int SetDIBits(HDC dc, HBITMAP bitmap, UINT start, UINT lines, const void* bits, const BITMAPINFO* info, UINT usage);

namespace lvwin32 {
// The framework's own fonts and bitmaps join (and leave) the set of handles this layer accepts.
void AdoptGdiObject(LVGdiObject* object);
void ForgetGdiObject(LVGdiObject* object);
// The bitmap's image as a PNG file; false when it cannot be written.
bool WriteBitmapPng(HBITMAP bitmap, const char* path);
// The Cairo image of a bitmap (borrowed), for callers that draw with Cairo directly.
_cairo_surface* BitmapSurface(HBITMAP bitmap);
} // namespace lvwin32

#endif
