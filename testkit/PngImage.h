// A PNG read into memory through Cairo, for tests that look at what a snapshot or a rendering
// shows. Header only: a test program that includes it links Cairo.
#ifndef TESTKIT_PNGIMAGE_H
#define TESTKIT_PNGIMAGE_H

#include <cairo.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace lvtest {

struct PngImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels; // 0xRRGGBB, row by row

    // The picture in the file; an empty one (no pixels) when it cannot be read.
    static PngImage Load(const std::string& path) {
        PngImage image;
        cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
        if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
            cairo_surface_flush(s);
            image.width = cairo_image_surface_get_width(s);
            image.height = cairo_image_surface_get_height(s);
            const unsigned char* data = cairo_image_surface_get_data(s);
            const int stride = cairo_image_surface_get_stride(s);
            image.pixels.reserve(static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height));
            for (int y = 0; y < image.height; ++y) {
                const auto* row =
                    reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
                for (int x = 0; x < image.width; ++x)
                    image.pixels.push_back(row[x] & 0xFFFFFF);
            }
        }
        cairo_surface_destroy(s);
        return image;
    }

    bool Empty() const { return pixels.empty(); }
    bool Inside(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height; }
    std::uint32_t At(int x, int y) const {
        return pixels.at(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x));
    }
    // How many pixels of [x0, x1) x [y0, y1) pass `test`.
    template <typename Test>
    int Count(int x0, int y0, int x1, int y1, Test test) const {
        int count = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                count += test(At(x, y)) ? 1 : 0;
        return count;
    }
    // How many pixels of the whole picture pass `test`.
    template <typename Test>
    int Count(Test test) const {
        return Count(0, 0, width, height, test);
    }
};

} // namespace lvtest

#endif
