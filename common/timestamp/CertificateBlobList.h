// Owned lists of certificates or CRLs as the core library's CertificateBlob entries.
//
// A list is an array allocated with new[], ended by an all-zero entry; every entry's data is its
// own new[] copy. A null list, or one whose first entry has no data, is an empty list. Whoever
// holds a list frees it with FreeCertificateList.
#ifndef COMMON_TIMESTAMP_CERTIFICATEBLOBLIST_H
#define COMMON_TIMESTAMP_CERTIFICATEBLOBLIST_H

#include "keldor.h"

#include <cstddef>

namespace lvts {

// Entries before the terminator (the first entry with null data); 0 for null.
std::size_t CountCertificateList(const CertificateBlob* list);
// A private copy of every entry up to the terminator; null for an empty source.
CertificateBlob* CopyCertificateList(const CertificateBlob* source);
// A one-entry list holding a private copy of the source's first entry; null for an empty source.
CertificateBlob* CopySignerCertificate(const CertificateBlob* source);
// Frees each entry's data up to the terminator, then the array; nulls the pointer.
void FreeCertificateList(CertificateBlob*& list);

// What a stamp's document security store entry holds for it: the signer (TSA) certificate, the
// chain certificates and the revocation lists, each an owned list (null when empty). Copies are
// deep; the lists are freed with the object.
class ValidationMaterial {
public:
    ValidationMaterial() = default;
    ValidationMaterial(const ValidationMaterial& other);
    ValidationMaterial& operator=(const ValidationMaterial& other);
    ~ValidationMaterial();

    // Frees the lists held and keeps deep copies of the given ones (any may be null); only the
    // first entry of `signer` is taken.
    void Set(const CertificateBlob* signer, const CertificateBlob* chain, const CertificateBlob* crls);
    void Clear();

    const CertificateBlob* GetSignerCertificate() const { return m_signer; }
    const CertificateBlob* GetChainCertificates() const { return m_chain; }
    const CertificateBlob* GetRevocationLists() const { return m_crls; }
    // True when the chain list is null or its first entry has no data.
    bool HasNoChainCertificates() const;
    // The last chain entry before the terminator; null without chain certificates.
    const CertificateBlob* GetLastChainCertificate() const;

private:
    CertificateBlob* m_signer = nullptr;
    CertificateBlob* m_chain = nullptr;
    CertificateBlob* m_crls = nullptr;
};

} // namespace lvts

#endif
