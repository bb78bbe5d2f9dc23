// The user's certificate stores redirected to a fresh folder for a test, and the standard PKI
// placed in them with its CRLs served on loopback.
#ifndef TESTKIT_CERTSTORESANDBOX_H
#define TESTKIT_CERTSTORESANDBOX_H

#include "LoopbackHttpServer.h"
#include "TempDir.h"
#include "TestPki.h"

#include <openssl/x509.h>

#include <filesystem>
#include <string>

namespace lvtest {

// A fresh folder under the temp folder, removed with the object; LV_CERTSTORE_DIR names it for
// the object's lifetime and is put back afterwards. Not for tests that run side by side in one
// process (the variable is process-wide).
class CertStoreSandbox {
public:
    CertStoreSandbox();
    ~CertStoreSandbox();
    CertStoreSandbox(const CertStoreSandbox&) = delete;
    CertStoreSandbox& operator=(const CertStoreSandbox&) = delete;
    const std::filesystem::path& Dir() const { return m_dir; }
    // Writes cert (DER, or PEM) as file in the named store ("ROOT", "CA").
    void Install(const char* store, const std::string& file, X509* cert, bool pem = false);
    // The standard PKI as a user's stores hold it: its root in ROOT (the only anchors), its
    // intermediate in CA.
    void Trust(const StandardPki& pki) {
        Install("ROOT", "root.cer", pki.root.Cert());
        Install("CA", "inter.cer", pki.inter.Cert());
    }
    void Clear(const char* store);

private:
    std::filesystem::path m_dir;
    std::string m_saved;
    bool m_hadSaved = false;
};

// The standard PKI trusted through the user's stores: its root in ROOT ("root.cer"), its
// intermediate in CA ("inter.pem" or "inter.cer"), both CRLs served by server. A fixture derives
// from it so that the members read as its own.
class StoredPki {
protected:
    explicit StoredPki(bool interAsPem);

    TempDir dir;
    LoopbackHttpServer server;
    StandardPki pki{dir.Path() / "pki", server.BaseUrl()};
    CertStoreSandbox stores;
};

} // namespace lvtest

#endif
