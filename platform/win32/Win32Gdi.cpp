/*
 * Serves GDI-style calls by drawing on Cairo image surfaces. Handles are plain pointers, and the
 * calls look them up in one of two process-wide sets, contexts or objects, before reading them. A
 * drawing call resolves its context to the selected bitmap's surface, builds a short-lived Cairo
 * context on it, applies font or colour, draws and flushes. Pixel and DIB calls work on the
 * surface memory directly, after a flush and, when they write, before a mark-dirty. Cg() may be
 * used only after Cairo() has answered non-null, which holds wherever a surface exists. The sets
 * have no lock, so callers must not use this layer from several threads at once.
 */
#include "Win32Gdi.h"

#include "LateLibrary.h"

#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

// The Cairo and fontconfig functions used here, loaded with the first drawing or measuring (they
// pull in X11, xcb, freetype and png, which a program that never draws should not load).
// clang-format off
#define LV_CAIRO_FUNCTIONS(X) \
    X(clip) X(create) X(debug_reset_static_data) X(destroy) X(fill) X(font_extents) \
    X(font_options_create) X(font_options_destroy) X(font_options_set_hint_metrics) X(get_source) \
    X(image_surface_create) X(image_surface_get_data) X(image_surface_get_height) \
    X(image_surface_get_stride) X(image_surface_get_width) X(move_to) X(paint) \
    X(pattern_set_filter) X(rectangle) X(scale) X(select_font_face) X(set_font_options) \
    X(set_font_size) X(set_source_rgb) X(set_source_surface) X(show_text) X(surface_destroy) \
    X(surface_flush) X(surface_mark_dirty) X(surface_status) X(surface_write_to_png) \
    X(text_extents) X(translate)
// clang-format on

struct CairoApi {
// The one function list yields both the slots here and the bindings in Cairo(), so a Cairo
// function added to the list gets both.
#define LV_CAIRO_SLOT(member) LV_LATE_SLOT(cairo_, member)
    LV_CAIRO_FUNCTIONS(LV_CAIRO_SLOT)
#undef LV_CAIRO_SLOT
    LV_LATE_SLOT(, FcFini)
};

// Null when Cairo or fontconfig cannot be loaded: then nothing can be drawn or measured.
const CairoApi* Cairo() {
    // The static initialiser runs once, so a failed load is remembered too and not tried again.
    static const CairoApi* const api = []() -> const CairoApi* {
        // Static because the returned pointer outlives the lambda.
        static CairoApi table;
        const lvlate::Library cairo("libcairo.so.2");
        const lvlate::Library fontconfig("libfontconfig.so.1");
        bool ok = cairo.Loaded() && fontconfig.Loaded();
#define LV_CAIRO_BIND(member) LV_LATE_BIND(cairo, table, ok, cairo_, member)
        LV_CAIRO_FUNCTIONS(LV_CAIRO_BIND)
#undef LV_CAIRO_BIND
        LV_LATE_BIND(fontconfig, table, ok, , FcFini)
        return ok ? &table : nullptr;
    }();
    return api;
}
// Only once Cairo() answered: where a surface exists (Cairo made it) or after the caller checked.
const CairoApi& Cg() { return *Cairo(); }

} // namespace

// The selected objects are borrowed: deleting a context leaves them alive, and DeleteObject clears
// these pointers in every context before it frees an object.
struct LVDeviceContext {
    LVGdiObject* bitmap = nullptr; // selected bitmap (null: the screen or an empty memory context)
    LVGdiObject* font = nullptr;
    LVGdiObject* brush = nullptr;
    COLORREF textColour = 0;
    // Starts opaque, so text gets a background box until SetBkMode turns it off.
    int bkMode = OPAQUE;
    // Set by GetDC alone; ReleaseDC insists on it, and SelectObject refuses bitmaps where it is
    // set.
    bool screen = false;
};

// A non-null surface proves that Cairo is loaded, so Cg() is valid here. Fonts and brushes skip
// the call and can be deleted without loading Cairo.
LVGdiObject::~LVGdiObject() {
    if (pixels != nullptr) Cg().surface_destroy(pixels);
}

namespace {

// Allocated once and never destroyed, so handles can still be checked and released while other
// statics are being torn down at exit.
std::unordered_set<const LVDeviceContext*>& Contexts() {
    static auto* s = new std::unordered_set<const LVDeviceContext*>();
    return *s;
}
std::unordered_set<const LVGdiObject*>& Objects() {
    static auto* s = new std::unordered_set<const LVGdiObject*>();
    return *s;
}
// Compares only the pointer's value with the set, so a released handle is turned away without
// being read.
LVDeviceContext* Dc(HDC dc) {
    auto* c = static_cast<LVDeviceContext*>(dc);
    return Contexts().count(c) ? c : nullptr;
}
// Registers a new object; without this Obj() would refuse its handle.
LVGdiObject* Made(LVGdiObject* o) {
    Objects().insert(o);
    return o;
}
LVGdiObject* StockBrush(int which);
bool Stock(const LVGdiObject* o);
// Objects of this layer, and the framework's fonts and bitmaps (kind checked by the caller).
LVGdiObject* Obj(HGDIOBJ h) { return h != nullptr && (Objects().count(h) != 0 || Stock(h)) ? h : nullptr; }

// The two stock brushes are created on first use and live as long as the process. They are not in
// Objects(), which is why Obj() asks Stock() as well. Any other index gives null.
LVGdiObject* StockBrush(int which) {
    static LVGdiObject* white = [] {
        auto* o = new LVGdiObject;
        o->kind = LVGdiObject::Brush;
        o->colour = RGB(255, 255, 255);
        return o;
    }();
    static LVGdiObject* black = [] {
        auto* o = new LVGdiObject;
        o->kind = LVGdiObject::Brush;
        o->colour = 0;
        return o;
    }();
    return which == WHITE_BRUSH ? white : which == BLACK_BRUSH ? black : nullptr;
}
bool Stock(const LVGdiObject* o) { return o == StockBrush(WHITE_BRUSH) || o == StockBrush(BLACK_BRUSH); }

// Null covers an unknown context, the screen and a memory context with no bitmap, so callers need
// a single test.
cairo_surface_t* Surface(LVDeviceContext* c) {
    return c != nullptr && c->bitmap != nullptr ? c->bitmap->pixels : nullptr;
}
void Colour(cairo_t* cr, COLORREF c) {
    Cg().set_source_rgb(cr, (c & 0xff) / 255.0, ((c >> 8) & 0xff) / 255.0, ((c >> 16) & 0xff) / 255.0);
}

// Cairo and fontconfig keep font caches for the process: released at exit, after the last use.
void ReleaseFontCaches() {
    // Cairo goes first because its font caches hold fontconfig objects, which must be gone before
    // FcFini.
    Cg().debug_reset_static_data();
    Cg().FcFini();
}
// ApplyFont calls this for each text operation; the flag keeps the exit handler to a single
// registration, and a program that handles no text registers none.
void ReleaseAtExit() {
    static bool registered = false;
    if (registered) return;
    registered = true;
    std::atexit(&ReleaseFontCaches);
}

// The context's font on a Cairo context: a negative height is the em size, a positive one the
// cell height (ascent + descent), as GDI reads LOGFONT.
void ApplyFont(cairo_t* cr, const LVDeviceContext* c) {
    // With no font selected the zeroed LOGFONT stays, which leads to Arial, upright, normal
    // weight, size 16 below.
    LOGFONT lf{};
    if (c->font != nullptr && c->font->kind == LVGdiObject::Font) lf = c->font->font;
    ReleaseAtExit();
    const char* face = lf.lfFaceName[0] ? lf.lfFaceName : "Arial";
    // Cairo's call knows two weights, so a weight of 600 is drawn as normal and FW_BOLD (700) or
    // more as bold.
    Cg().select_font_face(cr, face, lf.lfItalic ? CAIRO_FONT_SLANT_ITALIC : CAIRO_FONT_SLANT_NORMAL,
                          lf.lfWeight >= FW_BOLD ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_font_options_t* opt = Cg().font_options_create();
    // Without metric hinting the advances and extents are not rounded to whole pixels and grow in
    // proportion to the size, which the correction for positive heights relies on.
    Cg().font_options_set_hint_metrics(opt, CAIRO_HINT_METRICS_OFF);
    Cg().set_font_options(cr, opt);
    Cg().font_options_destroy(opt);
    double h = lf.lfHeight == 0 ? 16 : std::fabs(static_cast<double>(lf.lfHeight));
    Cg().set_font_size(cr, h);
    // The first size was a guess used to measure the cell. For a height of 20 whose ascent and
    // descent add up to 23, the size becomes 20 * 20 / 23 = 17.39, and the cell is then 20 high.
    // The test avoids dividing by zero for a font that reports no extents.
    if (lf.lfHeight > 0) {
        cairo_font_extents_t fe;
        Cg().font_extents(cr, &fe);
        if (fe.ascent + fe.descent > 0) Cg().set_font_size(cr, h * h / (fe.ascent + fe.descent));
    }
}

// A Cairo context on the context's pixels, or a scratch one for measuring.
struct Drawing {
    // Set only when the constructor made its own surface. A bitmap's surface stays with the
    // bitmap, so the destructor must not release that one.
    cairo_surface_t* scratch = nullptr;
    cairo_t* cr = nullptr;
    explicit Drawing(LVDeviceContext* c) {
        cairo_surface_t* s = Surface(c);
        // One pixel is enough, since text extents do not depend on the size of the surface.
        if (s == nullptr) s = scratch = Cg().image_surface_create(CAIRO_FORMAT_RGB24, 1, 1);
        cr = Cg().create(s);
    }
    ~Drawing() {
        Cg().destroy(cr);
        if (scratch) Cg().surface_destroy(scratch);
    }
    // A copy would destroy the same Cairo context twice.
    Drawing(const Drawing&) = delete;
    Drawing& operator=(const Drawing&) = delete;
};

// Bytes per 24-bit row, rounded up to a multiple of 4. Width 5: (120 + 31) / 32 = 4 words, so 16
// bytes, of which 15 are pixels and one is padding.
LONG Stride24(LONG width) { return (width * 24 + 31) / 32 * 4; }

// Accepts uncompressed 24-bit headers with sides up to 32767 and writes the outputs only on
// success. The sign of biHeight becomes bottomUp: -200 gives height 200 and false. The lower bound
// is checked before the height is negated, so the negation cannot overflow.
bool DibHeader(const BITMAPINFO* info, LONG* width, LONG* height, bool* bottomUp) {
    if (info == nullptr) return false;
    const BITMAPINFOHEADER& h = info->bmiHeader;
    if (h.biBitCount != 24 || h.biCompression != BI_RGB || h.biWidth <= 0 || h.biHeight == 0 || h.biWidth > 32767 ||
        h.biHeight > 32767 || h.biHeight < -32767)
        return false;
    *width = h.biWidth;
    *height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    *bottomUp = h.biHeight > 0;
    return true;
}

// The pixel at (x, y) of the context's surface, flushed for direct access; null outside it.
std::uint32_t* PixelAt(HDC dc, int x, int y, cairo_surface_t*& s) {
    // The surface is handed back as well, because a caller that writes the pixel must mark it
    // dirty.
    s = Surface(Dc(dc));
    if (s == nullptr || x < 0 || y < 0 || x >= Cg().image_surface_get_width(s) || y >= Cg().image_surface_get_height(s))
        return nullptr;
    // Drawing that Cairo still holds back must reach memory before the pixels are read or written.
    Cg().surface_flush(s);
    // The stride counts bytes, so the row is found on the byte pointer; x is added after the cast
    // and counts 32-bit pixels.
    return reinterpret_cast<std::uint32_t*>(Cg().image_surface_get_data(s) + y * Cg().image_surface_get_stride(s)) + x;
}

} // namespace

// Each call makes a fresh context with default settings, which the caller has to give back with
// ReleaseDC.
HDC GetDC(HWND) {
    auto* c = new LVDeviceContext;
    c->screen = true;
    Contexts().insert(c);
    return c;
}
// Refuses memory contexts, whereas DeleteDC takes either kind.
int ReleaseDC(HWND, HDC dc) {
    LVDeviceContext* c = Dc(dc);
    if (c == nullptr || !c->screen) return 0;
    Contexts().erase(c);
    delete c;
    return 1;
}
HDC CreateCompatibleDC(HDC) {
    auto* c = new LVDeviceContext;
    Contexts().insert(c);
    return c;
}
BOOL DeleteDC(HDC dc) {
    LVDeviceContext* c = Dc(dc);
    if (c == nullptr) return FALSE;
    Contexts().erase(c);
    delete c;
    return TRUE;
}
// The test of Cairo() here is what lets later code treat an existing surface as proof that the
// library is loaded.
HBITMAP CreateCompatibleBitmap(HDC, int width, int height) {
    if (width <= 0 || height <= 0 || width > 32767 || height > 32767 || Cairo() == nullptr) return nullptr;
    cairo_surface_t* s = Cg().image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    // Cairo reports a failed creation through the status of the surface it returns, not through
    // null, and that surface still has to be destroyed.
    if (Cg().surface_status(s) != CAIRO_STATUS_SUCCESS) {
        Cg().surface_destroy(s);
        return nullptr;
    }
    auto* o = new LVGdiObject;
    o->kind = LVGdiObject::Bitmap;
    o->pixels = s;
    return Made(o);
}
// The bitmap is created with the absolute height from the header, so the size check in SetDIBits
// matches and all lines are copied, whichever way up the DIB is.
HBITMAP CreateBitmapFromDIB(const BITMAPINFO* info, const void* bits) {
    LONG w = 0, h = 0;
    bool up = true;
    if (!DibHeader(info, &w, &h, &up) || bits == nullptr) return nullptr;
    HBITMAP b = CreateCompatibleBitmap(nullptr, w, h);
    if (b != nullptr) SetDIBits(nullptr, b, 0, static_cast<UINT>(h), bits, info, DIB_RGB_COLORS);
    return b;
}
// The object's kind picks the slot, and the former occupant is returned for the caller to restore.
// A new context has empty slots, so its first selection returns null, the same value as a refusal.
// Passing that null back changes nothing.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
    LVDeviceContext* c = Dc(dc);
    LVGdiObject* o = Obj(object);
    if (c == nullptr || o == nullptr) return nullptr;
    LVGdiObject* old = nullptr;
    switch (o->kind) {
    case LVGdiObject::Font:
        old = c->font, c->font = o;
        break;
    case LVGdiObject::Brush:
        old = c->brush, c->brush = o;
        break;
    case LVGdiObject::Bitmap:
        if (c->screen || o->pixels == nullptr) return nullptr; // only pixel bitmaps, into memory contexts
        old = c->bitmap, c->bitmap = o;
        break;
    }
    return old;
}
// Stock brushes and unknown handles are refused. Adopted framework objects are deleted here like
// those made by this layer. The object leaves the set and every context before it is freed, so
// later drawing falls back to the defaults.
BOOL DeleteObject(HGDIOBJ object) {
    LVGdiObject* o = Obj(object);
    if (o == nullptr || Stock(o) || Objects().erase(o) == 0) return FALSE;
    for (const LVDeviceContext* k : Contexts()) { // a selected object leaves its context with it
        // The set holds const pointers only for lookup; the contexts themselves were created
        // non-const, so they may be changed through the cast.
        auto* c = const_cast<LVDeviceContext*>(k);
        if (c->bitmap == o) c->bitmap = nullptr;
        if (c->font == o) c->font = nullptr;
        if (c->brush == o) c->brush = nullptr;
    }
    delete o;
    return TRUE;
}
HGDIOBJ GetStockObject(int which) { return StockBrush(which); }
// With a null buffer, answers the size needed. A buffer that is too small gets 0 and stays
// untouched, as do brushes and bitmaps without pixels.
int GetObjectA(HGDIOBJ object, int size, void* out) {
    LVGdiObject* o = Obj(object);
    if (o == nullptr) return 0;
    if (o->kind == LVGdiObject::Bitmap && o->pixels != nullptr) {
        if (out == nullptr) return sizeof(BITMAP);
        if (size < static_cast<int>(sizeof(BITMAP))) return 0;
        BITMAP bm{};
        bm.bmWidth = Cg().image_surface_get_width(o->pixels);
        bm.bmHeight = Cg().image_surface_get_height(o->pixels);
        // Describes the 24-bit rows that GetDIBits delivers, not Cairo's 32-bit rows: a width of 5
        // reports 16 bytes. bmBits stays null.
        bm.bmWidthBytes = Stride24(bm.bmWidth);
        bm.bmPlanes = 1;
        bm.bmBitsPixel = 24;
        std::memcpy(out, &bm, sizeof bm);
        return sizeof(BITMAP);
    }
    if (o->kind == LVGdiObject::Font) {
        if (out == nullptr) return sizeof(LOGFONT);
        if (size < static_cast<int>(sizeof(LOGFONT))) return 0;
        std::memcpy(out, &o->font, sizeof(LOGFONT));
        return sizeof(LOGFONT);
    }
    return 0;
}
HFONT CreateFontIndirectA(const LOGFONTA* font) {
    if (font == nullptr) return nullptr;
    auto* o = new LVGdiObject;
    o->kind = LVGdiObject::Font;
    o->font = *font;
    // The caller's array may be filled to its last character, and ApplyFont reads the name as a C
    // string.
    o->font.lfFaceName[LF_FACESIZE - 1] = '\0';
    return Made(o);
}
// Height, weight, italic and face name affect the text drawn; the other settings are stored and
// come back through GetObjectA.
HFONT CreateFontA(int height, int width, int escapement, int orientation, int weight, DWORD italic, DWORD underline,
                  DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision, DWORD quality,
                  DWORD pitchAndFamily, LPCSTR face) {
    LOGFONTA lf{};
    lf.lfHeight = height, lf.lfWidth = width, lf.lfEscapement = escapement, lf.lfOrientation = orientation;
    lf.lfWeight = weight;
    lf.lfItalic = static_cast<BYTE>(italic), lf.lfUnderline = static_cast<BYTE>(underline);
    lf.lfStrikeOut = static_cast<BYTE>(strikeOut), lf.lfCharSet = static_cast<BYTE>(charSet);
    lf.lfOutPrecision = static_cast<BYTE>(outPrecision), lf.lfClipPrecision = static_cast<BYTE>(clipPrecision);
    lf.lfQuality = static_cast<BYTE>(quality), lf.lfPitchAndFamily = static_cast<BYTE>(pitchAndFamily);
    // The copy stops one short of the array, whose zeroed last byte ends the name. A null face
    // leaves the name empty, and ApplyFont then takes Arial.
    if (face != nullptr) std::strncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
    return CreateFontIndirectA(&lf);
}
HBRUSH CreateSolidBrush(COLORREF colour) {
    auto* o = new LVGdiObject;
    o->kind = LVGdiObject::Brush;
    o->colour = colour;
    return Made(o);
}
int FillRect(HDC dc, const RECT* rect, HBRUSH brush) {
    LVDeviceContext* c = Dc(dc);
    LVGdiObject* b = Obj(brush);
    if (c == nullptr || rect == nullptr || b == nullptr || b->kind != LVGdiObject::Brush) return 0;
    // A context without pixels counts as filled, although there is nothing to paint.
    if (Surface(c) == nullptr) return 1;
    Drawing d(c);
    Colour(d.cr, b->colour);
    // Right and bottom are exclusive: left 10 and right 14 fill the four columns 10 to 13.
    Cg().rectangle(d.cr, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top);
    Cg().fill(d.cr);
    Cg().surface_flush(Surface(c));
    return 1;
}
COLORREF SetTextColor(HDC dc, COLORREF colour) {
    LVDeviceContext* c = Dc(dc);
    // No colour has its top byte set, so this value cannot be mistaken for a previous colour.
    if (c == nullptr) return 0xFFFFFFFF;
    COLORREF old = c->textColour;
    c->textColour = colour;
    return old;
}
// Both valid modes are non-zero, so 0 clearly means that the call was refused.
int SetBkMode(HDC dc, int mode) {
    LVDeviceContext* c = Dc(dc);
    if (c == nullptr || (mode != TRANSPARENT && mode != OPAQUE)) return 0;
    int old = c->bkMode;
    c->bkMode = mode;
    return old;
}
// Swaps red and blue, since Cairo keeps red in the higher byte: the colour 0x00112233 is stored as
// 0x00332211.
COLORREF SetPixel(HDC dc, int x, int y, COLORREF colour) {
    cairo_surface_t* s = nullptr;
    std::uint32_t* pixel = PixelAt(dc, x, y, s);
    if (pixel == nullptr) return 0xFFFFFFFF;
    *pixel = (colour & 0xff) << 16 | (colour & 0xff00) | ((colour >> 16) & 0xff);
    // Tells Cairo that the memory changed behind its back, so it drops anything it had cached of
    // the surface.
    Cg().surface_mark_dirty(s);
    return colour;
}
// Undoes the swap of SetPixel; the masks leave out the top byte, which has no meaning in an RGB24
// image.
COLORREF GetPixel(HDC dc, int x, int y) {
    cairo_surface_t* s = nullptr;
    const std::uint32_t* pixel = PixelAt(dc, x, y, s);
    if (pixel == nullptr) return 0xFFFFFFFF;
    const std::uint32_t p = *pixel;
    return RGB((p >> 16) & 0xff, (p >> 8) & 0xff, p & 0xff);
}
// Needs no bitmap, because Drawing supplies a scratch surface. The advance of "x" stands for the
// average character width.
BOOL GetTextMetricsA(HDC dc, TEXTMETRICA* metrics) {
    LVDeviceContext* c = Dc(dc);
    if (c == nullptr || metrics == nullptr || Cairo() == nullptr) return FALSE;
    Drawing d(c);
    ApplyFont(d.cr, c);
    cairo_font_extents_t fe;
    Cg().font_extents(d.cr, &fe);
    cairo_text_extents_t te;
    Cg().text_extents(d.cr, "x", &te);
    *metrics = TEXTMETRICA{};
    metrics->tmAscent = std::lround(fe.ascent);
    metrics->tmDescent = std::lround(fe.descent);
    // Adds the rounded parts so that the three fields agree: 14.4 and 3.4 give 14 + 3 = 17,
    // although their sum of 17.8 would round to 18.
    metrics->tmHeight = metrics->tmAscent + metrics->tmDescent;
    metrics->tmAveCharWidth = std::lround(te.x_advance);
    metrics->tmMaxCharWidth = std::lround(fe.max_x_advance);
    return TRUE;
}
BOOL GetTextExtentPoint32A(HDC dc, LPCSTR text, int count, LPSIZE size) {
    LVDeviceContext* c = Dc(dc);
    if (c == nullptr || size == nullptr || count < 0 || (text == nullptr && count > 0) || Cairo() == nullptr)
        return FALSE;
    Drawing d(c);
    ApplyFont(d.cr, c);
    cairo_font_extents_t fe;
    Cg().font_extents(d.cr, &fe);
    cairo_text_extents_t te{};
    // Copied because the text need not end in a null character at count. Null text gets this far
    // only with a count of 0.
    std::string s(text ? text : "", static_cast<std::size_t>(count));
    Cg().text_extents(d.cr, s.c_str(), &te);
    size->cx = std::lround(te.x_advance);
    // Rounded like tmHeight and the line height in DrawTextA, so the three agree for the same
    // font.
    size->cy = std::lround(fe.ascent) + std::lround(fe.descent);
    return TRUE;
}
// Splits the text into lines, measures them, then either reports the size (DT_CALCRECT) or places
// and draws each line. The result is the height of all lines, even where clipping hides some. A
// negative count means that the text ends at its null character.
int DrawTextA(HDC dc, LPCSTR text, int count, LPRECT rect, UINT format) {
    LVDeviceContext* c = Dc(dc);
    if (c == nullptr || rect == nullptr || text == nullptr || Cairo() == nullptr) return 0;
    std::string all = count < 0 ? std::string(text) : std::string(text, static_cast<std::size_t>(count));
    std::vector<std::string> lines;
    // Each break character becomes a space of its own, so "\r\n" turns into two.
    if (format & DT_SINGLELINE) {
        for (char& ch : all)
            if (ch == '\r' || ch == '\n') ch = ' ';
        lines.push_back(all);
    } else {
        std::string cur;
        // "\r\n" counts as one break, and so does either character alone. "a\r\nb\n" gives "a",
        // "b" and an empty third line, and empty text gives one empty line, so there is always at
        // least one.
        for (std::size_t i = 0; i < all.size(); ++i) {
            if (all[i] == '\r' || all[i] == '\n') {
                if (all[i] == '\r' && i + 1 < all.size() && all[i + 1] == '\n') ++i;
                lines.push_back(cur);
                cur.clear();
            } else {
                cur += all[i];
            }
        }
        lines.push_back(cur);
    }
    Drawing d(c);
    ApplyFont(d.cr, c);
    cairo_font_extents_t fe;
    Cg().font_extents(d.cr, &fe);
    long lineHeight = std::lround(fe.ascent) + std::lround(fe.descent);
    long total = lineHeight * static_cast<long>(lines.size());
    long widest = 0;
    for (auto& l : lines) {
        cairo_text_extents_t te;
        Cg().text_extents(d.cr, l.c_str(), &te);
        widest = std::max(widest, std::lround(te.x_advance));
    }
    // Moves only the right and bottom edges and returns before anything is painted, so it works on
    // a screen context too. Lines are not wrapped to the old width.
    if (format & DT_CALCRECT) {
        rect->right = rect->left + widest;
        rect->bottom = rect->top + total;
        return static_cast<int>(total);
    }
    long top = rect->top;
    if ((format & DT_SINGLELINE) && (format & DT_VCENTER))
        top = rect->top + (rect->bottom - rect->top - total) / 2;
    else if ((format & DT_SINGLELINE) && (format & DT_BOTTOM))
        top = rect->bottom - total;
    cairo_surface_t* s = Surface(c);
    // Without pixels the measured height is still the answer.
    if (s == nullptr) return static_cast<int>(total);
    if (!(format & DT_NOCLIP)) {
        Cg().rectangle(d.cr, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top);
        Cg().clip(d.cr);
    }
    for (std::size_t i = 0; i < lines.size(); ++i) {
        cairo_text_extents_t te;
        Cg().text_extents(d.cr, lines[i].c_str(), &te);
        double x = rect->left;
        // Each line is aligned by its own advance. A line wider than the rectangle starts to the
        // left of it when centred or right-aligned, and the clip cuts it unless DT_NOCLIP is
        // given.
        if (format & DT_CENTER)
            x = rect->left + (rect->right - rect->left - te.x_advance) / 2;
        else if (format & DT_RIGHT)
            x = rect->right - te.x_advance;
        double y = top + static_cast<double>(i) * lineHeight;
        // The context has no background colour, so the box is white; it covers just the line's
        // advance and height, not the whole rectangle.
        if (c->bkMode == OPAQUE) {
            Cg().set_source_rgb(d.cr, 1, 1, 1);
            Cg().rectangle(d.cr, x, y, te.x_advance, lineHeight);
            Cg().fill(d.cr);
        }
        Colour(d.cr, c->textColour);
        // Cairo places text by its baseline while y is the top of the line, hence the added
        // ascent.
        Cg().move_to(d.cr, x, y + fe.ascent);
        Cg().show_text(d.cr, lines[i].c_str());
    }
    Cg().surface_flush(s);
    return static_cast<int>(total);
}
BOOL StretchBlt(HDC dc, int x, int y, int width, int height, HDC source, int sx, int sy, int sw, int sh, DWORD) {
    LVDeviceContext* c = Dc(dc);
    LVDeviceContext* from = Dc(source);
    cairo_surface_t* to = Surface(c);
    cairo_surface_t* src = Surface(from);
    // The source sizes are divisors below, so zero is refused.
    if (to == nullptr || src == nullptr || sw == 0 || sh == 0) return FALSE;
    Drawing d(c);
    // The clip is set before the transforms, so it is in destination pixels. It is needed because
    // paint would otherwise also draw the source lying outside the requested part.
    Cg().rectangle(d.cr, x, y, width, height);
    Cg().clip(d.cr);
    Cg().translate(d.cr, x, y);
    // Maps source to destination. With x 10, width 40, sx 4 and sw 20 the scale is 2: source
    // column 4 lands on 10, and column 24 would land on 50, where the clip ends.
    Cg().scale(d.cr, static_cast<double>(width) / sw, static_cast<double>(height) / sh);
    Cg().set_source_surface(d.cr, src, -sx, -sy);
    // Takes whole source pixels without blending, so colours stay exact. The filter belongs to the
    // pattern made by set_source_surface and must be set after it.
    Cg().pattern_set_filter(Cg().get_source(d.cr), CAIRO_FILTER_NEAREST);
    Cg().paint(d.cr);
    Cg().surface_flush(to);
    return TRUE;
}
// Equal source and destination sizes make the scale 1.
BOOL BitBlt(HDC dc, int x, int y, int width, int height, HDC source, int sx, int sy, DWORD rop) {
    return StretchBlt(dc, x, y, width, height, source, sx, sy, width, height, rop);
}
int GetDIBits(HDC, HBITMAP bitmap, UINT start, UINT lines, void* bits, BITMAPINFO* info, UINT) {
    LVGdiObject* o = Obj(bitmap);
    if (o == nullptr || o->pixels == nullptr || info == nullptr) return 0;
    cairo_surface_t* s = o->pixels;
    LONG w = Cg().image_surface_get_width(s), h = Cg().image_surface_get_height(s);
    BITMAPINFOHEADER& hdr = info->bmiHeader;
    // Size query: the positive height describes a bottom-up DIB, and the filled header passes the
    // checks below when the caller comes back with a buffer.
    if (bits == nullptr) {
        hdr.biSize = sizeof(BITMAPINFOHEADER);
        hdr.biWidth = w;
        hdr.biHeight = h;
        hdr.biPlanes = 1;
        hdr.biBitCount = 24;
        hdr.biCompression = BI_RGB;
        hdr.biSizeImage = static_cast<DWORD>(Stride24(w) * h);
        return static_cast<int>(h);
    }
    LONG dw = 0, dh = 0;
    bool up = true;
    // The header must have exactly the bitmap's size, as nothing is scaled or cropped. Requiring
    // start to be below h also keeps the next subtraction from wrapping.
    if (!DibHeader(info, &dw, &dh, &up) || dw != w || dh != h || start >= static_cast<UINT>(h)) return 0;
    // Asking for 1000 lines from 90 of a bitmap 100 high copies 10.
    UINT n = std::min<UINT>(lines, static_cast<UINT>(h) - start);
    Cg().surface_flush(s);
    const unsigned char* data = Cg().image_surface_get_data(s);
    int stride = Cg().image_surface_get_stride(s);
    LONG out = Stride24(w);
    for (UINT i = 0; i < n; ++i) {
        UINT line = start + i; // scan line of the DIB
        LONG y = up ? h - 1 - static_cast<LONG>(line) : static_cast<LONG>(line);
        const auto* row = reinterpret_cast<const std::uint32_t*>(data + y * stride);
        // Indexed by i, not by line: the first line asked for goes to the start of the buffer.
        unsigned char* dst = static_cast<unsigned char*>(bits) + static_cast<std::size_t>(i) * out;
        // Clears the padding at the end of the row, which the pixel loop does not reach.
        std::memset(dst, 0, static_cast<std::size_t>(out));
        for (LONG x = 0; x < w; ++x) {
            dst[3 * x] = row[x] & 0xff;             // blue
            dst[3 * x + 1] = (row[x] >> 8) & 0xff;  // green
            dst[3 * x + 2] = (row[x] >> 16) & 0xff; // red
        }
    }
    // The size of the whole image, even when fewer lines were copied.
    hdr.biSizeImage = static_cast<DWORD>(out * h);
    return static_cast<int>(n);
}
// The reverse of GetDIBits, with the same size check, clamping and line order; bits starts with
// the data of line start.
int SetDIBits(HDC, HBITMAP bitmap, UINT start, UINT lines, const void* bits, const BITMAPINFO* info, UINT) {
    LVGdiObject* o = Obj(bitmap);
    if (o == nullptr || o->pixels == nullptr || bits == nullptr) return 0;
    cairo_surface_t* s = o->pixels;
    LONG w = Cg().image_surface_get_width(s), h = Cg().image_surface_get_height(s);
    LONG dw = 0, dh = 0;
    bool up = true;
    if (!DibHeader(info, &dw, &dh, &up) || dw != w || dh != h || start >= static_cast<UINT>(h)) return 0;
    UINT n = std::min<UINT>(lines, static_cast<UINT>(h) - start);
    // Pending drawing has to land first, or it could later cover the pixels written here.
    Cg().surface_flush(s);
    unsigned char* data = Cg().image_surface_get_data(s);
    int stride = Cg().image_surface_get_stride(s);
    LONG in = Stride24(w);
    for (UINT i = 0; i < n; ++i) {
        UINT line = start + i;
        LONG y = up ? h - 1 - static_cast<LONG>(line) : static_cast<LONG>(line);
        auto* row = reinterpret_cast<std::uint32_t*>(data + y * stride);
        const unsigned char* src = static_cast<const unsigned char*>(bits) + static_cast<std::size_t>(i) * in;
        // The bytes 11 22 33 (hex; blue, green, red) become 0x00332211. Row padding is skipped
        // because src advances by the padded length.
        for (LONG x = 0; x < w; ++x)
            row[x] = static_cast<std::uint32_t>(src[3 * x + 2]) << 16 | src[3 * x + 1] << 8 | src[3 * x];
    }
    Cg().surface_mark_dirty(s);
    return static_cast<int>(n);
}

namespace lvwin32 {
// From here on the handle passes Obj(), and DeleteObject would free it with delete, so the object
// must come from new if it can be passed there. Adopting it twice changes nothing.
void AdoptGdiObject(LVGdiObject* object) {
    if (object != nullptr) Objects().insert(object);
}
// Neither frees the object nor takes it out of contexts where it is selected, so the owner should
// select something else there before freeing it.
void ForgetGdiObject(LVGdiObject* object) { Objects().erase(object); }
bool WriteBitmapPng(HBITMAP bitmap, const char* path) {
    LVGdiObject* o = Obj(bitmap);
    if (o == nullptr || o->pixels == nullptr || path == nullptr) return false;
    return Cg().surface_write_to_png(o->pixels, path) == CAIRO_STATUS_SUCCESS;
}
// Null for unknown handles and for objects without pixels. The surface lives until the bitmap is
// deleted, and the caller must not destroy it.
_cairo_surface* BitmapSurface(HBITMAP bitmap) {
    LVGdiObject* o = Obj(bitmap);
    return o == nullptr ? nullptr : o->pixels;
}
} // namespace lvwin32
