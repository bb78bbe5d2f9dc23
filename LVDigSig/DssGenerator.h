// The document security store of a validity extension: before the extension's document time stamp
// is signed, the certificates and CRLs that validate the document's earlier stamps go into the
// catalogue's /DSS (/Certs, /CRLs) and each earlier stamp without one gets a /VRI entry (/Cert,
// /CRL, /TU), all made through the host's Cos layer in the open document, so the host writes them
// with the signing's save.
//
// Use: GenerateDSSForExtension over the stamps the extension covers. It first fetches every
// stamp's material from the utility library and keeps a copy in the stamp (SetValidationMaterial);
// only when every fetch succeeded is anything made in the document (WriteDocumentSecurityStore).
// A failed fetch leaves the document untouched and answers false.
//
// DSSGenerator is the store writer itself, for callers whose stamps already hold their material:
// construct, LoadExistingCertificates and LoadExistingCRLs, AddCertificates / AddCRLs per stamp,
// WriteCertificatesAndCRLs, WriteVRI. A certificate or CRL is written once: a stream already in
// the store (or made by this generator) is reused when its decoded bytes equal the blob's bytes
// exactly (same length, same bytes). Everything made belongs to the document; the generator only
// refers to host objects. Host failures pass through as host::HostRaise: run it inside a
// protected section.
#ifndef LVDIGSIG_DSSGENERATOR_H
#define LVDIGSIG_DSSGENERATOR_H

#include "HostAbi.h"
#include "HostCos.h"
#include "keldor.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class TimeStamp;
class TimeStampArrayEx;

class DSSGenerator {
public:
    explicit DSSGenerator(host::PDDoc doc);
    virtual ~DSSGenerator();
    DSSGenerator(const DSSGenerator&) = delete;
    DSSGenerator& operator=(const DSSGenerator&) = delete;

    // Some certificate (CRL) entry's stream holds exactly the blob's bytes.
    virtual bool HasCertificate(const CertificateBlob* blob);
    virtual bool HasCRL(const CertificateBlob* blob);
    // The first such stream; a null object when there is none.
    virtual host::CosObj FindCertificateStream(const CertificateBlob* blob);
    virtual host::CosObj FindCRLStream(const CertificateBlob* blob);

    // The streams of the store's /Certs (/CRLs) array, each once; other elements are skipped.
    virtual void LoadExistingCertificates();
    virtual void LoadExistingCRLs();
    // single: the first blob only; otherwise the list up to its entry with null data. A new
    // Flate-filtered stream for each blob not yet present.
    virtual void AddCertificates(const CertificateBlob* blobs, bool single);
    virtual void AddCRLs(const CertificateBlob* list);

    // /DSS (made with /Type /DSS when absent), /Certs, and /CRLs when there is any CRL; the new
    // streams are appended at the end of the arrays in the order they were added.
    virtual void WriteCertificatesAndCRLs();
    // One /VRI entry per stamp of the list that has validation material, no VRI entry yet
    // (HasVRIEntry false, and no entry under its key in /VRI) and a key; every entry gets the
    // same /TU, the current time in UTC.
    virtual void WriteVRI(TimeStampArrayEx& stamps);

private:
    struct DSSEntry {
        host::CosObj stream;
        bool isNew = false;
        std::optional<std::string> bytes; // the decoded data, read once
    };
    void LoadExistingDSSEntries(const char* key, std::vector<DSSEntry>& set);
    void AddBlob(const CertificateBlob& blob, std::vector<DSSEntry>& set);
    DSSEntry* FindEntry(const CertificateBlob* blob, std::vector<DSSEntry>& set);
    const std::string& BytesOf(DSSEntry& entry);
    host::CosObj Catalog() const;
    host::CosObj Store() const; // the catalogue's /DSS when it is a dictionary, else a null object

    host::PDDoc m_doc;
    host::CosDoc m_cosDoc;
    std::vector<DSSEntry> m_certificates;
    std::vector<DSSEntry> m_crls;
};

// The certificates of a token as the utility library answers them (KELDORUGetCertificates) and the
// release of its lists (KELDORUFreeCertificates); tests hand in their own.
struct CertificateSource {
    int (*fetch)(const TimeStampToken* token, int timeoutMs, const ProxySettings* proxy, CertificateBlob* tsaOut,
                 CertificateBlob** caCertificatesOut, CertificateBlob** crlsOut);
    int (*release)(CertificateBlob** list);
};
CertificateSource UtilityLibraryCertificates();

// The stamps that take part in an extension: RFC 3161 and document time stamps.
bool IsLongTermStamp(const TimeStamp* stamp);
// The stamp holds a signer certificate set by GatherValidationMaterial (or a verifier).
bool HasValidationMaterial(const TimeStamp* stamp);

// For each long-term stamp of the list, in order: its token's certificates from `source`. Result 1
// keeps (TSA certificate, CA certificates, CRLs) in the stamp; 2704 (self-signed TSA certificate)
// keeps the TSA certificate alone. Any other result stops the walk and answers false.
bool GatherValidationMaterial(host::PDDoc doc, TimeStampArrayEx& stamps, const CertificateSource& source);
// The store for stamps that hold their material, in the generator's calling order.
void WriteDocumentSecurityStore(host::PDDoc doc, TimeStampArrayEx& stamps);
// GatherValidationMaterial, then, when it succeeded, WriteDocumentSecurityStore.
bool GenerateDSSForExtension(host::PDDoc doc, TimeStampArrayEx& stamps,
                             const CertificateSource& source = UtilityLibraryCertificates());

#endif
