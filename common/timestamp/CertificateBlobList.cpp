#include "CertificateBlobList.h"

#include <cstdint>
#include <cstring>

namespace lvts {

namespace {

// A list of private copies of the first `count` entries of `source`; nothing leaks on failure.
// An entry with data but no length keeps a non-null pointer, so it is not read as the end.
CertificateBlob* CopyEntries(const CertificateBlob* source, std::size_t count) {
    CertificateBlob* list = new CertificateBlob[count + 1]();
    try {
        for (std::size_t i = 0; i < count; ++i) {
            std::uint8_t* data = new std::uint8_t[source[i].length > 0 ? source[i].length : 1];
            if (source[i].length > 0) std::memcpy(data, source[i].data, source[i].length);
            list[i].data = data;
            list[i].length = source[i].length;
            list[i].format = source[i].format;
        }
    } catch (...) {
        FreeCertificateList(list);
        throw;
    }
    return list;
}

} // namespace

std::size_t CountCertificateList(const CertificateBlob* list) {
    std::size_t n = 0;
    if (list == nullptr) return 0;
    while (list[n].data != nullptr)
        ++n;
    return n;
}

CertificateBlob* CopyCertificateList(const CertificateBlob* source) {
    std::size_t count = CountCertificateList(source);
    return count == 0 ? nullptr : CopyEntries(source, count);
}

CertificateBlob* CopySignerCertificate(const CertificateBlob* source) {
    return CountCertificateList(source) == 0 ? nullptr : CopyEntries(source, 1);
}

void FreeCertificateList(CertificateBlob*& list) {
    if (list == nullptr) return;
    for (CertificateBlob* e = list; e->data != nullptr; ++e)
        delete[] e->data;
    delete[] list;
    list = nullptr;
}

ValidationMaterial::ValidationMaterial(const ValidationMaterial& other) {
    Set(other.m_signer, other.m_chain, other.m_crls);
}

ValidationMaterial& ValidationMaterial::operator=(const ValidationMaterial& other) {
    if (this != &other) Set(other.m_signer, other.m_chain, other.m_crls);
    return *this;
}

ValidationMaterial::~ValidationMaterial() { Clear(); }

void ValidationMaterial::Set(const CertificateBlob* signer, const CertificateBlob* chain, const CertificateBlob* crls) {
    // Copy first: the sources may be our own lists, and a failed copy must leave them in place.
    CertificateBlob* newSigner = CopySignerCertificate(signer);
    CertificateBlob* newChain = nullptr;
    CertificateBlob* newCrls = nullptr;
    try {
        newChain = CopyCertificateList(chain);
        newCrls = CopyCertificateList(crls);
    } catch (...) {
        FreeCertificateList(newSigner);
        FreeCertificateList(newChain);
        throw;
    }
    Clear();
    m_signer = newSigner;
    m_chain = newChain;
    m_crls = newCrls;
}

void ValidationMaterial::Clear() {
    FreeCertificateList(m_signer);
    FreeCertificateList(m_chain);
    FreeCertificateList(m_crls);
}

bool ValidationMaterial::HasNoChainCertificates() const { return m_chain == nullptr || m_chain[0].data == nullptr; }

const CertificateBlob* ValidationMaterial::GetLastChainCertificate() const {
    if (HasNoChainCertificates()) return nullptr;
    return &m_chain[CountCertificateList(m_chain) - 1];
}

} // namespace lvts
