/*
 * Keeps downloaded CRLs in a linked list keyed by URL and supplies a certificate chain's CRLs to
 * the core store. FetchCrls relies on the URLs that AssignUrls has put into the chain elements,
 * using them both as cache key and as download address. For each element it reuses a cached node
 * or downloads the CRL, and new bytes must parse before they enter the list. Store, nodes and
 * buffers come from the C heap and are released with free, so they must not be mixed with new and
 * delete.
 */
#include "CRLCacheStore.h"

#include "OsslDerCache.h"

#include "LVCertificate.h"
#include "LVResultCodes.h"
#include "keldorcomm.h"

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace crlcache {

namespace {

// free accepts null, so this also clears a node that Append could only partly build.
void FreeNode(CRLCacheNode* node) {
    std::free(node->url);
    std::free(node->crl);
    std::free(node);
}

std::uint8_t* CopyBytes(const std::uint8_t* data, std::uint32_t length) {
    // At least one byte is requested, so a null result means lack of memory even when length is 0.
    auto* copy = static_cast<std::uint8_t*>(std::malloc(length > 0 ? length : 1));
    if (copy != nullptr && length > 0) std::memcpy(copy, data, length);
    return copy;
}

// Supplies an empty passphrase for encrypted PEM input. Without a callback OpenSSL would use its
// default one, which may prompt on the terminal.
int NoPassphrase(char*, int, int, void*) { return 0; }

// URLs go to the HTTP client as they are: refuse anything with blanks or control characters.
bool IsPlainUrl(const unsigned char* p, int length) {
    // Zero bytes are refused as well, so a URL that passes is seen whole by the C string calls in
    // Find and Download. Bytes above 0x7F are let through.
    for (int i = 0; i < length; ++i)
        if (p[i] <= 0x20 || p[i] == 0x7F) return false;
    return true;
}

bool StartsWith(const unsigned char* p, int length, const char* prefix) {
    const auto n = static_cast<int>(std::strlen(prefix));
    // The length test comes first so that memcmp stays within the data. The comparison is
    // case-sensitive.
    return length >= n && std::memcmp(p, prefix, static_cast<std::size_t>(n)) == 0;
}

} // namespace

int Create(CRLCacheStore** out) {
    if (out == nullptr) return lv::kErrNoMemory;
    auto* store = static_cast<CRLCacheStore*>(std::calloc(1, sizeof(CRLCacheStore)));
    if (store == nullptr) return lv::kErrNoMemory;
    store->tag = kCRLCacheStoreTag;
    store->head = nullptr;
    *out = store;
    return lv::kOk;
}

int Free(CRLCacheStore* store) {
    if (store == nullptr) return lv::kErrBadArgument;
    if (store->tag != kCRLCacheStoreTag) return lv::kErrNotACrlCache;
    for (CRLCacheNode* node = store->head; node != nullptr;) {
        // The link is read before its node is freed.
        CRLCacheNode* next = node->next;
        FreeNode(node);
        node = next;
    }
    store->tag = 0;
    store->head = nullptr;
    std::free(store);
    return lv::kOk;
}

CRLCacheNode* Find(CRLCacheStore* store, const std::string& url) {
    if (store == nullptr) return nullptr;
    for (CRLCacheNode* node = store->head; node != nullptr; node = node->next)
        if (node->url != nullptr && node->urlLength == url.size() && std::strcmp(node->url, url.c_str()) == 0)
            return node;
    return nullptr;
}

CRLCacheNode* Append(CRLCacheStore* store, const std::string& url, const std::uint8_t* crl, std::uint32_t length,
                     std::int64_t fetchTime) {
    // The node records the URL's length in 32 bits, so a longer URL is refused.
    if (store == nullptr || url.size() > UINT32_MAX) return nullptr;
    auto* node = static_cast<CRLCacheNode*>(std::calloc(1, sizeof(CRLCacheNode)));
    if (node == nullptr) return nullptr;
    node->url = static_cast<char*>(std::malloc(url.size() + 1));
    node->crl = CopyBytes(crl, length);
    if (node->url == nullptr || node->crl == nullptr) {
        FreeNode(node);
        return nullptr;
    }
    std::memcpy(node->url, url.c_str(), url.size() + 1);
    node->urlLength = static_cast<std::uint32_t>(url.size());
    node->crlLength = length;
    node->fetchTime = fetchTime;
    // Walking the address of each link treats an empty list and a filled one alike: tail ends at
    // the null link to fill, be it head or the last node's next.
    CRLCacheNode** tail = &store->head;
    while (*tail != nullptr)
        tail = &(*tail)->next;
    *tail = node;
    return node;
}

bool Refresh(CRLCacheNode* node, const std::uint8_t* crl, std::uint32_t length, std::int64_t fetchTime) {
    if (node == nullptr) return false;
    // The copy is made before the old bytes are released, so a failure leaves the node usable, and
    // crl may even point into the node's own buffer.
    std::uint8_t* copy = CopyBytes(crl, length);
    if (copy == nullptr) return false;
    std::free(node->crl);
    node->crl = copy;
    node->crlLength = length;
    node->fetchTime = fetchTime;
    return true;
}

X509_CRL* ParseCrl(const std::uint8_t* data, std::size_t length, int format, int* resolvedFormat) {
    // BIO_new_mem_buf takes its length as an int, hence the upper limit.
    if (data == nullptr || length == 0 || length > INT_MAX) return nullptr;
    if (format == kCertEncodingDetect) format = DetectCertificateEncoding(data, length);
    X509_CRL* crl = nullptr;
    // Errors raised while parsing are dropped again at the matching pop, so bad input leaves
    // nothing in the thread's OpenSSL error queue, while earlier entries stay.
    ERR_set_mark();
    if (format == kCertEncodingDer) {
        // Every stamp of a document checks the same cached CRLs again.
        static thread_local ossl::CrlCache cache;
        crl = cache.Find(data, length).Release();
        if (crl == nullptr) {
            // d2i_X509_CRL advances the pointer it is given, so it gets a copy and data still
            // marks the start for Keep.
            const unsigned char* p = data;
            crl = d2i_X509_CRL(nullptr, &p, static_cast<long>(length));
            if (crl != nullptr) cache.Keep(data, length, ossl::X509CrlRef(crl));
        }
    } else if (format == kCertEncodingOther) {
        if (BIO* bio = BIO_new_mem_buf(data, static_cast<int>(length)); bio != nullptr) {
            crl = PEM_read_bio_X509_CRL(bio, nullptr, NoPassphrase, nullptr);
            BIO_free(bio);
        }
    }
    ERR_pop_to_mark();
    if (crl != nullptr && resolvedFormat != nullptr) *resolvedFormat = format;
    return crl;
}

bool IsStale(const X509_CRL* crl, std::time_t now) {
    const ASN1_TIME* next = crl != nullptr ? X509_CRL_get0_nextUpdate(crl) : nullptr;
    if (next == nullptr) return true;
    struct tm tm {};
    if (ASN1_TIME_to_tm(next, &tm) != 1) return true;
    // The broken-down time is UTC, so timegm is needed; mktime would shift it by the local offset.
    // With nextUpdate at 1000 the CRL is still fresh at 1000 and stale at 1001.
    const std::time_t nextUpdate = timegm(&tm);
    return nextUpdate < now;
}

bool FirstCrlUrl(X509* cert, bool allowHttps, std::string& url, std::uint32_t* pointIndex) {
    url.clear();
    if (cert == nullptr) return false;
    int critical = 0;
    // OpenSSL returns null if the extension is absent, occurs more than once or can't be decoded,
    // and each of these counts as having no URL.
    auto* points =
        static_cast<CRL_DIST_POINTS*>(X509_get_ext_d2i(cert, NID_crl_distribution_points, &critical, nullptr));
    if (points == nullptr) return false;
    bool found = false;
    for (int i = 0; !found && i < sk_DIST_POINT_num(points); ++i) {
        const DIST_POINT* point = sk_DIST_POINT_value(points, i);
        // distpoint is optional in a distribution point, so null must be tested before its type.
        if (point->distpoint == nullptr || point->distpoint->type != 0) continue; // full names only
        const GENERAL_NAMES* names = point->distpoint->name.fullname;
        for (int j = 0; j < sk_GENERAL_NAME_num(names); ++j) {
            const GENERAL_NAME* name = sk_GENERAL_NAME_value(names, j);
            if (name->type != GEN_URI) continue;
            const unsigned char* p = ASN1_STRING_get0_data(name->d.uniformResourceIdentifier);
            const int n = ASN1_STRING_length(name->d.uniformResourceIdentifier);
            // The shorter of the two accepted prefixes has 7 characters, so 6 or fewer can't
            // match.
            if (n <= 6 || !IsPlainUrl(p, n)) continue;
            if (!StartsWith(p, n, "http://") && !(allowHttps && StartsWith(p, n, "https://"))) continue;
            url.assign(reinterpret_cast<const char*>(p), static_cast<std::size_t>(n));
            // Skipped points count too: if the first has no usable URI and the second has one, the
            // index is 2.
            if (pointIndex != nullptr) *pointIndex = static_cast<std::uint32_t>(i + 1);
            // break leaves only the inner loop; this flag stops the outer one.
            found = true;
            break;
        }
    }
    CRL_DIST_POINTS_free(points);
    return found;
}

int Download(const std::string& url, int timeoutMs, void* ownerWindow, std::vector<std::uint8_t>& out) {
    out.clear();
    std::uint64_t capacity = kDownloadStep;
    // The buffer grows from 10000 to 50000 bytes over the five tries, and each try requests the
    // whole file again. A CRL that doesn't fit in 50000 bytes ends as kStatusRevocationUnknown.
    for (int attempt = 0; attempt < kDownloadTries; ++attempt, capacity += kDownloadStep) {
        std::vector<std::uint8_t> buffer;
        try {
            buffer.assign(capacity, 0);
        } catch (const std::bad_alloc&) {
            return lv::kStatusRevocationUnknown;
        }
        // Passed by address: it carries the buffer size in and the number of bytes received out.
        std::uint64_t length = capacity;
        const int rc = KELDORPRVGetHTTPFileEx(url.c_str(), buffer.data(), &length, timeoutMs, ownerWindow);
        if (rc == lv::kErrBufferTooSmall) continue;
        if (rc == lv::kOk) {
            // Checked before resize, which would otherwise pad the result with zeros if the length
            // exceeded the buffer.
            if (length == 0 || length > capacity) return lv::kStatusRevocationUnknown;
            buffer.resize(length);
            out = std::move(buffer);
            return lv::kOk;
        }
        if (rc == lv::kErrCommNoConnection || rc == lv::kErrCommBadReply) return rc;
        if (rc == lv::kErrCommTransferBroken || rc == lv::kErrCommProxyCredentials) {
            KELDORUser user;
            std::memset(&user, 0, sizeof user);
            return KELDORGetUser(&user) == KELDOR_USER_NOT_SET ? lv::kStatusRevocationUnknown : rc;
        }
        return lv::kStatusRevocationUnknown;
    }
    return lv::kStatusRevocationUnknown;
}

int AssignUrls(CertInfoList& chain) {
    if (chain.Empty()) return lv::kErrInternal;
    for (auto& element : chain) {
        element.crlUrl.clear();
        element.crlUrlIndex = 0;
        // The first element without an http URL ends the loop; elements before it keep the URLs
        // they were given.
        if (!FirstCrlUrl(element.certificate, false, element.crlUrl, &element.crlUrlIndex))
            return lv::kStatusRevocationUnknown;
    }
    return lv::kOk;
}

namespace {

std::int64_t Now() { return static_cast<std::int64_t>(std::time(nullptr)); }

// Downloads a CRL and checks that it parses before anything is cached.
int DownloadParsed(const std::string& url, int timeoutMs, void* owner, std::vector<std::uint8_t>& bytes, int& format) {
    const int rc = Download(url, timeoutMs, owner, bytes);
    if (rc != lv::kOk) return rc;
    if (bytes.size() > UINT32_MAX) return lv::kStatusRevocationUnknown;
    // The parsed CRL serves only as a check and is freed on return; the caller gets the raw bytes
    // and the detected format.
    CrlPtr crl(ParseCrl(bytes.data(), bytes.size(), kCertEncodingDetect, &format));
    return crl ? lv::kOk : lv::kStatusRevocationUnknown;
}

} // namespace

int FetchCrls(KELDORCertStore* store, CertInfoList& chain, CRLCacheStore* cache, int timeoutMs, void* ownerWindow) {
    // An empty chain needs no CRLs, so it succeeds even with a null cache.
    if (chain.Empty()) return lv::kOk;
    if (cache == nullptr) return lv::kStatusRevocationUnknown;
    CRLCacheNode* cursor = cache->head;
    for (const auto& element : chain) {
        CRLCacheNode* node = nullptr;
        int format = 0;
        if (cursor != nullptr && (node = Find(cache, element.crlUrl)) != nullptr) {
            CrlPtr cached(ParseCrl(node->crl, node->crlLength, kCertEncodingDetect, &format));
            // A cached copy that no longer parses is replaced just like a stale one. If the
            // download fails the call ends with that error; it does not fall back to the old copy.
            if (!cached || IsStale(cached.get(), std::time(nullptr))) {
                std::vector<std::uint8_t> bytes;
                const int rc = DownloadParsed(element.crlUrl, timeoutMs, ownerWindow, bytes, format);
                if (rc != lv::kOk) return rc;
                if (!Refresh(node, bytes.data(), static_cast<std::uint32_t>(bytes.size()), Now()))
                    return lv::kStatusRevocationUnknown;
            }
        } else {
            std::vector<std::uint8_t> bytes;
            const int rc = DownloadParsed(element.crlUrl, timeoutMs, ownerWindow, bytes, format);
            if (rc != lv::kOk) return rc;
            node = Append(cache, element.crlUrl, bytes.data(), static_cast<std::uint32_t>(bytes.size()), Now());
            if (node == nullptr) return lv::kStatusRevocationUnknown;
            if (cursor != nullptr) cursor = node;
        }
        // format describes the bytes the node holds now, since DownloadParsed overwrites it: a PEM
        // copy (3) refreshed with DER bytes is passed on as 2. The blob only points at the node's
        // buffer, which stays owned by the cache.
        CertificateBlob blob{node->crl, node->crlLength, static_cast<std::uint32_t>(format)};
        if (KELDORAddCRL(store, &blob) != KELDOR_OK) return lv::kStatusRevocationUnknown;
        if (cursor != nullptr) cursor = cursor->next;
    }
    return lv::kOk;
}

} // namespace crlcache
