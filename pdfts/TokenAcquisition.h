// The time-stamp writer: the incremental update of a new stamp whose /Contents is filled with a
// token obtained over the signed bytes. After the update is written and /ByteRange patched, the
// signed byte ranges of the output are digested (SHA-512, in blocks), a token is requested from the
// TSA (the core library's service road, or a plain RFC 3161 request over HTTP), checked locally by
// the utility library under the request's check mode, and written as lower-case hexadecimal digits
// into the reserved /Contents (the rest keeps its "0" padding).
//
// Failures are KELDORTimeStampCreationException with the codes listed in KeldorPdfCreation.h; the
// creation then discards the output. The caller's token buffer may already hold the token. In the
// dry-run mode (0) everything up to the token request runs and no TSA is contacted.
#ifndef PDFTS_TOKENACQUISITION_H
#define PDFTS_TOKENACQUISITION_H

#include "IncrementalUpdateWriter.h"
#include "LibraryTimeText.h"
#include "keldorpdf.h"

#include <cstdint>
#include <vector>

namespace keldorpdf {

// The largest contents /Contents can hold: 8192 hex digits.
inline constexpr std::uint32_t kReservedContentsBytes = 4096;
inline constexpr int kErrTokenTooLarge = 3134;
inline constexpr int kErrForeignPolicy = 3156;

// timeoutSeconds as the core library's milliseconds: 0 is 15 seconds; bounded to 32 bits.
std::uint32_t ConnectionTimeoutMs(std::uint32_t timeoutSeconds);
// True when the policy OID begins with one of the maker's policy arcs.
bool IsMakerPolicy(const char* policyOid);
// The utility library's verification policy for a check mode (1 -> 1, 2 -> 3, 3 -> 4, 4 -> 2), or 0.
int VerifyPolicyOf(std::uint32_t checkMode);
// The core library's proxy record for the request's settings (null: direct, interactive).
ProxySettings ProxyRecordOf(const ProxySettings* settings);
// The local check's result as the creation's: 1 for 2501, else the exception it raises.
void RaiseForCheckResult(int result);

class KAVELMORTimeStampWriter : public PDDocSignWriter {
public:
    // token null: a writer-owned 4096-byte buffer; options may be null.
    KAVELMORTimeStampWriter(PDDocEx* document, CFile& source, CFile& output, PDBDict* signatureDictionary,
                            int byteRangeCount, const TimeStampCreationRequest& request, const LibraryZone& zone,
                            TimeStampTokenBuffer* token, bool http, const VerifyConnectionOptions* options,
                            std::uint32_t mode);

    const DigestRecord& DocumentDigest() const { return m_digest; }

protected:
    void ComputeByteRanges(std::uint64_t* values) override;
    void FillContents(PDBString& contents) override;

private:
    void DigestSignedBytes();
    void RequestToken();

    const TimeStampCreationRequest& m_request;
    LibraryZone m_zone;
    TimeStampTokenBuffer* m_token;
    TimeStampTokenBuffer m_ownToken{};
    std::vector<std::uint8_t> m_ownBuffer;
    bool m_http;
    const VerifyConnectionOptions* m_options;
    std::uint32_t m_mode;
    DigestRecord m_digest{};
};

} // namespace keldorpdf

#endif
