/*
 * Finds the issuers of certificates and CRLs and gathers them for verification. WalkStores and the
 * two root lookups search the certificate folders and want the candidate's key to verify the
 * signature, while ChainFromStore and CrlsFromStore search a caller's KELDORCertStore and match by
 * name. The first group adds to the caller's store; the second collects in a temporary store,
 * whose list CopyNodes turns into an array for FreeBlobArray. Names travel as DerName, a pointer
 * and a length, so the bytes behind one must outlive it.
 */
#include "IssuerChainBuilder.h"

#include "CRLCacheStore.h"
#include "CertChainEngine.h"
#include "CertStoreFolders.h"
#include "LVResultCodes.h"
#include "RecordChecks.h"
#include "VerificationSteps.h"

#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace issuerchain {

namespace {

using certprim::DerName;
using lvwin32::CertStoreFolder;

using keldorutil::CoreStorePtr;

DerName NameOf(const std::vector<std::uint8_t>& bytes) { return {bytes.data(), bytes.size()}; }

bool SubjectIs(X509* cert, const DerName& wanted) {
    DerName issuer, subject;
    return certprim::GetNames(cert, &issuer, &subject) && certprim::NamesEqual(subject, wanted);
}

// Self-signed by name, or by OpenSSL's own measure (which is what makes the core library take a
// certificate as an anchor).
bool LooksSelfSigned(X509* cert) { return certprim::IsSelfIssued(cert) || X509_self_signed(cert, 0) == 1; }

// Whether cert's signature verifies with candidate's key: names alone do not tell a re-keyed
// authority from its predecessor, nor a user's own root from another of the same name.
bool Signs(X509* candidate, X509* cert) {
    // The key stays owned by the candidate and is not freed here. X509_verify gives 1 for a good
    // signature, 0 for a bad one and a negative number on error, so only 1 counts.
    EVP_PKEY* key = X509_get0_pubkey(candidate);
    return key != nullptr && X509_verify(cert, key) == 1;
}

bool SignsCrl(X509* candidate, X509_CRL* crl) {
    EVP_PKEY* key = X509_get0_pubkey(candidate);
    return key != nullptr && X509_CRL_verify(crl, key) == 1;
}

// The first entry named `target`, not taken yet, whose key verifies what it is asked to sign.
template <typename SignedBy>
const CertStoreFolder::Entry* FindUntaken(const CertStoreFolder& folder, const DerName& target,
                                          const std::vector<const std::vector<std::uint8_t>*>& taken,
                                          SignedBy&& signedBy) {
    for (const auto& entry : folder.Entries()) {
        if (!SubjectIs(entry.cert.get(), target)) continue;
        // Taken certificates are compared by their bytes, so a second copy of one in the folder is
        // skipped too. Without this, two authorities that certified each other would be found in
        // turn until the walk gave up. The pointer returned lies in the folder's entries and is
        // good only while the folder lives.
        bool wasTaken = false;
        for (const auto* der : taken)
            if (*der == entry.der) wasTaken = true;
        if (!wasTaken && signedBy(entry.cert.get())) return &entry;
    }
    return nullptr;
}

int AddDerCaCert(KELDORCertStore* store, const std::vector<std::uint8_t>& der) {
    CertificateBlob blob{const_cast<std::uint8_t*>(der.data()), static_cast<std::uint32_t>(der.size()),
                         KELDOR_FORMAT_DER};
    return KELDORAddCACert(store, &blob);
}

CertificateBlob* NewBlobArray(std::size_t entries) {
    // The extra zeroed entry ends the array. The others start zeroed too, so an array filled in
    // part ends at its first unfilled entry, and CopyNodes can give it to FreeBlobArray when
    // memory runs out.
    return static_cast<CertificateBlob*>(std::calloc(entries + 1, sizeof(CertificateBlob)));
}

// Copies a list of core store nodes into a zero-terminated array; null when short of memory.
CertificateBlob* CopyNodes(const KELDORCertNode* head) {
    std::size_t count = 0;
    for (const KELDORCertNode* n = head; n != nullptr; n = n->next)
        ++count;
    CertificateBlob* array = NewBlobArray(count);
    if (array == nullptr) return nullptr;
    std::size_t i = 0;
    for (const KELDORCertNode* n = head; n != nullptr; n = n->next, ++i) {
        // A node of length 0 still gets one byte: malloc(0) may return null and look like a
        // failure, and an entry of null and 0 would end the array early.
        auto* copy = static_cast<std::uint8_t*>(std::malloc(n->length > 0 ? n->length : 1));
        if (copy == nullptr) {
            FreeBlobArray(array);
            return nullptr;
        }
        if (n->length > 0) std::memcpy(copy, n->data, n->length);
        array[i] = {copy, n->length, n->format};
    }
    return array;
}

// The checks both store walks make, in their order; the output is cleared once they pass.
int CheckStoreWalk(const CertificateBlob* tsaCertificate, const KELDORCertStore* store, CertificateBlob** out) {
    // The order decides the code when several arguments are wrong: a bad store with a null out
    // gives kErrNotACertStore.
    if (store == nullptr || store->tag != KELDOR_CERT_STORE_TAG) return lv::kErrNotACertStore;
    if (!keldorutil::IsBlobPresent(tsaCertificate)) return lv::kErrNoTsaCert;
    if (out == nullptr) return lv::kErrBadArgument;
    *out = nullptr;
    return lv::kOk;
}

// One certificate's CRL from a caller's store into `into` (CrlsFromStore, step 2).
int AddCrlOf(const CertificateBlob& certBlob, const KELDORCertStore* store, KELDORCertStore* into) {
    X509* cert = certprim::ParseCertificate(certBlob.data, certBlob.length, certBlob.format);
    DerName issuer, subject;
    if (cert == nullptr || !certprim::GetNames(cert, &issuer, &subject)) {
        X509_free(cert);
        return lv::kErrTsaCertUnparsable;
    }
    // This code stands for three outcomes: the certificate is self-issued and no CRL is looked
    // for, no CRL names its issuer, or adding the CRL fails.
    int rc = lv::kErrNoIssuer;
    if (!certprim::NamesEqual(issuer, subject)) {
        for (const KELDORCertNode* n = store->crls; n != nullptr; n = n->next) {
            if (n->format < 1 || n->format > 3) continue;
            int format = 0;
            X509_CRL* crl = crlcache::ParseCrl(n->data, n->length, static_cast<int>(n->format), &format);
            DerName crlIssuer;
            const bool match = crl != nullptr && certprim::GetCrlIssuerName(crl, &crlIssuer) &&
                               certprim::NamesEqual(crlIssuer, issuer);
            X509_CRL_free(crl);
            if (!match) continue;
            // The blob carries the format ParseCrl reported, not the node's own. Only the first
            // CRL with the issuer's name is tried, even if adding it fails.
            CertificateBlob blob{n->data, n->length, static_cast<std::uint32_t>(format)};
            rc = KELDORAddCRL(into, &blob) == KELDOR_OK ? lv::kOk : lv::kErrNoIssuer;
            break;
        }
    }
    X509_free(cert);
    return rc;
}

} // namespace

int WalkStores(KELDORCertStore* store, CertInfoList& chain, X509* cert, std::string* missingIssuer) {
    DerName issuer;
    if (store == nullptr || cert == nullptr || !certprim::GetNames(cert, &issuer, nullptr))
        return lv::kStatusNotTrusted;
    std::vector<std::uint8_t> target(issuer.data, issuer.data + issuer.length);
    std::vector<const std::vector<std::uint8_t>*> taken;
    // One reading of each folder serves the whole walk, so that `taken` can point at its entries.
    std::shared_ptr<const CertStoreFolder> ca, root;
    X509* child = cert; // the certificate whose issuer is looked for
    bool inRoot = false;
    // missingIssuer tells which issuer the walk stopped at. The other failing returns, such as a
    // folder that does not open, leave the string as it was.
    auto notPlaced = [&] {
        if (missingIssuer != nullptr && !lvwin32::CertNameToSimpleText(target.data(), target.size(), *missingIssuer))
            missingIssuer->clear();
        return lv::kStatusNotTrusted;
    };
    for (;;) {
        auto& folder = inRoot ? root : ca;
        if (!folder) folder = CertStoreFolder::Open(inRoot ? lvwin32::kRootStoreName : lvwin32::kCaStoreName);
        if (!folder) return lv::kStatusNotTrusted;
        const CertStoreFolder::Entry* match =
            FindUntaken(*folder, NameOf(target), taken, [child](X509* candidate) { return Signs(candidate, child); });
        if (match == nullptr) {
            if (inRoot) return notPlaced();
            inRoot = true;
            continue;
        }
        if (!inRoot && LooksSelfSigned(match->cert.get())) {
            inRoot = true; // a root kept among the intermediates is no anchor
            continue;
        }
        // The limit counts intermediates and applies when a further one turns up. With
        // kMaxIssuerSteps already taken, a certificate from the root folder can still complete the
        // chain.
        if (!inRoot && taken.size() >= static_cast<std::size_t>(kMaxIssuerSteps)) return notPlaced();
        if (AddDerCaCert(store, match->der) != KELDOR_OK) return lv::kStatusNotTrusted;
        if (inRoot) return lv::kOk;

        // A second reference, not a copy: a copy is encoded and decoded again, its key included.
        X509* copy = X509_up_ref(match->cert.get()) == 1 ? match->cert.get() : nullptr;
        DerName next;
        if (copy == nullptr || !certprim::GetNames(copy, &next, nullptr)) {
            X509_free(copy);
            return lv::kStatusNotTrusted;
        }
        chain.Append(copy);
        target.assign(next.data, next.data + next.length);
        // The folder is held for the whole walk, so taken and child may point into its entries.
        // The next issuer found must have signed this certificate.
        taken.push_back(&match->der);
        child = match->cert.get();
    }
}

int BuildWithChainEngine(X509* cert) {
    DerName issuer;
    if (cert == nullptr || !certprim::GetNames(cert, &issuer, nullptr)) return lv::kErrInternal;
    const lvwin32::CertChain chain = lvwin32::GetCertificateChain(cert);
    if (chain.errorStatus != 0) return lv::kErrInternal;
    // The engine's chain must hold a certificate with the issuer's name as its subject. For a
    // self-issued certificate its own entry is enough.
    for (const auto& element : chain.elements)
        if (SubjectIs(element.get(), issuer)) return lv::kOk;
    return lv::kErrInternal;
}

namespace {

template <typename SignedBy>
int AddRootSigning(KELDORCertStore* store, const DerName& issuer, SignedBy&& signedBy) {
    if (store == nullptr || issuer.data == nullptr) return lv::kStatusNotTrusted;
    auto root = CertStoreFolder::Open(lvwin32::kRootStoreName);
    if (!root) return lv::kStatusNotTrusted;
    // A single step with nothing taken before. The signature picks between roots of the same name,
    // and the match need not be self-signed.
    const CertStoreFolder::Entry* match = FindUntaken(*root, issuer, {}, signedBy);
    if (match == nullptr || AddDerCaCert(store, match->der) != KELDOR_OK) return lv::kStatusNotTrusted;
    return lv::kOk;
}

} // namespace

int FindIssuerInRoot(KELDORCertStore* store, X509* cert) {
    DerName issuer;
    if (cert == nullptr || !certprim::GetNames(cert, &issuer, nullptr)) return lv::kStatusNotTrusted;
    return AddRootSigning(store, issuer, [cert](X509* candidate) { return Signs(candidate, cert); });
}

int FindCrlIssuerInRoot(KELDORCertStore* store, X509_CRL* crl) {
    DerName issuer;
    if (crl == nullptr || !certprim::GetCrlIssuerName(crl, &issuer)) return lv::kStatusNotTrusted;
    return AddRootSigning(store, issuer, [crl](X509* candidate) { return SignsCrl(candidate, crl); });
}

int CopyStoreLists(const KELDORCertStore* store, CertificateBlob** caCertificates, CertificateBlob** crls) {
    if (store == nullptr || store->tag != KELDOR_CERT_STORE_TAG) return lv::kErrNotACertStore;
    if (caCertificates == nullptr || crls == nullptr) return lv::kErrBadArgument;
    *caCertificates = nullptr;
    *crls = nullptr;
    // Without CA certificates both outputs stay null, even if the store has CRLs. With CA
    // certificates but no CRLs, crls gets an array holding just its end entry.
    if (store->caCertificates == nullptr) return lv::kOk;
    CertificateBlob* cas = CopyNodes(store->caCertificates);
    CertificateBlob* crlArray = cas != nullptr ? CopyNodes(store->crls) : nullptr;
    // The outputs are set only after both copies succeed, so the caller gets two arrays or none.
    // FreeBlobArray accepts the null left when the first copy failed.
    if (crlArray == nullptr) {
        FreeBlobArray(cas);
        return lv::kErrNoMemory;
    }
    *caCertificates = cas;
    *crls = crlArray;
    return lv::kOk;
}

int ChainFromStore(const CertificateBlob* tsaCertificate, const KELDORCertStore* store, CertificateBlob** out) {
    if (const int rc = CheckStoreWalk(tsaCertificate, store, out); rc != lv::kOk) return rc;
    X509* tsa = certprim::ParseCertificate(tsaCertificate->data, tsaCertificate->length, tsaCertificate->format);
    DerName tsaIssuer;
    if (tsa == nullptr || !certprim::GetNames(tsa, &tsaIssuer, nullptr)) {
        X509_free(tsa);
        return lv::kErrTsaCertUnparsable;
    }
    // DerName does not own its bytes, so the name is copied before the certificate is freed.
    std::vector<std::uint8_t> target(tsaIssuer.data, tsaIssuer.data + tsaIssuer.length);
    X509_free(tsa);

    CoreStorePtr collected;
    std::vector<const KELDORCertNode*> taken;
    bool complete = false;
    while (!complete) {
        const KELDORCertNode* found = nullptr;
        X509* cert = nullptr;
        for (const KELDORCertNode* n = store->caCertificates; n != nullptr && found == nullptr; n = n->next) {
            bool wasTaken = false;
            // Nodes are told apart by address. Each round takes another node or ends the walk, so
            // two authorities that certified each other cannot keep it going.
            for (const auto* t : taken)
                if (t == n) wasTaken = true;
            if (wasTaken) continue;
            cert = certprim::ParseCertificate(n->data, n->length, n->format);
            if (cert != nullptr && SubjectIs(cert, NameOf(target))) {
                found = n;
            } else {
                X509_free(cert);
                cert = nullptr;
            }
        }
        // A chain that does not reach a self-issued certificate gives no partial result: the
        // output is still null, and collected releases what it held.
        if (found == nullptr) return lv::kErrNoIssuer;
        if (!collected) {
            collected.reset(KELDORCreateCertStore());
            if (!collected) {
                X509_free(cert);
                return lv::kErrNoMemory;
            }
        }
        CertificateBlob blob{found->data, found->length, found->format};
        const int added = KELDORAddCACert(collected.get(), &blob);
        if (added != KELDOR_OK) {
            X509_free(cert);
            return added;
        }
        DerName issuer;
        if (certprim::IsSelfIssued(cert)) {
            complete = true;
        } else if (certprim::GetNames(cert, &issuer, nullptr)) {
            taken.push_back(found);
            target.assign(issuer.data, issuer.data + issuer.length);
        } else {
            X509_free(cert);
            return lv::kErrNoIssuer;
        }
        X509_free(cert);
    }
    CertificateBlob* array = CopyNodes(collected->caCertificates);
    if (array == nullptr) return lv::kErrNoMemory;
    *out = array;
    return lv::kOk;
}

int CrlsFromStore(const CertificateBlob* tsaCertificate, const CertificateBlob* further, const KELDORCertStore* store,
                  CertificateBlob** out) {
    if (const int rc = CheckStoreWalk(tsaCertificate, store, out); rc != lv::kOk) return rc;
    CoreStorePtr collected(KELDORCreateCertStore());
    if (!collected) return lv::kErrNoMemory;
    const int rc = AddCrlOf(*tsaCertificate, store, collected.get());
    if (rc != lv::kOk) return rc;
    // Only the TSA certificate must have a CRL; the further ones stop quietly at the first
    // failure. For A, B and a root, the CRLs for A and B are added, the root gives kErrNoIssuer,
    // and the call still returns kOk.
    for (const CertificateBlob* b = further; b != nullptr && b->data != nullptr; ++b)
        if (AddCrlOf(*b, store, collected.get()) != lv::kOk) break;
    CertificateBlob* array = CopyNodes(collected->crls);
    if (array == nullptr) return lv::kErrNoMemory;
    *out = array;
    return lv::kOk;
}

void FreeBlobArray(CertificateBlob* array) {
    if (array == nullptr) return;
    // The loop stops only at an entry with null data and length 0, so the array needs that end
    // entry. Data and array are released with free and must come from malloc or calloc, as in
    // CopyNodes.
    for (CertificateBlob* b = array; b->data != nullptr || b->length != 0; ++b)
        std::free(b->data);
    std::free(array);
}

} // namespace issuerchain
