// A device-independent bitmap (DIB) held in memory: the seal images travel in it between the
// resource library, the host and the seal's appearance.
//
// Ownership: the image never frees anything by itself; whoever attached the bits calls Free (which
// releases bits and palette the way they were allocated) or Clear (which forgets them). Rows are
// bottom-up as in a Windows DIB, each padded to 4 bytes; row 0 is the first row in memory.
// Pixel access supports 4-, 8- and 24-bit images.
#ifndef COMMON_FOUNDATION_IMAGEINFO_H
#define COMMON_FOUNDATION_IMAGEINFO_H

#include <cstdint>

#ifndef LV_DIB_TYPES_DEFINED
#define LV_DIB_TYPES_DEFINED
// The 40-byte DIB header and the palette entry, laid out as Windows lays them out.
struct BITMAPINFOHEADER {
    std::uint32_t biSize;
    std::int32_t biWidth;
    std::int32_t biHeight;
    std::uint16_t biPlanes;
    std::uint16_t biBitCount;
    std::uint32_t biCompression;
    std::uint32_t biSizeImage;
    std::int32_t biXPelsPerMeter;
    std::int32_t biYPelsPerMeter;
    std::uint32_t biClrUsed;
    std::uint32_t biClrImportant;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40, "DIB header must be 40 bytes");

struct RGBQUAD {
    std::uint8_t rgbBlue;
    std::uint8_t rgbGreen;
    std::uint8_t rgbRed;
    std::uint8_t rgbReserved;
};
static_assert(sizeof(RGBQUAD) == 4, "palette entry must be 4 bytes");
#endif

class ImageInfo {
public:
    ImageInfo();
    virtual ~ImageInfo();

    // Takes the bits and the header; answers the stride (0 when imageSize or the height is 0).
    int Attach(std::uint8_t* bits, bool hostAllocated, const BITMAPINFOHEADER& header, unsigned imageSize);
    // Takes over a palette allocated the same way as the bits.
    void SetPalette(RGBQUAD* entries, int count);
    // Releases bits and palette as they were allocated, then Clear.
    void Free();
    // Forgets bits, header, size and palette without releasing them.
    void Clear();
    bool IsEmpty() const { return m_bits == nullptr; }

    std::uint8_t* GetBits() const { return m_bits; }
    const BITMAPINFOHEADER& GetHeader() const { return m_header; }
    unsigned GetImageSize() const { return m_imageSize; }
    RGBQUAD* GetPalette(int* count) const;
    int GetStride() const { return m_stride; }
    bool IsHostAllocated() const { return m_hostAllocated; }

    // Byte offset of pixel (x, y) in the bits, or -1 for a negative coordinate, an unsupported
    // depth or an offset at or past the image size.
    std::int64_t PixelOffset(int x, int y) const;
    // 4- and 8-bit images: the palette entry of the pixel. False for other depths, positions
    // outside the image and indexes past the palette.
    bool GetPixelColor(int x, int y, RGBQUAD* color) const;
    // 24-bit images: writes the three low bytes of color (lowest first: blue, green, red).
    bool SetPixel24(int x, int y, std::uint32_t color);

    // Allocation that matches Free: memory the host would hand out and global memory are both
    // plain heap blocks on this platform.
    static void* AllocateHostMemory(std::size_t size);
    static void* AllocateGlobalMemory(std::size_t size);

private:
    bool InsideImage(int x, int y) const;

    std::uint8_t* m_bits;
    BITMAPINFOHEADER m_header;
    unsigned m_imageSize;
    RGBQUAD* m_palette;
    int m_paletteCount;
    int m_stride;
    bool m_hostAllocated;
};

#endif
