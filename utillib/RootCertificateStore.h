// The embedded TSA certificates and the user's certificate stores: whether a service's certificates
// are installed, installing them, and removing them again.
//
// Each certificate comes from a "CERT" resource ("#<id>") of the resource module and is used only
// when its SHA-1 equals the table's digest; any certificate that does not check out makes the whole
// operation answer kErrUnexpected [1004]. Self-signed certificates belong in "ROOT", the others in
// "CA"; a certificate counts as present only when the same certificate (bytes) is in its store.
// Adding to or deleting from "ROOT" asks the user (Windows' confirmation); for every service but 2
// a refusal ends the walk.
#ifndef UTILLIB_ROOTCERTIFICATESTORE_H
#define UTILLIB_ROOTCERTIFICATESTORE_H

#include "KeldorUtilRecords.h"
#include "RootCertificateTable.h"
#include "Win32Types.h"

#include <openssl/types.h>

namespace keldorutil {

enum class RootStoreMode { Query, Add, Delete };

class RootCertificateStore {
public:
    // Walks the table's entries of `serviceType` with the resources of `module`. With a token only
    // the certificates above its TSA certificate take part. Answers:
    //   query   kRootAllInstalled [2700] all present (also when no entry takes part),
    //           kRootNotInstalled [2701] some missing;
    //   add     1 something added, kRootAllInstalled [2700] all present already,
    //           kRootUserCancelled [2702] the user refused;
    //   delete  1 something deleted, kRootNotInstalled [2701] nothing found, kRootUserCancelled [2702]
    //           refused, kRootAccessDenied [2703] access denied;
    //   any mode: kErrUnexpected [1004] a certificate did not check out or a store failed; with a
    //   token kErrBufferTooSmall [1002], kStatusTokenAltered [2508] (no TSA certificate),
    //   kStatusCertInvalid [2503] (TSA certificate unreadable).
    static int Walk(const RootCertificateTable& table, HMODULE module, int serviceType, RootStoreMode mode,
                    const TimeStampToken* token);

    // The export's frame around Walk: checks the service (or maps the token to one), checks the
    // service's texts, chooses the resource module and walks the embedded table.
    static int RunForService(int serviceType, RootStoreMode mode);
    // Whether the library carries certificates of the service (`carries`) and the TSA certificate
    // was issued by one of them: its issuer's name and its signature.
    static bool IssuedUnderService(const X509* tsa, int serviceType, bool* carries);
    static int RunForToken(const TimeStampToken* token, RootStoreMode mode);
};

} // namespace keldorutil

#endif
