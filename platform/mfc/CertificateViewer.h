// Showing a certificate or a certificate revocation list to the user, in place of the system's
// certificate viewer.
//
// The transcript receives a line of kind "CertificateViewer" (caption "Certificate" or
// "Certificate Revocation List") with what a viewer shows first: subject, issuer, serial number
// and validity of a certificate; issuer, dates and number of revoked certificates of a CRL.
//
// A viewer program is started only when one is configured: AfxSetCertificateViewerCommand, else
// the environment variable LV_CERT_VIEWER. The command is a program and fixed arguments (split at
// blanks; single or double quotes keep blanks; no shell is involved); the path of a copy of the
// bytes is appended as the last argument. The copy is made with mkstemp in a folder of its own
// (mode 0700) under the temporary folder, and the viewer is waited for; then the copy and its
// folder are removed.
#ifndef PLATFORM_MFC_CERTIFICATEVIEWER_H
#define PLATFORM_MFC_CERTIFICATEVIEWER_H

#include "CWnd.h"

#include <cstddef>

enum class LVViewerItem { Certificate, RevocationList };

// FALSE when the copy could not be written or the configured viewer could not be started.
BOOL AfxShowCertificateViewer(CWnd* owner, const void* data, std::size_t size, LVViewerItem item);

// The viewer command (null: back to LV_CERT_VIEWER; empty: no viewer).
void AfxSetCertificateViewerCommand(LPCTSTR command);

#endif
