// The verification of one time stamp of the library, shared by the plain verification exports and
// the long-term validation: the checks before the token (signature field, flags, structure, the
// producer of the stamp), then the per-stamp verification (document digest, token, /Contents as
// written, /M, the seal's texts, the byte-range tiling, later changes).
//
// Use: make a VerifyRun over an open LibraryDocument and its records (StampRecords.h), call
// PreCheck for a record and, when it answers 1, VerifyStamp. Every answer is a VerificationStatus
// (2501 valid, 2502 to 2509, 3200 to 3202) or a result code that ends the record's verification;
// nothing here throws for a malformed stamp (KELDORExceptions in the seal check become 2508), only
// allocation failures and document exceptions outside a stamp's own values pass on.
//
// Trust: the token check goes through the utility library (KELDORUVerifyTimeStampTokenEx3 with the
// process-wide CRL cache), whose anchors are the user's ROOT store; the long-term form checks the
// token by itself and the TSA certificate against ROOT with the document's or the caller's
// certificates and CRLs as helpers only. A certificate out of the document never becomes an anchor.
#ifndef PDFTS_TIMESTAMPVERIFIER_H
#define PDFTS_TIMESTAMPVERIFIER_H

#include "RevisionJudge.h"
#include "StampRecords.h"
#include "keldorpdf.h"
#include "keldorutil.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

class CFile;
class PDBStream;
class PDDocEx;

namespace keldorpdf {

class PrefixDigests;
class RangeDigest;

inline constexpr int kErrOtherContentsFormat = 3201;
inline constexpr int kErrIncUpdateNotAllowed = 3901;

// A verification request's document and passwords checked as a document request for reading.
int CheckVerifyRequest(const PDFVerifyRequest* request);
int CheckVerifyRequest(const PDFVerifyRequestEx3* request);

// The process-wide CRL cache of the library, made on first use (KELDORException "Could not create
// CRL cache store." with the utility library's code when it cannot be), freed when the library
// unloads.
CRLCacheStore* SharedCRLCache();

// What the long-term validation hands to the per-stamp verification.
struct LongTermOptions {
    const VRIMaterial* material = nullptr;        // the stamp's /VRI material (covered stamps)
    const KELDORCertStore* callerStore = nullptr; // the caller's certificates and CRLs
    std::int64_t time = 0;                        // the check time, 0: now
    bool covered = false;                         // covered by a valid extension stamp
    bool useTokenCheck = false;                   // the long-term token check replaces the plain one
};

// The run answers the judge of later updates, too: a later stamp counts as verified when its own
// checks pass over its own signed bytes, whatever follows it.
class VerifyRun : public LaterStampCheck {
public:
    // document and stream belong to the caller and outlive the run. longTerm lets VerifyMode judge
    // later changes (the long-term validation paths); the plain exports report every later change.
    VerifyRun(PDDocEx* document, CFile* stream, std::uint32_t timeoutSeconds, const ProxySettings* proxy,
              bool longTerm);
    ~VerifyRun() override;
    VerifyRun(const VerifyRun&) = delete;
    VerifyRun& operator=(const VerifyRun&) = delete;

    // /FT Sig (else 3200), /TimeStampFlags not negative (else 2508), then the structural check of a
    // document time stamp or of an in-house stamp. 1 when the stamp is to be verified.
    int PreCheck(const StampRecord& record) const;
    // The same, taking a standard document time stamp whatever the target when standardToo.
    int PreCheckFor(const StampRecord& record, bool standardToo) const;
    // The per-stamp verification; the answer is the stamp's status. options may be null.
    int VerifyStamp(StampRecord& record, const LongTermOptions* options);
    // A stamp's token is checked against its signature dictionary as its signed bytes define it:
    // where a later update wrote the dictionary again, the record is read anew from the signed
    // revision's definition, and the rewrite is left to the judge of later updates.
    void ReadSignedDefinitions(StampRecords& records);
    // The stamps of the document, for the judge's questions about later stamps (they must
    // outlive the run's judgements).
    void KnowRecords(const StampRecords& records) { m_records = &records; }
    // LaterStampCheck: PreCheck and the plain verification up to the later changes, once per stamp.
    bool VerifiesOverItsOwnBytes(PDBDict* signature, int objNum, int generation) override;
    // The judge of this run's document, made on first use.
    RevisionJudge& Judge();
    // The record's document digest, computed once per run; every stamp's digest continues the
    // run's one forward reading of the file.
    int ComputeDigest(StampRecord& record);
    // Announces the records whose digests the run will compute, so that computing them in any
    // order (the newest stamp first) still reads the file once.
    void ExpectDigests(const StampRecords& records);
    // Puts digest (of algorithm) in the state of the whole file from its header on digested,
    // continuing the run's forward reading: a new stamp over the file needs no second reading.
    // The length digested, or -1 when the file cannot be read to its end.
    std::int64_t DigestWholeFile(int algorithm, RangeDigest& digest);

private:
    // What VerifyStamp reads before the token check: rc 1, or the stamp's answer.
    struct PreparedStamp {
        int rc = 0;
        std::vector<std::int64_t> imprint;
        PDBStream* seal = nullptr;
        int sealKind = 1;
    };
    PreparedStamp Prepare(StampRecord& record);
    int PlainTimeoutMs() const;
    int CheckTiling(const StampRecord& record, const std::vector<std::int64_t>& imprint, PDBStream* seal) const;
    int CheckContents(const StampRecord& record, int sealKind) const;
    int CheckSigningTime(const StampRecord& record, std::int64_t genTime) const;
    int CheckSealTexts(const StampRecord& record, const std::vector<std::int64_t>& imprint, PDBStream* seal,
                       std::int64_t genTime) const;
    std::uint64_t SealLengthInFile(const PDBStream& seal) const;
    int JudgeLaterChanges(const StampRecord& record, bool covered);
    // Every check of VerifyStamp but the later changes: 2501 when they pass, else the status.
    int VerifyOwnBytes(StampRecord& record, const LongTermOptions* options);
    int TokenCheck(const StampRecord& record, const LongTermOptions* options);

    // The file's length, learned once per run: every stamp's checks measure the same file.
    std::uint64_t FileLength() const;

    PDDocEx* m_document;
    CFile* m_stream;
    mutable std::optional<std::uint64_t> m_fileLength;
    std::uint32_t m_timeoutSeconds;
    const ProxySettings* m_proxy;
    bool m_longTerm;
    std::unique_ptr<RevisionJudge> m_judge;
    const StampRecords* m_records = nullptr;
    // Every stamp of the document with the standard ones, collected when the judge asks about one
    // that m_records lacks.
    std::unique_ptr<StampRecords> m_everyStamp;
    // VerifyOwnBytes of a record without long-term options, once per run.
    std::unordered_map<const StampRecord*, int> m_ownBytes;
    std::unique_ptr<PrefixDigests> m_prefixes;
    // The TSA certificate checks made with a stamp's material, by time and material.
    struct CheckedTsa {
        int result;
        TSACertificateCheckResult outcome;
    };
    std::map<std::string, CheckedTsa> m_checkedTsa;
};

// The core library's verification result in the statuses: 1 -> 2501; 2001 to 2005 -> 2508;
// 2010 -> 2503; 2011 -> 2502; 2012 -> 2504; 2013 and 2015 -> 2507; 2014 -> 2505; else unchanged.
int MapCoreResult(int result);

// The earliest (notAfter - 1) of the material's certificates and (nextUpdate - 1) of its CRLs,
// -1 when none can be read.
std::int64_t MaterialExpiry(const VRIMaterial& material);

} // namespace keldorpdf

#endif
