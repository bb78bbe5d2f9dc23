/*
 * Keeps the chain's certificates in a vector as raw pointers, so Append, Clear and the destructor
 * release the references by hand.
 */
#include "CertInfoList.h"

#include <openssl/x509.h>

CertInfoList::~CertInfoList() { Clear(); }

void CertInfoList::Append(X509* cert) {
    try {
        KELDORUPRVCertInfo info;
        info.certificate = cert;
        m_items.push_back(std::move(info));
    } catch (...) {
        X509_free(cert);
        throw;
    }
}

void CertInfoList::Clear() {
    for (auto& item : m_items)
        X509_free(item.certificate);
    m_items.clear();
}
