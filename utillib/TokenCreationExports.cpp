// Exports of token creation, service information, time zones and digest OIDs.
#include "ExportFrame.h"
#include "RecordChecks.h"
#include "ServiceDirectory.h"
#include "TimeZoneTable.h"
#include "keldorutil.h"

#include <cstring>

namespace {

// The request of both creation exports: the caller's digest record (checked, so no length beyond
// its array travels on), no policy, certificate and nonce asked for.
int BuildRequest(const DigestRecord* digest, TimeStampRequest& request) {
    if (digest == nullptr) return lv::kErrBadArgument;
    const int rc = keldorutil::CheckDigestRecord(*digest);
    if (rc != lv::kOk) return rc;
    std::memset(&request, 0, sizeof request);
    request.digest = *digest;
    request.option1 = 1;
    request.option2 = 1;
    return lv::kOk;
}

// Where the request goes. The URL must fit the connection record whole: a cut address would
// send the document's digest elsewhere.
int BuildConnection(const char* tsaUrl, KELDORConnection& connection) {
    std::memset(&connection, 0, sizeof connection);
    if (tsaUrl == nullptr) return lv::kErrBadArgument;
    const std::size_t length = strnlen(tsaUrl, sizeof connection.url);
    if (length >= sizeof connection.url) return lv::kErrStringTooLong;
    std::memcpy(connection.url, tsaUrl, length);
    return lv::kOk;
}

// The request and where it goes, both checked, for either creation export.
int BuildExchange(const char* tsaUrl, const DigestRecord* digest, TimeStampRequest& request,
                  KELDORConnection& connection) {
    const int rc = BuildRequest(digest, request);
    if (rc != lv::kOk) return rc;
    return BuildConnection(tsaUrl, connection);
}

struct DigestOid {
    const char* oid;
    int length;
    int algorithm;
};

const DigestOid kDigestOids[] = {
    {"1.3.14.3.2.26", 13, KELDOR_HASH_SHA1},
    {"1.2.840.113549.2.5", 18, KELDOR_HASH_MD5},
    {"2.16.840.1.101.3.4.2.1", 22, KELDOR_HASH_SHA256},
    {"2.16.840.1.101.3.4.2.2", 22, KELDOR_HASH_SHA384},
    {"2.16.840.1.101.3.4.2.3", 22, KELDOR_HASH_SHA512},
};

} // namespace

extern "C" KELDORU_API int KELDORUCreateTimeStampToken(void* serviceContext, const char* tsaUrl,
                                                       const DigestRecord* digest, TimeStampTokenBuffer* out) {
    return lv::RunExport([&] {
        TimeStampRequest request;
        KELDORConnection connection;
        const int rc = BuildExchange(tsaUrl, digest, request, connection);
        if (rc != lv::kOk) return rc;
        return KELDORCreateTimeStampTokenEx(serviceContext, &connection, &request, out);
    });
}

extern "C" KELDORU_API int KELDORUHTTP3161CreateTimeStampToken(const char* tsaUrl, const DigestRecord* digest,
                                                               TimeStampTokenBuffer* out) {
    return lv::RunExport([&] {
        TimeStampRequest request;
        KELDORConnection connection;
        const int rc = BuildExchange(tsaUrl, digest, request, connection);
        if (rc != lv::kOk) return rc;
        return KELDORHTTP3161CreateTimeStampToken(&connection, &request, out);
    });
}

extern "C" KELDORU_API int KELDORUGetVeskoServiceInfo(int serviceType, VeskoServiceInfo* out) {
    return lv::RunExport([&] { return keldorutil::ServiceDirectory::GetServiceInfo(serviceType, out); });
}

extern "C" KELDORU_API int KELDORUGetTimeZoneInfo(int key, TimeZoneEntry* out) {
    return lv::RunExport([&] {
        if (out == nullptr) return lv::kErrBadArgument;
        std::memset(out, 0, sizeof *out);
        const TimeZoneEntry* row = keldorutil::FindBuiltInZone(key);
        if (row == nullptr) return lv::kErrTimeZoneKey;
        *out = *row;
        return lv::kOk;
    });
}

extern "C" KELDORU_API int KELDORUGetOIDValueToOID(const char* oid, int length, int* algorithm) {
    return lv::RunExport([&] {
        if (oid == nullptr || algorithm == nullptr) return lv::kErrNotAWindow;
        for (const DigestOid& known : kDigestOids) {
            if (length != known.length) continue;
            // Compares no more than the known text and its end, whatever the caller's length says.
            if (std::strncmp(oid, known.oid, static_cast<std::size_t>(known.length) + 1) != 0) continue;
            *algorithm = known.algorithm;
            return lv::kOk;
        }
        return lv::kErrBadArgument;
    });
}
