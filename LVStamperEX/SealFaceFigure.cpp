/*
 * Draws the face of a temporary seal with GDI, turns it into a PDF image form and places it on a
 * page as an annotation. CreateStampFigure drives the work: MakeFigureAnnotation calls
 * RenderFaceImage, which fetches the pictures and composes them with the masked texts, and then
 * measures the result and adds the annotation. SetPosition and SetOptions must come first, because
 * the later steps read only the stored members. The pictures in m_images, 1 for the seal and 2 for
 * the link strip, are borrowed from BitmapManager, so whatever outlives the creator needs its own
 * copy from CopyImage.
 */
#include "SealFaceFigure.h"

#include "HostApi.h"
#include "HostCalls.h"
#include "LVDateAndTimeFormat.h"
#include "LVException.h"
#include "LVPDFTools.h"
#include "PDFImageTools.h"
#include "PDFStampFigure.h"
#include "PluginEntry.h"
#include "SealBitmaps.h"
#include "StamperState.h"
#include "TimeStampSignatureFormat.h"

#include "Win32Gdi.h"
#include "StamperStrings.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>

namespace {

// Row size in bytes with the DIB's 4-byte padding: width 7 needs 21 bytes and gives (168 + 31) /
// 32 * 4 = 24.
unsigned PaddedRow(int width) { return ((static_cast<unsigned>(width) * 24u + 31u) / 32u) * 4u; }

// The drawing layer's handles, released in reverse order of making.
struct Gdi {
    HDC screen = nullptr;
    HDC memory = nullptr;
    HBITMAP target = nullptr;
    HFONT font = nullptr;
    ~Gdi() {
        if (font != nullptr) DeleteObject(font);
        // The context goes before the bitmap, because GDI does not delete a bitmap that is still
        // selected into a context. An early return in RenderFaceImage relies on this order too.
        if (memory != nullptr) DeleteDC(memory);
        if (target != nullptr) DeleteObject(target);
        if (screen != nullptr) ReleaseDC(nullptr, screen);
    }
};

// Copies a stored DIB onto the memory context at (x, y).
void DrawImage(HDC target, const ImageInfo& image, int x, int y) {
    if (image.IsEmpty()) return;
    BITMAPINFO info{};
    info.bmiHeader = image.GetHeader();
    HBITMAP bitmap = CreateBitmapFromDIB(&info, image.GetBits());
    if (bitmap == nullptr) return;
    HDC source = CreateCompatibleDC(target);
    if (source != nullptr) {
        HGDIOBJ old = SelectObject(source, bitmap);
        const BITMAPINFOHEADER& h = image.GetHeader();
        // A negative biHeight marks a top-down DIB; BitBlt needs the plain row count.
        BitBlt(target, x, y, h.biWidth, h.biHeight < 0 ? -h.biHeight : h.biHeight, source, 0, 0, SRCCOPY);
        // Puts the context's first bitmap back so that ours is free to be deleted below.
        SelectObject(source, old);
        DeleteDC(source);
    }
    DeleteObject(bitmap);
}

// Number of rows whichever way the DIB is stored, 0 for an empty image.
int Height(const ImageInfo& image) {
    const std::int32_t h = image.GetHeader().biHeight;
    return image.IsEmpty() ? 0 : (h < 0 ? -h : h);
}
int Width(const ImageInfo& image) { return image.IsEmpty() ? 0 : image.GetHeader().biWidth; }

} // namespace

// Deep copy into memory of its own. The target is freed first, so it must be empty or own its bits
// and must not share them with the source. An empty source or failed allocation leaves it empty.
void CopyImage(const ImageInfo& from, ImageInfo& to) {
    to.Free();
    if (from.IsEmpty() || from.GetImageSize() == 0) return;
    auto* bits = static_cast<std::uint8_t*>(ImageInfo::AllocateHostMemory(from.GetImageSize()));
    if (bits == nullptr) return;
    std::memcpy(bits, from.GetBits(), from.GetImageSize());
    to.Attach(bits, true, from.GetHeader(), from.GetImageSize());
}

PDFStampFigureCreatorV2::~PDFStampFigureCreatorV2() {
    // Clear rather than Free: LoadSealImages puts shallow copies here, and their bits stay the
    // property of BitmapManager.
    for (ImageInfo& image : m_images)
        image.Clear();
}

// The coordinates are device positions in 16.16 fixed point; MakeFigureAnnotation rounds them to
// whole pixels.
void PDFStampFigureCreatorV2::SetPosition(host::Fixed x, host::Fixed y) {
    m_x = x;
    m_y = y;
}

void PDFStampFigureCreatorV2::SetOptions(bool visible, int faceType, bool linkable, bool transparent,
                                         bool semiTransparent, const SettingTimeFormat& timeFormat) {
    m_visible = visible;
    m_faceType = faceType;
    m_linkable = linkable;
    m_transparent = transparent;
    m_semiTransparent = semiTransparent;
    m_timeFormat.CopyFrom(timeFormat);
}

int PDFStampFigureCreatorV2::SealSlot(int faceType, bool transparent, bool semiTransparent) {
    // Semi-transparency counts only together with transparency. Face type 0 with transparent set
    // and semiTransparent clear therefore still gets kType3Opaque.
    const bool semi = transparent && semiTransparent;
    if (faceType == 1) return semi ? BitmapManager::kType2SemiTransparent : BitmapManager::kType2Opaque;
    return semi ? BitmapManager::kType3SemiTransparent : BitmapManager::kType3Opaque;
}

bool PDFStampFigureCreatorV2::LoadSealImages() {
    // With m_keepImages set or an invisible seal, the entries stay as they are. The answer is true
    // in every case; a missing picture shows up later as a zero size.
    if (m_keepImages || !m_visible) return true;
    BitmapManager::Get(SealSlot(m_faceType, m_transparent, m_semiTransparent), m_images[1]);
    BitmapManager::Get(BitmapManager::kLinkable, m_images[2]);
    return true;
}

void PDFStampFigureCreatorV2::MakeFaceTexts(std::string& date, std::string& time, std::string& zone, int rightEdge,
                                            int offset, TextBox& box) const {
    const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
    zone = m_timeFormat.GetZoneText();
    // The time on a temporary seal is a placeholder: only its layout is shown.
    std::string text;
    LVDateAndTimeFormat::FormatDate(now, 32400, m_timeFormat.GetDateFormatNo(), text);
    date = LVTimeUtil::MaskText('#', text.c_str());
    LVDateAndTimeFormat::FormatTime(now, 32400, m_timeFormat.GetTimeFormatNo(), text);
    time = LVTimeUtil::MaskText('#', text.c_str());
    // Taken before the zone text is padded, since all three paddings are worked out from its plain
    // length.
    const int zoneLength = static_cast<int>(zone.size());
    if (m_faceType == 1) {
        const std::string plainZone = zone;
        zone = std::string(lvsig::MakeTimePadding(zoneLength)) + zone;
        date = std::string(lvsig::MakeDatePadding(zoneLength, date)) + date;
        time = std::string(lvsig::MakeDatePadding(zoneLength, time)) + time;
        // The left edge depends on whether the unpadded zone has an odd length: 3 characters start
        // at 4, 4 characters at 9. The last value is both font height and line step, so with
        // offset 0 the lines start at 60, 78 and 96.
        box = TextBox{plainZone.size() % 2 == 1 ? 4 : 9, offset + 60, rightEdge, offset + 110, 18};
    } else {
        box = TextBox{80, offset + 10, rightEdge, offset + 45, 20};
    }
}

// Composes the seal with the link strip below it and reads the result back as a bottom-up 24-bit
// DIB. On failure out keeps its former content; on success it owns the new bits. extra, when
// given, is only set to 0.0.
bool PDFStampFigureCreatorV2::RenderFaceImage(ImageInfo& out, double* extra) {
    LoadSealImages();
    Gdi gdi;
    gdi.screen = GetDC(nullptr);
    if (gdi.screen == nullptr) return false;
    const ImageInfo& seal = m_images[1];
    const ImageInfo& link = m_images[2];
    // The seal alone sets the width when it is visible, so a wider link strip is cut off. A
    // 200x120 seal with a 200x30 strip makes a 200x150 image.
    const int width = m_visible ? Width(seal) : Width(link);
    const int height = (m_visible ? Height(seal) : 0) + (m_linkable ? Height(link) : 0);
    if (extra != nullptr) *extra = 0.0;
    // Reached with empty pictures, for example when the library was not loaded and the slots hold
    // nothing.
    if (width <= 0 || height <= 0) return false;

    gdi.memory = CreateCompatibleDC(gdi.screen);
    // Made from the screen context: a new memory context holds a monochrome bitmap, and a bitmap
    // compatible with it would lose the colours.
    gdi.target = CreateCompatibleBitmap(gdi.screen, width, height);
    if (gdi.memory == nullptr || gdi.target == nullptr) return false;
    HGDIOBJ oldBitmap = SelectObject(gdi.memory, gdi.target);
    const RECT all{0, 0, width, height};
    // A new bitmap's content is undefined, so the ground is painted white before anything is
    // drawn.
    FillRect(gdi.memory, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));

    if (m_visible) {
        DrawImage(gdi.memory, seal, 0, 0);
        std::string date, time, zone;
        TextBox box;
        MakeFaceTexts(date, time, zone, Width(seal), 0, box);
        // A fixed-width face lets the padding made of characters line up the three lines of face
        // type 1.
        gdi.font = CreateFontA(box.fontHeight, 0, 0, 0, 700, 0, 0, 0, 1, 2, 1, 0, 0, "Courier New");
        HGDIOBJ oldFont = gdi.font != nullptr ? SelectObject(gdi.memory, gdi.font) : nullptr;
        SetBkMode(gdi.memory, TRANSPARENT);
        RECT r{box.left, box.top, box.right, box.bottom};
        // Face type 0 puts everything on one centred line; otherwise date, time and zone go below
        // each other, the top moving down one font height each time.
        if (m_faceType == 0) {
            const std::string line = date + " " + time + " " + zone;
            DrawTextA(gdi.memory, line.c_str(), -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        } else {
            for (const std::string* text : {&date, &time, &zone}) {
                DrawTextA(gdi.memory, text->c_str(), -1, &r, DT_LEFT);
                r.top += box.fontHeight;
            }
        }
        // The font must leave the context here, because Gdi deletes it before the context.
        if (oldFont != nullptr) SelectObject(gdi.memory, oldFont);
    }
    if (m_linkable) DrawImage(gdi.memory, link, 0, m_visible ? Height(seal) : 0);
    // GetDIBits requires that the bitmap is not selected into a context, so this has to come
    // before the read below.
    SelectObject(gdi.memory, oldBitmap);

    const unsigned imageSize = PaddedRow(width) * static_cast<unsigned>(height);
    auto* bits = static_cast<std::uint8_t*>(ImageInfo::AllocateHostMemory(imageSize));
    if (bits == nullptr) return false;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    if (GetDIBits(gdi.screen, gdi.target, 0, static_cast<UINT>(height), bits, &info, DIB_RGB_COLORS) != height) {
        std::free(bits);
        return false;
    }
    info.bmiHeader.biSizeImage = imageSize;
    out.Free();
    out.Attach(bits, true, info.bmiHeader, imageSize);
    return true;
}

// Converts image pixels to device pixels on the screen. At 72 pixels per inch the factor is 72 /
// 144 = 0.5, so a width of 200 gives 101. The added 1 makes up for the cut fraction and keeps the
// result from being 0.
void PDFStampFigureCreatorV2::DeviceExtent(int width, int height, bool useSystemSetting, int hostMajor,
                                           int pixelsPerInch, int& outWidth, int& outHeight) {
    double factor = 0;
    if (useSystemSetting)
        factor = hostMajor == 5 ? 0.5 : 2.0 / 3.0;
    else
        factor = static_cast<double>(pixelsPerInch) / 144.0;
    outWidth = static_cast<int>(static_cast<double>(width) * factor) + 1;
    outHeight = static_cast<int>(static_cast<double>(height) * factor) + 1;
}

bool PDFStampFigureCreatorV2::MakeFigureAnnotation(host::AVPageView pageView, PDFStampFigure& figure,
                                                   host::PDAnnot& out) {
    bool made = false;
    host::PDPage page = nullptr;
    ImageInfo face;
    // A host error in this block continues at HOST_HANDLER. The page and the face image are
    // declared outside it so that the handler can still release them.
    HOST_DURING
    const int hostMajor = static_cast<int>(host::Call<host::view::kGetVersion>() >> 16);
    host::AVDoc avDoc = host::Call<host::view::kPageViewGetAVDoc>(pageView);
    host::PDDoc doc = host::Call<host::view::kDocGetPDDoc>(avDoc);
    const std::int32_t pageNumber = host::Call<host::view::kPageViewGetPageNum>(pageView);
    page = lvhost::AcquirePage(doc, pageNumber);
    host::CosDoc cosDoc = lvhost::DocCosDoc(doc);
    // Adding half a unit before the shift rounds to the nearest pixel: 100.5 is 0x648000 and
    // becomes 101. The 64-bit sum cannot overflow near the largest Fixed value.
    const std::int32_t x = static_cast<std::int32_t>((static_cast<std::int64_t>(m_x) + 0x8000) >> 16);
    const std::int32_t y = static_cast<std::int32_t>((static_cast<std::int64_t>(m_y) + 0x8000) >> 16);
    const std::int32_t rotation = lvhost::PageRotation(page);

    if (RenderFaceImage(face, nullptr)) {
        figure.SetImageElement(PDFImageTools::CreateImageElement(cosDoc, face));
        figure.SetScale(0);
        // Read out now because the face image is freed before the size is last used.
        const int size[2] = {face.GetHeader().biWidth, face.GetHeader().biHeight};
        host::CosObj form = figure.GetImageElement() != nullptr
                                ? LVPDFTools::CreateImageFormXObject(cosDoc, figure.GetImageElement(), size, rotation)
                                : host::CosObj{};
        figure.m_size.width = size[0];
        figure.m_size.height = size[1];
        face.Free();
        // An empty form means that the image element or the form could not be made; no annotation
        // is added then and the method answers false.
        if (form.a != 0) {
            const bool useSystem = host::Call<host::view::kGetBoolPref>("Originals", "UseSysSetting", true);
            const int ppi = host::Call<host::view::kGetIntPref>("Originals", "PixelsPerInch", 72);
            int w = 0, h = 0;
            DeviceExtent(size[0], size[1], useSystem, hostMajor, ppi, w, h);
            const host::DevPoint corners[2] = {{x, y}, {x + w, y + h}};
            host::FixedPoint p[2]{};
            for (int i = 0; i < 2; ++i)
                host::Call<host::view::kPageViewDeviceToPoint>(pageView, &corners[i], &p[i]);
            // The two converted corners may come out in either order on a rotated page, so they
            // are sorted. In page space the top is the larger vertical value.
            host::FixedRect r{std::min(p[0].h, p[1].h), std::max(p[0].v, p[1].v), std::max(p[0].h, p[1].h),
                              std::min(p[0].v, p[1].v)};
            // The seal keeps its size on the page whatever the zoom it was placed at.
            auto mul = host::Slot<host::support::kFixedMul>();
            const host::Fixed zoom = host::Call<host::view::kPageViewGetZoom>(pageView);
            // Scales the rectangle about the corner that appears at the upper left on the screen,
            // so the seal stays where it was placed. That is the page's left top at 0, left bottom
            // at 90, right bottom at 180 and right top at 270 degrees. At zoom 2, 100 pixels span
            // about 50 points and are stretched back to 100.
            switch (rotation) {
            case 90:
                r.right = r.left + mul(r.right - r.left, zoom);
                r.top = r.bottom + mul(r.top - r.bottom, zoom);
                break;
            case 180:
                r.left = r.right + mul(r.left - r.right, zoom);
                r.top = r.bottom + mul(r.top - r.bottom, zoom);
                break;
            case 270:
                r.left = r.right + mul(r.left - r.right, zoom);
                r.bottom = r.top + mul(r.bottom - r.top, zoom);
                break;
            default:
                r.right = r.left + mul(r.right - r.left, zoom);
                r.bottom = r.top + mul(r.bottom - r.top, zoom);
                break;
            }
            out = lvhost::AddPageAnnot(page, -1, kAnnotSubtype, r);
            host::CosObj dict = lvhost::AnnotCos(out);
            // The value 4 is the Print flag of a PDF annotation; without it the seal would show on
            // screen but not on paper.
            lvhost::DictPut(dict, "F", lvhost::NewInteger(cosDoc, 4));
            host::CosObj appearance = lvhost::NewDict(cosDoc);
            // N is the normal appearance, the form a viewer draws for the annotation.
            lvhost::DictPut(appearance, "N", form);
            lvhost::DictPut(dict, "AP", appearance);
            made = true;
        }
    }
    lvhost::ReleasePage(page);
    // Cleared so that the handler does not release the page a second time.
    page = nullptr;
    HOST_HANDLER
    const host::ErrorCode code = HOST_ERRORCODE;
    face.Free();
    // Releasing the page and showing the message can raise host errors too; this inner block
    // absorbs them so that the method still returns.
    HOST_DURING
    if (page != nullptr) lvhost::ReleasePage(page);
    const std::string text = host::GetErrorString(code);
    host::Call<host::view::kAlert>(text.c_str());
    HOST_HANDLER
    HOST_END_HANDLER
    made = false;
    HOST_END_HANDLER
    return made;
}

// Answers a figure the caller owns, already placed and selected, or null after an error message
// has been shown.
PDFStampFigure* PDFStampFigureCreatorV2::CreateStampFigure(host::AVPageView pageView) {
    auto figure = std::make_unique<PDFStampFigure>();
    host::PDAnnot annot{};
    // Must run before the copies below, because rendering is what fills m_images.
    bool made = MakeFigureAnnotation(pageView, *figure, annot);
    // The figure frees its parts: it keeps copies, never the manager's own bits.
    ImageInfo copy;
    if (m_visible) {
        CopyImage(m_images[1], copy);
        figure->SetImage(1, copy);
    }
    if (m_linkable) {
        CopyImage(m_images[2], copy);
        figure->SetImage(2, copy);
    }
    if (made) {
        HOST_DURING
        host::AVDoc avDoc = host::Call<host::view::kPageViewGetAVDoc>(pageView);
        host::PDDoc doc = host::Call<host::view::kDocGetPDDoc>(avDoc);
        const std::int32_t pageNumber = host::Call<host::view::kPageViewGetPageNum>(pageView);
        host::PDPage page = lvhost::AcquirePage(doc, pageNumber);
        // The annotation's index is looked up on the page after it was added, so that the figure
        // can record both page number and index.
        const std::int32_t index = lvhost::PageAnnotIndex(page, annot);
        lvhost::ReleasePage(page);
        figure->SetAnnotation(annot, pageNumber, index);
        host::PDAnnot selected = annot;
        host::Call<host::view::kDocSetSelection>(avDoc, host::AtomFromString("Annotation"), &selected, false);
        figure->SetPlaced(true);
        // An error while recording or selecting the annotation also counts as failure, and the
        // figure is then discarded.
        HOST_HANDLER
        made = false;
        HOST_END_HANDLER
    }
    if (made) return figure.release();
    // The image element is released in a block of its own, since a host error here must not keep
    // the message below from being shown.
    if (figure->GetImageElement() != nullptr) {
        HOST_DURING
        figure->ReleaseImageElement();
        HOST_HANDLER
        HOST_END_HANDLER
    }
    stamperplugin::ShowMessage(::GetFocus(), IDS_TEMPORARY_IMAGE_POSITION_ERROR, MB_OK | MB_ICONERROR);
    return nullptr;
}
