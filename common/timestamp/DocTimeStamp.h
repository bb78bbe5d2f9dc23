// A document time stamp: a signature dictionary of "Type" "DocTimeStamp" whose "/Contents" is the
// DER token itself (format 3/0). The collector also makes one, without token, as the placeholder
// of a signature of the system's filter whose contents it cannot place.
//
// SetToken keeps the token and, when the core library can read it, its information and the
// generation time; a token it cannot read keeps the earlier information and time.
#ifndef COMMON_TIMESTAMP_DOCTIMESTAMP_H
#define COMMON_TIMESTAMP_DOCTIMESTAMP_H

#include "CertificateBlobList.h"
#include "TimeStamp.h"

class DocTimeStamp : public TimeStamp {
public:
    DocTimeStamp() = default;
    DocTimeStamp(const DocTimeStamp&) = delete;
    DocTimeStamp& operator=(const DocTimeStamp&) = delete;
    ~DocTimeStamp() override;

    const CString& GetVRITime() const override { return m_vriTime; }
    void SetVRITime(const CString& time) override;
    bool IsExtensionStamp() const override { return m_extension; }
    void SetExtensionStamp(bool extension) override { m_extension = extension; }
    bool HasVRIEntry() const override { return m_hasVRIEntry; }
    void SetHasVRIEntry(bool has) override { m_hasVRIEntry = has; }
    bool HasNoChainCertificates() const override { return m_material.HasNoChainCertificates(); }
    const CertificateBlob* GetLastChainCertificate() const override { return m_material.GetLastChainCertificate(); }
    // The contents lie between the first range's end and the second range's start, less "<" and
    // ">". With no ranges: 0; with a single range: CInvalidArgException.
    int ComputeVRIKey(CString& key, host::PDDoc doc) const override;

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
    virtual int GetFormatMajor() const { return m_formatMajorCopy; }
    virtual int GetFormatMinor() const { return m_formatMinorCopy; }
    virtual int GetExtendedByIndex() const { return m_extendedBy; }
    virtual void SetExtendedByIndex(int index) { m_extendedBy = index; }
    virtual const CString& GetVerifyReference() const { return m_verifyReference; }
    virtual void SetVerifyReference(const CString& reference);

    void SetFormatCopy(int major, int minor) {
        m_formatMajorCopy = major;
        m_formatMinorCopy = minor;
    }
    // Keeps deep copies; only the first entry of `signer` is taken. Any may be null.
    void SetValidationMaterial(const CertificateBlob* signer, const CertificateBlob* chain, const CertificateBlob* crls) {
        m_material.Set(signer, chain, crls);
    }
    const CertificateBlob* GetSignerCertificate() const { return m_material.GetSignerCertificate(); }
    const CertificateBlob* GetChainCertificates() const { return m_material.GetChainCertificates(); }
    const CertificateBlob* GetRevocationLists() const { return m_material.GetRevocationLists(); }

    // ---- plain members ----
    bool m_producerNameIsString = true; // false when the producer name was a PDF name
    CString m_producerName;             // "Name" of "Prop_Build" "PubSec"
    std::int32_t m_producerRevision = 0; // "R" of "Prop_Build" "Filter"
    VerifyResult m_verifyResult;

private:
    lvts::ValidationMaterial m_material;
    TimeStampToken m_tokenView{nullptr, 0};
    bool m_hasBuildProperties = false;
    std::int64_t m_stampTime = 0;
    std::int32_t m_timeFraction = 0;
    std::int32_t m_formatMajorCopy = 0;
    std::int32_t m_formatMinorCopy = 0;
    CString m_vriTime;
    bool m_extension = false;
    bool m_hasVRIEntry = false;
    std::int32_t m_extendedBy = -1;
    CString m_verifyReference;
};

#endif
