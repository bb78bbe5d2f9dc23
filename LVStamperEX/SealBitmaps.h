// The five seal bitmaps of the image library keldorpimprt, copied into memory once at init, and
// the loader that copies one of them.
//
// BitmapManager holds process-wide slots (no instance is needed): each is empty until LoadAll
// fills it, and stays empty when the library is not loaded or lacks the name (the figure then
// draws no seal). Get hands out a shallow copy: the bits stay the manager's; never Free the copy.
// FreeAll (unload) releases the slots. Everything runs on the host's user-interface thread.
#ifndef LVSTAMPEREX_SEALBITMAPS_H
#define LVSTAMPEREX_SEALBITMAPS_H

#include "Win32Api.h"

#include "ImageInfo.h"

class BitmapManager {
public:
    enum Slot {
        kLinkable = 0,             // "LINKABLE_BMP"
        kType2Opaque = 1,          // "TYPE2_OPAQUE_BMP"
        kType2SemiTransparent = 2, // "TYPE2_SEMI_TRANSPARENT_BMP"
        kType3Opaque = 3,          // "TYPE3_OPAQUE_BMP"
        kType3SemiTransparent = 4, // "TYPE3_SEMI_TRANSPARENT_BMP"
        kSlotCount = 5,
    };

    virtual ~BitmapManager() = default;

    // Fills the slots from the already loaded "keldorpimprt.dll" (it is never loaded here).
    static void LoadAll();
    // A shallow copy of the slot into out; a slot outside 0..4 gives an empty image.
    static void Get(int slot, ImageInfo& out);
    static void FreeAll();
    static const char* SlotName(int slot);
};

namespace BitmapTools {
// The named BITMAP resource of the module as a bottom-up 24-bit DIB in host memory (rows padded
// to 4 bytes). False, with out untouched, when the resource is missing or not a 24-bit picture
// of a sane size, or memory cannot be had.
bool LoadNamedBitmap(HMODULE module, const char* name, ImageInfo& out);
} // namespace BitmapTools

#endif
