// Fuzz target: the core library's reading of RFC 3161 token bytes: both information records, the
// TSA certificate, and verification without a store, against the token's own imprint (so that the
// checks after the signature are reached with a real token) and against a digest that differs.
// The generation time goes on through ParseGeneralizedTime as the time-stamp objects take it.
#include "TimeStamp.h"
#include "keldor.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

bool Terminated(const char* field, std::size_t size) { return std::memchr(field, '\0', size) != nullptr; }

// The digest record of the token's own imprint, when its algorithm is one the library knows.
bool ImprintDigest(const KELDORTimeStampInfo& info, DigestRecord& digest) {
    if (info.digestLength < 0 || static_cast<std::size_t>(info.digestLength) > sizeof digest.digest) return false;
    std::memset(&digest, 0, sizeof digest);
    std::memcpy(digest.oid, info.hashAlgorithm, sizeof digest.oid);
    std::memcpy(digest.digest, info.digest, static_cast<std::size_t>(info.digestLength));
    digest.length = static_cast<std::uint32_t>(info.digestLength);
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0 || size > 64 * 1024) return 0;
    std::vector<std::uint8_t> bytes(data, data + size); // the library never needs more than it was given
    TimeStampToken token{bytes.data(), static_cast<std::uint32_t>(bytes.size())};

    KELDORTimeStampInfo info{};
    info.size = sizeof info;
    const int infoResult = KELDORGetTimeStampInfoEx(&token, &info);
    if (infoResult == KELDOR_OK) {
        if (!Terminated(info.policy, sizeof info.policy) ||
            !Terminated(info.hashAlgorithm, sizeof info.hashAlgorithm) ||
            !Terminated(info.genTime, sizeof info.genTime) || !Terminated(info.tsaName, sizeof info.tsaName) ||
            info.digestLength < 0 || info.digestLength > static_cast<std::int32_t>(sizeof info.digest) ||
            info.serialLength < 0 || info.serialLength > static_cast<std::int32_t>(sizeof info.serial) ||
            info.nonceLength < 0 || info.nonceLength > static_cast<std::int32_t>(sizeof info.nonce))
            std::abort();
        std::uint32_t fraction = 0;
        ParseGeneralizedTime(info.genTime, &fraction);
    }
    KELDORTimeStampInfoV1 older{};
    if ((KELDORGetTimeStampInfo(&token, &older) == KELDOR_OK) != (infoResult == KELDOR_OK)) std::abort();

    std::uint8_t certificate[8192];
    CertificateBlob tsa{certificate, sizeof certificate, 0};
    const int certResult = KELDORGetTSACert(&token, &tsa);
    if (certResult == KELDOR_OK && (tsa.length == 0 || tsa.length > sizeof certificate)) std::abort();
    CertificateBlob small{certificate, 16, 0};
    KELDORGetTSACert(&token, &small);

    if (infoResult == KELDOR_OK) {
        DigestRecord digest;
        if (ImprintDigest(info, digest)) {
            KELDORVerifyTimeStampTokenEx(&token, &digest, nullptr, nullptr);
            KELDORVerifyTimeStampTokenExAtTime(&token, &digest, nullptr, nullptr, 1700000000);
            if (certResult == KELDOR_OK) {
                // The TSA certificate named by the caller instead of taken from the token.
                tsa.format = KELDOR_FORMAT_DETECT;
                KELDORVerifyTimeStampTokenEx(&token, &digest, &tsa, nullptr);
            }
            digest.digest[0] ^= 1;
            KELDORVerifyTimeStampTokenEx(&token, &digest, nullptr, nullptr);
        }
    }
    DigestRecord other{};
    std::strcpy(other.oid, "2.16.840.1.101.3.4.2.1");
    other.length = 32;
    KELDORVerifyTimeStampTokenEx(&token, &other, nullptr, nullptr);

    CertificateBlob tac{certificate, sizeof certificate, 0};
    KELDORGetTAC(&token, &tac);
    return 0;
}
