/*
 * Makes host image elements from bottom-up 24-bit bitmaps. CreateImageElement derives the matrix
 * from the pixel size and passes on to CreateImageElementFromDIB, which has ConvertDIBToRGB make a
 * packed RGB copy and feeds that to the host through a memory stream. Host errors are caught here,
 * while an unsuitable bitmap or a lack of memory leaves as an LVException.
 */
#include "PDFImageTools.h"

#include "HostApi.h"
#include "HostCalls.h"
#include "LVException.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The host's image attributes (PDFEditWrite 22): 52 bytes of 32-bit fields.
struct ImageAttributes {
    std::int32_t flags;
    std::int32_t width;
    std::int32_t height;
    std::int32_t bitsPerComponent;
    std::int32_t rest[9];
};
static_assert(sizeof(ImageAttributes) == 52, "the host reads 52 bytes");

[[noreturn]] void Throw(int code) { throw LVException(code, 0, "", __FILE__, __LINE__); }

} // namespace

// 3 gives 0x30000 and 32768 gives 0x7FFFFFFF. The range tests come first, so the product always
// fits 32 bits.
host::Fixed IntToFixedSaturated(std::int64_t value) {
    if (value < -32767) return static_cast<host::Fixed>(0x80000000u);
    if (value > 32767) return static_cast<host::Fixed>(0x7FFFFFFF);
    return static_cast<host::Fixed>(value * 65536);
}

void PDFImageTools::ConvertDIBToRGB(const ImageInfo& in, ImageInfo& out) {
    const BITMAPINFOHEADER& h = in.GetHeader();
    // A negative height, which marks a top-down bitmap, is refused because the copy below reads
    // the rows from the bottom up.
    if (in.IsEmpty() || h.biBitCount != 24 || h.biWidth <= 0 || h.biHeight <= 0) Throw(-2);
    const std::size_t width = static_cast<std::size_t>(h.biWidth);
    const std::size_t height = static_cast<std::size_t>(h.biHeight);
    const std::size_t row = width * 3;
    // Stored rows carry (width mod 4) fill bytes: 3 x width padded to a multiple of 4.
    const std::size_t stride = row + width % 4;
    // Width 5 makes a row of 15 bytes and a stride of 16, so 10 rows need 160 stored bytes.
    // Without the test the copy could read past the image.
    if (stride * height > in.GetImageSize()) Throw(-2);
    auto* rgb = static_cast<std::uint8_t*>(ImageInfo::AllocateHostMemory(row * height));
    if (rgb == nullptr) Throw(-1);
    const std::uint8_t* bits = in.GetBits();
    for (std::size_t y = 0; y < height; ++y) {
        // The last stored row is the top of the picture.
        const std::uint8_t* from = bits + (height - 1 - y) * stride;
        std::uint8_t* to = rgb + y * row;
        for (std::size_t x = 0; x < width; ++x) {
            // The bitmap stores blue, green, red; the outer two change places.
            to[3 * x] = from[3 * x + 2];
            to[3 * x + 1] = from[3 * x + 1];
            to[3 * x + 2] = from[3 * x];
        }
    }
    BITMAPINFOHEADER header{};
    header.biWidth = h.biWidth;
    header.biHeight = h.biHeight;
    // The old content goes only after the conversion has succeeded, so a throw leaves out as it
    // was.
    out.Free();
    out.Attach(rgb, true, header, static_cast<unsigned>(row * height));
}

void* PDFImageTools::CreateImageElement(host::CosDoc doc, const ImageInfo& image) {
    const host::FixedMatrix matrix{IntToFixedSaturated(image.GetHeader().biWidth),  0, 0,
                                   IntToFixedSaturated(image.GetHeader().biHeight), 0, 0};
    return CreateImageElementFromDIB(doc, image, matrix);
}

void* PDFImageTools::CreateImageElementFromDIB(host::CosDoc, const ImageInfo& image, const host::FixedMatrix& matrix) {
    ImageInfo rgb;
    ConvertDIBToRGB(image, rgb);
    // Frees the copy on return and on an exception; it must outlive the stream that was opened on
    // its bytes.
    struct FreeRgb {
        ImageInfo& image;
        ~FreeRgb() { image.Free(); }
    } freeRgb{rgb};

    // Each handle is set back to null once released, so the clean-up after an error touches only
    // what is still open.
    host::EditObject element = nullptr;
    host::EditObject space = nullptr;
    host::Stream data = nullptr;
    host::ErrorCode outer = 0;
    HOST_DURING
    space = host::Call<host::editwrite::kColourSpace>(host::AtomFromString("DeviceRGB"));
    data = lvhost::OpenMemoryStream(reinterpret_cast<const char*>(rgb.GetBits()), rgb.GetImageSize());
    ImageAttributes attributes{};
    attributes.flags = 1;
    attributes.width = rgb.GetHeader().biWidth;
    attributes.height = rgb.GetHeader().biHeight;
    attributes.bitsPerComponent = 8;
    // With its own guard, a refused image still lets the colour space and the stream be released
    // in the normal way.
    HOST_DURING
    element = host::Call<host::editwrite::kNewImage>(&attributes, sizeof attributes, &matrix, 1, space, nullptr,
                                                     nullptr, data, nullptr, rgb.GetImageSize());
    HOST_HANDLER
    // Recorded only: the element stays null.
    element = nullptr;
    HOST_END_HANDLER
    host::Call<host::editread::kRelease>(space);
    space = nullptr;
    lvhost::CloseStream(data);
    data = nullptr;
    HOST_HANDLER
    outer = HOST_ERRORCODE;
    HOST_END_HANDLER
    if (outer != 0) {
        HOST_DURING
        if (data != nullptr) lvhost::CloseStream(data);
        if (space != nullptr) host::Call<host::editread::kRelease>(space);
        const std::string text = host::GetErrorString(outer);
        host::Call<host::view::kAlert>(text.c_str());
        HOST_HANDLER
        HOST_END_HANDLER
    }
    return element;
}
