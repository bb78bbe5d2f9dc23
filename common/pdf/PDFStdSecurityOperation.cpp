#include "PDFStdSecurityOperation.h"

#include "KELDORException.h"
#include "LVResultCodes.h"
#include "OpensslCrypt.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cstring>
#include <vector>

const std::uint8_t PDFStdSecurityOperation::kPasswordPadding[32] = {
    0x28, 0xBF, 0x4E, 0x5E, 0x4E, 0x75, 0x8A, 0x41, 0x64, 0x00, 0x4E, 0x56, 0xFF, 0xFA, 0x01, 0x08,
    0x2E, 0x2E, 0x00, 0xB6, 0xD0, 0x68, 0x3E, 0x80, 0x2F, 0x0C, 0xA9, 0xFE, 0x64, 0x53, 0x69, 0x7A};

namespace {

constexpr int kMd5 = 2;
constexpr int kSha256 = 3;
constexpr int kSha384 = 4;
constexpr int kSha512 = 5;

[[noreturn]] void ThrowHashError() { throw KELDORException("hash error", lv::kErrInternal); }

void CheckKeyLength(int keyLength) {
    if (keyLength > 16 || keyLength < 1) throw KELDORException("bad keylength", lv::kErrBadKeyLength);
}

// Incremental MD5 for the few places that hash several pieces.
class Md5Context {
public:
    Md5Context() {
        if (KELDORHashInitEx(&m_ctx, kMd5) != KELDOR_OK) ThrowHashError();
    }
    ~Md5Context() {
        if (m_ctx != nullptr) KELDORHashFinalEx(m_ctx, nullptr);
    }
    Md5Context(const Md5Context&) = delete;
    Md5Context& operator=(const Md5Context&) = delete;
    void Update(const void* data, std::size_t length) {
        if (KELDORHashUpdateEx(m_ctx, data, length) != KELDOR_OK) ThrowHashError();
    }
    void Final(std::uint8_t out[16]) {
        DigestRecord rec{};
        int rc = KELDORHashFinalEx(m_ctx, &rec);
        m_ctx = nullptr;
        if (rc != KELDOR_OK || rec.length != 16) ThrowHashError();
        std::memcpy(out, rec.digest, 16);
    }

private:
    KELDORHashHandle m_ctx = nullptr;
};

void Rc4OrThrow(const std::uint8_t* key, int keyLength, std::uint8_t* data, std::size_t length) {
    if (!PDFStdSecurityOperation::Rc4(key, keyLength, data, length))
        throw KELDORException("RC4 Crypt Error", lv::kErrInternal);
}

struct CipherCtx {
    CipherCtx() : ctx(EVP_CIPHER_CTX_new()) {}
    ~CipherCtx() { EVP_CIPHER_CTX_free(ctx); }
    CipherCtx(const CipherCtx&) = delete;
    CipherCtx& operator=(const CipherCtx&) = delete;
    EVP_CIPHER_CTX* ctx;
};

int AesCbcEncrypt(const EVP_CIPHER* cipher, const std::uint8_t* key, const std::uint8_t* data, std::size_t length,
                  std::uint8_t* out, std::size_t& capacity) {
    if (out == nullptr || (data == nullptr && length > 0) || length > 0x7FFFFFF0u) return lv::kErrInternal;
    if (capacity < PDFStdSecurityOperation::AesOutputCapacity(length, 128)) return lv::kErrInternal;
    CipherCtx c;
    if (c.ctx == nullptr) return lv::kErrNoMemory;
    PDFStdSecurityOperation::FillRandomBytes(out, 16);
    int n1 = 0, n2 = 0;
    if (EVP_EncryptInit_ex(c.ctx, cipher, nullptr, key, out) != 1 ||
        EVP_EncryptUpdate(c.ctx, out + 16, &n1, data, static_cast<int>(length)) != 1 ||
        EVP_EncryptFinal_ex(c.ctx, out + 16 + n1, &n2) != 1)
        return lv::kErrInternal;
    capacity = 16 + static_cast<std::size_t>(n1) + static_cast<std::size_t>(n2);
    return lv::kOk;
}

int AesCbcDecrypt(const EVP_CIPHER* cipher, const std::uint8_t* key, const std::uint8_t* data, std::size_t length,
                  std::uint8_t* out, std::size_t& capacity) {
    if (out == nullptr || data == nullptr || length < 16 || length > 0x7FFFFFF0u || capacity < length)
        return lv::kErrInternal;
    CipherCtx c;
    if (c.ctx == nullptr) return lv::kErrNoMemory;
    // out may alias data: keep the IV aside before the first output block overwrites it.
    std::uint8_t iv[16];
    std::memcpy(iv, data, 16);
    std::vector<std::uint8_t> tmp(length);
    int n1 = 0, n2 = 0;
    if (EVP_DecryptInit_ex(c.ctx, cipher, nullptr, key, iv) != 1 ||
        EVP_DecryptUpdate(c.ctx, tmp.data(), &n1, data + 16, static_cast<int>(length - 16)) != 1 ||
        EVP_DecryptFinal_ex(c.ctx, tmp.data() + n1, &n2) != 1)
        return lv::kErrInternal;
    capacity = static_cast<std::size_t>(n1) + static_cast<std::size_t>(n2);
    std::memcpy(out, tmp.data(), capacity);
    return lv::kOk;
}

int AesNoPad(const EVP_CIPHER* cipher, bool encrypt, const std::uint8_t* key, const std::uint8_t* iv,
             const std::uint8_t* data, std::size_t length, std::uint8_t* out) {
    if (out == nullptr || (data == nullptr && length > 0) || length % 16 != 0 || length > 0x7FFFFFF0u)
        return lv::kErrInternal;
    CipherCtx c;
    if (c.ctx == nullptr) return lv::kErrNoMemory;
    int n1 = 0, n2 = 0;
    if (EVP_CipherInit_ex(c.ctx, cipher, nullptr, key, iv, encrypt ? 1 : 0) != 1 ||
        EVP_CIPHER_CTX_set_padding(c.ctx, 0) != 1 ||
        EVP_CipherUpdate(c.ctx, out, &n1, data, static_cast<int>(length)) != 1 ||
        EVP_CipherFinal_ex(c.ctx, out + n1, &n2) != 1)
        return lv::kErrInternal;
    return lv::kOk;
}

} // namespace

void PDFStdSecurityOperation::PadPassword(const std::uint8_t* password, int length, std::uint8_t out[32]) {
    int n = std::clamp(length, 0, 32);
    if (password == nullptr) n = 0;
    if (n > 0) std::memcpy(out, password, static_cast<std::size_t>(n));
    std::memcpy(out + n, kPasswordPadding, static_cast<std::size_t>(32 - n));
}

int PDFStdSecurityOperation::ComputeDigest(const void* data, std::size_t length, int algorithm, DigestRecord& out) {
    KELDORHashHandle ctx = nullptr;
    int rc = KELDORHashInitEx(&ctx, algorithm);
    if (rc != KELDOR_OK) return rc;
    rc = KELDORHashUpdateEx(ctx, data, length);
    if (rc != KELDOR_OK) {
        KELDORHashFinalEx(ctx, nullptr);
        return rc;
    }
    return KELDORHashFinalEx(ctx, &out);
}

void PDFStdSecurityOperation::Md5(const void* data, std::size_t length, std::uint8_t out[16]) {
    DigestRecord rec{};
    if (ComputeDigest(data, length, kMd5, rec) != KELDOR_OK || rec.length != 16) ThrowHashError();
    std::memcpy(out, rec.digest, 16);
}

void PDFStdSecurityOperation::ComputeEncryptionKey(int revision, int keyLength, const std::uint8_t* password,
                                                   int passwordLength, std::int32_t permissions, const std::uint8_t* o,
                                                   const std::uint8_t* id, int idLength, bool encryptMetadata,
                                                   std::uint8_t* key) {
    CheckKeyLength(keyLength);
    std::uint8_t padded[32];
    PadPassword(password, passwordLength, padded);
    const auto p = static_cast<std::uint32_t>(permissions);
    const std::uint8_t pBytes[4] = {static_cast<std::uint8_t>(p), static_cast<std::uint8_t>(p >> 8),
                                    static_cast<std::uint8_t>(p >> 16), static_cast<std::uint8_t>(p >> 24)};
    std::uint8_t digest[16];
    {
        Md5Context md5;
        md5.Update(padded, 32);
        md5.Update(o, 32);
        md5.Update(pBytes, 4);
        if (idLength > 0) md5.Update(id, static_cast<std::size_t>(idLength));
        if (revision >= 4 && !encryptMetadata) {
            static const std::uint8_t ff[4] = {0xFF, 0xFF, 0xFF, 0xFF};
            md5.Update(ff, 4);
        }
        md5.Final(digest);
    }
    if (revision >= 3) {
        for (int i = 0; i < 50; ++i)
            Md5(digest, static_cast<std::size_t>(keyLength), digest);
    }
    std::memcpy(key, digest, static_cast<std::size_t>(keyLength));
}

void PDFStdSecurityOperation::ComputeUserEntryR2(const std::uint8_t* key, std::uint8_t entry[32]) {
    std::memcpy(entry, kPasswordPadding, 32);
    Rc4OrThrow(key, 5, entry, 32);
}

void PDFStdSecurityOperation::ComputeUserEntryR3(const std::uint8_t* key, int keyLength, const std::uint8_t* id,
                                                 int idLength, std::uint8_t entry[32]) {
    CheckKeyLength(keyLength);
    std::uint8_t digest[16];
    {
        Md5Context md5;
        md5.Update(kPasswordPadding, 32);
        if (idLength > 0) md5.Update(id, static_cast<std::size_t>(idLength));
        md5.Final(digest);
    }
    Rc4OrThrow(key, keyLength, digest, 16);
    std::uint8_t stepKey[16];
    for (int i = 1; i <= 19; ++i) {
        for (int j = 0; j < keyLength; ++j)
            stepKey[j] = static_cast<std::uint8_t>(key[j] ^ i);
        Rc4OrThrow(stepKey, keyLength, digest, 16);
    }
    std::memcpy(entry, digest, 16);
    std::memset(entry + 16, 0, 16);
}

namespace {
// Steps 1 of algorithms 3 and 7: the RC4 key derived from an owner (or user) password.
void OwnerKeyDigest(int revision, int keyLength, const std::uint8_t* password, int length, std::uint8_t digest[16]) {
    std::uint8_t padded[32];
    PDFStdSecurityOperation::PadPassword(password, length, padded);
    PDFStdSecurityOperation::Md5(padded, 32, digest);
    if (revision >= 3) {
        // Over the first n bytes, as the recovery of the user password reads it back.
        for (int i = 0; i < 50; ++i)
            PDFStdSecurityOperation::Md5(digest, static_cast<std::size_t>(keyLength), digest);
    }
}
} // namespace

void PDFStdSecurityOperation::RecoverUserPassword(int revision, int keyLength, const std::uint8_t* ownerPassword,
                                                  int ownerLength, const std::uint8_t* o, std::uint8_t userPadded[32]) {
    CheckKeyLength(keyLength);
    std::uint8_t digest[16];
    OwnerKeyDigest(revision, keyLength, ownerPassword, ownerLength, digest);
    std::memcpy(userPadded, o, 32);
    if (revision == 2) {
        Rc4OrThrow(digest, 5, userPadded, 32);
        return;
    }
    std::uint8_t stepKey[16];
    for (int i = 19; i >= 0; --i) {
        for (int j = 0; j < keyLength; ++j)
            stepKey[j] = static_cast<std::uint8_t>(digest[j] ^ i);
        Rc4OrThrow(stepKey, keyLength, userPadded, 32);
    }
}

void PDFStdSecurityOperation::ComputeOwnerEntry(int revision, int keyLength, const std::uint8_t* ownerPassword,
                                                int ownerLength, const std::uint8_t* userPassword, int userLength,
                                                std::uint8_t o[32]) {
    CheckKeyLength(keyLength);
    if (ownerLength <= 0) {
        ownerPassword = userPassword;
        ownerLength = userLength;
    }
    std::uint8_t digest[16];
    OwnerKeyDigest(revision, keyLength, ownerPassword, ownerLength, digest);
    const int n = revision == 2 ? 5 : keyLength;
    PadPassword(userPassword, userLength, o);
    Rc4OrThrow(digest, n, o, 32);
    if (revision >= 3) {
        std::uint8_t stepKey[16];
        for (int i = 1; i <= 19; ++i) {
            for (int j = 0; j < n; ++j)
                stepKey[j] = static_cast<std::uint8_t>(digest[j] ^ i);
            Rc4OrThrow(stepKey, n, o, 32);
        }
    }
}

void PDFStdSecurityOperation::HashObjectKey(const std::uint8_t* fileKey, int keyLength, int objectNumber,
                                            int generation, bool aes, std::uint8_t digest[16]) {
    const auto num = static_cast<std::uint32_t>(objectNumber);
    const auto gen = static_cast<std::uint32_t>(generation);
    const std::uint8_t tail[9] = {static_cast<std::uint8_t>(num),
                                  static_cast<std::uint8_t>(num >> 8),
                                  static_cast<std::uint8_t>(num >> 16),
                                  static_cast<std::uint8_t>(gen),
                                  static_cast<std::uint8_t>(gen >> 8),
                                  's',
                                  'A',
                                  'l',
                                  'T'};
    Md5Context md5;
    md5.Update(fileKey, static_cast<std::size_t>(keyLength));
    md5.Update(tail, aes ? 9 : 5);
    md5.Final(digest);
}

int PDFStdSecurityOperation::ComputeObjectKey(const std::uint8_t* fileKey, int keyLength, int objectNumber,
                                              int generation, bool aes, std::uint8_t objectKey[16]) {
    CheckKeyLength(keyLength);
    if (objectNumber <= 0) throw KELDORException("bad object id is set.", lv::kErrInternal);
    HashObjectKey(fileKey, keyLength, objectNumber, generation, aes, objectKey);
    return std::min(keyLength + 5, 16);
}

std::unique_ptr<OpensslRC4> PDFStdSecurityOperation::MakeRc4Cipher(const std::uint8_t* key, int keyLength) {
    return std::make_unique<OpensslRC4>(key, keyLength);
}

bool PDFStdSecurityOperation::Rc4(const std::uint8_t* key, int keyLength, std::uint8_t* data, std::size_t length) {
    if (length == 0) return true;
    if (length > 0x7FFFFFFFu) return false;
    auto rc4 = MakeRc4Cipher(key, keyLength);
    return rc4->Transform(data, static_cast<int>(length), data);
}

std::size_t PDFStdSecurityOperation::AesOutputCapacity(std::size_t length, int blockBits) {
    const std::size_t block = static_cast<std::size_t>(blockBits) / 8;
    return (length / block + 2) * block;
}

int PDFStdSecurityOperation::Aes128CbcEncrypt(const std::uint8_t* key, const std::uint8_t* data, std::size_t length,
                                              std::uint8_t* out, std::size_t& capacity) {
    return AesCbcEncrypt(EVP_aes_128_cbc(), key, data, length, out, capacity);
}

int PDFStdSecurityOperation::Aes128CbcDecrypt(const std::uint8_t* key, const std::uint8_t* data, std::size_t length,
                                              std::uint8_t* out, std::size_t& capacity) {
    return AesCbcDecrypt(EVP_aes_128_cbc(), key, data, length, out, capacity);
}

int PDFStdSecurityOperation::Aes256CbcEncrypt(const std::uint8_t* key, const std::uint8_t* data, std::size_t length,
                                              std::uint8_t* out, std::size_t& capacity) {
    return AesCbcEncrypt(EVP_aes_256_cbc(), key, data, length, out, capacity);
}

int PDFStdSecurityOperation::Aes256CbcDecrypt(const std::uint8_t* key, const std::uint8_t* data, std::size_t length,
                                              std::uint8_t* out, std::size_t& capacity) {
    return AesCbcDecrypt(EVP_aes_256_cbc(), key, data, length, out, capacity);
}

int PDFStdSecurityOperation::Aes256CbcDecryptNoPad(const std::uint8_t* key, const std::uint8_t* data,
                                                   std::size_t length, std::uint8_t* out) {
    static const std::uint8_t zeroIv[16] = {};
    return AesNoPad(EVP_aes_256_cbc(), false, key, zeroIv, data, length, out);
}

int PDFStdSecurityOperation::Aes256EcbDecrypt(const std::uint8_t* key, const std::uint8_t* data, std::size_t length,
                                              std::uint8_t* out) {
    return AesNoPad(EVP_aes_256_ecb(), false, key, nullptr, data, length, out);
}

int PDFStdSecurityOperation::Aes128CbcEncryptNoPad(const std::uint8_t* key, const std::uint8_t* iv,
                                                   const std::uint8_t* data, std::size_t length, std::uint8_t* out) {
    return AesNoPad(EVP_aes_128_cbc(), true, key, iv, data, length, out);
}

void PDFStdSecurityOperation::FillRandomBytes(std::uint8_t* buffer, std::size_t count) {
    if (count == 0) return;
    if (count > 0x7FFFFFFFu || RAND_bytes(buffer, static_cast<int>(count)) != 1)
        throw KELDORException("random bytes unavailable", lv::kErrInternal);
}

// ---- revisions 5 and 6 ----

namespace {
// Decodes one UTF-8 sequence; answers its length or 0 when it is malformed.
int DecodeUtf8(const std::uint8_t* s, int left, std::uint32_t& cp) {
    const std::uint8_t b = s[0];
    int n;
    std::uint32_t min;
    if (b < 0x80) {
        cp = b;
        return 1;
    } else if ((b & 0xE0) == 0xC0) {
        n = 2, cp = b & 0x1F, min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
        n = 3, cp = b & 0x0F, min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
        n = 4, cp = b & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    if (n > left) return 0;
    for (int i = 1; i < n; ++i) {
        if ((s[i] & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (s[i] & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return n;
}
} // namespace

void PDFStdR5SecurityOperation::ToUtf8Password(const std::uint8_t* password, int length, int maxBytes,
                                               std::uint8_t* out, int& outLength) {
    outLength = 0;
    if (password == nullptr || length <= 0 || maxBytes <= 0) return;
    int units = 0;
    for (int i = 0; i < length;) {
        std::uint32_t cp = 0;
        int n = DecodeUtf8(password + i, length - i, cp);
        if (n == 0) return;
        units += cp >= 0x10000 ? 2 : 1;
        i += n;
    }
    if (units > maxBytes || length > maxBytes) return;
    std::memcpy(out, password, static_cast<std::size_t>(length));
    outLength = length;
}

void PDFStdR5SecurityOperation::ComputeHashR6(const std::uint8_t* input, std::size_t inputLength,
                                              const std::uint8_t* password, int passwordLength, const std::uint8_t* u48,
                                              std::uint8_t out[32]) {
    DigestRecord rec{};
    if (PDFStdSecurityOperation::ComputeDigest(input, inputLength, kSha256, rec) != KELDOR_OK) ThrowHashError();
    std::uint8_t k[64];
    std::size_t kLength = rec.length;
    std::memcpy(k, rec.digest, kLength);
    const std::size_t pwLength = static_cast<std::size_t>(std::max(passwordLength, 0));
    const std::size_t uLength = u48 != nullptr ? 48 : 0;
    std::vector<std::uint8_t> k1;
    std::vector<std::uint8_t> e;
    for (int round = 1;; ++round) {
        const std::size_t seq = pwLength + kLength + uLength;
        k1.resize(seq * 64);
        for (int i = 0; i < 64; ++i) {
            std::uint8_t* p = k1.data() + seq * static_cast<std::size_t>(i);
            if (pwLength > 0) std::memcpy(p, password, pwLength);
            std::memcpy(p + pwLength, k, kLength);
            if (uLength > 0) std::memcpy(p + pwLength + kLength, u48, uLength);
        }
        e.resize(k1.size());
        int rc = PDFStdSecurityOperation::Aes128CbcEncryptNoPad(k, k + 16, k1.data(), k1.size(), e.data());
        if (rc != lv::kOk) ThrowHashError();
        // The first 16 bytes as one big-endian number mod 3: since 256 = 1 (mod 3) this is the
        // byte sum mod 3.
        unsigned sum = 0;
        for (int i = 0; i < 16; ++i)
            sum += e[static_cast<std::size_t>(i)];
        const int algorithms[3] = {kSha256, kSha384, kSha512};
        if (PDFStdSecurityOperation::ComputeDigest(e.data(), e.size(), algorithms[sum % 3], rec) != KELDOR_OK)
            ThrowHashError();
        kLength = rec.length;
        std::memcpy(k, rec.digest, kLength);
        if (round >= 64 && static_cast<int>(e.back()) <= round - 32) break;
    }
    std::memcpy(out, k, 32);
}

void PDFStdR5SecurityOperation::ComputePasswordHash(int revision, const std::uint8_t* password, int passwordLength,
                                                    const std::uint8_t* salt8, const std::uint8_t* u48,
                                                    std::uint8_t out[32]) {
    const std::size_t pwLength = static_cast<std::size_t>(std::max(passwordLength, 0));
    std::vector<std::uint8_t> input(pwLength + 8 + (u48 != nullptr ? 48 : 0));
    if (pwLength > 0) std::memcpy(input.data(), password, pwLength);
    std::memcpy(input.data() + pwLength, salt8, 8);
    if (u48 != nullptr) std::memcpy(input.data() + pwLength + 8, u48, 48);
    if (revision == 6) {
        ComputeHashR6(input.data(), input.size(), password, passwordLength, u48, out);
        return;
    }
    DigestRecord rec{};
    if (PDFStdSecurityOperation::ComputeDigest(input.data(), input.size(), kSha256, rec) != KELDOR_OK ||
        rec.length != 32)
        ThrowHashError();
    std::memcpy(out, rec.digest, 32);
}
