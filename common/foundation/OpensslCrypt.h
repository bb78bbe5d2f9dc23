// Encryption of PDF strings and streams: AES-128/256-CBC (one whole message per Init, the random IV
// in front of the ciphertext) and RC4 (a key stream continued across Transform calls).
//
// Each object owns its EVP context. AES Encrypt needs an output buffer of input length + 32 bytes.
// A failing context allocation raises LVException kErrAllocation [101]; other failures answer false.
#ifndef COMMON_FOUNDATION_OPENSSLCRYPT_H
#define COMMON_FOUNDATION_OPENSSLCRYPT_H

#include <cstdint>

typedef struct evp_cipher_ctx_st EVP_CIPHER_CTX;

namespace lvcrypto {
// Loads OpenSSL's default and legacy providers once per process (RC4 lives in legacy).
bool EnsureLegacyProvider();
} // namespace lvcrypto

class OpensslCrypt {
public:
    OpensslCrypt() = default;
    OpensslCrypt(const OpensslCrypt&) = delete;
    OpensslCrypt& operator=(const OpensslCrypt&) = delete;
    virtual ~OpensslCrypt();

    virtual void Init(const std::uint8_t* key, int keyLength) = 0;
    virtual bool Encrypt(const std::uint8_t* in, int inLength, std::uint8_t* out, int& outLength) = 0;
    virtual bool Transform(const std::uint8_t* in, int inLength, std::uint8_t* out) = 0;
    virtual bool Finish() { return true; }
};

class OpensslAESBase : public OpensslCrypt {
public:
    ~OpensslAESBase() override;
    void Init(const std::uint8_t* key, int keyLength) override;
    bool Encrypt(const std::uint8_t* in, int inLength, std::uint8_t* out, int& outLength) override;
    bool Transform(const std::uint8_t*, int, std::uint8_t*) override { return true; }
    const std::uint8_t* GetIV() const { return m_iv; }

protected:
    explicit OpensslAESBase(int keyBits) : m_keyBits(keyBits) {}

private:
    void FreeContext();
    EVP_CIPHER_CTX* m_ctx = nullptr;
    std::uint8_t m_iv[16] = {};
    int m_keyBits;
};

// AES-128-CBC (AESV2); the key is 16 bytes, the length argument is ignored.
class OpensslAES : public OpensslAESBase {
public:
    OpensslAES() : OpensslAESBase(128) {}
    explicit OpensslAES(const std::uint8_t* key) : OpensslAESBase(128) { Init(key, 16); }
};

// AES-256-CBC (AESV3); the key is 32 bytes, the length argument is ignored.
class OpensslAES256 : public OpensslAESBase {
public:
    OpensslAES256() : OpensslAESBase(256) {}
    explicit OpensslAES256(const std::uint8_t* key) : OpensslAESBase(256) { Init(key, 32); }
};

// RC4 with the caller's key length (5 bytes gives the 40-bit cipher). out may equal in.
class OpensslRC4 : public OpensslCrypt {
public:
    OpensslRC4() = default;
    OpensslRC4(const std::uint8_t* key, int keyLength) { Init(key, keyLength); }
    ~OpensslRC4() override;
    void Init(const std::uint8_t* key, int keyLength) override;
    bool Encrypt(const std::uint8_t* in, int inLength, std::uint8_t* out, int& outLength) override;
    bool Transform(const std::uint8_t* in, int inLength, std::uint8_t* out) override;

private:
    EVP_CIPHER_CTX* m_ctx = nullptr;
};

#endif
