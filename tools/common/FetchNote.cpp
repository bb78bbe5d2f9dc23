/*
 * Builds the note about a revocation list that could not be fetched: the token yields its TSA
 * certificate, the certificate yields a URL, and the status supplies the reason in words.
 */
#include "FetchNote.h"

#include "ResultMeaning.h"
#include "keldor.h"
#include "keldorutil.h"

#include <vector>

std::string RevocationListUrl(const std::uint8_t* token, std::size_t length) {
    // The token structure holds a 32-bit length, so a larger size is refused before the cast could
    // cut it short.
    if (token == nullptr || length == 0 || length > UINT32_MAX) return std::string();
    TimeStampToken t{const_cast<std::uint8_t*>(token), static_cast<std::uint32_t>(length)};
    // A TSA certificate is a few KiB; the size asked for is taken when it is larger.
    std::vector<std::uint8_t> bytes(16 * 1024);
    CertificateBlob certificate{bytes.data(), static_cast<std::uint32_t>(bytes.size()), 0};
    int rc = KELDORGetTSACert(&t, &certificate);
    // One retry, with the size the library asked for and at most 1 MiB.
    if (rc == KELDOR_ERR_BUFFER_TOO_SMALL && certificate.length > bytes.size() && certificate.length <= (1u << 20)) {
        bytes.resize(certificate.length);
        // Rebuilt because resizing may move the buffer.
        certificate = CertificateBlob{bytes.data(), static_cast<std::uint32_t>(bytes.size()), 0};
        rc = KELDORGetTSACert(&t, &certificate);
    }
    if (rc != KELDOR_OK) return std::string();
    char url[2048];
    int capacity = sizeof url;
    // Capacity goes in as the buffer's size and comes back as the URL's length.
    if (KELDORUGetCDP(&certificate, url, &capacity) != 1 || capacity <= 0) return std::string();
    return std::string(url, static_cast<std::size_t>(capacity));
}

std::string UnfetchedNote(int status, const std::uint8_t* token, std::size_t length) {
    if (status < 1202 || status > 1205) return std::string();
    const std::string url = RevocationListUrl(token, length);
    return "revocation list not fetched: " + (url.empty() ? std::string("the one the TSA certificate names") : url) +
           " (" + lvtool::ResultMeaning(status) + ")";
}
