// The table of the TSA root and intermediate certificates that the library carries as "CERT"
// resources, by service. The build generates it from resources/utillib/rootcerts.list.in: each
// entry names its service, its place among the service's certificates (from 1), the resource
// ("#<id>") and the SHA-1 of the resource's bytes, which is checked before a certificate is used.
#ifndef UTILLIB_ROOTCERTIFICATETABLE_H
#define UTILLIB_ROOTCERTIFICATETABLE_H

#include <cstddef>
#include <cstdint>

namespace keldorutil {

struct RootCertificateEntry {
    int serviceType;
    int order;
    int resourceId;
    std::uint8_t sha1[20];
};

struct RootCertificateTable {
    const RootCertificateEntry* entries;
    std::size_t count;
};

// The library's own table (read-only data).
const RootCertificateTable& EmbeddedRootCertificates();

} // namespace keldorutil

#endif
