// The issuer chain of one verification: the TSA certificate first, then each intermediate taken
// from the "CA" store, each with the CRL download URL that the CRL step assigns to it.
//
// The list owns its certificates: Append takes over the caller's reference, and clearing or
// destroying the list frees every certificate and URL.
#ifndef UTILLIB_CERTINFOLIST_H
#define UTILLIB_CERTINFOLIST_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

typedef struct x509_st X509;

struct KELDORUPRVCertInfo {
    X509* certificate = nullptr;
    std::string crlUrl;            // empty until a URL is assigned
    std::uint32_t crlUrlIndex = 0; // 1-based distribution point that gave crlUrl
};

class CertInfoList {
public:
    CertInfoList() = default;
    CertInfoList(const CertInfoList&) = delete;
    CertInfoList& operator=(const CertInfoList&) = delete;
    ~CertInfoList();

    // Takes ownership of cert (also when it throws).
    void Append(X509* cert);
    void Clear();

    std::size_t Count() const { return m_items.size(); }
    bool Empty() const { return m_items.empty(); }
    KELDORUPRVCertInfo& operator[](std::size_t i) { return m_items[i]; }
    const KELDORUPRVCertInfo& operator[](std::size_t i) const { return m_items[i]; }
    auto begin() { return m_items.begin(); }
    auto end() { return m_items.end(); }
    auto begin() const { return m_items.begin(); }
    auto end() const { return m_items.end(); }

private:
    std::vector<KELDORUPRVCertInfo> m_items;
};

#endif
