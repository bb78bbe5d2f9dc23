/*
 * Asks the core library for a token's TSA certificate, either into the application's shared work
 * buffer, which grows on demand, or once into a buffer of the caller.
 */
#include "TsaCertificateFetch.h"

#include "LVResultCodes.h"

#include <cstdint>
#include <limits>

namespace keldorutil {

int FetchTsaCertificate(CTovrinutilApp& app, const TimeStampToken* token, CertificateBlob& blob) {
    constexpr int kMaxCalls = 5;
    WorkBuffer& slot = app.Buffer(CTovrinutilApp::kTsaCertificateSlot);
    for (int call = 1;; ++call) {
        if (slot.data == nullptr) return lv::kErrNoMemory;
        // Set again in each round, since the grown buffer has a new size and may have moved.
        blob.data = slot.data;
        blob.length = slot.size > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                                            : static_cast<std::uint32_t>(slot.size);
        const int rc = KELDORGetTSACert(token, &blob);
        // The fifth answer goes out even if it is still "too small", so the buffer grows four
        // times at most.
        if (rc != lv::kErrBufferTooSmall || call == kMaxCalls) return rc;
        if (!app.GrowBuffer(CTovrinutilApp::kTsaCertificateSlot)) return lv::kErrNoMemory;
    }
}

int ProbeTsaCertificate(const TimeStampToken* token, std::vector<std::uint8_t>& buffer, CertificateBlob& blob) {
    constexpr std::uint32_t kProbeSize = 10000;
    buffer.assign(kProbeSize, 0);
    blob = CertificateBlob{};
    blob.data = buffer.data();
    blob.length = kProbeSize;
    return KELDORGetTSACert(token, &blob);
}

} // namespace keldorutil
