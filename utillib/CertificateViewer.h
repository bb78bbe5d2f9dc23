// Showing a certificate or a CRL in an outside viewer program.
//
// The viewer is a setting: the environment variable LV_CERT_VIEWER names the program (no viewer is
// started when it is not set). The bytes go into a file of their own (".cer" or ".crl") made with
// mkstemp inside a new owner-only folder under the temporary folder; the program is started
// directly (no shell) as "<program> <file>", the call waits for it to end, and the file and folder
// are removed afterwards. Every showing is recorded in the UI broker's transcript.
#ifndef UTILLIB_CERTIFICATEVIEWER_H
#define UTILLIB_CERTIFICATEVIEWER_H

#include "Win32Types.h"

#include <cstddef>
#include <cstdint>

namespace keldorutil {

enum class ViewerContent { Certificate, Crl };

class CertificateViewer {
public:
    // False when no viewer is configured, the file cannot be written or the program not started.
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
