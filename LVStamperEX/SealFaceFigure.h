// The temporary seal that the stamp tool places at a click: the seal bitmap chosen by the seal-face
// settings, with placeholder date and time ("#" for every letter and digit, so the user sees the
// layout of the chosen formats) and the configured zone drawn on it, turned into an image
// element, a form XObject and an annotation of the Stamper's own type whose normal appearance is
// that form.
//
// Use: SetPosition (the click in device space), SetOptions, then CreateStampFigure on the page
// view; the caller owns the figure it answers (null after a failure, which was reported with 5150
// or the host's error text). The creator reads the seal bitmaps from BitmapManager and never
// frees them; the figure gets its own copies of the images it keeps.
#ifndef LVSTAMPEREX_SEALFACEFIGURE_H
#define LVSTAMPEREX_SEALFACEFIGURE_H

#include "HostAbi.h"
#include "ImageInfo.h"
#include "StamperEnv.h"

#include <string>

class PDFStampFigure;

class PDFStampFigureCreatorV2 {
public:
    static constexpr char kAnnotSubtype[] = "lumi:lumivane_KAVELMOR_Stamper";

    // The pixel rectangle (top-left origin) of the face text and its font height.
    struct TextBox {
        int left = 0, top = 0, right = 0, bottom = 0;
        int fontHeight = 0;
    };

    PDFStampFigureCreatorV2() = default;
    virtual ~PDFStampFigureCreatorV2();
    PDFStampFigureCreatorV2(const PDFStampFigureCreatorV2&) = delete;
    PDFStampFigureCreatorV2& operator=(const PDFStampFigureCreatorV2&) = delete;

    void SetPosition(host::Fixed x, host::Fixed y);
    void SetOptions(bool visible, int faceType, bool linkable, bool transparent, bool semiTransparent,
                    const SettingTimeFormat& timeFormat);

    // Slots 1 (seal) and 2 (linkable) from BitmapManager unless the images are kept or the seal is
    // invisible. Always true.
    bool LoadSealImages();
    // The manager slot of the seal: face type 1 takes the TYPE2 pictures, any other the TYPE3
    // ones; the semi-transparent picture only when both transparency settings are on.
    static int SealSlot(int faceType, bool transparent, bool semiTransparent);

    // The three texts of the face (date and time masked) and where they go.
    void MakeFaceTexts(std::string& date, std::string& time, std::string& zone, int rightEdge, int offset,
                       TextBox& box) const;
    // The face as a bottom-up 24-bit DIB in host memory; false when there is nothing to draw or
    // the drawing layer refuses. extra, when given, is set to 0.
    bool RenderFaceImage(ImageInfo& out, double* extra);

    // The annotation's extent in device pixels for a face image of width x height: a factor of
    // 0.5 (host major 5) or 2/3 with the system setting, else PixelsPerInch / 144; plus one.
    static void DeviceExtent(int width, int height, bool useSystemSetting, int hostMajor, int pixelsPerInch,
                             int& outWidth, int& outHeight);

    bool MakeFigureAnnotation(host::AVPageView pageView, PDFStampFigure& figure, host::PDAnnot& out);
    PDFStampFigure* CreateStampFigure(host::AVPageView pageView);

    ImageInfo& Image(int slot) { return m_images[slot < 0 || slot > 2 ? 0 : slot]; }

private:
    host::Fixed m_x = 0;
    host::Fixed m_y = 0;
    bool m_visible = true;
    int m_faceType = 0;
    bool m_transparent = false;
    bool m_semiTransparent = false;
    bool m_linkable = false;
    bool m_keepImages = false;
    ImageInfo m_images[3]; // shared with BitmapManager: never freed here
    SettingTimeFormat m_timeFormat;
};

// A deep copy of a DIB into host memory (empty when the source is empty or memory is short).
void CopyImage(const ImageInfo& from, ImageInfo& to);

#endif
