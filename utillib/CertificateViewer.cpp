/*
 * Opens the dialog layer's viewer for a certificate or a CRL and works out centred window
 * positions.
 */
#include "CertificateViewer.h"

#include "AfxWin.h"

namespace keldorutil {

bool CertificateViewer::Open(const std::uint8_t* data, std::size_t length, ViewerContent content, HWND owner) {
    return AfxShowCertificateViewer(CWnd::FromHandlePermanent(owner), data, length,
                                    content == ViewerContent::Certificate ? LVViewerItem::Certificate
                                                                          : LVViewerItem::RevocationList) != FALSE;
}

CertificateViewer::Rect CertificateViewer::CenterOver(const Rect& owner, const Rect& window) {
    const int width = window.right - window.left;
    const int height = window.bottom - window.top;
    // An owner from 100 to 500 and a window 200 wide give 100 + (400 - 200) / 2 = 200. A window
    // wider than its owner gets a negative offset and sticks out on both sides.
    const int left = owner.left + ((owner.right - owner.left) - width) / 2;
    const int top = owner.top + ((owner.bottom - owner.top) - height) / 2;
    return {left, top, left + width, top + height};
}

} // namespace keldorutil
