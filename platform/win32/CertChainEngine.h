// Stand-in for the current user's default certificate chain engine.
//
// GetCertificateChain builds a certificate's chain through the certificates of the "CA" store to a
// certificate of the "ROOT" store and checks it at the present time. Only certificates of "ROOT"
// are trust anchors; "CA" only ever supplies intermediates, and a self-signed certificate found
// there is not trusted. No revocation is checked: the stores hold no revocation lists, and the
// callers check the lists themselves.
#ifndef PLATFORM_WIN32_CERTCHAINENGINE_H
#define PLATFORM_WIN32_CERTCHAINENGINE_H

#include "CertStoreFolders.h"

#include <vector>

namespace lvwin32 {

struct CertChain {
    // 0 when the chain reaches a trusted root and every certificate checks out now; otherwise the
    // OpenSSL verification error (X509_V_ERR_...), or -1 when the check could not be run.
    int errorStatus = -1;
    // The chain as far as it was built: the certificate itself first, the root last.
    std::vector<X509Ptr> elements;
};

CertChain GetCertificateChain(X509* cert);

} // namespace lvwin32

#endif
