/*
 * Holds a DIB in memory and reads or writes single pixels in it. Attach derives the row stride,
 * PixelOffset turns it into a byte position, and GetPixelColor and SetPixel24 add the checks
 * against width, height and size. One allocation flag covers both bits and palette, so the two
 * must come from the same allocator.
 */
#include "ImageInfo.h"

#include <cstdlib>
#include <cstring>

namespace {

// The host's and the global-memory allocators are the C heap on this platform; the two release
// routines stay separate so that either can be routed elsewhere without touching callers.
void ReleaseHostMemory(void* p) { std::free(p); }
void ReleaseGlobalMemory(void* p) { std::free(p); }

} // namespace

ImageInfo::ImageInfo() { Clear(); }

ImageInfo::~ImageInfo() = default;

// A size of 0 asks for 1 byte, so that a null answer can only mean a failed allocation.
void* ImageInfo::AllocateHostMemory(std::size_t size) { return std::malloc(size ? size : 1); }
void* ImageInfo::AllocateGlobalMemory(std::size_t size) { return std::malloc(size ? size : 1); }

int ImageInfo::Attach(std::uint8_t* bits, bool hostAllocated, const BITMAPINFOHEADER& header, unsigned imageSize) {
    m_bits = bits;
    m_hostAllocated = hostAllocated;
    m_header = header;
    m_imageSize = imageSize;
    m_stride = 0;
    // A top-down DIB has a negative height; its rows are as long as a bottom-up one's.
    std::int64_t rows = header.biHeight < 0 ? -static_cast<std::int64_t>(header.biHeight) : header.biHeight;
    // For a 24-bit image 5 pixels wide with 4 rows, 15 bytes are padded to 16, imageSize is 64 and
    // the stride is 64 / 4 = 16.
    if (imageSize != 0 && rows != 0) m_stride = static_cast<int>(imageSize / rows);
    return m_stride;
}

void ImageInfo::SetPalette(RGBQUAD* entries, int count) {
    m_palette = entries;
    m_paletteCount = entries ? count : 0;
}

void ImageInfo::Free() {
    if (m_hostAllocated) {
        ReleaseHostMemory(m_bits);
        ReleaseHostMemory(m_palette);
    } else {
        ReleaseGlobalMemory(m_bits);
        ReleaseGlobalMemory(m_palette);
    }
    // With the pointers cleared, a second Free releases nothing.
    Clear();
}

void ImageInfo::Clear() {
    m_bits = nullptr;
    std::memset(&m_header, 0, sizeof(m_header));
    m_imageSize = 0;
    m_palette = nullptr;
    m_paletteCount = 0;
    m_stride = 0;
    m_hostAllocated = false;
}

RGBQUAD* ImageInfo::GetPalette(int* count) const {
    if (count) *count = m_paletteCount;
    return m_palette;
}

std::int64_t ImageInfo::PixelOffset(int x, int y) const {
    if (x < 0 || y < 0) return -1;
    std::int64_t row = static_cast<std::int64_t>(y) * m_stride;
    std::int64_t offset;
    switch (m_header.biBitCount) {
    case 4:
        // Two pixels share a byte: with a stride of 4, pixel (5, 2) lies at 5 / 2 + 2 * 4 = 10.
        offset = x / 2 + row;
        break;
    case 8:
        offset = x + row;
        break;
    case 24:
        offset = 3 * static_cast<std::int64_t>(x) + row;
        break;
    default:
        return -1;
    }
    if (offset >= m_imageSize) return -1;
    return offset;
}

bool ImageInfo::InsideImage(int x, int y) const {
    std::int64_t rows = m_header.biHeight < 0 ? -static_cast<std::int64_t>(m_header.biHeight) : m_header.biHeight;
    return m_bits != nullptr && x >= 0 && y >= 0 && x < m_header.biWidth && y < rows;
}

bool ImageInfo::GetPixelColor(int x, int y, RGBQUAD* color) const {
    if (m_header.biBitCount != 4 && m_header.biBitCount != 8) return false;
    // PixelOffset alone would accept an x past the width and land in the padding or the next row.
    if (!InsideImage(x, y)) return false;
    std::int64_t offset = PixelOffset(x, y);
    if (offset < 0) return false;
    int index = m_bits[offset];
    // An even x is the high half: in byte 0xA7, x = 4 gives index 10 and x = 5 gives 7.
    if (m_header.biBitCount == 4) index = (x % 2 == 0) ? (index >> 4) : (index & 0x0F);
    if (m_palette == nullptr || index >= m_paletteCount) return false;
    if (color) *color = m_palette[index];
    return true;
}

bool ImageInfo::SetPixel24(int x, int y, std::uint32_t color) {
    if (m_header.biBitCount != 24) return false;
    if (!InsideImage(x, y)) return false;
    std::int64_t offset = PixelOffset(x, y);
    // PixelOffset vouches for the first byte only: at offset 9 of a 10-byte image the pixel would
    // end at 12, so it is refused.
    if (offset < 0 || offset + 3 > m_imageSize) return false;
    m_bits[offset] = static_cast<std::uint8_t>(color & 0xFF);
    m_bits[offset + 1] = static_cast<std::uint8_t>((color >> 8) & 0xFF);
    m_bits[offset + 2] = static_cast<std::uint8_t>((color >> 16) & 0xFF);
    return true;
}
