/*
 * Holds the temporary seal's image parts, annotation and page-content element, and answers the
 * geometry questions asked while it is placed. Parts are handed in through SetImage, which moves
 * the storage here, and are freed on replacement or in the destructor. The image element follows a
 * separate path: ReleaseImageElement must be called for it, as the destructor leaves it alone.
 */
#include "PDFStampFigure.h"

#include "HostCos.h"
#include "HostSlots.h"

StampFigure::~StampFigure() = default;

PDFStampFigure::~PDFStampFigure() {
    for (ImageInfo& part : m_parts)
        part.Free();
}

void PDFStampFigure::SetAnnotation(host::PDAnnot annotation, int pageNumber, int annotationIndex) {
    m_annotation = annotation;
    m_pageNumber = pageNumber;
    m_annotationIndex = annotationIndex;
}

void PDFStampFigure::GetAnnotCorner(std::int32_t out[2]) const {
    host::FixedRect rect{};
    host::PDAnnotGetRect(m_annotation, &rect);
    out[0] = rect.left;
    out[1] = rect.top;
}

void PDFStampFigure::GetAnnotPosition(LVPoint& out) const {
    std::int32_t corner[2];
    GetAnnotCorner(corner);
    out.x = corner[0];
    out.y = corner[1];
}

void PDFStampFigure::SetImage(int part, ImageInfo& image) {
    if (part < 0 || part >= kParts) return;
    m_parts[part].Free();
    // Header, palette and bits are taken before Clear empties the source at the end.
    const BITMAPINFOHEADER header = image.GetHeader();
    int count = 0;
    RGBQUAD* palette = image.GetPalette(&count);
    m_parts[part].Attach(image.GetBits(), image.IsHostAllocated(), header, image.GetImageSize());
    if (palette != nullptr) m_parts[part].SetPalette(palette, count);
    image.Clear();
}

ImageInfo& PDFStampFigure::GetImage(int part) { return m_parts[part < 0 || part >= kParts ? 0 : part]; }

void PDFStampFigure::GetPartOffset(int part, LVPoint& out) const {
    out.x = 0;
    out.y = 0;
    for (int i = 0; i < part && i < kParts; ++i) {
        // A bitmap's height is negative when its rows run top-down, so the absolute value counts:
        // heights 40 and -30 put part 2 at y 70.
        const std::int32_t h = m_parts[i].GetHeader().biHeight;
        out.y += h < 0 ? -h : h;
    }
}

void PDFStampFigure::ReleaseImageElement() {
    if (m_element == nullptr) return;
    void* element = m_element;
    // Forgotten before the host call, so a host error cannot lead to a second release.
    m_element = nullptr;
    host::Call<host::editread::kRelease>(static_cast<host::EditObject>(element));
}

bool PDFStampFigure::IsInsideBox(const host::FixedRect& rect, const host::FixedRect& box) {
    // Page coordinates grow upwards, hence top at or below the box's top; touching edges count as
    // inside.
    return rect.left >= box.left && rect.right <= box.right && rect.top <= box.top && rect.bottom >= box.bottom;
}

bool PDFStampFigure::IsInsidePageCropBox(host::PDPage page, const host::FixedRect& rect) {
    host::FixedRect box{};
    auto pageBox = host::Slot<host::pdmodel::kPageGetBox>();
    if (!pageBox(page, host::AtomFromString("CropBox"), &box)) pageBox(page, host::AtomFromString("MediaBox"), &box);
    return IsInsideBox(rect, box);
}
