// Checks the legacy signed time-stamp records of a document (contents kind 1): a format the
// system understands, the issuing server's RSA signature over the record and the document's
// signed bytes, the record's own check block, the stamp time written into "/M", and for some
// records the zone and the texts on the seal.
//
// Use: construct with the verification-key store and the document's Standard security values
// (both owned by the caller, outliving the verifier); VerifyAll checks only the newest record.
// Results: 1 not verified (no record checked), 2 invalid or unreadable, 3 valid, 4 valid but the
// file was changed after the newest record (its size differs from the end of its third byte range),
// 5 a newer format than the system understands, 6 no verification key with the record's key id,
// 7 a zone id the zone table does not hold. Every check reports through these codes; a digest that
// cannot be computed is 2, never a success.
#ifndef HOSTED_PDFTIMESTAMPVERIFIER_H
#define HOSTED_PDFTIMESTAMPVERIFIER_H

#include "HostCos.h"
#include "LVHashValue.h"

#include <cstdint>
#include <vector>

class PDFTimeStampInfo;

// The store of the issuing servers' RSA keys (DER SubjectPublicKeyInfo), asked by key id.
class LegacyKeyStore {
public:
    virtual ~LegacyKeyStore() = default;
    virtual bool FindKey(std::uint32_t id, std::vector<std::uint8_t>& key) const = 0;
};

// The /P and /O entries of the document's Encrypt dictionary (zero without encryption).
struct LegacySecurityValues {
    std::int32_t p = 0;
    std::uint8_t o[32] = {};
};

class PDFTimeStampVerifier {
public:
    enum Result {
        kNotVerified = 1,
        kInvalid = 2,
        kValid = 3,
        kChangedAfter = 4,
        kNewerFormat = 5,
        kNoKey = 6,
        kUnknownZone = 7
    };

    PDFTimeStampVerifier(const LegacyKeyStore& keys, const LegacySecurityValues& security);
    virtual ~PDFTimeStampVerifier() = default;

    // The newest record only; a record no longer in the document is removed (result 1).
    int VerifyAll(host::PDDoc doc, std::vector<PDFTimeStampInfo>& records);
    int VerifyOne(host::PDDoc doc, PDFTimeStampInfo& record, LVHashValue& digest);

    int CheckFormat(const PDFTimeStampInfo& record);
    // 0 valid, 2 invalid (a key that cannot be parsed included).
    static int VerifyRecordSignature(const std::uint8_t* key, int keyLength, const std::uint8_t* signature,
                                     int signatureLength, const std::uint8_t* data, int dataLength);
    int CheckRecord(host::PDDoc doc, const PDFTimeStampInfo& record);
    int CheckZone(const PDFTimeStampInfo& record);
    int CheckSealTexts(host::PDDoc doc, const PDFTimeStampInfo& record);
    int CheckStampTimeString(host::PDDoc doc, const PDFTimeStampInfo& record);
    static int CheckDigestBlock(const PDFTimeStampInfo& record);
    // False for a record with fewer than three ranges or a file that cannot be measured.
    static bool IsChangedAfter(host::PDDoc doc, const PDFTimeStampInfo& record);

private:
    const LegacyKeyStore& m_keys;
    const LegacySecurityValues& m_security;
};

#endif
