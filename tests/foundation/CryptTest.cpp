/*
 * Checks the AES and RC4 wrappers, the key holder and the certificate loader against OpenSSL
 * itself or fixed expected values. AES messages made by the wrappers are opened with plain EVP
 * calls, so an error shared by a wrapper's own two directions could not hide. RC4 is held to a
 * published key stream and to its continuity across calls. The certificate tests build a
 * certificate in memory, then feed its DER and PEM forms to the loader under different encoding
 * numbers.
 */
#include "BinaryTextConverter.h"
#include "LVCertificate.h"
#include "LVException.h"
#include "LVKey.h"
#include "OpensslCrypt.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstring>
#include <vector>

namespace {
// Opens a message laid out as a 16-byte IV followed by CBC ciphertext, which is why data doubles
// as the IV argument and decryption starts at data + 16. The final call checks and strips the
// padding; a + b is then the plaintext length, 0 for an empty message.
std::vector<std::uint8_t> AesDecrypt(const std::uint8_t* key, int keyBits, const std::uint8_t* data, int n) {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    const EVP_CIPHER* c = keyBits == 256 ? EVP_aes_256_cbc() : EVP_aes_128_cbc();
    std::vector<std::uint8_t> out(n);
    int a = 0, b = 0;
    EVP_DecryptInit_ex(ctx, c, nullptr, key, data);
    EXPECT_EQ(EVP_DecryptUpdate(ctx, out.data(), &a, data + 16, n - 16), 1);
    EXPECT_EQ(EVP_DecryptFinal_ex(ctx, out.data() + a, &b), 1);
    EVP_CIPHER_CTX_free(ctx);
    out.resize(a + b);
    return out;
}
} // namespace

TEST(OpensslAES, OutputSizesAndDecryptableMessages) {
    // The bytes differ beyond the sixteenth, and the 128-bit case decrypts with the first 16 only,
    // while the 256-bit case needs all 32.
    const std::uint8_t key[32] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17};
    struct Case {
        int in;
        int out;
    };
    // Output is the IV plus the input padded up to the next block, with a whole block added when
    // the input already ends on one. So 17 gives 16 + 32 = 48, and 32 gives 16 + 48 = 64. The
    // buffer of in + 32 bytes covers that worst case.
    for (Case c : {Case{0, 32}, Case{16, 48}, Case{17, 48}, Case{31, 48}, Case{32, 64}}) {
        for (int bits : {128, 256}) {
            std::vector<std::uint8_t> plain(c.in, 0x5A);
            std::vector<std::uint8_t> out(c.in + 32);
            int outLen = -1;
            if (bits == 128) {
                OpensslAES aes(key);
                ASSERT_TRUE(aes.Encrypt(plain.data(), c.in, out.data(), outLen));
            } else {
                OpensslAES256 aes(key);
                ASSERT_TRUE(aes.Encrypt(plain.data(), c.in, out.data(), outLen));
            }
            EXPECT_EQ(outLen, c.out) << c.in << " " << bits;
            EXPECT_EQ(AesDecrypt(key, bits, out.data(), outLen), plain);
        }
    }
}

TEST(OpensslAES, FreshIvPerInitAndOneMessagePerInit) {
    const std::uint8_t key[16] = {};
    OpensslAES aes;
    aes.Init(key, 16);
    std::uint8_t iv1[16];
    std::memcpy(iv1, aes.GetIV(), 16);
    // Even the same key must get a new IV, since CBC under a repeated IV shows when two messages
    // begin alike.
    aes.Init(key, 16);
    EXPECT_NE(std::memcmp(iv1, aes.GetIV(), 16), 0);

    std::uint8_t out[64];
    int n = 0;
    EXPECT_TRUE(aes.Encrypt(key, 16, out, n));
    EXPECT_EQ(std::memcmp(out, aes.GetIV(), 16), 0);
    // The IV has been used up by the first message, so a second Encrypt needs another Init.
    // Transform and Finish still succeed after that refusal.
    EXPECT_FALSE(aes.Encrypt(key, 16, out, n));
    EXPECT_TRUE(aes.Transform(key, 16, out));
    EXPECT_TRUE(aes.Finish());
}

TEST(OpensslRC4, FortyBitKeyRoundTripAndKnownStream) {
    const std::uint8_t key[5] = {0x01, 0x02, 0x03, 0x04, 0x05};
    std::uint8_t data[16] = {};
    OpensslRC4 enc(key, 5);
    // Enciphering zeros leaves the bare key stream in data, which can be compared directly with
    // the published one.
    ASSERT_TRUE(enc.Transform(data, 16, data)); // in place
    // RFC 6229, key 0x0102030405, keystream offset 0.
    EXPECT_EQ(lvhex::Encode(data, 16), "B2396305F03DC027CCC3524A0A1118A8");
    // A new object restarts the stream from the key; continuing with enc would use later stream
    // bytes and not restore the zeros.
    OpensslRC4 dec(key, 5);
    ASSERT_TRUE(dec.Transform(data, 16, data));
    for (std::uint8_t b : data)
        EXPECT_EQ(b, 0);

    // Successive calls continue one key stream.
    std::uint8_t a[16] = {}, b2[16] = {};
    OpensslRC4 whole(key, 5), split(key, 5);
    whole.Transform(a, 16, a);
    split.Transform(b2, 7, b2);
    split.Transform(b2 + 7, 9, b2 + 7);
    EXPECT_EQ(std::memcmp(a, b2, 16), 0);
    int n = 0;
    // A stream cipher adds neither IV nor padding, so 3 bytes in give 3 bytes out.
    EXPECT_TRUE(split.Encrypt(a, 3, b2, n));
    EXPECT_EQ(n, 3);
}

TEST(LVKey, EmptyAndCopies) {
    const std::uint8_t bytes[] = {1, 2, 3, 4, 5};
    EXPECT_TRUE(LVKey(nullptr, 5).IsEmpty());
    EXPECT_EQ(LVKey(nullptr, 5).GetLength(), 0);
    EXPECT_TRUE(LVKey(bytes, 0).IsEmpty());
    LVKey k(bytes, 5), other;
    // Assignment copies the bytes into separate storage, so the two keys do not share a buffer.
    other = k;
    EXPECT_EQ(other.GetLength(), 5);
    EXPECT_NE(other.GetData(), k.GetData());
    EXPECT_EQ(std::memcmp(other.GetData(), bytes, 5), 0);
}

namespace {
// A small self-signed certificate made with OpenSSL at test time.
std::vector<std::uint8_t> MakeCertDer(std::string* pem) {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* x = X509_new();
    // The encoded version counts from zero, so 2 means X.509 v3.
    X509_set_version(x, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x), 42);
    X509_gmtime_adj(X509_getm_notBefore(x), 0);
    X509_gmtime_adj(X509_getm_notAfter(x), 3600);
    X509_NAME* name = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Test"), -1, -1, 0);
    // Issuer equals subject and the key signs its own certificate, which makes it self-signed.
    X509_set_issuer_name(x, name);
    X509_set_pubkey(x, key);
    X509_sign(x, key, EVP_sha256());
    // With a null pointer i2d_X509 allocates the buffer itself, to be released with OPENSSL_free
    // once copied.
    unsigned char* der = nullptr;
    int n = i2d_X509(x, &der);
    std::vector<std::uint8_t> out(der, der + n);
    OPENSSL_free(der);
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, x);
    char* p = nullptr;
    long len = BIO_get_mem_data(bio, &p);
    // p points into memory owned by the BIO, so the text is copied before BIO_free.
    pem->assign(p, len);
    BIO_free(bio);
    X509_free(x);
    EVP_PKEY_free(key);
    return out;
}
} // namespace

TEST(CertificateLoading, DetectsAndLoadsDerRefusesPem) {
    // Detection goes by the leading bytes: 0x30 0x82 (a sequence with a two-byte length) gives 2.
    // A sequence with a one-byte length gives 3, the same answer as PEM text.
    const std::uint8_t derHead[] = {0x30, 0x82, 0x01, 0x0A};
    const std::uint8_t shortDer[] = {0x30, 0x03, 0x01, 0xFF};
    EXPECT_EQ(DetectCertificateEncoding(derHead, 4), 2);
    EXPECT_EQ(DetectCertificateEncoding(shortDer, 4), 3);
    EXPECT_EQ(DetectCertificateEncoding(reinterpret_cast<const std::uint8_t*>("-----BEGIN"), 10), 3);

    std::string pem;
    std::vector<std::uint8_t> der = MakeCertDer(&pem);
    for (int enc : {1, 2}) {
        X509* x = LoadX509FromMemory(der.data(), der.size(), enc);
        ASSERT_NE(x, nullptr) << enc;
        EXPECT_EQ(ASN1_INTEGER_get(X509_get0_serialNumber(x)), 42);
        X509_free(x);
    }
    const auto* pemBytes = reinterpret_cast<const std::uint8_t*>(pem.data());
    // PEM is refused by exception with code -1, whether the encoding is named as 3 or passed as 1,
    // which loaded the DER above.
    for (int enc : {1, 3}) {
        try {
            LoadX509FromMemory(pemBytes, pem.size(), enc);
            FAIL() << enc;
        } catch (const LVException& e) {
            EXPECT_EQ(e.GetCode(), -1);
        }
    }
    // An unknown encoding number and broken DER come back as null instead, so callers must handle
    // both kinds of failure.
    EXPECT_EQ(LoadX509FromMemory(der.data(), der.size(), 7), nullptr);
    std::vector<std::uint8_t> truncated(der.begin(), der.begin() + der.size() / 2);
    EXPECT_EQ(LoadX509FromMemory(truncated.data(), truncated.size(), 2), nullptr);
}
