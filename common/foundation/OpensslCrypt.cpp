/*
 * Wraps OpenSSL's EVP interface for AES-CBC and RC4. Init prepares a context from the key, and a
 * null context marks an object that cannot encrypt, which later calls answer with false. AES gives
 * up its context after one Encrypt, while RC4 keeps it so that successive calls continue the key
 * stream.
 */
#include "OpensslCrypt.h"

#include "LVException.h"
#include "LVResultCodes.h"

#include <openssl/evp.h>
#include <openssl/provider.h>
#include <openssl/rand.h>

#include <mutex>

namespace lvcrypto {

namespace {
// Kept for the life of the process; OpenSSL releases them at its own exit.
OSSL_PROVIDER* gDefaultProvider = nullptr;
OSSL_PROVIDER* gLegacyProvider = nullptr;
} // namespace

// Later calls only report the first outcome; a failed load is not retried.
bool EnsureLegacyProvider() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Loading legacy replaces the implicit default provider, so load both explicitly.
        gDefaultProvider = OSSL_PROVIDER_load(nullptr, "default");
        gLegacyProvider = OSSL_PROVIDER_load(nullptr, "legacy");
    });
    return gDefaultProvider != nullptr && gLegacyProvider != nullptr;
}

} // namespace lvcrypto

OpensslCrypt::~OpensslCrypt() = default;

OpensslAESBase::~OpensslAESBase() { FreeContext(); }

void OpensslAESBase::FreeContext() {
    EVP_CIPHER_CTX_free(m_ctx);
    m_ctx = nullptr;
}

void OpensslAESBase::Init(const std::uint8_t* key, int /*keyLength*/) {
    FreeContext();
    // Each Init draws a new IV, so equal messages under one key give different ciphertext.
    if (RAND_bytes(m_iv, sizeof m_iv) != 1) ThrowLVException(lv::kErrAllocation);
    m_ctx = EVP_CIPHER_CTX_new();
    if (m_ctx == nullptr) ThrowLVException(lv::kErrAllocation);
    const EVP_CIPHER* cipher = m_keyBits == 256 ? EVP_aes_256_cbc() : EVP_aes_128_cbc();
    // A null key or failed setup raises nothing here; it shows when Encrypt returns false.
    if (key == nullptr || EVP_EncryptInit_ex(m_ctx, cipher, nullptr, key, m_iv) != 1) FreeContext();
}

bool OpensslAESBase::Encrypt(const std::uint8_t* in, int inLength, std::uint8_t* out, int& outLength) {
    if (m_ctx == nullptr || out == nullptr || inLength < 0 || (in == nullptr && inLength > 0)) return false;
    for (int i = 0; i < 16; ++i)
        out[i] = m_iv[i];
    int n1 = 0, n2 = 0;
    // Padding adds 1 to 16 bytes. 20 bytes of input become 32, plus the IV 48; 16 bytes also give
    // 48, the worst case of input plus 32.
    bool ok = EVP_EncryptUpdate(m_ctx, out + 16, &n1, in, inLength) == 1 &&
              EVP_EncryptFinal_ex(m_ctx, out + 16 + n1, &n2) == 1;
    // One message per Init: the context is spent either way.
    FreeContext();
    if (!ok) return false;
    outLength = 16 + n1 + n2;
    return true;
}

OpensslRC4::~OpensslRC4() { EVP_CIPHER_CTX_free(m_ctx); }

void OpensslRC4::Init(const std::uint8_t* key, int keyLength) {
    EVP_CIPHER_CTX_free(m_ctx);
    m_ctx = nullptr;
    lvcrypto::EnsureLegacyProvider();
    m_ctx = EVP_CIPHER_CTX_new();
    if (m_ctx == nullptr) ThrowLVException(lv::kErrAllocation);
    const EVP_CIPHER* rc4 = EVP_rc4();
    // The key length must be set between choosing the cipher and passing the key; otherwise
    // OpenSSL would read its default 16 bytes even from a 5-byte key.
    bool ok = rc4 != nullptr && key != nullptr && keyLength > 0 &&
              EVP_EncryptInit_ex(m_ctx, rc4, nullptr, nullptr, nullptr) == 1 &&
              EVP_CIPHER_CTX_set_key_length(m_ctx, keyLength) == 1 &&
              EVP_EncryptInit_ex(m_ctx, nullptr, nullptr, key, nullptr) == 1;
    if (!ok) {
        EVP_CIPHER_CTX_free(m_ctx);
        m_ctx = nullptr;
    }
}

// A stream cipher needs no padding or final step: output is as long as input.
bool OpensslRC4::Transform(const std::uint8_t* in, int inLength, std::uint8_t* out) {
    if (m_ctx == nullptr || inLength < 0 || (inLength > 0 && (in == nullptr || out == nullptr))) return false;
    if (inLength == 0) return true;
    int n = 0;
    return EVP_EncryptUpdate(m_ctx, out, &n, in, inLength) == 1;
}

bool OpensslRC4::Encrypt(const std::uint8_t* in, int inLength, std::uint8_t* out, int& outLength) {
    outLength = inLength;
    return Transform(in, inLength, out);
}
