/*
 * Produces the picture of a seal for a settings preview and paints it in a button-derived control.
 * RenderSealFace goes to the installed renderer or, while none is set, to a short-lived
 * PDFStampFigureCreatorV2. AssignImage moves a DIB into the control, and OnPaint makes a bitmap of
 * it at each paint and puts it where PlacePreview says. The renderer is one pointer shared by the
 * whole process, so a change affects later renderings but no picture that a control already holds.
 */
#include "SealPreview.h"

#include "SealFaceFigure.h"

#include "Win32Api.h"
#include "Win32Gdi.h"

#include <algorithm>

namespace {

constexpr COLORREF kWhite = 0x00FFFFFF;

// The face the temporary seal shows, drawn by the same figure creator; an invisible seal has none.
bool RenderFigureFace(const SealFaceOptions& options, ImageInfo& out) {
    out.Clear();
    if (!options.visible) return true;
    PDFStampFigureCreatorV2 creator;
    creator.SetOptions(options.visible, static_cast<int>(options.faceType), options.linkable, options.transparent,
                       options.semiTransparent, options.timeFormat);
    return creator.RenderFaceImage(out, nullptr);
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

// Shrinks a picture that is too large in either direction and never enlarges one that fits. A 200
// x 100 image in a 100 x 100 control gets min(0.5, 1) - 0.05 = 0.45, so 90 x 45 at x 5 and y 27
// (27.5 cut off). An image without extent gives an all-zero placement, which also keeps the
// divisions below from dividing by zero.
PreviewPlacement PlacePreview(int controlWidth, int controlHeight, int imageWidth, int imageHeight) {
    PreviewPlacement p;
    if (imageWidth <= 0 || imageHeight <= 0) return p;
    if (imageWidth > controlWidth || imageHeight > controlHeight) {
        const double scale =
            std::min(static_cast<double>(controlWidth) / imageWidth, static_cast<double>(controlHeight) / imageHeight) -
            0.05;
        p.scaled = true;
        // The subtraction can make the scale negative: a 4 pixel wide control and a 100 pixel wide
        // image give 0.04 - 0.05. The size then becomes 0 instead of a mirrored picture.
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
    return g_renderer != nullptr ? g_renderer(options, out) : RenderFigureFace(options, out);
}

BEGIN_MESSAGE_MAP(FigurePreviewWnd, CButton)
ON_WM_PAINT()
END_MESSAGE_MAP()

FigurePreviewWnd::~FigurePreviewWnd() { m_image.Free(); }

void FigurePreviewWnd::AssignImage(ImageInfo* image) {
    m_image.Free();
    if (image == nullptr) return;
    // The palette has to be fetched before Clear empties the source. The host-allocated mark
    // travels with the pixels, since a later Free must know which allocator they came from.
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

    // Background and picture are composed off screen and reach the window in one copy, so the
    // white fill never shows as a flicker.
    HDC memory = CreateCompatibleDC(target);
    HBITMAP canvas = CreateCompatibleBitmap(target, width, height);
    HGDIOBJ formerCanvas = SelectObject(memory, canvas);
    RECT all{0, 0, width, height};
    HBRUSH white = CreateSolidBrush(kWhite);
    FillRect(memory, &all, white);
    DeleteObject(white);

    if (HBITMAP picture = BitmapOf(m_image)) {
        const BITMAPINFOHEADER& h = m_image.GetHeader();
        // A negative biHeight marks a top-down DIB; the copy needs the plain number of rows, so
        // -80 counts as 80.
        const int w = h.biWidth, rows = h.biHeight < 0 ? -h.biHeight : h.biHeight;
        HDC source = CreateCompatibleDC(target);
        HGDIOBJ formerPicture = SelectObject(source, picture);
        const PreviewPlacement p = PlacePreview(width, height, w, rows);
        if (p.scaled)
            StretchBlt(memory, p.x, p.y, p.width, p.height, source, 0, 0, w, rows, SRCCOPY);
        else
            BitBlt(memory, p.x, p.y, w, rows, source, 0, 0, SRCCOPY);
        // GDI does not delete a bitmap that is still selected into a device context, so the former
        // one goes back first; the canvas below follows the same order.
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
