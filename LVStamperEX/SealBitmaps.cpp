/*
 * Reads seal pictures from the resources of an already loaded library and keeps them as 24-bit
 * DIBs in one process-wide slot array. LoadAll fills that array through LoadNamedBitmap, Get lends
 * a slot's bits to a caller, and FreeAll gives the memory back. An image obtained from Get must
 * not be used after FreeAll or a further LoadAll, since both free the bits behind it.
 */
#include "SealBitmaps.h"

#include "Win32Gdi.h"

#include <cstdlib>
#include <cstring>

namespace {

ImageInfo gSlots[BitmapManager::kSlotCount];

constexpr const char* kNames[BitmapManager::kSlotCount] = {
    "LINKABLE_BMP", "TYPE2_OPAQUE_BMP", "TYPE2_SEMI_TRANSPARENT_BMP", "TYPE3_OPAQUE_BMP", "TYPE3_SEMI_TRANSPARENT_BMP"};
// Larger pictures are not seals: refused rather than allocated.
constexpr LONG kMaxSide = 4096;

// Bytes in one 24-bit row, rounded up to a multiple of 4 as a DIB requires: width 5 needs 15 bytes
// and gives (120 + 31) / 32 * 4 = 16.
unsigned PaddedRow(LONG width) { return ((static_cast<unsigned>(width) * 24u + 31u) / 32u) * 4u; }

} // namespace

void BitmapManager::LoadAll() {
    HMODULE library = GetModuleHandleA("keldorpimprt.dll");
    if (library == nullptr) return;
    for (int slot : {kLinkable, kType3Opaque, kType3SemiTransparent, kType2Opaque, kType2SemiTransparent}) {
        // Freed before loading, so a repeated call does not leak the old bits and a failed load
        // leaves the slot empty.
        gSlots[slot].Free();
        BitmapTools::LoadNamedBitmap(library, kNames[slot], gSlots[slot]);
    }
}

void BitmapManager::Get(int slot, ImageInfo& out) {
    out.Clear();
    if (slot < 0 || slot >= kSlotCount || gSlots[slot].IsEmpty()) return;
    const ImageInfo& from = gSlots[slot];
    out.Attach(from.GetBits(), from.IsHostAllocated(), from.GetHeader(), from.GetImageSize());
}

void BitmapManager::FreeAll() {
    for (ImageInfo& slot : gSlots)
        slot.Free();
}

const char* BitmapManager::SlotName(int slot) { return slot >= 0 && slot < kSlotCount ? kNames[slot] : ""; }

bool BitmapTools::LoadNamedBitmap(HMODULE module, const char* name, ImageInfo& out) {
    if (module == nullptr || name == nullptr) return false;
    HRSRC found = FindResourceA(module, name, RT_BITMAP);
    HGLOBAL loaded = found != nullptr ? LoadResource(module, found) : nullptr;
    const auto* bytes = static_cast<const std::uint8_t*>(loaded != nullptr ? LockResource(loaded) : nullptr);
    const DWORD size = found != nullptr ? SizeofResource(module, found) : 0;
    if (bytes == nullptr || size < sizeof(BITMAPINFOHEADER)) return false;
    BITMAPINFO info{};
    std::memcpy(&info.bmiHeader, bytes, sizeof info.bmiHeader);
    const BITMAPINFOHEADER& h = info.bmiHeader;
    if (h.biSize != sizeof(BITMAPINFOHEADER) || h.biBitCount != 24 || h.biCompression != BI_RGB || h.biWidth <= 0 ||
        h.biHeight <= 0 || h.biWidth > kMaxSide || h.biHeight > kMaxSide)
        return false;
    const unsigned imageSize = PaddedRow(h.biWidth) * static_cast<unsigned>(h.biHeight);
    // A 24-bit resource has no colour table, so its pixels follow the header directly. The
    // subtraction cannot wrap because the size was checked against the header above.
    if (size - sizeof(BITMAPINFOHEADER) < imageSize) return false;

    HBITMAP bitmap = CreateBitmapFromDIB(&info, bytes + sizeof(BITMAPINFOHEADER));
    if (bitmap == nullptr) return false;
    auto* bits = static_cast<std::uint8_t*>(ImageInfo::AllocateHostMemory(imageSize));
    bool ok = false;
    HDC screen = GetDC(nullptr);
    if (bits != nullptr && screen != nullptr) {
        BITMAPINFO read{};
        read.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        read.bmiHeader.biWidth = h.biWidth;
        read.bmiHeader.biHeight = h.biHeight;
        read.bmiHeader.biPlanes = 1;
        read.bmiHeader.biBitCount = 24;
        read.bmiHeader.biCompression = BI_RGB;
        // GetDIBits answers the number of rows copied, so anything but the full height counts as
        // failure. The positive height asks for bottom-up rows.
        ok = GetDIBits(screen, bitmap, 0, static_cast<UINT>(h.biHeight), bits, &read, DIB_RGB_COLORS) == h.biHeight;
        if (ok) {
            read.bmiHeader.biSizeImage = imageSize;
            // The old picture is given up only now, which keeps out untouched on every failure
            // path.
            out.Free();
            out.Attach(bits, true, read.bmiHeader, imageSize);
        }
    }
    if (screen != nullptr) ReleaseDC(nullptr, screen);
    DeleteObject(bitmap);
    // After a success the buffer belongs to out; only a failed read still has to free it here.
    if (!ok && bits != nullptr) std::free(bits);
    return ok;
}
