#include "SealPreview.h"

#include "Win32Api.h"
#include "Win32Gdi.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr COLORREF kWhite = 0x00FFFFFF;

// The seal picture of the options, by the image library's bitmap names.
const char* SealBitmapName(const SealFaceOptions& o) {
    const bool semi = o.transparent && o.semiTransparent;
    if (o.faceType == 1) return semi ? "TYPE2_SEMI_TRANSPARENT_BMP" : "TYPE2_OPAQUE_BMP";
    return semi ? "TYPE3_SEMI_TRANSPARENT_BMP" : "TYPE3_OPAQUE_BMP";
}

// The picture as a packed DIB (header, then 24-bit rows) from the loaded image library, copied
// into global memory; false when the library or the picture is missing or malformed.
bool LoadLibraryBitmap(const char* name, ImageInfo& out) {
    HMODULE library = GetModuleHandleA("keldorpimprt.dll");
    HRSRC found = library != nullptr ? FindResourceA(library, name, RT_BITMAP) : nullptr;
    HGLOBAL loaded = found != nullptr ? LoadResource(library, found) : nullptr;
    const auto* bytes = static_cast<const std::uint8_t*>(loaded != nullptr ? LockResource(loaded) : nullptr);
    const DWORD size = found != nullptr ? SizeofResource(library, found) : 0;
    if (bytes == nullptr || size < sizeof(BITMAPINFOHEADER)) return false;
    BITMAPINFOHEADER header{};
    std::memcpy(&header, bytes, sizeof header);
    if (header.biBitCount != 24 || header.biWidth <= 0 || header.biHeight == 0 || header.biWidth > 0x4000 ||
        header.biHeight > 0x4000 || header.biHeight < -0x4000)
        return false;
    const std::size_t stride = (static_cast<std::size_t>(header.biWidth) * 24 + 31) / 32 * 4;
    const std::size_t rows = static_cast<std::size_t>(header.biHeight < 0 ? -header.biHeight : header.biHeight);
    const std::size_t imageSize = stride * rows;
    if (size - sizeof header < imageSize) return false;
    auto* bits = static_cast<std::uint8_t*>(ImageInfo::AllocateGlobalMemory(imageSize));
    if (bits == nullptr) return false;
    std::memcpy(bits, bytes + sizeof header, imageSize);
    header.biSizeImage = static_cast<DWORD>(imageSize);
    out.Attach(bits, false, header, static_cast<unsigned>(imageSize));
    return true;
}

bool RenderSealPicture(const SealFaceOptions& options, ImageInfo& out) {
    out.Clear();
    if (!options.visible) return true;
    return LoadLibraryBitmap(SealBitmapName(options), out);
}

SealFaceRenderer g_renderer = nullptr;

// A bitmap of the image's pixels; null for an empty image.
HBITMAP BitmapOf(const ImageInfo& image) {
    if (image.IsEmpty()) return nullptr;
    BITMAPINFO info{};
    info.bmiHeader = image.GetHeader();
    return CreateBitmapFromDIB(&info, image.GetBits());
}

} // namespace

PreviewPlacement PlacePreview(int controlWidth, int controlHeight, int imageWidth, int imageHeight) {
    PreviewPlacement p;
    if (imageWidth <= 0 || imageHeight <= 0) return p;
    if (imageWidth > controlWidth || imageHeight > controlHeight) {
        const double scale =
            std::min(static_cast<double>(controlWidth) / imageWidth, static_cast<double>(controlHeight) / imageHeight) -
            0.05;
        p.scaled = true;
        p.width = std::max(0, static_cast<int>(imageWidth * scale));
        p.height = std::max(0, static_cast<int>(imageHeight * scale));
        const double left = (controlWidth - imageWidth * scale) / 2;
        const double top = (controlHeight - imageHeight * scale) / 2;
        p.x = left > 0 ? static_cast<int>(left) : 0;
        p.y = top > 0 ? static_cast<int>(top) : 0;
        return p;
    }
    p.width = imageWidth;
    p.height = imageHeight;
    p.x = (controlWidth - imageWidth) / 2;
    p.y = (controlHeight - imageHeight) / 2;
    return p;
}

void SetSealFaceRenderer(SealFaceRenderer renderer) { g_renderer = renderer; }

bool RenderSealFace(const SealFaceOptions& options, ImageInfo& out) {
    return g_renderer != nullptr ? g_renderer(options, out) : RenderSealPicture(options, out);
}

BEGIN_MESSAGE_MAP(FigurePreviewWnd, CButton)
ON_WM_PAINT()
END_MESSAGE_MAP()

FigurePreviewWnd::~FigurePreviewWnd() { m_image.Free(); }

void FigurePreviewWnd::AssignImage(ImageInfo* image) {
    m_image.Free();
    if (image == nullptr) return;
    int paletteCount = 0;
    RGBQUAD* palette = image->GetPalette(&paletteCount);
    m_image.Attach(image->GetBits(), image->IsHostAllocated(), image->GetHeader(), image->GetImageSize());
    m_image.SetPalette(palette, paletteCount);
    image->Clear();
}

void FigurePreviewWnd::OnPaint() {
    PAINTSTRUCT paint{};
    HDC target = BeginPaint(m_hWnd, &paint);
    if (target == nullptr) return;
    RECT client{};
    GetClientRect(&client);
    const int width = client.right - client.left, height = client.bottom - client.top;

    HDC memory = CreateCompatibleDC(target);
    HBITMAP canvas = CreateCompatibleBitmap(target, width, height);
    HGDIOBJ formerCanvas = SelectObject(memory, canvas);
    RECT all{0, 0, width, height};
    HBRUSH white = CreateSolidBrush(kWhite);
    FillRect(memory, &all, white);
    DeleteObject(white);

    if (HBITMAP picture = BitmapOf(m_image)) {
        const BITMAPINFOHEADER& h = m_image.GetHeader();
        const int w = h.biWidth, rows = h.biHeight < 0 ? -h.biHeight : h.biHeight;
        HDC source = CreateCompatibleDC(target);
        HGDIOBJ formerPicture = SelectObject(source, picture);
        const PreviewPlacement p = PlacePreview(width, height, w, rows);
        if (p.scaled)
            StretchBlt(memory, p.x, p.y, p.width, p.height, source, 0, 0, w, rows, SRCCOPY);
        else
            BitBlt(memory, p.x, p.y, w, rows, source, 0, 0, SRCCOPY);
        SelectObject(source, formerPicture);
        DeleteDC(source);
        DeleteObject(picture);
    }

    BitBlt(target, 0, 0, width, height, memory, 0, 0, SRCCOPY);
    SelectObject(memory, formerCanvas);
    DeleteObject(canvas);
    DeleteDC(memory);
    EndPaint(m_hWnd, &paint);
}
