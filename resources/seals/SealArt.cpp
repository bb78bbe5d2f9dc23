// The drawing of both seals. Coordinates are points with y growing downwards (Cairo's sense);
// the comments give heights from the bottom where they meet the library's text rows.
#include "SealArt.h"

#include <cairo.h>

#include <cmath>
#include <memory>

namespace lvseal {
namespace {

struct Colour {
    double r, g, b;
};

constexpr Colour kInk{0.118, 0.231, 0.412};   // frame, rules and the name panel
constexpr Colour kPaper{0.973, 0.961, 0.902}; // the body
constexpr Colour kWhite{1.0, 1.0, 1.0};
constexpr const char* kFace = "Liberation Sans";
constexpr const char* kProductName = "KAVELMOR";
constexpr const char* kCaption = "TIME STAMP";
constexpr int kSamplesPerPoint = 2;

double BodyAlpha(Body body) {
    switch (body) {
    case Body::Opaque:
        return 1.0;
    case Body::SemiTransparent:
        return 0.5;
    case Body::Transparent:
        return 0.0;
    }
    return 1.0;
}

void SetColour(cairo_t* cr, const Colour& c, double alpha = 1.0) { cairo_set_source_rgba(cr, c.r, c.g, c.b, alpha); }

void RoundedRectangle(cairo_t* cr, double x, double y, double w, double h, double r) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
    cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

// Text centred on x with its baseline at y.
void CentredText(cairo_t* cr, const char* text, double x, double y, double size, bool bold) {
    cairo_select_font_face(cr, kFace, CAIRO_FONT_SLANT_NORMAL,
                           bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
    cairo_text_extents_t extents;
    cairo_text_extents(cr, text, &extents);
    cairo_move_to(cr, x - (extents.width / 2 + extents.x_bearing), y);
    cairo_show_text(cr, text);
}

void Rule(cairo_t* cr, double x1, double x2, double y, double width) {
    cairo_move_to(cr, x1, y);
    cairo_line_to(cr, x2, y);
    cairo_set_line_width(cr, width);
    cairo_stroke(cr);
}

// 70 x 70: a double frame, the product name on top, the caption at the foot; the three text
// rows of the library lie between the two rules (12 to 46 points from the bottom).
void DrawType2(cairo_t* cr, double bodyAlpha) {
    RoundedRectangle(cr, 1.5, 1.5, 67, 67, 7);
    SetColour(cr, kPaper, bodyAlpha);
    cairo_fill_preserve(cr);
    SetColour(cr, kInk);
    cairo_set_line_width(cr, 1.6);
    cairo_stroke(cr);
    RoundedRectangle(cr, 3.6, 3.6, 62.8, 62.8, 5.2);
    cairo_set_line_width(cr, 0.5);
    cairo_stroke(cr);

    // Left of the middle, so that the verification mark has the top right corner to itself.
    CentredText(cr, kProductName, 29, 18.2, 8.0, true);
    Rule(cr, 9, 61, 23.6, 0.7); // 46.4 from the bottom
    Rule(cr, 9, 61, 58.6, 0.7); // 11.4 from the bottom
    CentredText(cr, kCaption, 35, 64.6, 4.6, true);
}

// 205 x 26: a frame with the name panel on the left; the library's one text row starts right of
// the panel (48 points and more from the left edge).
void DrawType3(cairo_t* cr, double bodyAlpha) {
    RoundedRectangle(cr, 1, 1, 203, 24, 4);
    SetColour(cr, kPaper, bodyAlpha);
    cairo_fill_preserve(cr);
    SetColour(cr, kInk);
    cairo_set_line_width(cr, 1.2);
    cairo_stroke(cr);

    RoundedRectangle(cr, 2.6, 2.6, 43.4, 20.8, 2.6);
    SetColour(cr, kInk);
    cairo_fill(cr);
    SetColour(cr, kWhite);
    CentredText(cr, kProductName, 24.3, 13.4, 6.9, true);
    CentredText(cr, kCaption, 24.3, 19.8, 3.9, true);
}

struct SurfaceDeleter {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct ContextDeleter {
    void operator()(cairo_t* c) const { cairo_destroy(c); }
};

} // namespace

SealPicture RenderSeal(int kind, Body body) {
    SealPicture picture;
    int widthPoints = 0, heightPoints = 0;
    if (kind == 2) {
        widthPoints = kType2Width;
        heightPoints = kType2Height;
    } else if (kind == 3) {
        widthPoints = kType3Width;
        heightPoints = kType3Height;
    } else {
        return picture;
    }
    picture.width = widthPoints * kSamplesPerPoint;
    picture.height = heightPoints * kSamplesPerPoint;

    std::unique_ptr<cairo_surface_t, SurfaceDeleter> surface(
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, picture.width, picture.height));
    std::unique_ptr<cairo_t, ContextDeleter> cr(cairo_create(surface.get()));
    cairo_scale(cr.get(), kSamplesPerPoint, kSamplesPerPoint);
    cairo_set_antialias(cr.get(), CAIRO_ANTIALIAS_GRAY);
    if (kind == 2)
        DrawType2(cr.get(), BodyAlpha(body));
    else
        DrawType3(cr.get(), BodyAlpha(body));
    cairo_surface_flush(surface.get());

    // ARGB32 holds premultiplied colour p = a * c in native-endian 32-bit words; blended with white
    // that is p + (1 - a).
    const unsigned char* data = cairo_image_surface_get_data(surface.get());
    const int stride = cairo_image_surface_get_stride(surface.get());
    picture.rgb.reserve(static_cast<std::size_t>(picture.width) * picture.height * 3);
    picture.alpha.reserve(static_cast<std::size_t>(picture.width) * picture.height);
    for (int y = 0; y < picture.height; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
        for (int x = 0; x < picture.width; ++x) {
            const std::uint32_t px = row[x];
            const unsigned a = px >> 24;
            const unsigned white = 255 - a;
            picture.rgb.push_back(static_cast<std::uint8_t>(((px >> 16) & 0xFF) + white));
            picture.rgb.push_back(static_cast<std::uint8_t>(((px >> 8) & 0xFF) + white));
            picture.rgb.push_back(static_cast<std::uint8_t>((px & 0xFF) + white));
            picture.alpha.push_back(static_cast<std::uint8_t>(a));
        }
    }
    return picture;
}

} // namespace lvseal
