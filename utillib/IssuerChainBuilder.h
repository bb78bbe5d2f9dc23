// Issuer chains of TSA certificates: from the user's "ROOT" and "CA" stores (verifications) and
// from a caller's core certificate store (token dialog), plus copying a core store's lists out.
//
// Trust: only a certificate found in "ROOT" ends a store walk successfully. Certificates from "CA"
// are intermediates only: a self-signed one is never added to the core store (so the core library
// never sees it as an anchor), and no certificate is taken twice. The walk is bounded by
// kMaxIssuerSteps intermediates, so cyclic or cross-signed names end it. An issuer is a
// certificate whose subject is the name looked for and whose key verifies the signature of what it
// issued: of several with that name (a re-keyed authority, or another root of the same name beside
// the user's) the first that verifies is taken.
//
// Arrays of CertificateBlob handed out here end with an all-zero entry; every entry's data and the
// array itself come from malloc and are released with FreeBlobArray.
#ifndef UTILLIB_ISSUERCHAINBUILDER_H
#define UTILLIB_ISSUERCHAINBUILDER_H

#include "CertInfoList.h"
#include "CertificatePrimitives.h"
#include "keldor.h"

#include <string>

namespace issuerchain {

inline constexpr int kMaxIssuerSteps = 16;

// Walks from cert (a TSA certificate) up through "CA" and "ROOT": every intermediate found in "CA"
// is added to `store` and appended to `chain`, the root found in "ROOT" is added to `store` only.
// 1 when a root was reached, else kStatusNotTrusted [2507]; missingIssuer (optional) then receives
// the name of the issuer the walk could not place (empty when it failed otherwise).
int WalkStores(KELDORCertStore* store, CertInfoList& chain, X509* cert, std::string* missingIssuer = nullptr);

// The user's chain engine: 1 when cert's chain checks out to a root of "ROOT" and holds a
// certificate named as cert's issuer; kErrInternal [1000] otherwise.
int BuildWithChainEngine(X509* cert);

// Adds cert's issuer from "ROOT" to `store`: 1, or kStatusNotTrusted [2507].
int FindIssuerInRoot(KELDORCertStore* store, X509* cert);
// The same for the issuer of a CRL.
int FindCrlIssuerInRoot(KELDORCertStore* store, X509_CRL* crl);

// Copies of a core store's CA certificates and CRLs (kErrNotACertStore [1600] not a store;
// kErrNoMemory [1005] short of memory). An empty CA list gives two null arrays; otherwise an empty CRL
// list gives an array with only the end entry.
int CopyStoreLists(const KELDORCertStore* store, CertificateBlob** caCertificates, CertificateBlob** crls);

// The issuer chain of a TSA certificate taken from a caller's store, in the order taken, ending at
// the first self-signed certificate (kErrNotACertStore [1600], kErrNoTsaCert [1700],
// kErrTsaCertUnparsable [1601], kErrNoMemory [1005], kErrNoIssuer [1605], or the core library's
// refusal).
int ChainFromStore(const CertificateBlob* tsaCertificate, const KELDORCertStore* store, CertificateBlob** out);

// The CRLs (from a caller's store) of the TSA certificate and then of each further certificate
// (an array ending with an entry whose data is null), stopping at the first one without a CRL.
int CrlsFromStore(const CertificateBlob* tsaCertificate, const CertificateBlob* further, const KELDORCertStore* store,
                  CertificateBlob** out);

void FreeBlobArray(CertificateBlob* array);

} // namespace issuerchain

#endif
