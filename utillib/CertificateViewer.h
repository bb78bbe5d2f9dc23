// Showing a certificate or a CRL to the user, and centring a viewer's window over a dialog.
//
// The showing is the dialog layer's certificate viewer (platform/mfc/CertificateViewer.h): the
// transcript shows what the certificate or CRL says, and an outside viewer program runs only when
// one is configured (LV_CERT_VIEWER), on a private copy of the bytes that is removed afterwards.
#ifndef UTILLIB_CERTIFICATEVIEWER_H
#define UTILLIB_CERTIFICATEVIEWER_H

#include "Win32Types.h"

#include <cstddef>
#include <cstdint>

namespace keldorutil {

enum class ViewerContent { Certificate, Crl };

class CertificateViewer {
public:
    // False when there is nothing to show, the copy cannot be written or the configured program
    // cannot be started.
    static bool Open(const std::uint8_t* data, std::size_t length, ViewerContent content, HWND owner);

    struct Rect {
        int left, top, right, bottom;
    };
    // Where a window keeps its size and is centred over the owner: left = owner's left + (owner's
    // width - window's width) / 2, top likewise.
    static Rect CenterOver(const Rect& owner, const Rect& window);
};

} // namespace keldorutil

#endif
