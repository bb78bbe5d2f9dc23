/*
 * Adds certificates to a store folder and deletes them from it, one file per certificate. Both
 * entry points resolve the folder, search a CertStoreFolder snapshot for the same DER bytes, and
 * ask the user when the store is ROOT; the folder is changed only after that. Adding then creates
 * missing folders and writes a file named after the SHA-1 thumbprint, while deleting unlinks the
 * matching files. Results are DWORD codes with 0 for success.
 */
#include "CertStoreWrite.h"

#include "CertStoreFolders.h"
#include "Win32Api.h"

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

namespace lvwin32 {

namespace {

std::string Sha1Hex(const std::uint8_t* data, std::size_t length) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    // An empty result marks a failed digest; AddCertificateToStore stops on it before asking the
    // user.
    if (EVP_Digest(data, length, md, &n, EVP_sha1(), nullptr) != 1) return {};
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < n; ++i) {
        // High four bits first: the byte 0x3f gives "3f".
        hex.push_back(digits[md[i] >> 4]);
        hex.push_back(digits[md[i] & 0x0F]);
    }
    return hex;
}

std::string NameText(const X509_NAME* name) {
    std::string text;
    // An unreadable name shows as "?", so the prompt can still be built.
    if (!CertNameToSimpleText(name, text)) return "?";
    return text;
}

std::string TimeText(const ASN1_TIME* t) {
    std::string text;
    if (BIO* bio = BIO_new(BIO_s_mem()); bio != nullptr) {
        if (ASN1_TIME_print(bio, t) == 1) {
            char* p = nullptr;
            const long n = BIO_get_mem_data(bio, &p);
            if (n > 0) text.assign(p, static_cast<std::size_t>(n));
        }
        BIO_free(bio);
    }
    return text;
}

// Gives upper-case hex without a prefix, or empty text when a conversion fails.
std::string SerialText(X509* cert) {
    std::string text;
    if (BIGNUM* bn = ASN1_INTEGER_to_BN(X509_get0_serialNumber(cert), nullptr); bn != nullptr) {
        if (char* hex = BN_bn2hex(bn); hex != nullptr) {
            text = hex;
            OPENSSL_free(hex);
        }
        BN_free(bn);
    }
    return text;
}

// What the user is asked before "ROOT" changes. True only for an explicit "Yes".
bool UserConfirms(bool adding, X509* cert, const std::string& thumbprint) {
    std::string text;
    if (adding) {
        text = "You are about to install a certificate from a certification authority (CA) claiming to represent:\n\n" +
               NameText(X509_get_subject_name(cert)) +
               "\n\nThe origin of this certificate cannot be validated. Before you install it, confirm its thumbprint "
               "with the authority.\n\nThumbprint (sha1): " +
               thumbprint +
               "\n\nIf you install this root certificate, every certificate issued by this CA will be trusted. "
               "Do you want to install this certificate?";
    } else {
        text = "Do you want to delete the following certificate from the Root Store?\n\nSubject : " +
               NameText(X509_get_subject_name(cert)) + "\nIssuer : " + NameText(X509_get_issuer_name(cert)) +
               "\nTime Validity : " + TimeText(X509_get0_notBefore(cert)) + " through " +
               TimeText(X509_get0_notAfter(cert)) + "\nSerial Number : " + SerialText(cert) +
               "\nThumbprint (sha1) : " + thumbprint;
    }
    const char* caption = adding ? "Security Warning" : "Root Certificate Store";
    // The second button, No, is the default, and any answer but IDYES counts as a refusal.
    return MessageBoxA(nullptr, text.c_str(), caption, MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) == IDYES;
}

// Permission errors and a read-only file system become kEAccessDenied; every other errno becomes
// kEFail.
DWORD ErrnoResult(int error) { return (error == EACCES || error == EPERM || error == EROFS) ? kEAccessDenied : kEFail; }

bool IsRoot(std::string_view storeName) { return storeName == kRootStoreName; }

// Creates the store folder and the folders above it (new ones owner-only).
DWORD EnsureFolder(const std::string& folder) {
    std::error_code ec;
    if (std::filesystem::is_directory(folder, ec)) return 0;
    std::filesystem::path path(folder);
    std::filesystem::path built;
    // For "/a/b" this builds "/", "/a" and "/a/b" in turn and makes only what is missing, since
    // mkdir creates one level at a time.
    for (const auto& part : path) {
        built /= part;
        if (std::filesystem::is_directory(built, ec)) continue;
        // EEXIST is accepted because another process may make the folder between the check and
        // this call. If the last name turns out to be a plain file, the final check gives kEFail.
        if (::mkdir(built.c_str(), 0700) != 0 && errno != EEXIST) return ErrnoResult(errno);
    }
    return std::filesystem::is_directory(folder, ec) ? 0 : kEFail;
}

// Writes the bytes to folder/name through a hidden temporary file in the same folder.
DWORD WriteNewFile(const std::string& folder, const std::string& name, const std::uint8_t* data, std::size_t length) {
    // The leading dot makes CertStoreFolder::Open pass over a half-written file, and sharing the
    // folder keeps link() within one file system.
    std::string temporary = folder + "/.add-XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) return ErrnoResult(errno);
    if (!WriteAll(fd, data, length)) {
        // Saved first, since close and unlink can overwrite errno.
        const int error = errno;
        ::close(fd);
        ::unlink(temporary.c_str());
        return ErrnoResult(error);
    }
    ::fchmod(fd, 0644);
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        return ErrnoResult(error);
    }
    const std::string target = folder + "/" + name;
    // link() fails when the name is taken, so a certificate file is never replaced.
    if (::link(temporary.c_str(), target.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        return error == EEXIST ? kCryptEExists : ErrnoResult(error);
    }
    ::unlink(temporary.c_str());
    return 0;
}

} // namespace

DWORD AddCertificateToStore(std::string_view storeName, const std::uint8_t* der, std::size_t length) {
    const std::string folder = CertStoreDirectory(storeName);
    if (folder.empty() || der == nullptr || length == 0) return kEInvalidArg;
    const unsigned char* p = der;
    X509Ptr cert(d2i_X509(nullptr, &p, static_cast<long>(length)));
    // Bytes left over after the certificate are refused, so the thumbprint and the stored file
    // cover exactly one encoding. PEM input fails here too.
    if (!cert || p != der + length) return kEInvalidArg;

    // Compares DER encodings, so a PEM file of the same certificate counts as a duplicate, and no
    // prompt appears for it.
    if (auto store = CertStoreFolder::Open(storeName); store && store->FindByEncoding(der, length) != nullptr)
        return kCryptEExists;
    const std::string thumbprint = Sha1Hex(der, length);
    if (thumbprint.empty()) return kEFail;
    if (IsRoot(storeName) && !UserConfirms(true, cert.get(), thumbprint)) return kErrorCancelled;
    if (DWORD rc = EnsureFolder(folder); rc != 0) return rc;
    // The name comes from the content, so two adds racing past the check above pick the same name,
    // and link() gives the later one kCryptEExists.
    return WriteNewFile(folder, thumbprint + ".cer", der, length);
}

DWORD DeleteCertificateFromStore(std::string_view storeName, const std::uint8_t* der, std::size_t length) {
    const std::string folder = CertStoreDirectory(storeName);
    if (folder.empty() || der == nullptr || length == 0) return kEInvalidArg;
    auto store = CertStoreFolder::Open(storeName);
    if (!store) return kEInvalidArg;
    const CertStoreFolder::Entry* entry = store->FindByEncoding(der, length);
    if (entry == nullptr) return kCryptENotFound;
    if (IsRoot(storeName) && !UserConfirms(false, entry->cert.get(), Sha1Hex(der, length))) return kErrorCancelled;
    // The folder may hold the same certificate twice (say, once as DER and once as PEM): all go.
    bool removed = false;
    for (const auto& e : store->Entries()) {
        if (e.der.size() != length || std::memcmp(e.der.data(), der, length) != 0) continue;
        if (::unlink((folder + "/" + e.fileName).c_str()) == 0) {
            removed = true;
        } else if (errno != ENOENT) {
            // Stops at the first real failure; copies deleted before it stay deleted. A file that
            // is already gone is passed over.
            return ErrnoResult(errno);
        }
    }
    // Reached when the matching files had all vanished after the snapshot was read.
    if (!removed) return kCryptENotFound;
    return 0;
}

} // namespace lvwin32
