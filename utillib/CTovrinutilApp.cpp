/*
 * Keeps the process-wide application object and ties its start and finish to static construction
 * and destruction. Loading allocates both buffers and then initialises OpenSSL; unloading goes the
 * other way. ExitInstance and the destructor both free the buffers, which works because
 * FreeBuffers resets each pointer to null.
 */
#include "CTovrinutilApp.h"

#include "ModuleState.h"

#include <openssl/conf.h>
#include <openssl/crypto.h>

#include <cstdlib>

CTovrinutilApp::CTovrinutilApp() {
    GrowBuffer(kTsaCertificateSlot);
    GrowBuffer(kCrlSlot);
}

CTovrinutilApp::~CTovrinutilApp() { FreeBuffers(); }

bool CTovrinutilApp::InitInstance() {
    OPENSSL_init_crypto(OPENSSL_INIT_ADD_ALL_CIPHERS | OPENSSL_INIT_ADD_ALL_DIGESTS, nullptr);
    OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
    return true;
}

int CTovrinutilApp::ExitInstance() {
    FreeBuffers();
    CONF_modules_unload(1);
    return 0;
}

bool CTovrinutilApp::GrowBuffer(int slot) {
    WorkBuffer& b = m_buffers[slot];
    std::free(b.data);
    // The size starts at 0, so the constructor's call gives 10000 and the next call 20000.
    b.size += kGrowStep;
    b.data = static_cast<std::uint8_t*>(std::malloc(b.size));
    return b.data != nullptr;
}

void CTovrinutilApp::FreeBuffers() {
    for (WorkBuffer& b : m_buffers) {
        std::free(b.data);
        b.data = nullptr;
    }
}

namespace {

// Must stay above g_lifetime: statics of one source file are constructed in order of declaration
// and destroyed in reverse.
CTovrinutilApp g_app;

// Load and unload of the library: the application object above is constructed first, then started;
// at unload it is finished before it is destroyed.
struct ModuleLifetime {
    ModuleLifetime() {
        AfxGetStaticModuleState()->m_lpszCurrentAppName = "keldorutilnd";
        g_app.InitInstance();
    }
    ~ModuleLifetime() { g_app.ExitInstance(); }
};
ModuleLifetime g_lifetime;

} // namespace

CTovrinutilApp& TheApp() { return g_app; }
