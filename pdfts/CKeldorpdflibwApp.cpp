#include "CKeldorpdflibwApp.h"

#include "KELDORException.h"
#include "ModuleState.h"
#include "keldorutil.h"

#include <openssl/conf.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <unistd.h>

CKeldorpdflibwApp::CKeldorpdflibwApp() {
    const std::time_t now = std::time(nullptr);
    std::srand(static_cast<unsigned>(now % 50947186));
    const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
    const std::int32_t pid = static_cast<std::int32_t>(::getpid());
    const std::int32_t clock =
        static_cast<std::int32_t>(std::chrono::duration_cast<std::chrono::seconds>(sinceEpoch).count() +
                                  std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch).count() % 1000);
    const std::int32_t drawn = std::rand();
    // Mixed in without claiming any entropy: OpenSSL seeds itself from the system.
    RAND_add(&pid, sizeof pid, 0.0);
    RAND_add(&clock, sizeof clock, 0.0);
    RAND_add(&drawn, sizeof drawn, 0.0);
    OPENSSL_init_crypto(OPENSSL_INIT_ADD_ALL_CIPHERS | OPENSSL_INIT_ADD_ALL_DIGESTS, nullptr);
    OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
    // Made at load; a load cannot report a failure, so HexText tries again when it is missing.
    try {
        Scratch(kInitialScratch);
    } catch (const KELDORException&) {
    }
}

CKeldorpdflibwApp::~CKeldorpdflibwApp() { std::free(m_scratch); }

int CKeldorpdflibwApp::ExitInstance() {
    std::free(m_scratch);
    m_scratch = nullptr;
    m_scratchSize = 0;
    if (m_crlCache != nullptr) {
        KELDORUFreeCRLCacheStore(m_crlCache);
        m_crlCache = nullptr;
    }
    CONF_modules_unload(1);
    return 0;
}

char* CKeldorpdflibwApp::Scratch(std::size_t size) {
    if (m_scratch != nullptr && m_scratchSize >= size) return m_scratch;
    char* grown = static_cast<char*>(std::malloc(size));
    if (grown == nullptr) throw KELDORPDFNoMemoryException();
    std::free(m_scratch);
    m_scratch = grown;
    m_scratchSize = size;
    return m_scratch;
}

namespace {

CKeldorpdflibwApp g_app;

// Load and unload of the library: the application object above is made first; at unload it is
// finished before it is destroyed.
struct ModuleLifetime {
    ModuleLifetime() { AfxGetStaticModuleState()->m_lpszCurrentAppName = "keldorpdfnd"; }
    ~ModuleLifetime() { g_app.ExitInstance(); }
};
ModuleLifetime g_lifetime;

} // namespace

CKeldorpdflibwApp& TheApp() { return g_app; }
