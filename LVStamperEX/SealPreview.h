// The seal-face preview of the Stamp Face preference page: the control that shows the seal as it
// will look, and the face rendering it is fed from.
//
// FigurePreviewWnd owns the image it is given and paints it double-buffered on white: at its own
// size, centred, when it fits; otherwise scaled by min(W / w, H / h) - 0.05 (a margin so that the
// seal never touches the frame) and centred, a negative offset becoming 0.
#ifndef LVSTAMPEREX_SEALPREVIEW_H
#define LVSTAMPEREX_SEALPREVIEW_H

#include "AfxWin.h"
#include "ImageInfo.h"
#include "StamperEnv.h"

// Where an image of w x h lands in a control of W x H.
struct PreviewPlacement {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool scaled = false;
};
PreviewPlacement PlacePreview(int controlWidth, int controlHeight, int imageWidth, int imageHeight);

// What the face is rendered from: the seal-face settings and the date/time format in use.
struct SealFaceOptions {
    bool visible = true;
    UINT faceType = 0; // 1 round, 0 oblong
    bool linkable = false;
    bool transparent = false;
    bool semiTransparent = false;
    SettingTimeFormat timeFormat;
};

// Renders the face into out (a bottom-up 24-bit DIB that the caller then owns); an invisible seal
// gives an empty image. False when nothing could be rendered.
using SealFaceRenderer = bool (*)(const SealFaceOptions& options, ImageInfo& out);
// The renderer the preview uses; null restores the built-in one: the face of the temporary seal
// (PDFStampFigureCreatorV2::RenderFaceImage over the loaded seal bitmaps), so the preview shows
// what a click will place.
void SetSealFaceRenderer(SealFaceRenderer renderer);
bool RenderSealFace(const SealFaceOptions& options, ImageInfo& out);

class FigurePreviewWnd : public CButton {
public:
    FigurePreviewWnd() = default;
    ~FigurePreviewWnd() override;
    FigurePreviewWnd(const FigurePreviewWnd&) = delete;
    FigurePreviewWnd& operator=(const FigurePreviewWnd&) = delete;

    // Frees the image held; with an image, takes over its memory (the given object is left
    // empty, so it never frees what the control now owns). Null leaves the control empty.
    void AssignImage(ImageInfo* image);
    const ImageInfo& GetImage() const { return m_image; }

protected:
    afx_msg void OnPaint();
    DECLARE_MESSAGE_MAP()

private:
    ImageInfo m_image;
};

#endif
