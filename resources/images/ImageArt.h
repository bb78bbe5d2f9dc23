// The pictures of the image resource library keldorpimprt, the About box's logo and the
// Stamper's toolbar pictures, drawn at
// build time with Cairo.
//
// Seal pictures come from the seal drawing of keldorimprt (resources/seals), so both libraries
// show the same seal. Result marks are small single-page PDF documents laid over a seal: a tick
// for "valid", a cross for "invalid" and a pen stroke for "edited" (changed after the stamp); the
// "ORG" set uses the service's own colours. Bitmaps are packed device-independent bitmaps (the
// bytes of a BITMAP resource): a 40-byte header, then 24-bit rows bottom-up, each padded to four
// bytes.
#ifndef RESOURCES_IMAGES_IMAGEART_H
#define RESOURCES_IMAGES_IMAGEART_H

#include <string>

namespace lvimage {

enum class Result { Valid, Invalid, Edited };
enum class Opacity { Opaque, SemiTransparent, Transparent };

// kind 2 or 3 (the seal kinds); `original` selects the service's colours.
std::string ResultMarkPdf(int kind, Result result, bool original);
// The seal picture of that kind as a one-page PDF.
std::string SealPicturePdf(int kind, Opacity opacity);
// The seal picture on white (opaque) or on a light check pattern (semi-transparent) as a DIB.
std::string SealPictureBitmap(int kind, Opacity opacity);
// The chain-link sign shown below a seal that links to the stamp's details.
std::string LinkableBitmap();
// The service logo of the About box.
std::string LogoBitmap();
// A 20 x 20 toolbar picture of the Stamper: 1003 Generate, 1007 Extend, 153 Preferences, 154
// Display Logs, 3000 the Verifier's Verify Time-Stamp; an empty text for any other id.
std::string ButtonBitmap(int id);
// The result pictures of the legacy result dialogs: banners 6008 altered, 6010 valid, 6011 valid
// (second form), 6015 not verified, 6022 changed after the newest stamp; 6012 and 6014 the
// service's logo. An empty text for any other id.
std::string ResultBannerBitmap(int id);

} // namespace lvimage

#endif
