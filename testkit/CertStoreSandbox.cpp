/*
 * Gives code that reads LV_CERTSTORE_DIR a fresh temporary folder, with one subfolder per store
 * name and certificates written there as DER or PEM. The constructor keeps the earlier value
 * before replacing it, and the destructor puts it back before deleting the folder. StoredPki
 * builds on this: it installs a root and an intermediate, then has the loopback server serve both
 * CRLs.
 */
#include "CertStoreSandbox.h"

#include "OpenSslFail.h"

#include <openssl/bio.h>
#include <openssl/pem.h>

#include <cstdlib>
#include <stdexcept>
#include <system_error>

#include <unistd.h>

namespace lvtest {

CertStoreSandbox::CertStoreSandbox() {
    // mkdtemp overwrites the six X's in place, so the template must be a writable string, and
    // m_dir is taken from it afterwards.
    std::string tmpl = (std::filesystem::temp_directory_path() / "lvstores-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp");
    m_dir = tmpl;
    if (const char* old = std::getenv("LV_CERTSTORE_DIR")) {
        // The flag tells a variable that was set but empty from one that was not set at all.
        m_hadSaved = true;
        m_saved = old;
    }
    setenv("LV_CERTSTORE_DIR", m_dir.c_str(), 1);
}

CertStoreSandbox::~CertStoreSandbox() {
    if (m_hadSaved)
        setenv("LV_CERTSTORE_DIR", m_saved.c_str(), 1);
    else
        unsetenv("LV_CERTSTORE_DIR");
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(m_dir, ec);
}

void CertStoreSandbox::Install(const char* store, const std::string& file, X509* cert, bool pem) {
    Bytes bytes;
    if (pem) {
        BIO* bio = BIO_new(BIO_s_mem());
        PEM_write_bio_X509(bio, cert);
        char* data = nullptr;
        const long n = BIO_get_mem_data(bio, &data);
        bytes.assign(data, data + n);
        BIO_free(bio);
    } else {
        unsigned char* der = nullptr;
        const int n = i2d_X509(cert, &der);
        bytes = detail::TakeDer(der, n, "encode certificate");
    }
    const std::filesystem::path path = m_dir / store / file;
    std::filesystem::create_directories(path.parent_path());
    WriteFileBytes(path, bytes);
}

void CertStoreSandbox::Clear(const char* store) {
    std::error_code ec;
    std::filesystem::remove_all(m_dir / store, ec);
}

StoredPki::StoredPki(bool interAsPem) {
    stores.Install("ROOT", "root.cer", pki.root.Cert());
    stores.Install("CA", interAsPem ? "inter.pem" : "inter.cer", pki.inter.Cert(), interAsPem);
    server.ServeBytes(StandardPki::kRootCrlPath, pki.rootCrl);
    server.ServeBytes(StandardPki::kInterCrlPath, pki.interCrl);
}

} // namespace lvtest
