// Page-view drawing: AcroView 114 (colour), 410 (dashed outline), 415 (an appearance form in a
// device rectangle) are recorded as "Draw" lines and, while a snapshot is being made, painted
// with Cairo. A snapshot paints the page's content, then each annotation: through its handler's
// draw callback when one is registered for its subtype, else its normal appearance (or its
// outline when it has none).
//
// The painter is small on purpose: paths (re, m, l, c, h with f, S, B), grey and RGB colours, 8-bit
// RGB and grey images, nested forms, and text shown in the standard monospaced, serif or sans
// face by its font's name. It is for a person to look at, not a renderer to rely on.
#include "HostState.h"

#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstddef>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace acrohost {
namespace {
using namespace host;

// Paints one page into a Cairo image and saves it as a PNG, and serves the drawing calls that
// handlers make meanwhile. Snapshot runs the page content through a Painter, sets this pointer to
// its context, then visits the annotations. A handler's doDraw callback comes back in through
// SetColour, DrawOutline and DrawAppearance; the last two write their record first and paint when
// this pointer is set. Forms, on the page or in an appearance, go through PaintForm, which starts
// a new Painter one level deeper. The pointer is borrowed from Snapshot, which clears it before
// the context is destroyed.
cairo_t* gCanvas = nullptr; // the snapshot being painted, or null
// RGB from 0 to 1, kept between calls: SetColour writes it and DrawOutline reads it, so a colour
// holds until the next SetColour.
double gColour[3] = {0, 0, 0};

// Receives a content stream object by object. Operands pile up in ops until an operator arrives,
// which Op carries out on cr; path, matrix, clip and line width live in the Cairo context, colours
// and text state here.
struct Painter : public QPDFObjectHandle::ParserCallbacks {
    cairo_t* cr;
    QPDFObjectHandle resources;
    int depth;
    std::vector<QPDFObjectHandle> ops;
    double fill[3] = {0, 0, 0}, stroke[3] = {0, 0, 0};
    // One entry for each open q, holding the fill and stroke colours. Its size must match the
    // number of cairo_save calls made by Op, because Q pops both together.
    std::vector<std::pair<std::array<double, 3>, std::array<double, 3>>> saved;
    // text
    cairo_matrix_t tm{}, tlm{};
    double size = 12, leading = 0;
    std::string face = "Liberation Sans";

    Painter(cairo_t* c, QPDFObjectHandle r, int d) : cr(c), resources(r), depth(d) {}
    // A missing or non-numeric operand counts as 0, so Op can ask for any index without checking
    // the count first.
    double N(std::size_t i) { return i < ops.size() && ops[i].isNumber() ? ops[i].getNumericValue() : 0.0; }
    void handleObject(QPDFObjectHandle obj) override {
        if (!obj.isOperator()) {
            ops.push_back(obj);
            return;
        }
        try {
            Op(obj.getOperatorValue());
        } catch (const std::exception&) {
            // a damaged operand leaves that operator unpainted
        }
        // Reached after a failed operator too, so its operands can't be taken for those of the
        // next one.
        ops.clear();
    }
    void handleEOF() override {}
    // Cairo has one source for both filling and stroking, so the colour is set right before each
    // paint and not when the colour operator is read.
    void Set(const double c[3]) { cairo_set_source_rgb(cr, c[0], c[1], c[2]); }
    void Op(const std::string& op);
    void Image(QPDFObjectHandle x);
    void Show(const std::string& bytes);
};

// Paints a form in the current user space. The matrix is applied before the box is used as a clip,
// because /BBox is given in the form's own coordinates; the save and restore keep both from
// reaching the caller.
void PaintForm(cairo_t* cr, QPDFObjectHandle form, int depth) {
    // The depth limit ends the recursion of a form that draws itself, directly or through another:
    // levels 0 to 8 are painted and the ninth nested level is dropped.
    if (!form.isStream() || depth > 8) return;
    QPDFObjectHandle d = form.getDict();
    cairo_save(cr);
    // A matrix that is absent or not six long is left out, which amounts to the identity.
    QPDFObjectHandle m = d.getKey("/Matrix");
    if (m.isArray() && m.getArrayNItems() == 6) {
        double v[6];
        for (int i = 0; i < 6; ++i)
            v[i] = m.getArrayItem(i).isNumber() ? m.getArrayItem(i).getNumericValue() : 0;
        cairo_matrix_t cm;
        cairo_matrix_init(&cm, v[0], v[1], v[2], v[3], v[4], v[5]);
        cairo_transform(cr, &cm);
    }
    QPDFObjectHandle box = d.getKey("/BBox");
    if (box.isArray() && box.getArrayNItems() == 4) {
        double b[4];
        for (int i = 0; i < 4; ++i)
            b[i] = box.getArrayItem(i).isNumber() ? box.getArrayItem(i).getNumericValue() : 0;
        cairo_rectangle(cr, b[0], b[1], b[2] - b[0], b[3] - b[1]);
        cairo_clip(cr);
    }
    Painter p(cr, d.getKey("/Resources"), depth);
    // A parse error keeps what was painted so far. It must be caught here, or the cairo_restore
    // below would be skipped.
    try {
        QPDFObjectHandle::parseContentStream(form, &p);
    } catch (const std::exception&) {
    }
    cairo_restore(cr);
}

// Converts the decoded samples to Cairo's 32-bit pixels and paints them over the unit square of
// the current space. An exception from decoding ends in handleObject, which leaves this image out
// and goes on.
void Painter::Image(QPDFObjectHandle x) {
    QPDFObjectHandle d = x.getDict();
    int w = d.getKey("/Width").isInteger() ? d.getKey("/Width").getIntValueAsInt() : 0;
    int h = d.getKey("/Height").isInteger() ? d.getKey("/Height").getIntValueAsInt() : 0;
    QPDFObjectHandle cs = d.getKey("/ColorSpace");
    // Everything that isn't plainly /DeviceGray is read as three bytes a pixel; the size test
    // below then drops data too short for that.
    int comps = cs.isName() && cs.getName() == "/DeviceGray" ? 1 : 3;
    if (w <= 0 || h <= 0 || w > 8000 || h > 8000) return;
    auto data = x.getStreamData(qpdf_dl_all);
    // The pixel loop reads without further checks, so the data must cover the full image: 10 by 10
    // in RGB needs 300 bytes. The product is formed in size_t.
    if (data->getSize() < static_cast<std::size_t>(w) * h * comps) return;
    // A soft mask gives each pixel its coverage, as a viewer shows it; one we cannot read leaves
    // the image opaque.
    std::shared_ptr<Buffer> alpha;
    int aw = 0, ah = 0;
    QPDFObjectHandle mask = d.getKey("/SMask");
    if (mask.isStream()) {
        QPDFObjectHandle md = mask.getDict();
        aw = md.getKey("/Width").isInteger() ? md.getKey("/Width").getIntValueAsInt() : 0;
        ah = md.getKey("/Height").isInteger() ? md.getKey("/Height").getIntValueAsInt() : 0;
        QPDFObjectHandle bits = md.getKey("/BitsPerComponent");
        // A mask without /BitsPerComponent is taken as 8-bit. The dimensions are limited before
        // decoding, and a mask shorter than aw * ah is dropped below, since the loop indexes it
        // unchecked.
        if (aw > 0 && ah > 0 && aw <= 8000 && ah <= 8000 && (!bits.isInteger() || bits.getIntValue() == 8)) {
            try {
                alpha = mask.getStreamData(qpdf_dl_all);
            } catch (const std::exception&) {
            }
            if (alpha && alpha->getSize() < static_cast<std::size_t>(aw) * ah) alpha.reset();
        }
    }
    // RGB24 ignores the top byte of a pixel, so the alpha of 255 written there does no harm when
    // there is no mask.
    cairo_surface_t* s = cairo_image_surface_create(alpha ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24, w, h);
    unsigned char* px = cairo_image_surface_get_data(s);
    int stride = cairo_image_surface_get_stride(s);
    const unsigned char* in = data->getBuffer();
    for (int y = 0; y < h; ++y)
        for (int i = 0; i < w; ++i) {
            // Rows are packed without padding in the source, while the target row is found through
            // Cairo's stride.
            const unsigned char* p = in + (static_cast<std::size_t>(y) * w + i) * comps;
            std::uint32_t r = p[0], g = comps == 3 ? p[1] : p[0], b = comps == 3 ? p[2] : p[0], a = 255;
            if (alpha) {
                // A mask of another size is sampled at the same place of the unit square.
                const std::size_t my = static_cast<std::size_t>(y) * ah / h, mx = static_cast<std::size_t>(i) * aw / w;
                // For a mask 2 rows high on an image of 4, row 3 gives 3 * 2 / 4 = 1. As y < h and
                // i < w, the result stays inside the mask. A red of 200 under alpha 128 is then
                // stored as 200 * 128 / 255 = 100.
                a = alpha->getBuffer()[my * aw + mx];
                r = r * a / 255, g = g * a / 255, b = b * a / 255; // Cairo keeps colours premultiplied
            }
            reinterpret_cast<std::uint32_t*>(px + y * stride)[i] = a << 24 | r << 16 | g << 8 | b;
        }
    // Cairo must be told that the pixels were changed behind its back before it uses the surface
    // again.
    cairo_surface_mark_dirty(s);
    // The image fills the unit square, its first row at the top.
    cairo_save(cr);
    cairo_matrix_t flip;
    // Maps pixel (x, y) to (x / w, 1 - y / h): row 0 lands at the top, y = 1, and the lower edge
    // of the last row at y = 0.
    cairo_matrix_init(&flip, 1.0 / w, 0, 0, -1.0 / h, 0, 1);
    cairo_transform(cr, &flip);
    // The source pattern is fixed to the matrix in force at this call, so the transform has to
    // come before it.
    cairo_set_source_surface(cr, s, 0, 0);
    cairo_rectangle(cr, 0, 0, w, h);
    cairo_fill(cr);
    cairo_restore(cr);
    cairo_surface_destroy(s);
}

// Draws a string at the text matrix and moves that matrix past it, so that a following string
// continues where this one ended.
void Painter::Show(const std::string& bytes) {
    cairo_save(cr);
    cairo_transform(cr, &tm);
    cairo_scale(cr, 1, -1); // text space is y up; Cairo draws glyphs y down
    cairo_select_font_face(cr, face.c_str(), CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
    Set(fill);
    // Cairo expects UTF-8, so a byte from 0x80 up becomes a question mark. Turning a zero byte
    // into a blank also keeps c_str() from ending the text early.
    std::string text;
    // Control codes have no glyph in the standard encodings: they take a blank's place.
    for (unsigned char c : bytes)
        text += c < 0x20 ? ' ' : c < 0x80 ? static_cast<char>(c) : '?';
    cairo_move_to(cr, 0, 0);
    cairo_show_text(cr, text.c_str());
    cairo_text_extents_t te;
    // Measured before the restore, while font and scale are still set, so the advance comes out in
    // text space units.
    cairo_text_extents(cr, text.c_str(), &te);
    cairo_restore(cr);
    cairo_matrix_t adv;
    cairo_matrix_init_translate(&adv, te.x_advance, 0);
    // The advance is applied first and the old matrix after it: with a matrix that doubles, an
    // advance of 10 moves the origin by 20.
    cairo_matrix_multiply(&tm, &adv, &tm);
}

// Carries out one operator with the operands in ops. An operator without a branch here does
// nothing, and handleObject then throws its operands away.
void Painter::Op(const std::string& op) {
    if (op == "q") {
        cairo_save(cr);
        saved.push_back({{fill[0], fill[1], fill[2]}, {stroke[0], stroke[1], stroke[2]}});
    } else if (op == "Q") {
        // A Q without its q must not reach cairo_restore: it would undo the save made by PaintForm
        // or Snapshot and lose their matrix and clip.
        if (saved.empty()) return;
        cairo_restore(cr);
        for (int i = 0; i < 3; ++i)
            fill[i] = saved.back().first[i], stroke[i] = saved.back().second[i];
        saved.pop_back();
    } else if (op == "cm" && ops.size() == 6) {
        cairo_matrix_t m;
        cairo_matrix_init(&m, N(0), N(1), N(2), N(3), N(4), N(5));
        // The new matrix acts before the one in force, which is the order that cm asks for.
        cairo_transform(cr, &m);
    } else if (op == "g") {
        fill[0] = fill[1] = fill[2] = N(0);
    } else if (op == "G") {
        stroke[0] = stroke[1] = stroke[2] = N(0);
    } else if (op == "rg") {
        fill[0] = N(0), fill[1] = N(1), fill[2] = N(2);
    } else if (op == "RG") {
        stroke[0] = N(0), stroke[1] = N(1), stroke[2] = N(2);
    } else if (op == "w") {
        // Cairo paints nothing for a width of 0, while PDF means the thinnest line, hence the
        // floor of 0.1.
        cairo_set_line_width(cr, std::max(N(0), 0.1));
    } else if (op == "m") {
        cairo_move_to(cr, N(0), N(1));
    } else if (op == "l") {
        cairo_line_to(cr, N(0), N(1));
    } else if (op == "c") {
        cairo_curve_to(cr, N(0), N(1), N(2), N(3), N(4), N(5));
    } else if (op == "h") {
        cairo_close_path(cr);
    } else if (op == "re") {
        cairo_rectangle(cr, N(0), N(1), N(2), N(3));
    } else if (op == "f" || op == "F" || op == "f*") {
        Set(fill);
        cairo_fill(cr);
    } else if (op == "S" || op == "s") {
        Set(stroke);
        cairo_stroke(cr);
    } else if (op == "B" || op == "b" || op == "B*" || op == "b*") {
        Set(fill);
        // The plain fill would consume the path and leave nothing for the stroke.
        cairo_fill_preserve(cr);
        Set(stroke);
        cairo_stroke(cr);
    } else if (op == "W" || op == "W*") {
        // Keeps the path, because the painting operator or n that follows W still has to use it
        // up.
        cairo_clip_preserve(cr);
    } else if (op == "n") {
        cairo_new_path(cr);
    } else if (op == "BT") {
        cairo_matrix_init_identity(&tm);
        cairo_matrix_init_identity(&tlm);
    } else if (op == "Tf" && ops.size() == 2 && ops[0].isName()) {
        size = N(1);
        QPDFObjectHandle f =
            resources.isDictionary() ? resources.getKey("/Font").getKey(ops[0].getName()) : QPDFObjectHandle::newNull();
        std::string base = f.isDictionary() && f.getKey("/BaseFont").isName() ? f.getKey("/BaseFont").getName() : "";
        // Matched anywhere in the name, so a subset such as /ABCDEF+Courier-Bold gets the
        // monospaced face. No resources, no font entry or no /BaseFont all end in the sans face.
        face = base.find("Courier") != std::string::npos ? "Liberation Mono"
               : base.find("Times") != std::string::npos ? "Liberation Serif"
                                                         : "Liberation Sans";
    } else if (op == "TL") {
        leading = N(0);
    } else if (op == "Tm" && ops.size() == 6) {
        cairo_matrix_init(&tm, N(0), N(1), N(2), N(3), N(4), N(5));
        tlm = tm;
    } else if (op == "Td" || op == "TD" || op == "T*") {
        double tx = op == "T*" ? 0 : N(0), ty = op == "T*" ? -leading : N(1);
        // After "0 -14 TD" the leading is 14, and a later T* moves down by 14 again.
        if (op == "TD") leading = -ty;
        cairo_matrix_t t;
        cairo_matrix_init_translate(&t, tx, ty);
        // The step counts from the start of the line, held in tlm, and not from the end of the
        // text shown, which is where tm stands.
        cairo_matrix_multiply(&tlm, &t, &tlm);
        tm = tlm;
    } else if ((op == "Tj" || op == "'") && !ops.empty() && ops.back().isString()) {
        Show(ops.back().getStringValue());
    } else if (op == "TJ" && !ops.empty() && ops[0].isArray()) {
        // The strings are shown one after another; the numbers between them are passed over.
        for (int i = 0; i < ops[0].getArrayNItems(); ++i)
            if (ops[0].getArrayItem(i).isString()) Show(ops[0].getArrayItem(i).getStringValue());
    } else if (op == "Do" && ops.size() == 1 && ops[0].isName() && resources.isDictionary()) {
        QPDFObjectHandle x = resources.getKey("/XObject").getKey(ops[0].getName());
        if (!x.isStream()) return;
        // Whatever stream isn't marked as an image is painted as a form, one level deeper so that
        // the limit in PaintForm takes hold.
        QPDFObjectHandle sub = x.getDict().getKey("/Subtype");
        if (sub.isName() && sub.getName() == "/Image")
            Image(x);
        else
            PaintForm(cr, x, depth + 1);
    }
}

// Page space -> device space of the view, as an affine matrix (from the host's own transform).
cairo_matrix_t PageMatrix(AVPageView pv) {
    // PageToDevice yields whole pixels, so the axes are probed 10000 units out: a pixel of
    // rounding then changes the scale by 0.0001 at most. At a scale of 1.5 the difference is
    // 15000, which gives 1.5 back.
    std::int32_t x0, y0, x1, y1, x2, y2;
    PageToDevice(pv, 0, 0, &x0, &y0);
    PageToDevice(pv, 10000, 0, &x1, &y1);
    PageToDevice(pv, 0, 10000, &x2, &y2);
    cairo_matrix_t m;
    cairo_matrix_init(&m, (x1 - x0) / 10000.0, (y1 - y0) / 10000.0, (x2 - x0) / 10000.0, (y2 - y0) / 10000.0, x0, y0);
    return m;
}

std::string RectText(const DevRect* r) {
    return std::to_string(r->left) + "," + std::to_string(r->top) + "," + std::to_string(r->right) + "," +
           std::to_string(r->bottom);
}

// AcroView 114: the colour of the next outlines.
void SetColour(AVPageView, const ColourValue* c) {
    if (c == nullptr) Raise(kErrBadParameter);
    // Components are 16.16 fixed point, so 32768 is 0.5; values outside 0 to 1 are pulled to the
    // nearer end.
    auto v = [&](int i) { return std::clamp(c->value[i] / 65536.0, 0.0, 1.0); };
    if (c->space == 0)
        gColour[0] = gColour[1] = gColour[2] = v(0);
    else if (c->space == 2)
        for (int i = 0; i < 3; ++i)
            gColour[i] = (1 - v(i)) * (1 - v(3));
    else
        for (int i = 0; i < 3; ++i)
            gColour[i] = v(i);
}
void DrawOutline(AVPageView, const DevRect* r, std::int32_t width, const Fixed* dashes, std::int32_t dashCount) {
    // The limit of 16 is the size of the dash array below. No dashes at all is valid and gives a
    // solid line, in which case the pointer may be null.
    if (r == nullptr || width < 0 || dashCount < 0 || dashCount > 16 || (dashCount > 0 && dashes == nullptr))
        Raise(kErrBadParameter);
    // Recorded before the canvas is looked at, so the record is the same with or without a
    // snapshot.
    Record("Draw", std::string(dashCount > 0 ? "dashed" : "solid") + " outline " + RectText(r));
    if (gCanvas == nullptr) return;
    cairo_save(gCanvas);
    double dash[16];
    for (std::int32_t i = 0; i < dashCount; ++i)
        dash[i] = dashes[i] / 65536.0;
    cairo_set_dash(gCanvas, dash, dashCount, 0);
    cairo_set_line_width(gCanvas, width);
    cairo_set_source_rgb(gCanvas, gColour[0], gColour[1], gColour[2]);
    // Puts a one-pixel line on pixel centres and inside the rectangle: from left 10 to right 20
    // the line runs from 10.5 to 19.5 and covers pixels 10 and 19.
    cairo_rectangle(gCanvas, r->left + 0.5, r->top + 0.5, r->right - r->left - 1, r->bottom - r->top - 1);
    cairo_stroke(gCanvas);
    cairo_restore(gCanvas);
}
// The form's box, through its /Matrix, fills the rectangle as a renderer maps an appearance: in page
// space, so that the page's rotation turns the appearance with the page.
void DrawAppearance(AVPageView pv, CosObj form, const DevRect* r) {
    if (r == nullptr) Raise(kErrBadParameter);
    // A null handle or an object that isn't a stream is still recorded, with object number 0, and
    // then paints nothing.
    QPDFObjectHandle f = form.a != 0 ? HandleOf(form) : QPDFObjectHandle::newNull();
    Record("Draw", "appearance " + std::to_string(f.isStream() ? f.getObjectID() : 0) + " in " + RectText(r));
    if (gCanvas == nullptr || !f.isStream()) return;
    QPDFObjectHandle box = f.getDict().getKey("/BBox");
    if (!box.isArray() || box.getArrayNItems() != 4) return;
    double b[4];
    for (int i = 0; i < 4; ++i)
        b[i] = box.getArrayItem(i).isNumber() ? box.getArrayItem(i).getNumericValue() : 0;
    double m[6] = {1, 0, 0, 1, 0, 0};
    QPDFObjectHandle matrix = f.getDict().getKey("/Matrix");
    if (matrix.isArray() && matrix.getArrayNItems() == 6)
        for (int i = 0; i < 6; ++i)
            m[i] = matrix.getArrayItem(i).isNumber() ? matrix.getArrayItem(i).getNumericValue() : 0;
    // The box through the matrix, as the smallest upright rectangle.
    double tx0 = 1e300, ty0 = 1e300, tx1 = -1e300, ty1 = -1e300;
    // All four corners are needed, as the matrix may turn the box: [0 1 -1 0 0 0] takes a box of 0
    // 0 100 20 to x from -20 to 0 and y from 0 to 100.
    for (double x : {b[0], b[2]})
        for (double y : {b[1], b[3]}) {
            const double px = m[0] * x + m[2] * y + m[4], py = m[1] * x + m[3] * y + m[5];
            tx0 = std::min(tx0, px);
            tx1 = std::max(tx1, px);
            ty0 = std::min(ty0, py);
            ty1 = std::max(ty1, py);
        }
    // The device rectangle back in page space.
    double px0, py0, px1, py1;
    DeviceToPage(pv, r->left, r->top, &px0, &py0);
    DeviceToPage(pv, r->right, r->bottom, &px1, &py1);
    // Rotation and the flipped y axis can swap the corners, so the origin is the smaller value on
    // each axis and the size is taken without sign.
    const double rx = std::min(px0, px1), ry = std::min(py0, py1);
    const double rw = std::fabs(px1 - px0), rh = std::fabs(py1 - py0);
    // An empty box would divide by zero in the scale below, and an empty target would give a
    // matrix that can't be inverted.
    if (tx1 - tx0 <= 0 || ty1 - ty0 <= 0 || rw <= 0 || rh <= 0) return;
    cairo_save(gCanvas);
    // The clip is set while the canvas is still in device space, as Snapshot leaves it; after the
    // next transform these numbers would mean page units.
    cairo_rectangle(gCanvas, r->left, r->top, r->right - r->left, r->bottom - r->top);
    cairo_clip(gCanvas);
    cairo_matrix_t pm = PageMatrix(pv);
    cairo_transform(gCanvas, &pm);
    // Read from the last call up: the box's corner goes to the origin, is scaled, and moves to the
    // rectangle's corner. A box 100 wide in a rectangle 50 wide is scaled by 0.5.
    cairo_translate(gCanvas, rx, ry);
    cairo_scale(gCanvas, rw / (tx1 - tx0), rh / (ty1 - ty0));
    cairo_translate(gCanvas, -tx0, -ty0);
    QPDFObjectHandle copy = f; // PaintForm applies /Matrix and clips to /BBox itself
    PaintForm(gCanvas, copy, 0);
    cairo_restore(gCanvas);
}

} // namespace

int AnnotCountOf(host::PDPage page);
host::PDAnnot AnnotAtIndex(host::PDPage page, int index);

// Cairo's and fontconfig's font caches go at exit, after the last snapshot.
void ReleaseFontCaches() {
    // Cairo goes first because its font cache still holds fontconfig objects, which FcFini must
    // not find in use.
    cairo_debug_reset_static_data();
    FcFini();
}

// An annotation without an appearance is shown as a dashed placeholder.
constexpr Fixed kPlaceholderDash[1] = {3 * kFixedOne};

// The drawing layer a handler gives its annotation (0 without one).
Fixed LayerOf(const Host& hst, PDAnnot annot) {
    QPDFObjectHandle subtype = HandleOf(CosFromAnnot(annot)).getKey("/Subtype");
    if (!subtype.isName()) return 0;
    auto it = hst.annotHandlers.find(AtomOf(subtype.getName().substr(1).c_str()));
    if (it == hst.annotHandlers.end()) return 0;
    AVAnnotHandler h = it->second;
    // A handler states the size of its own record. One that ends before getLayer must not have
    // that field read, so it counts as layer 0.
    constexpr std::size_t kNeeded = offsetof(AnnotHandlerRec, getLayer) + sizeof(void*);
    return h->size >= kNeeded && h->getLayer != nullptr ? h->getLayer(h, annot) : 0;
}

bool Snapshot(AVPageView pv, int pageIndex, const std::string& path) {
    // The exit hook is registered once per process, however many snapshots are made.
    static bool registered = false;
    if (!registered) {
        registered = true;
        std::atexit(&ReleaseFontCaches);
    }
    AVDoc av = pv->avdoc;
    if (pageIndex < 0 || pageIndex >= PageCount(av->doc)) {
        Fail("no page " + std::to_string(pageIndex) + " to snapshot");
        return false;
    }
    // The drawing calls and PageToDevice receive the view and no page number, so the view is
    // switched to the wanted page for the time being. The returns below put the old page back.
    int keep = pv->page;
    pv->page = pageIndex;
    PDPage page = AcquirePage(av->doc, pageIndex);
    double box[4];
    PageCropBox(page, box);
    // Page and view rotation add up, and a quarter turn swaps the sides: a 612 by 792 page at 90
    // degrees and zoom 1 becomes 792 wide and 612 high.
    int rot = (PageRotation(page) + pv->rotation) % 360;
    double zoom = pv->zoom / 65536.0;
    double w = (rot % 180 ? box[3] - box[1] : box[2] - box[0]) * zoom;
    double h = (rot % 180 ? box[2] - box[0] : box[3] - box[1]) * zoom;
    int iw = std::max(1, static_cast<int>(std::lround(w))), ih = std::max(1, static_cast<int>(std::lround(h)));
    // Checked before the surface is made, since memory grows with the product of both sides.
    if (iw > 20000 || ih > 20000) {
        ReleasePage(page);
        pv->page = keep;
        Fail("page too large to snapshot");
        return false;
    }
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, iw, ih);
    cairo_t* cr = cairo_create(s);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    // The page's own content.
    cairo_save(cr);
    cairo_matrix_t pm = PageMatrix(pv);
    cairo_transform(cr, &pm);
    Painter p(cr, page->obj.getKey("/Resources"), 0);
    try {
        page->obj.parsePageContents(&p);
    } catch (const std::exception&) {
    }
    cairo_restore(cr);
    // Annotations, bottom first: by their handlers' layers, then in /Annots order.
    gCanvas = cr;
    Host& hst = Host::Get();
    std::vector<std::pair<Fixed, int>> order;
    for (int i = 0, n = AnnotCountOf(page); i < n; ++i)
        order.emplace_back(LayerOf(hst, AnnotAtIndex(page, i)), i);
    // Equal layers keep their /Annots order because the sort is stable and compares the layer
    // alone: layers 0, 1, 0 paint annotations 0, 2, 1.
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [layer, i] : order) {
        PDAnnot annot = AnnotAtIndex(page, i);
        QPDFObjectHandle a = HandleOf(CosFromAnnot(annot));
        QPDFObjectHandle subtype = a.getKey("/Subtype");
        auto it = subtype.isName() ? hst.annotHandlers.find(AtomOf(subtype.getName().substr(1).c_str()))
                                   : hst.annotHandlers.end();
        // The handler draws by calling back into the view functions above, which find gCanvas set.
        // Its result replaces the default look, hence the continue.
        if (it != hst.annotHandlers.end() && it->second->doDraw != nullptr) {
            it->second->doDraw(it->second, annot, pv);
            continue;
        }
        using GetRect = void (*)(PDAnnot, FixedRect*);
        FixedRect fr{};
        // The slot is an untyped pointer, so the cast has to match the real signature of the
        // function that fills in the annotation's rectangle.
        reinterpret_cast<GetRect>(FindTable("PDModel", 1)->slots[17])(annot, &fr);
        std::int32_t x1, y1, x2, y2;
        PageToDevice(pv, fr.left / 65536.0, fr.top / 65536.0, &x1, &y1);
        PageToDevice(pv, fr.right / 65536.0, fr.bottom / 65536.0, &x2, &y2);
        // Page corners may change sides on the way to the device, and DrawOutline counts on left <
        // right and top < bottom.
        DevRect r{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
        QPDFObjectHandle ap = a.getKey("/AP").getKey("/N");
        if (ap.isStream())
            DrawAppearance(pv, MakeCos(ap, av->doc), &r);
        else if (r.right > r.left && r.bottom > r.top)
            DrawOutline(pv, &r, 1, kPlaceholderDash, 1);
    }
    // Cleared before the context goes, so that a later drawing call records without touching a
    // destroyed canvas.
    gCanvas = nullptr;
    ReleasePage(page);
    pv->page = keep;
    cairo_destroy(cr);
    // The surface outlives the context through its own reference, so it can be written now.
    // Success is recorded once the file is written; a failure is reported through Fail.
    bool ok = cairo_surface_write_to_png(s, path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(s);
    if (!ok) {
        Fail("cannot write " + path);
        return false;
    }
    Record("Snapshot", path);
    return true;
}

void InstallDrawSlots() {
    Serve<view::kPageViewSetColour, &SetColour>();
    Serve<view::kPageViewDrawRectOutline, &DrawOutline>();
    Serve<view::kPageViewDrawAppearance, &DrawAppearance>();
}

} // namespace acrohost
