/*
 * Draws result marks, seal pictures and small dialog bitmaps with Cairo in memory and returns the
 * finished bytes in a string. Marks become vector PDF pages, while a seal picture becomes either a
 * PDF page holding one image with transparency or an opaque bitmap. Every bitmap is drawn on an
 * RGB24 surface and then serialised by Dib, which drops the unused top byte of each pixel. The
 * shape helpers only add to the current path, so the caller must set colour and pen and then
 * stroke. Button and banner ids without a picture give an empty string; failed PDF drawing, failed
 * compression or a missing seal picture throws.
 */
#include "ImageArt.h"

#include "../seals/SealArt.h"

#include <cairo-pdf.h>
#include <cairo.h>

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace lvimage {
namespace {

using Surface = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;
using Context = std::unique_ptr<cairo_t, decltype(&cairo_destroy)>;

// Cairo's write callback: closure is the string that Pdf passed in. The bytes are copied at once
// because the buffer belongs to Cairo.
cairo_status_t Append(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

// Gives the page size in points, not the pixel size of the rendered picture. A kind other than 2
// is measured as kind 3.
void SizeOf(int kind, double* width, double* height) {
    if (kind == 2) {
        *width = lvseal::kType2Width, *height = lvseal::kType2Height;
    } else {
        *width = lvseal::kType3Width, *height = lvseal::kType3Height;
    }
}

// A one-page PDF of width x height points drawn by `draw`; the creation date is left out so that
// an unchanged drawing gives the same bytes.
template <typename Draw>
std::string Pdf(double width, double height, Draw draw) {
    // Declared before the surface so that it is destroyed after it: Cairo may still write through
    // Append while the surface is being torn down, for instance when draw throws.
    std::string out;
    Surface surface(cairo_pdf_surface_create_for_stream(&Append, &out, width, height), &cairo_surface_destroy);
    cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_CREATE_DATE, "");
    cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_CREATOR, "lvimageart");
    {
        // The inner scope releases the drawing context before the surface is finished.
        Context cr(cairo_create(surface.get()), &cairo_destroy);
        draw(cr.get());
        cairo_show_page(cr.get());
    }
    // Finishing writes the remaining PDF structure into out, so out is incomplete before this
    // call. The status is read afterwards in order to catch errors from that last step too.
    cairo_surface_finish(surface.get());
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS || out.empty())
        throw std::runtime_error("PDF drawing failed");
    return out;
}

// Deflated bytes (zlib format, as /FlateDecode reads them).
std::string Deflate(const std::string& in) {
    // The worst-case size serves as buffer capacity; compress2 overwrites it with the real length,
    // to which the string is then cut.
    uLongf size = compressBound(static_cast<uLong>(in.size()));
    std::string out(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(in.data()),
                  static_cast<uLong>(in.size()), 9) != Z_OK)
        throw std::runtime_error("compression failed");
    out.resize(size);
    return out;
}

// A one-page PDF of width x height points whose page paints one image named /Im0 (with its alpha
// as a soft mask). The seal's appearance draws the picture through that name, so the name is
// fixed here rather than left to a drawing library.
std::string ImagePagePdf(cairo_surface_t* image, double width, double height) {
    // Pending drawing must reach memory before the samples are read directly.
    cairo_surface_flush(image);
    const int w = cairo_image_surface_get_width(image), h = cairo_image_surface_get_height(image);
    const int stride = cairo_image_surface_get_stride(image);
    const unsigned char* data = cairo_image_surface_get_data(image);
    // Other formats are read as 32-bit pixels whose top byte has no meaning, as in RGB24, so their
    // alpha is taken as 255 and no mask is written.
    const bool alpha = cairo_image_surface_get_format(image) == CAIRO_FORMAT_ARGB32;
    std::string rgb, mask;
    rgb.reserve(static_cast<std::size_t>(w) * h * 3);
    for (int y = 0; y < h; ++y) {
        // The stride is in bytes and may exceed w * 4, so each row start is computed from it.
        // Reading whole 32-bit words keeps the shifts below independent of byte order.
        const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::size_t>(y) * stride);
        for (int x = 0; x < w; ++x) {
            const std::uint32_t px = row[x];
            const unsigned a = alpha ? px >> 24 : 255;
            // Cairo keeps colours premultiplied by alpha.
            for (int shift : {16, 8, 0}) {
                const unsigned c = (px >> shift) & 0xFF;
                // Undoes the premultiplication with rounding: a stored 64 at alpha 128 gives (64 *
                // 255 + 64) / 128 = 128. Alpha 0 would divide by zero and has no colour, so it
                // becomes black; min keeps the result within a byte.
                rgb += static_cast<char>(a == 0 ? 0 : std::min(255u, (c * 255 + a / 2) / a));
            }
            mask += static_cast<char>(a);
        }
    }
    char number[64];
    const std::string content = [&] {
        // A PDF image fills a unit square, so the matrix scales it to the whole page; q and Q
        // confine that scaling to this drawing. The text is copied out because number is reused
        // below.
        std::snprintf(number, sizeof number, "q %g 0 0 %g 0 0 cm /Im0 Do Q\n", width, height);
        return std::string(number);
    }();
    // The object at index i becomes PDF object i + 1. The references written as literals, such as
    // 5 0 R for the image, depend on this push order.
    std::vector<std::string> objects;
    objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
    std::snprintf(number, sizeof number, "[0 0 %g %g]", width, height);
    objects.push_back("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    objects.push_back(std::string("<< /Type /Page /Parent 2 0 R /MediaBox ") + number +
                      " /Resources << /ProcSet [/PDF /ImageC] /XObject << /Im0 5 0 R >> >> /Contents 4 0 R >>");
    // The length counts only the payload; the line break before endstream is outside it.
    auto stream = [](const std::string& dict, const std::string& bytes) {
        return "<< " + dict + " /Length " + std::to_string(bytes.size()) + " >>\nstream\n" + bytes + "\nendstream";
    };
    objects.push_back(stream("", content));
    const std::string size = "/Width " + std::to_string(w) + " /Height " + std::to_string(h);
    // The mask reference is written only when object 6 is really added below; both conditions must
    // stay the same.
    objects.push_back(stream("/Type /XObject /Subtype /Image " + size +
                                 " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Interpolate true /Filter /FlateDecode" +
                                 (alpha ? " /SMask 6 0 R" : ""),
                             Deflate(rgb)));
    if (alpha)
        objects.push_back(
            stream("/Type /XObject /Subtype /Image " + size +
                       " /ColorSpace /DeviceGray /BitsPerComponent 8 /Interpolate true /Filter /FlateDecode",
                   Deflate(mask)));
    // The four bytes above 127 in the second line mark the file as binary for programs that would
    // otherwise treat it as text.
    std::string out = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        // Taken before the object is appended, because the table needs the position of its first
        // byte. The header is 15 bytes long, so object 1 starts at offset 15.
        offsets.push_back(out.size());
        out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = out.size();
    // One more than the number of objects, since the table starts with the free entry 0: six
    // objects give 7.
    out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (std::size_t offset : offsets) {
        // Each entry must be exactly 20 bytes, including the space before the line break, because
        // readers find entries by multiplication.
        std::snprintf(number, sizeof number, "%010zu 00000 n \n", offset);
        out += number;
    }
    out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return out;
}

void Put16(std::string& s, std::uint16_t v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>(v >> 8);
}
// Writes the lowest byte first whatever the host's byte order: 2835 (0x0B13) becomes 13 0B 00 00.
void Put32(std::string& s, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        s += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// A packed 24-bit DIB of an RGB24 or ARGB32 image surface (alpha already composited).
std::string Dib(cairo_surface_t* surface) {
    cairo_surface_flush(surface);
    const int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    // Rows are padded to a multiple of four bytes: a width of 21 needs 63 bytes and takes 64,
    // while a width of 20 needs exactly 60.
    const int rowBytes = (w * 3 + 3) & ~3;
    std::string s;
    Put32(s, 40);
    Put32(s, static_cast<std::uint32_t>(w));
    Put32(s, static_cast<std::uint32_t>(h)); // positive: rows bottom-up
    Put16(s, 1);
    Put16(s, 24);
    Put32(s, 0); // BI_RGB
    Put32(s, static_cast<std::uint32_t>(rowBytes * h));
    // The field counts pixels per metre: 72 / 0.0254 is about 2835.
    Put32(s, 2835); // 72 dpi
    Put32(s, 2835);
    Put32(s, 0);
    Put32(s, 0);
    // Starts with the last row because a positive height in the header promises bottom-up order.
    for (int y = h - 1; y >= 0; --y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
        std::string line;
        for (int x = 0; x < w; ++x) {
            const std::uint32_t p = row[x];
            line += static_cast<char>(p & 0xFF);         // blue
            line += static_cast<char>((p >> 8) & 0xFF);  // green
            line += static_cast<char>((p >> 16) & 0xFF); // red
        }
        line.resize(static_cast<std::size_t>(rowBytes), '\0');
        s += line;
    }
    return s;
}

// The seal drawing as a Cairo surface (premultiplied ARGB).
Surface SealSurface(int kind, Opacity opacity) {
    const lvseal::Body body = opacity == Opacity::Opaque        ? lvseal::Body::Opaque
                              : opacity == Opacity::Transparent ? lvseal::Body::Transparent
                                                                : lvseal::Body::SemiTransparent;
    const lvseal::SealPicture p = lvseal::RenderSeal(kind, body);
    // A zero width is taken as the renderer's sign that it has no picture for this kind.
    if (p.width == 0) throw std::runtime_error("no seal picture");
    Surface s(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, p.width, p.height), &cairo_surface_destroy);
    cairo_surface_flush(s.get());
    unsigned char* data = cairo_image_surface_get_data(s.get());
    const int stride = cairo_image_surface_get_stride(s.get());
    for (int y = 0; y < p.height; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
        for (int x = 0; x < p.width; ++x) {
            // Index of the pixel in the tightly packed picture: alpha has one byte per pixel and
            // rgb three, whereas the Cairo rows follow their own stride.
            const std::size_t i = static_cast<std::size_t>(y) * p.width + x;
            const unsigned a = p.alpha[i];
            // The picture's colours are blended with white by their coverage: take white back out
            // and premultiply, as Cairo stores samples.
            auto channel = [&](unsigned c) -> unsigned {
                if (a == 0) return 0;
                // Takes the white share out: 191 at alpha 128 gives 255 - (64 * 255 + 64) / 128 =
                // 127, which is premultiplied below to 64. A colour darker than its alpha allows
                // comes out negative and is clamped to 0.
                const int un = static_cast<int>(255 - ((255 - c) * 255 + a / 2) / a);
                const unsigned v = static_cast<unsigned>(un < 0 ? 0 : un);
                return (v * a + 127) / 255;
            };
            row[x] = (a << 24) | (channel(p.rgb[3 * i]) << 16) | (channel(p.rgb[3 * i + 1]) << 8) |
                     channel(p.rgb[3 * i + 2]);
        }
    }
    // Tells Cairo that the samples changed behind its back; without it, later drawing could use
    // stale contents.
    cairo_surface_mark_dirty(s.get());
    return s;
}

// Since y grows downwards, the middle point at 0.9 is the lowest. With x = y = 10 and size 12 the
// points are (10, 16.6), (14.56, 20.8) and (22, 11.2).
void Tick(cairo_t* cr, double x, double y, double size) {
    cairo_move_to(cr, x, y + size * 0.55);
    cairo_line_to(cr, x + size * 0.38, y + size * 0.9);
    cairo_line_to(cr, x + size, y + size * 0.1);
}
// The second move starts a separate line; otherwise the ends of the two diagonals would be joined.
void Cross(cairo_t* cr, double x, double y, double size) {
    cairo_move_to(cr, x, y);
    cairo_line_to(cr, x + size, y + size);
    cairo_move_to(cr, x + size, y);
    cairo_line_to(cr, x, y + size);
}
void Pen(cairo_t* cr, double x, double y, double size) {
    cairo_move_to(cr, x, y + size);
    cairo_curve_to(cr, x + size * 0.3, y + size * 0.2, x + size * 0.6, y + size * 1.1, x + size, y);
}

} // namespace

// The original flag changes only the colour, and only for Valid and Invalid; an edited result
// looks the same either way.
std::string ResultMarkPdf(int kind, Result result, bool original) {
    double w = 0, h = 0;
    SizeOf(kind, &w, &h);
    return Pdf(w, h, [&](cairo_t* cr) {
        // The mark sits where the seal leaves room and covers neither its name nor the stamp's
        // text: the top right corner of kind 2, beside its name; the right end of kind 3, past the
        // text row (which ends 180.5 points from the left at its longest).
        const double size = kind == 2 ? 10 : h - 10;
        // Leaves five points to the right edge. For a kind other than 2 the size h - 10 with y = 5
        // also leaves five points above and below; the pen of width 2.2 reaches 1.1 points beyond
        // the box.
        const double x = kind == 2 ? w - size - 5 : w - size - 5, y = kind == 2 ? 8 : 5;
        double r = 0, g = 0, b = 0;
        switch (result) {
        case Result::Valid:
            r = 0.05, g = original ? 0.35 : 0.55, b = original ? 0.65 : 0.15;
            break;
        case Result::Invalid:
            r = 0.8, g = 0.05, b = original ? 0.35 : 0.05;
            break;
        case Result::Edited:
            r = 0.95, g = 0.55, b = 0.0;
            break;
        }
        cairo_set_source_rgb(cr, r, g, b);
        cairo_set_line_width(cr, 2.2);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        if (result == Result::Valid) Tick(cr, x, y, size);
        if (result == Result::Invalid) Cross(cr, x, y, size);
        if (result == Result::Edited) Pen(cr, x, y, size);
        cairo_stroke(cr);
    });
}

// The picture is stretched from its pixel size to the page size in points, so both need the same
// proportions. The surface has an alpha channel, so a soft mask is written even for an opaque
// seal.
std::string SealPicturePdf(int kind, Opacity opacity) {
    double w = 0, h = 0;
    SizeOf(kind, &w, &h);
    Surface seal = SealSurface(kind, opacity);
    return ImagePagePdf(seal.get(), w, h);
}

// Dib stores no alpha, so the seal has to be blended onto a background first; the order is white,
// checks, seal.
std::string SealPictureBitmap(int kind, Opacity opacity) {
    Surface seal = SealSurface(kind, opacity);
    const int w = cairo_image_surface_get_width(seal.get()), h = cairo_image_surface_get_height(seal.get());
    Surface out(cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h), &cairo_surface_destroy);
    Context cr(cairo_create(out.get()), &cairo_destroy);
    cairo_set_source_rgb(cr.get(), 1, 1, 1);
    cairo_paint(cr.get());
    if (opacity != Opacity::Opaque) {
        // A light check pattern shows what lies below a see-through seal.
        cairo_set_source_rgb(cr.get(), 0.9, 0.9, 0.9);
        // Odd rows of squares start 8 pixels further right: y = 0 gives x = 0, 16, 32 and y = 8
        // gives x = 8, 24, 40. The squares gather in one path and are filled together.
        for (int y = 0; y < h; y += 8)
            for (int x = (y / 8) % 2 * 8; x < w; x += 16)
                cairo_rectangle(cr.get(), x, y, 8, 8);
        cairo_fill(cr.get());
    }
    cairo_set_source_surface(cr.get(), seal.get(), 0, 0);
    cairo_paint(cr.get());
    return Dib(out.get());
}

std::string LinkableBitmap() {
    const int w = 32, h = 16;
    Surface out(cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h), &cairo_surface_destroy);
    Context cr(cairo_create(out.get()), &cairo_destroy);
    cairo_set_source_rgb(cr.get(), 1, 1, 1);
    cairo_paint(cr.get());
    cairo_set_source_rgb(cr.get(), 0.1, 0.3, 0.7);
    cairo_set_line_width(cr.get(), 2);
    // Two rounded links overlapping in the middle.
    for (double x : {3.0, 15.0}) {
        const double r = 4;
        // Without a new subpath, Cairo would draw a line from the previous link to the start of
        // this arc.
        cairo_new_sub_path(cr.get());
        // The two half circles form the ends; Cairo joins them with one straight edge and closing
        // the path adds the other. The links span x = 3 to 17 and 15 to 29, so they overlap by two
        // pixels.
        cairo_arc(cr.get(), x + r, 8, r, M_PI / 2, 3 * M_PI / 2);
        cairo_arc(cr.get(), x + 14 - r, 8, r, -M_PI / 2, M_PI / 2);
        cairo_close_path(cr.get());
    }
    cairo_stroke(cr.get());
    return Dib(out.get());
}

std::string LogoBitmap() {
    const int w = 96, h = 32;
    Surface out(cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h), &cairo_surface_destroy);
    Context cr(cairo_create(out.get()), &cairo_destroy);
    cairo_set_source_rgb(cr.get(), 1, 1, 1);
    cairo_paint(cr.get());
    cairo_set_source_rgb(cr.get(), 0.1, 0.3, 0.7);
    cairo_arc(cr.get(), 16, 16, 12, 0, 2 * M_PI);
    cairo_fill(cr.get());
    cairo_set_source_rgb(cr.get(), 1, 1, 1);
    cairo_set_line_width(cr.get(), 2.5);
    Tick(cr.get(), 10, 10, 12);
    cairo_stroke(cr.get());
    cairo_set_source_rgb(cr.get(), 0.1, 0.3, 0.7);
    // Three bars at y = 8, 14 and 20 with widths 56, 44 and 32; the longest ends at x = 90, inside
    // the 96-pixel width.
    for (int i = 0; i < 3; ++i)
        cairo_rectangle(cr.get(), 34, 8 + 6 * i, 56 - 12 * i, 3);
    cairo_fill(cr.get());
    return Dib(out.get());
}

std::string ButtonBitmap(int id) {
    // This list and the switch below belong together: an id added only here would fall into the
    // default and get the page of lines.
    if (id != 1003 && id != 1007 && id != 153 && id != 154 && id != 3000) return {};
    const int w = 20, h = 20;
    Surface out(cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h), &cairo_surface_destroy);
    Context cr(cairo_create(out.get()), &cairo_destroy);
    cairo_t* c = cr.get();
    cairo_set_source_rgb(c, 1, 1, 1);
    cairo_paint(c);
    cairo_set_source_rgb(c, 0.1, 0.3, 0.7);
    cairo_set_line_width(c, 1.5);
    switch (id) {
    case 1003: // a seal with a tick
        cairo_arc(c, 10, 10, 8, 0, 2 * M_PI);
        cairo_stroke(c);
        Tick(c, 5, 5, 10);
        cairo_stroke(c);
        break;
    case 1007: // a seal with a clock hand: a longer validity
        cairo_arc(c, 10, 10, 8, 0, 2 * M_PI);
        // The move starts a new subpath, so the hand is not connected to the end of the circle.
        cairo_move_to(c, 10, 5);
        cairo_line_to(c, 10, 10);
        cairo_line_to(c, 14, 12);
        cairo_stroke(c);
        break;
    case 153: // sliders
        for (int i = 0; i < 3; ++i) {
            cairo_move_to(c, 3, 5 + 5 * i);
            cairo_line_to(c, 17, 5 + 5 * i);
        }
        cairo_stroke(c);
        // The knobs step 4 pixels to the right per line and span y = 3 to 7 around the first line
        // at y = 5.
        for (int i = 0; i < 3; ++i)
            cairo_rectangle(c, 5 + 4 * i, 3 + 5 * i, 3, 4);
        cairo_fill(c);
        break;
    case 3000: // a seal under a magnifying glass
        cairo_arc(c, 8, 8, 6, 0, 2 * M_PI);
        cairo_stroke(c);
        Tick(c, 4.5, 4.5, 7);
        cairo_stroke(c);
        cairo_set_line_width(c, 3);
        // The ring's edge lies near 8 + 6 * 0.707 = 12.24 on the diagonal, so the handle starts
        // right at it.
        cairo_move_to(c, 12.5, 12.5);
        cairo_line_to(c, 18, 18);
        cairo_stroke(c);
        break;
    default: // 154: a page of lines
        cairo_rectangle(c, 4, 2, 12, 16);
        cairo_stroke(c);
        for (int i = 0; i < 4; ++i)
            cairo_rectangle(c, 6, 5 + 3 * i, 8, 1);
        cairo_fill(c);
        break;
    }
    return Dib(out.get());
}

std::string ResultBannerBitmap(int id) {
    // These two ids get the 96 x 32 logo, not a 160 x 20 banner, so callers cannot assume one
    // size.
    if (id == 6012 || id == 6014) return LogoBitmap();
    struct Banner {
        int id;
        double r, g, b;
    };
    static const Banner kBanners[] = {
        {6008, 0.80, 0.10, 0.10}, {6010, 0.10, 0.55, 0.20}, {6011, 0.10, 0.30, 0.70},
        {6015, 0.50, 0.50, 0.50}, {6022, 0.90, 0.55, 0.10},
    };
    const Banner* banner = nullptr;
    for (const Banner& b : kBanners)
        if (b.id == id) banner = &b;
    // An id missing from the table ends here with an empty string, before any surface is created.
    if (banner == nullptr) return {};
    const int w = 160, h = 20;
    Surface out(cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h), &cairo_surface_destroy);
    Context cr(cairo_create(out.get()), &cairo_destroy);
    cairo_t* c = cr.get();
    cairo_set_source_rgb(c, banner->r, banner->g, banner->b);
    cairo_paint(c);
    cairo_set_source_rgb(c, 1, 1, 1);
    cairo_set_line_width(c, 2);
    switch (id) {
    case 6008: // altered
        Cross(c, 4, 4, 12);
        break;
    case 6015: // not verified: a ring
        cairo_arc(c, 10, 10, 6, 0, 2 * M_PI);
        break;
    case 6022: // changed after the newest stamp: a pen stroke
        cairo_move_to(c, 4, 16);
        cairo_line_to(c, 16, 4);
        break;
    // Reached by 6010 and 6011, which differ only in background colour. A new table entry without
    // its own case would also show a tick.
    default: // valid
        Tick(c, 4, 4, 12);
        break;
    }
    // One stroke draws whichever path the switch left behind, so each case must only build its
    // path.
    cairo_stroke(c);
    return Dib(out.get());
}

} // namespace lvimage
