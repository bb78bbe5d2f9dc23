// Turning a rendered seal face (a bottom-up 24-bit DIB) into a page-content image element for
// the temporary seal's form.
//
// ConvertDIBToRGB gives the host's RGB layout: rows from the top of the picture, exactly
// width x 3 bytes each, red first. CreateImageElement and CreateImageElementFromDIB answer a host
// element (PDFEditWrite 22) that the caller releases (PDFEditRead 52), or null when the host
// refused it (its error text was shown in an alert). The source image is never changed.
#ifndef LVSTAMPEREX_PDFIMAGETOOLS_H
#define LVSTAMPEREX_PDFIMAGETOOLS_H

#include "HostAbi.h"
#include "ImageInfo.h"

#include <cstdint>

// A whole number of pixels as 16.16 fixed point: below -32767 gives 0x80000000, above 32767
// 0x7FFFFFFF.
host::Fixed IntToFixedSaturated(std::int64_t value);

namespace PDFImageTools {

// out gets host memory (its header carries only width and height). Throws LVException -1 when
// the memory cannot be had, LVException -2 when in is not a 24-bit image whose rows fit its size.
void ConvertDIBToRGB(const ImageInfo& in, ImageInfo& out);
// The element with the matrix [w 0 0 h 0 0] (the image's pixel size in fixed point).
void* CreateImageElement(host::CosDoc doc, const ImageInfo& image);
void* CreateImageElementFromDIB(host::CosDoc doc, const ImageInfo& image, const host::FixedMatrix& matrix);

} // namespace PDFImageTools

#endif
