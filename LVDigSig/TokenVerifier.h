// Verifying one time stamp of a document open in the host: the token's signature over the digest
// of the signed bytes, its TSA certificate (validity, revocation, chain) and the bytes of the
// signature's "/Contents" in the saved file, which must be exactly the token the stamp holds.
//
// Use: make a verifier for one stamp (TimeStampVerifier3161 for the system's RFC 3161 stamps,
// DocTimeStampVerifier for document time stamps), call Verify once, delete it. The stamp, the
// field layout and the document belong to the caller and outlive the verifier.
//
// Results: a VerifyResult {status, validity, revocation, chain}. Every failed check, every
// position that does not lie inside the saved file and every signed-range list that leaves other
// bytes unsigned ends as status 2508, never as an exception. Two things throw: a token whose digest
// algorithm is none of SHA-1, MD5, SHA-256/384/512 (LVException 5003, text 5210) and a seal layer
// that cannot be held in memory (LVException 101); the validation callbacks show them.
//
// Trust: the token and the TSA certificate are checked through the utility library, whose only
// anchors are the user's ROOT store; the certificates a document carries only help build a chain.
#ifndef LVDIGSIG_TOKENVERIFIER_H
#define LVDIGSIG_TOKENVERIFIER_H

#include "ByteRangeManager.h"
#include "HashByteRange.h"
#include "HostCos.h"
#include "TimeStamp.h"
#include "keldor.h"
#include "keldorutil.h"
#include "DigSigStrings.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct SigFieldFileInfo;
class VESKO3161TimeStamp;

inline constexpr int kErrUnsupportedDigest = 5003;
inline constexpr int kTextUnsupportedDigest = IDS_UNSUPPORTED_HASH;

// Proxy settings for the utility library's downloads: direct connections, questions asked over the
// document's window. An owner that is no window of its own (a port of the host) is left to the
// library, which refuses anything but a window (1006).
ProxySettings InteractiveProxy(host::PDDoc doc);

// The core library's digest id (1 SHA-1, 2 MD5, 3 SHA-256, 4 SHA-384, 5 SHA-512) of a token's
// digest OID text; throws LVException 5003 for any other text.
int DigestIdOfOid(const char* oid);

// Whether the signed ranges, in file order, start at 0 and leave exactly the expected holes
// between them (each hole given by its start, counted from the header): nothing else of the file
// up to the end of the last range stays unsigned, no range overlaps another.
bool RangesLeaveOnlyHoles(const LVByteRangeArray& ranges, std::vector<std::uint64_t> holeStarts);

// Whether `text` (the bytes of the "/M" hole) is one literal string, "(" first, a backslash
// escaping the next byte and brackets nesting, followed only by spaces.
bool IsOneLiteralString(const std::string& text);

// Whether the text `expected` stands at [offset, offset + length) of `data` with exactly that
// length. Negative or oversized positions answer false; nothing outside data is read.
bool TextStandsAt(const std::string& data, std::int64_t offset, std::int64_t length, const std::string& expected);

// The process-wide revocation-list cache of the verifiers: made by the first verifier, freed by
// the document-reset notification (the next verifier makes a new one).
CRLCacheStore* GetVerificationCRLCache();
void FreeVerificationCRLCache();

class TimeStampVerifier {
public:
    TimeStampVerifier(host::PDDoc doc, TimeStamp* stamp, const SigFieldFileInfo* layout);
    virtual ~TimeStampVerifier();
    TimeStampVerifier(const TimeStampVerifier&) = delete;
    TimeStampVerifier& operator=(const TimeStampVerifier&) = delete;

    // `reference`: the validation time of the stamp's VRI entry (GeneralizedTime) or null.
    virtual VerifyResult Verify(const char* reference, bool fieldLayoutRead) = 0;
    // The token, TSA certificate and contents checks both kinds share.
    virtual VerifyResult VerifyCommon(const ByteRangeManager& ranges, const char* reference, bool checkDigest);

protected:
    // 1 with the digest of what the token signs, else 2508.
    virtual int ComputeDigest(int algorithm, DigestRecord& out) = 0;
    virtual bool GetContentsGap(const ByteRangeManager& ranges, ByteRangeManager::Gap& gap) = 0;
    // The bytes "/Contents" must hold (its digits, before the zeros that fill the hole); empty
    // when the stamp has none.
    virtual std::string BuildContentsBinary(const ByteRangeManager::Gap& gap) = 0;
    virtual bool HasValidationData() = 0;
    virtual const CertificateBlob* GetTSACertificate() = 0;
    virtual const CertificateBlob* GetCACertificates() = 0;
    virtual const CertificateBlob* GetCRLs() = 0;
    virtual bool HasNoChainCertificates() = 0;
    virtual const TimeStampToken* GetToken() = 0;
    // How many bytes from the hole's "<" on hold the string, up to and with its ">".
    virtual std::uint64_t ContentsHoleLength(const ByteRangeManager::Gap& gap) = 0;

    // The stamp's byte ranges as {offset, length} values; false without any.
    bool CollectRanges(std::vector<std::uint64_t>& values) const;
    // Reads [position, position + length) of the saved file (absolute positions); false when it
    // does not lie wholly inside the file or cannot be read.
    bool ReadFileBytes(std::int64_t position, std::int64_t length, std::string& out) const;
    std::int64_t Header() const { return m_header; }

    TimeStamp* m_stamp;
    host::PDDoc m_doc;
    const SigFieldFileInfo* m_layout;

private:
    VerifyResult VerifyWithValidationData(const TimeStampToken* token, const DigestRecord& digest,
                                          const char* reference, bool checkDigest);
    void CheckTsaCertificateOnline(const TimeStampToken* token, VerifyResult& out);

    std::int64_t m_header;
};

// What both kinds of verifier read from their stamp alike: the validation material it holds, its
// VRI entry and its token. StampType is the stamp class the verifier is made for.
template <class StampType>
class StampMaterialVerifier : public TimeStampVerifier {
public:
    StampMaterialVerifier(host::PDDoc doc, StampType* stamp, const SigFieldFileInfo* layout)
        : TimeStampVerifier(doc, stamp, layout) {}

protected:
    StampType& Stamp() const { return *static_cast<StampType*>(m_stamp); }
    bool HasValidationData() override { return Stamp().HasVRIEntry(); }
    const CertificateBlob* GetTSACertificate() override { return Stamp().GetSignerCertificate(); }
    const CertificateBlob* GetCACertificates() override { return Stamp().GetChainCertificates(); }
    const CertificateBlob* GetCRLs() override { return Stamp().GetRevocationLists(); }
    bool HasNoChainCertificates() override { return Stamp().HasNoChainCertificates(); }
    const TimeStampToken* GetToken() override { return Stamp().GetTokenBlob(); }
};

class TimeStampVerifier3161 : public StampMaterialVerifier<VESKO3161TimeStamp> {
public:
    TimeStampVerifier3161(host::PDDoc doc, VESKO3161TimeStamp* stamp, const SigFieldFileInfo* layout,
                          host::CosObj field, bool fieldEntryKnown);
    VerifyResult Verify(const char* reference, bool fieldLayoutRead) override;

protected:
    int ComputeDigest(int algorithm, DigestRecord& out) override;
    bool GetContentsGap(const ByteRangeManager& ranges, ByteRangeManager::Gap& gap) override;
    std::string BuildContentsBinary(const ByteRangeManager::Gap& gap) override;
    std::uint64_t ContentsHoleLength(const ByteRangeManager::Gap& gap) override;

private:
    bool CheckSignatureDictionaryKeys(host::CosObj v) const;
    bool CheckTimeZoneLabel() const;
    bool CheckContentsCapacity(host::CosObj v) const;
    bool CheckSigningDateArea(host::CosObj v, const ByteRangeManager& ranges);
    bool CheckSealLayerTexts(const ByteRangeManager& ranges);
    bool CheckCoverage();
    // The seal layer stream of the stamp in the open document (null object when none).
    host::CosObj SealLayerStream() const;
    // Where the seal layer's data lies in the saved file (0 when it cannot be found).
    std::uint64_t SealLayerDataOffset(host::CosObj layer) const;

    host::CosObj m_field;
    std::int64_t m_tokenTime = 0;
    bool m_fieldEntryKnown;
};

#endif
