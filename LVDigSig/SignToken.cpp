/*
 * Fetches a token through a caller-supplied request procedure, repeating it only on particular
 * result codes, and maps the final result to a failure code. The storage is a single static area,
 * so a caller must finish with one token before asking for the buffer again.
 */
#include "SignToken.h"

#include "SignParams.h"

#include <cstdint>

namespace {

std::uint8_t gTokenArea[4096];
TimeStampTokenBuffer gTokenBuffer{};

} // namespace

TimeStampTokenBuffer& GetTokenBuffer() {
    gTokenBuffer.data = gTokenArea;
    gTokenBuffer.length = sizeof gTokenArea;
    gTokenBuffer.reserved1 = 0;
    gTokenBuffer.reserved2 = 0;
    return gTokenBuffer;
}

int RequestTimeStampTokenWith(TokenRequestProc request, bool http, const KELDORConnection& target, int tries,
                              int retryCode, const DigestRecord& digest, TimeStampTokenBuffer& buffer) {
    const std::uint32_t capacity = buffer.length;
    for (;;) {
        // The request gets the full capacity on each try, even if the one before changed the
        // length.
        buffer.length = capacity;
        const int result = request(http, target, digest, buffer);
        --tries;
        if (result != retryCode || tries < 1) return result;
    }
}

int RequestTokenWithRetries(TokenRequestProc request, bool http, const KELDORConnection& target,
                            const DigestRecord& digest, TimeStampTokenBuffer& buffer) {
    int result = RequestTimeStampTokenWith(request, http, target, 3, 1202, digest, buffer);
    // The worst case is five requests; a 1202 in this second series is returned without another
    // try.
    if (result == 1204) result = RequestTimeStampTokenWith(request, http, target, 2, 1204, digest, buffer);
    return result;
}

int TokenFailureCode(int result) {
    if (result == 1) return 0;
    if (result == 1900) return kSignErrTokenService;
    // A result of 1202, for instance, is recorded as 31202.
    return result + 30000;
}
