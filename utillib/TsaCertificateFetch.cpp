#include "TsaCertificateFetch.h"

#include "LVResultCodes.h"

#include <cstdint>
#include <limits>
#include <mutex>

namespace keldorutil {

namespace {

// Work buffer 0 is written by one fetch at a time.
std::mutex g_slotMutex;

int FetchUnlocked(CTovrinutilApp& app, const TimeStampToken* token, CertificateBlob& blob) {
    constexpr int kMaxCalls = 5;
    WorkBuffer& slot = app.Buffer(CTovrinutilApp::kTsaCertificateSlot);
    for (int call = 1;; ++call) {
        if (slot.data == nullptr) return lv::kErrNoMemory;
        blob.data = slot.data;
        blob.length = slot.size > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                                            : static_cast<std::uint32_t>(slot.size);
        const int rc = KELDORGetTSACert(token, &blob);
        if (rc != lv::kErrBufferTooSmall || call == kMaxCalls) return rc;
        if (!app.GrowBuffer(CTovrinutilApp::kTsaCertificateSlot)) return lv::kErrNoMemory;
    }
}

} // namespace

int FetchTsaCertificate(CTovrinutilApp& app, const TimeStampToken* token, CertificateBlob& blob) {
    std::lock_guard lock(g_slotMutex);
    return FetchUnlocked(app, token, blob);
}

int FetchTsaCertificateCopy(CTovrinutilApp& app, const TimeStampToken* token, std::vector<std::uint8_t>& der,
                            CertificateBlob& blob) {
    std::lock_guard lock(g_slotMutex);
    const int rc = FetchUnlocked(app, token, blob);
    if (rc != lv::kOk) return rc;
    der.assign(blob.data, blob.data + blob.length);
    blob.data = der.data();
    return rc;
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
