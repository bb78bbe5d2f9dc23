// The long-term-validation side of a stamp that can have an entry in the document security store:
// its VRI data (the "TU" text, whether an entry exists, whether the stamp extends the one before),
// the validation material found for it, the index of the stamp that extends it, the verification
// reference and the copy of its contents format. DocTimeStamp and VESKO3161TimeStamp hold the same
// block; only where their contents lie (ComputeVRIKey) differs, and each class keeps that.
#ifndef COMMON_TIMESTAMP_LONGTERMSTAMP_H
#define COMMON_TIMESTAMP_LONGTERMSTAMP_H

#include "CertificateBlobList.h"
#include "TimeStamp.h"

#include <cstdint>

namespace lvts {

template <class Base>
class LongTermStamp : public Base {
public:
    const CString& GetVRITime() const override { return m_vriTime; }
    void SetVRITime(const CString& time) override { m_vriTime = time; }
    bool IsExtensionStamp() const override { return m_extension; }
    void SetExtensionStamp(bool extension) override { m_extension = extension; }
    bool HasVRIEntry() const override { return m_hasVRIEntry; }
    void SetHasVRIEntry(bool has) override { m_hasVRIEntry = has; }
    bool HasNoChainCertificates() const override { return m_material.HasNoChainCertificates(); }
    const CertificateBlob* GetLastChainCertificate() const override { return m_material.GetLastChainCertificate(); }

    virtual int GetFormatMajor() const { return m_formatMajorCopy; }
    virtual int GetFormatMinor() const { return m_formatMinorCopy; }
    virtual int GetExtendedByIndex() const { return m_extendedBy; }
    virtual void SetExtendedByIndex(int index) { m_extendedBy = index; }
    virtual const CString& GetVerifyReference() const { return m_verifyReference; }
    virtual void SetVerifyReference(const CString& reference) { m_verifyReference = reference; }

    void SetFormatCopy(int major, int minor) {
        m_formatMajorCopy = major;
        m_formatMinorCopy = minor;
    }
    // Keeps deep copies; only the first entry of `signer` is taken. Any may be null.
    void SetValidationMaterial(const CertificateBlob* signer, const CertificateBlob* chain,
                               const CertificateBlob* crls) {
        m_material.Set(signer, chain, crls);
    }
    const CertificateBlob* GetSignerCertificate() const { return m_material.GetSignerCertificate(); }
    const CertificateBlob* GetChainCertificates() const { return m_material.GetChainCertificates(); }
    const CertificateBlob* GetRevocationLists() const { return m_material.GetRevocationLists(); }

protected:
    // What a copy takes over: the format copy, the VRI data and the validation material; never the
    // extended-by index or the verification reference, which belong to one verification run.
    void CopyLongTermFrom(const LongTermStamp& source) {
        SetFormatCopy(source.m_formatMajorCopy, source.m_formatMinorCopy);
        m_hasVRIEntry = source.m_hasVRIEntry;
        m_material = source.m_material;
        m_vriTime = source.m_vriTime;
        m_extension = source.m_extension;
    }

private:
    ValidationMaterial m_material;
    CString m_vriTime;
    bool m_extension = false;
    bool m_hasVRIEntry = false;
    std::int32_t m_formatMajorCopy = 0;
    std::int32_t m_formatMinorCopy = 0;
    std::int32_t m_extendedBy = -1;
    CString m_verifyReference;
};

} // namespace lvts

#endif
