// An RFC 3161 token stamp of the system's filter (contents kind 2/0).
//
// The dictionary values, the stamp time and the verification result are plain members: the
// collector fills them, the contents writer, the verifiers and the Stamper read and write them.
// SetToken keeps the token and, when the core library can read it, its information and the
// generation time; a token it cannot read keeps the earlier information and time.
#ifndef COMMON_TIMESTAMP_VESKO3161TIMESTAMP_H
#define COMMON_TIMESTAMP_VESKO3161TIMESTAMP_H

#include "LongTermStamp.h"

class VESKO3161TimeStamp : public lvts::LongTermStamp<VESKOTimeStamp> {
public:
    VESKO3161TimeStamp() = default;
    VESKO3161TimeStamp(const VESKO3161TimeStamp&) = delete;
    VESKO3161TimeStamp& operator=(const VESKO3161TimeStamp&) = delete;
    ~VESKO3161TimeStamp() override;

    // The contents are the hole after the second byte range, "<" skipped; the hole is one
    // shorter when CheckProducer says so.
    int ComputeVRIKey(CString& key, host::PDDoc doc, std::int64_t header) const override;

    // Only from another VESKO3161TimeStamp (anything else copies nothing): the token (parsed
    // again), ranges, dictionary values, stamp time, format copies, VRI data and validation
    // material; never the verification result, the extended-by index or the verify reference.
    void CopyFrom(const TimeStamp& source) override;
    TimeStamp* NewInstance() const override;
    void SetToken(const std::uint8_t* data, std::int64_t length) override;

    // Stamps written by a producer other than "lumi_VESKO.KAVELMOR" (exact), with ImprintInfo[0]
    // equal to 1, or with a producer revision above 16 (unsigned) have a "/Contents" hole one
    // byte shorter than their ranges say: `length` is then lowered by one. Answers 0 when the
    // producer name is the system's own, non-zero otherwise.
    virtual int CheckProducer(std::int64_t& length) const;

    // The token as the core library takes it (length cut to 32 bits); valid while the token is
    // unchanged.
    const TimeStampToken* GetTokenBlob();

    // ---- plain members ----
    CString m_name;   // "/Name"
    CString m_reason; // "/Reason"
    std::int32_t m_imprintInfo[lvsig::kImprintInfoCount] = {};
    std::int64_t m_stampTime = 0;    // seconds since 1970 UTC, from the token
    std::int32_t m_timeFraction = 0; // the generation time's fraction digits
    VerifyResult m_verifyResult;
    // "/TimeZoneInfo": id, offset in minutes, text (under 50 characters).
    std::int32_t m_zoneId = 0;
    std::int32_t m_zoneOffsetMinutes = 0;
    CString m_zoneText;
    std::int32_t m_timeStampFlags = -1;    // "/TimeStampFlags"
    bool m_hasPropBuild = false;           // "PropBuild" present
    bool m_hasPropUnderscoreBuild = false; // "Prop_Build" present
    bool m_hasTimeStampFlags = true;       // cleared when "/TimeStampFlags" is missing or no integer
    bool m_producerNameIsString = true;    // false when the producer name was a PDF name
    CString m_producerName;                // "Name" of the build properties' "PubSec"
    std::int32_t m_producerRevision = 0;   // "R" of that "PubSec"

private:
    TimeStampToken m_tokenView{nullptr, 0};
};

#endif
