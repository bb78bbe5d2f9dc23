// The time-stamp writer: the incremental update of a new stamp whose /Contents is filled with a
// token obtained over the signed bytes. The signed bytes are digested (SHA-512) in one pass: the
// source as it is copied (the first byte range covers all of it), then, once the update is written
// and /ByteRange patched, only the update's bytes outside the /Contents hole. A token is requested from the
// TSA (the core library's service road, or a plain RFC 3161 request over HTTP), checked locally by
// the utility library under the request's check mode, and written as lower-case hexadecimal digits
// into the reserved /Contents (the rest keeps its "0" padding).
//
// A visible stamp (SetSeal) signs four ranges instead of two: the seal text stream's data and /M
// are left out of them besides /Contents, and the digest covers the seal text stream's data
// without its date and time texts after the ranges. Its /Contents starts with the 12-byte header
// (u32 2, u32 0, u32 token length, little-endian); after the token, ApplyTokenTime writes the
// token's time into /M and over the seal's date and time texts (encrypted in an encrypted
// document), in place: nothing moves, and a text that does not fit its slot is refused.
//
// Failures are KELDORTimeStampCreationException with the codes listed in KeldorPdfCreation.h; the
// creation then discards the output. The caller's token buffer may already hold the token. In the
// dry-run mode (0) everything up to the token request runs and no TSA is contacted.
#ifndef PDFTS_TOKENACQUISITION_H
#define PDFTS_TOKENACQUISITION_H

#include "IncrementalUpdateWriter.h"
#include "LibraryTimeText.h"
#include "RangeDigest.h"
#include "SealAppearance.h"
#include "keldorpdf.h"

#include <cstdint>
#include <string>
#include <vector>

class PDBArray;
class PDBStream;

namespace keldorpdf {

class RangeDigest;

// The largest contents /Contents can hold: 8192 hex digits.
inline constexpr std::uint32_t kReservedContentsBytes = 4096;
// The in-house contents header of a visible stamp: u32 kind 2, u32 sub-kind 0, u32 token length.
inline constexpr std::uint32_t kContentsHeaderBytes = 12;
inline constexpr int kErrTokenTooLarge = 3134;

// timeoutSeconds as the core library's milliseconds: 0 is 15 seconds; bounded to 32 bits.
std::uint32_t ConnectionTimeoutMs(std::uint32_t timeoutSeconds);
// The setting that names the maker's policy arcs: at most two dotted OID prefixes such as
// "1.2.410.100001.2.1.7.", separated by commas, semicolons or blanks (a prefix without its final
// "." gets one, so that "1.2.3.4" does not take in "1.2.3.45"). Anything that is not a dotted
// number is left out; a setting that names none, or no setting, gives kDefaultMakerPolicyArc.
inline constexpr char kMakerPolicyArcsSetting[] = "LV_MAKER_POLICY_ARCS";
inline constexpr char kDefaultMakerPolicyArc[] = "1.2.410.100001.2.1.7.";
// The arcs a setting text gives (null: no setting).
std::vector<std::string> MakerPolicyArcsOf(const char* setting);
// True when the policy OID begins with one of the maker's policy arcs as the setting gives them now.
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

    // The parts of a visible stamp's seal the writer patches: the seal text stream (n2, numbered
    // below the signature dictionary so that it is written before it), its text positions, and
    // /ImprintInfo of the signature dictionary. Set before Run; without it the stamp is invisible.
    struct SealParts {
        PDBStream* textLayer = nullptr;
        SealTextPositions positions;
        PDBArray* imprintInfo = nullptr;
    };
    void SetSeal(const SealParts& seal) { m_seal = seal; }
    // The SHA-512 state of the source's bytes from its header to its end (length bytes), as a
    // reading of the same source took it: the copy then hashes nothing, and when the source copied
    // is not that long the copy written is hashed instead. Set before Run; digest outlives it.
    void UseSourceDigest(const RangeDigest* digest, std::uint64_t length) {
        m_sourceDigest = digest;
        m_sourceDigestLength = length;
    }

protected:
    void ComputeByteRanges(std::uint64_t* values) override;
    void FillContents(PDBString& contents) override;
    void SourceCopied(const std::uint8_t* data, std::size_t length, std::uint64_t offset) override;
    void ApplyTokenTime() override;

private:
    void DigestSignedBytes();
    void RequestToken();

    // ---- the visible stamp's parts ----
    bool IsVisible() const { return m_seal.textLayer != nullptr; }
    // The 8 values: after /Contents up to /M, after the seal text up to /Contents, after /M up to
    // the end, the start up to the seal text.
    void ComputeSealByteRanges(std::uint64_t* values);
    // /ImprintInfo elements 7 and 8: the seal text stream's object number and generation.
    void PatchSealReference();
    // The seal text stream's data without its date and time texts.
    void FeedSealText(RangeDigest& digest);
    // The token's generation time (seconds since 1970).
    std::int64_t TokenTime();
    // Bytes written over the output at offset (counted from the file's start).
    void WriteAt(std::uint64_t offset, const std::string& bytes);
    // The seal text stream's data as written in the file (encrypted in an encrypted document).
    std::string SealDataAsWritten(const std::string& plain);

    const TimeStampCreationRequest& m_request;
    LibraryZone m_zone;
    TimeStampTokenBuffer* m_token;
    TimeStampTokenBuffer m_ownToken{};
    std::vector<std::uint8_t> m_ownBuffer;
    bool m_http;
    const VerifyConnectionOptions* m_options;
    std::uint32_t m_mode;
    RangeDigest m_signedBytes{KELDOR_HASH_SHA512};
    std::uint64_t m_fedSourceBytes = 0; // of the source, from the header on
    const RangeDigest* m_sourceDigest = nullptr;
    std::uint64_t m_sourceDigestLength = 0;
    DigestRecord m_digest{};
    SealParts m_seal;
};

} // namespace keldorpdf

#endif
