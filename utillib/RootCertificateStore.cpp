/*
 * Finds, adds or deletes a service's embedded certificates in the user's Windows stores.
 * RunForService and RunForToken settle the service type and reach Walk through WalkEmbedded. Walk
 * loads each matching table entry, may filter it by the token's TSA issuer, and passes its DER
 * bytes to Apply, which does the store work and records the result in Counters. Outcome turns
 * those counts into one answer after the loop. IssuedUnderService shares the table and the checked
 * loading but touches no store.
 */
#include "RootCertificateStore.h"

#include "CTovrinutilApp.h"
#include "CertStoreFolders.h"
#include "CertStoreWrite.h"
#include "CertificatePrimitives.h"
#include "LVResultCodes.h"
#include "LibrarySettings.h"
#include "RecordChecks.h"
#include "ServiceDirectory.h"
#include "TsaCertificateFetch.h"
#include "Win32Api.h"

#include <openssl/crypto.h>
#include <openssl/x509.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace keldorutil {

namespace {

// For these two types a token's walk can climb from an intermediate to its issuer; other filtered
// types match the TSA certificate's direct issuer only.
bool UsesIssuerChainFilter(int service) {
    return service == ServiceTypeVesko3161 || service == ServiceTypeVesko3161Fourth;
}

// Tallies of one Walk. An entry that fails to load stays in candidates and also raises errors,
// while one dropped by the token filter is taken out of candidates again.
struct Counters {
    int candidates = 0;
    int found = 0;
    int changed = 0; // added or deleted
    int cancelled = 0;
    int denied = 0;
    int errors = 0;
};

// SHA-1 of the bytes through the core library; false when it cannot be computed.
bool Sha1Equals(const std::uint8_t* data, std::size_t length, const std::uint8_t (&expected)[20]) {
    KELDORHashHandle ctx = nullptr;
    if (KELDORHashInitEx(&ctx, KELDOR_HASH_SHA1) != KELDOR_OK || ctx == nullptr) return false;
    DigestRecord digest{};
    const bool updated = KELDORHashUpdateEx(ctx, data, length) == KELDOR_OK;
    // The hash is finished even after a failed update; the saved flag still turns the answer to
    // false.
    if (KELDORHashFinalEx(ctx, &digest) != KELDOR_OK || !updated) return false;
    return digest.length == sizeof expected && std::memcmp(digest.digest, expected, sizeof expected) == 0;
}

// The entry's certificate from the resource module, when its bytes have the expected digest.
lvwin32::X509Ptr LoadCheckedCertificate(HMODULE module, const RootCertificateEntry& entry) {
    // Sixteen characters hold "#", the longest int (11 characters) and the terminator. Resource id
    // 101 becomes "#101", the form in which FindResource takes a numeric id.
    char name[16];
    std::snprintf(name, sizeof name, "#%d", entry.resourceId);
    HRSRC resource = FindResourceA(module, name, "CERT");
    if (resource == nullptr) return nullptr;
    HGLOBAL loaded = LoadResource(module, resource);
    const auto* bytes = static_cast<const std::uint8_t*>(LockResource(loaded));
    const DWORD size = SizeofResource(module, resource);
    if (bytes == nullptr || size == 0) return nullptr;
    // The digest is compared before parsing, so the parser receives only bytes that match the
    // table.
    if (!Sha1Equals(bytes, size, entry.sha1)) return nullptr;
    return lvwin32::ParseCertificateFile(bytes, size);
}

// Takes its own copy of the name, so that it outlives the certificate of one loop pass.
std::vector<std::uint8_t> Copy(const certprim::DerName& name) {
    return std::vector<std::uint8_t>(name.data, name.data + name.length);
}

// Borrows the vector's bytes: the result is valid only while the vector lives unchanged.
certprim::DerName View(const std::vector<std::uint8_t>& bytes) { return {bytes.data(), bytes.size()}; }

// A store change's answer, counted: done, cancelled by the user, the one answer of the change's
// own (own, counted into ownCount) or an error.
void CountChange(DWORD answer, DWORD own, int& ownCount, Counters& c) {
    if (answer == 0)
        ++c.changed;
    else if (answer == lvwin32::kErrorCancelled)
        ++c.cancelled;
    else if (answer == own)
        ++ownCount;
    else
        ++c.errors;
}

// One entry's store work, counted.
void Apply(RootStoreMode mode, const char* storeName, const std::vector<std::uint8_t>& der, Counters& c) {
    auto store = lvwin32::CertStoreFolder::Open(storeName);
    if (!store) {
        ++c.errors;
        return;
    }
    const bool present = store->FindByEncoding(der.data(), der.size()) != nullptr;
    if (present) {
        if (mode != RootStoreMode::Delete) {
            ++c.found;
            return;
        }
        // Access denied has its own count here; when adding, the same answer would count as an
        // error.
        CountChange(lvwin32::DeleteCertificateFromStore(storeName, der.data(), der.size()), lvwin32::kEAccessDenied,
                    c.denied, c);
        return;
    }
    // A missing certificate changes no count in Query or Delete. Outcome notices it because found
    // stays below candidates, or changed stays 0.
    if (mode != RootStoreMode::Add) return;
    // The certificate may have been added since the lookup above, so "already exists" counts as
    // found rather than as an error.
    CountChange(lvwin32::AddCertificateToStore(storeName, der.data(), der.size()), lvwin32::kCryptEExists, c.found, c);
}

// Errors outrank every other count. In Add, 3 candidates with 2 found and 1 added give 2 < 3 and
// so kOk. With no candidates, Query and Add answer kRootAllInstalled, but Delete answers
// kRootNotInstalled.
int Outcome(RootStoreMode mode, const Counters& c) {
    if (c.errors > 0) return lv::kErrUnexpected;
    switch (mode) {
    case RootStoreMode::Query:
        return c.found < c.candidates ? lv::kRootNotInstalled : lv::kRootAllInstalled;
    case RootStoreMode::Add:
        if (c.cancelled > 0) return lv::kRootUserCancelled;
        return c.found < c.candidates ? lv::kOk : lv::kRootAllInstalled;
    case RootStoreMode::Delete:
        if (c.denied > 0) return lv::kRootAccessDenied;
        if (c.cancelled > 0) return lv::kRootUserCancelled;
        return c.changed > 0 ? lv::kOk : lv::kRootNotInstalled;
    }
    return lv::kErrUnexpected;
}

// Checks the service's texts and walks the embedded table with the call's resources.
int WalkEmbedded(int serviceType, RootStoreMode mode, const TimeStampToken* token) {
    // Only the result code matters here; the texts read into info are not used further.
    VeskoServiceInfo info;
    const int rc = ServiceDirectory::GetServiceInfo(serviceType, &info);
    if (rc == lv::kErrBadArgument || rc == lv::kErrNotAWindow) return rc;
    if (rc != lv::kOk) return lv::kErrUnexpected;
    CallResources resources;
    return RootCertificateStore::Walk(EmbeddedRootCertificates(), resources.Module(), serviceType, mode, token);
}

} // namespace

int RootCertificateStore::Walk(const RootCertificateTable& table, HMODULE module, int serviceType, RootStoreMode mode,
                               const TimeStampToken* token) {
    // Declared outside the block so that the TSA certificate stays alive while the loop compares
    // against tsaIssuer.
    lvwin32::X509Ptr tsa;
    certprim::DerName tsaIssuer;
    if (token != nullptr) {
        CertificateBlob blob{};
        const int rc = FetchTsaCertificate(TheApp(), token, blob);
        if (rc == lv::kErrBufferTooSmall) return rc;
        if (rc != lv::kOk) return lv::kStatusTokenAltered;
        tsa.reset(certprim::ParseCertificate(blob.data, blob.length, CertificateFormatDetect));
        if (!tsa || !certprim::GetNames(tsa.get(), &tsaIssuer, nullptr)) return lv::kStatusCertInvalid;
    }

    Counters c;
    std::vector<std::uint8_t> remembered; // issuer name of the last intermediate met (services 0 and 5)
    for (std::size_t i = 0; i < table.count; ++i) {
        // Tested before the next entry is counted. The refusal already settles the answer unless
        // an error outranks it; for ServiceTypeGovernment the remaining entries are still tried.
        if (c.cancelled > 0 && serviceType != ServiceTypeGovernment) break;
        const RootCertificateEntry& entry = table.entries[i];
        if (entry.serviceType != serviceType) continue;
        ++c.candidates;

        lvwin32::X509Ptr cert = LoadCheckedCertificate(module, entry);
        certprim::DerName issuer, subject;
        std::uint8_t* derBytes = nullptr;
        int derLength = 0;
        // This comes before the token filter, so an unusable entry of the service makes the result
        // kErrUnexpected even if the token would not have needed it. The walk goes on, and later
        // entries can still be added or deleted.
        if (!cert || !certprim::GetNames(cert.get(), &issuer, &subject) ||
            !certprim::EncodeDer(cert.get(), &derBytes, &derLength)) {
            ++c.errors;
            continue;
        }
        // Copying and freeing at once means the later continue cannot leak the OpenSSL buffer.
        const std::vector<std::uint8_t> der(derBytes, derBytes + derLength);
        OPENSSL_free(derBytes);

        if (token != nullptr && serviceType != ServiceTypeGovernment) {
            // Suppose intermediate B issued the TSA certificate and root R issued B. Entry B
            // matches tsaIssuer and leaves R in remembered, so a later entry R matches too. Were R
            // listed before B, it would be compared with B's name and skipped, so the table must
            // list an intermediate ahead of its issuer.
            const certprim::DerName wanted =
                UsesIssuerChainFilter(serviceType) && !remembered.empty() ? View(remembered) : tsaIssuer;
            if (!certprim::NamesEqual(subject, wanted)) {
                // Takes back the count made above; otherwise found could never reach candidates
                // and the certificates would look not installed.
                --c.candidates;
                continue;
            }
        }

        const bool selfSigned = certprim::NamesEqual(subject, issuer);
        // A self-signed certificate ends the chain and leaves the remembered name as it was.
        if (!selfSigned && token != nullptr && UsesIssuerChainFilter(serviceType)) remembered = Copy(issuer);
        Apply(mode, selfSigned ? lvwin32::kRootStoreName : lvwin32::kCaStoreName, der, c);
    }
    return Outcome(mode, c);
}

// Sets carries at the first entry of the service, even if that certificate fails to load or tsa is
// null. A false answer with carries true thus differs from a service with no certificates at all.
// The carries pointer is written at once and must not be null.
bool RootCertificateStore::IssuedUnderService(const X509* tsa, int serviceType, bool* carries) {
    *carries = false;
    const RootCertificateTable& table = EmbeddedRootCertificates();
    CallResources resources;
    for (std::size_t i = 0; i < table.count; ++i) {
        const RootCertificateEntry& entry = table.entries[i];
        if (entry.serviceType != serviceType) continue;
        *carries = true;
        lvwin32::X509Ptr cert = LoadCheckedCertificate(resources.Module(), entry);
        if (!cert || tsa == nullptr) continue;
        EVP_PKEY* key = X509_get0_pubkey(cert.get());
        // The name comparison picks the likely issuer cheaply; the signature check then proves it,
        // and needs a key that is not null. The cast is there because X509_verify takes a
        // non-const certificate.
        if (X509_NAME_cmp(X509_get_subject_name(cert.get()), X509_get_issuer_name(tsa)) == 0 && key != nullptr &&
            X509_verify(const_cast<X509*>(tsa), key) == 1)
            return true;
    }
    return false;
}

int RootCertificateStore::RunForService(int serviceType, RootStoreMode mode) {
    if (serviceType < 0 || serviceType >= kServiceTypeCount) return lv::kErrBadArgument;
    // These two types can be queried and added, but a delete is turned down before any store is
    // opened.
    const bool undeletable = serviceType == ServiceTypeVesko3161Second || serviceType == ServiceTypeVesko3161Third;
    if (mode == RootStoreMode::Delete && undeletable) return lv::kErrBadArgument;
    return WalkEmbedded(serviceType, mode, nullptr);
}

int RootCertificateStore::RunForToken(const TimeStampToken* token, RootStoreMode mode) {
    if (!IsTokenPresent(token)) return lv::kErrBadArgument;
    int serviceType = -1;
    const int rc = ServiceDirectory::ServiceOfToken(token, &serviceType);
    if (rc != lv::kOk) {
        // These codes reach the caller unchanged, so an unknown policy can be told from a failure;
        // other codes become kErrUnexpected.
        const bool passed = rc == lv::kErrBadArgument || rc == lv::kErrUnexpected || rc == lv::kErrNotAWindow ||
                            rc == lv::kErrUnknownServicePolicy;
        return passed ? rc : lv::kErrUnexpected;
    }
    return WalkEmbedded(serviceType, mode, token);
}

} // namespace keldorutil
