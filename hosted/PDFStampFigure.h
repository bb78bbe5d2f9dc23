// The temporary seal shown while the user places a visible time stamp: its position and size
// (StampFigure), and the host annotation that shows it, its page, up to three stacked image parts
// (part 0 at the top), the display scale and the page-content image element (PDFStampFigure).
//
// Ownership: the figure owns its image parts and, once set, the image element; the element is
// released by ReleaseImageElement (once), never by the destructor. The annotation belongs to the
// host page. The per-document record owns the figure of its document. Host errors raised by the
// host operations pass to the caller's protected section.
#ifndef HOSTED_PDFSTAMPFIGURE_H
#define HOSTED_PDFSTAMPFIGURE_H

#include "HostAbi.h"
#include "ImageInfo.h"
#include "LVBase.h"
#include "LVPoint.h"
#include "LVSize.h"

class StampFigure : public LVBase {
public:
    StampFigure() = default;
    ~StampFigure() override;
    LVPoint m_position{0, 0};
    LVSize m_size;
};

class PDFStampFigure : public StampFigure {
public:
    static constexpr int kParts = 3;

    PDFStampFigure() = default;
    ~PDFStampFigure() override;
    PDFStampFigure(const PDFStampFigure&) = delete;
    PDFStampFigure& operator=(const PDFStampFigure&) = delete;

    void SetAnnotation(host::PDAnnot annotation, int pageNumber, int annotationIndex);
    host::PDAnnot GetAnnotation() const { return m_annotation; }
    int GetAnnotationIndex() const { return m_annotationIndex; }
    int GetPageNumber() const { return m_pageNumber; }
    // The first two values of the annotation's rectangle (left, top; 16.16 fixed point as given).
    void GetAnnotCorner(std::int32_t out[2]) const;
    void GetAnnotPosition(LVPoint& out) const;

    // Takes the image's storage; the source is left empty. Parts outside 0..2 are ignored.
    void SetImage(int part, ImageInfo& image);
    ImageInfo& GetImage(int part);
    // x 0; y the heights of the parts above (from their bitmap headers).
    void GetPartOffset(int part, LVPoint& out) const;
    void SetScale(double scale) { m_scale = scale; }
    const double& GetScale() const { return m_scale; }
    void SetPlaced(bool placed) { m_placed = placed; }
    bool IsPlaced() const { return m_placed; }

    void SetImageElement(void* element) { m_element = element; }
    void* GetImageElement() const { return m_element; }
    // Releases the element through the host's page-content interface (PDFEditRead 52) once.
    void ReleaseImageElement();

    // The rectangle (left, top, right, bottom) lies inside the box (left, bottom, right, top).
    static bool IsInsideBox(const host::FixedRect& rect, const host::FixedRect& box);
    // The page's crop box (its media box without one) holds the rectangle.
    static bool IsInsidePageCropBox(host::PDPage page, const host::FixedRect& rect);

private:
    host::PDAnnot m_annotation{};
    int m_annotationIndex = -1;
    int m_pageNumber = -1;
    bool m_placed = false;
    ImageInfo m_parts[kParts];
    double m_scale = 0;
    void* m_element = nullptr;
};

#endif
