// A document time stamp: a signature dictionary of "Type" "DocTimeStamp" whose "/Contents" is the
// DER token itself (format 3/0). The collector also makes one, without token, as the placeholder
// of a signature of the system's filter whose contents it cannot place.
//
// SetToken keeps the token and, when the core library can read it, its information and the
// generation time; a token it cannot read keeps the earlier information and time.
#ifndef COMMON_TIMESTAMP_DOCTIMESTAMP_H
#define COMMON_TIMESTAMP_DOCTIMESTAMP_H

#include "LongTermStamp.h"

class DocTimeStamp : public lvts::LongTermStamp<TimeStamp> {
public:
    DocTimeStamp() = default;
    DocTimeStamp(const DocTimeStamp&) = delete;
    DocTimeStamp& operator=(const DocTimeStamp&) = delete;
    ~DocTimeStamp() override;

    // The contents lie between the first range's end and the second range's start, less "<" and
    // ">". With no ranges: 0; with a single range: CInvalidArgException.
    int ComputeVRIKey(CString& key, host::PDDoc doc, std::int64_t header) const override;

    // Only from another DocTimeStamp (anything else copies nothing): the token, ranges, token
    // information and stamp time as the source holds them, producer, VRI data and validation
    // material; never the verification result, the extended-by index or the verify reference.
    void CopyFrom(const TimeStamp& source) override;
    TimeStamp* NewInstance() const override;
    void SetToken(const std::uint8_t* data, std::int64_t length) override;

    // The token as the core library takes it (length cut to 32 bits); valid while the token is
    // unchanged.
    virtual const TimeStampToken* GetTokenBlob();
    virtual void SetHasBuildProperties(bool has) { m_hasBuildProperties = has; }
    virtual bool HasBuildProperties() const { return m_hasBuildProperties; }
    virtual std::int64_t GetStampTime() const { return m_stampTime; }
    virtual int GetTimeFraction() const { return m_timeFraction; }

    // ---- plain members ----
    bool m_producerNameIsString = true;  // false when the producer name was a PDF name
    CString m_producerName;              // "Name" of "Prop_Build" "PubSec"
    std::int32_t m_producerRevision = 0; // "R" of "Prop_Build" "Filter"
    VerifyResult m_verifyResult;

private:
    TimeStampToken m_tokenView{nullptr, 0};
    bool m_hasBuildProperties = false;
    std::int64_t m_stampTime = 0;
    std::int32_t m_timeFraction = 0;
};

#endif
