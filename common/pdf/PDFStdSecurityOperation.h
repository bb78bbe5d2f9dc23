// The algorithms of the PDF Standard security handler, one function per value computed.
//
// PDFStdSecurityOperation holds revisions 2 to 4 (MD5 and RC4, AES-128 for AESV2) and the cipher
// primitives; PDFStdR5SecurityOperation holds revisions 5 and 6 (SHA-2 and AES-256). Both are
// stateless and never instantiated: SecurityData keeps the state and calls these.
//
// Digests go through the core library (KELDORHash*Ex); ciphers are OpenSSL's EVP ciphers, RC4
// through OpensslRC4 (legacy provider). Unless said otherwise a failure of the digest raises
// KELDORException("hash error", kErrInternal [1000]); key lengths above 16 for revisions 2 to 4
// raise KELDORException("bad keylength", kErrBadKeyLength [3452]).
#ifndef COMMON_PDF_PDFSTDSECURITYOPERATION_H
#define COMMON_PDF_PDFSTDSECURITYOPERATION_H

#include "keldor.h"

#include <cstddef>
#include <cstdint>
#include <memory>

class OpensslRC4;

class PDFStdSecurityOperation {
public:
    PDFStdSecurityOperation() = delete;

    // The 32 padding bytes of the published algorithms.
    static const std::uint8_t kPasswordPadding[32];

    // Copies min(length, 32) password bytes and fills up to 32 from the start of the padding.
    static void PadPassword(const std::uint8_t* password, int length, std::uint8_t out[32]);

    // One-shot digest through the core library: init, one update, final. Answers the first
    // failing step's result, 1 on success.
    static int ComputeDigest(const void* data, std::size_t length, int algorithm, DigestRecord& out);
    // MD5 of data into out[16]; raises "hash error" on failure.
    static void Md5(const void* data, std::size_t length, std::uint8_t out[16]);

    // File key of revisions 2 to 4 (n = keyLength bytes written to key). o is 32 bytes; id has
    // idLength bytes (0 or 16).
    static void ComputeEncryptionKey(int revision, int keyLength, const std::uint8_t* password, int passwordLength,
                                     std::int32_t permissions, const std::uint8_t* o, const std::uint8_t* id,
                                     int idLength, bool encryptMetadata, std::uint8_t* key);
    // U of revision 2: RC4 with the 5-byte key over the padding.
    static void ComputeUserEntryR2(const std::uint8_t* key, std::uint8_t entry[32]);
    // U of revisions 3 and 4: 16 meaningful bytes followed by 16 zero bytes.
    static void ComputeUserEntryR3(const std::uint8_t* key, int keyLength, const std::uint8_t* id, int idLength,
                                   std::uint8_t entry[32]);
    // The padded user password hidden in O, recovered with the owner password.
    static void RecoverUserPassword(int revision, int keyLength, const std::uint8_t* ownerPassword, int ownerLength,
                                    const std::uint8_t* o, std::uint8_t userPadded[32]);
    // O from the owner password (the user password when the owner password is empty).
    static void ComputeOwnerEntry(int revision, int keyLength, const std::uint8_t* ownerPassword, int ownerLength,
                                  const std::uint8_t* userPassword, int userLength, std::uint8_t o[32]);
    // The per-object key; answers its usable length, min(n + 5, 16). Object numbers of 0 or less
    // raise KELDORException("bad object id is set.", kErrInternal [1000]).
    static int ComputeObjectKey(const std::uint8_t* fileKey, int keyLength, int objectNumber, int generation, bool aes,
                                std::uint8_t objectKey[16]);
    // The digest behind ComputeObjectKey, without its checks.
    static void HashObjectKey(const std::uint8_t* fileKey, int keyLength, int objectNumber, int generation, bool aes,
                              std::uint8_t digest[16]);

    // Cipher primitives.
    // An RC4 cipher with the given key length (OpenSSL's RC4 otherwise fixes 16 bytes).
    static std::unique_ptr<OpensslRC4> MakeRc4Cipher(const std::uint8_t* key, int keyLength);
    // RC4 in place over length bytes (also when data is shared); false when the cipher fails.
    static bool Rc4(const std::uint8_t* key, int keyLength, std::uint8_t* data, std::size_t length);
    // (length / block bytes + 2) * block bytes.
    static std::size_t AesOutputCapacity(std::size_t length, int blockBits);
    // Encrypt: a fresh random IV, then the PKCS #7 padded ciphertext; capacity must be at least
    // AesOutputCapacity(length, 128). Decrypt: the IV is the first 16 bytes; the padding is
    // checked and removed; capacity must be at least length. Answer 1, or kErrInternal [1000] on any failure.
    static int Aes128CbcEncrypt(const std::uint8_t* key, const std::uint8_t* data, std::size_t length,
                                std::uint8_t* out, std::size_t& capacity);
    static int Aes128CbcDecrypt(const std::uint8_t* key, const std::uint8_t* data, std::size_t length,
                                std::uint8_t* out, std::size_t& capacity);
    static int Aes256CbcEncrypt(const std::uint8_t* key, const std::uint8_t* data, std::size_t length,
                                std::uint8_t* out, std::size_t& capacity);
    static int Aes256CbcDecrypt(const std::uint8_t* key, const std::uint8_t* data, std::size_t length,
                                std::uint8_t* out, std::size_t& capacity);
    // No padding; zero IV (CBC). length must be a multiple of 16. 1, kErrInternal [1000], or
    // kErrNoMemory [1005] without a cipher context.
    static int Aes256CbcDecryptNoPad(const std::uint8_t* key, const std::uint8_t* data, std::size_t length,
                                     std::uint8_t* out);
    static int Aes256EcbDecrypt(const std::uint8_t* key, const std::uint8_t* data, std::size_t length,
                                std::uint8_t* out);
    static int Aes128CbcEncryptNoPad(const std::uint8_t* key, const std::uint8_t* iv, const std::uint8_t* data,
                                     std::size_t length, std::uint8_t* out);
    // Cryptographically secure random bytes (IVs); a failing source raises KELDORException
    // kErrInternal [1000].
    static void FillRandomBytes(std::uint8_t* buffer, std::size_t count);
};

class PDFStdR5SecurityOperation {
public:
    PDFStdR5SecurityOperation() = delete;

    // Converts a password from the system code page to UTF-8 for revisions 5 and 6. On this
    // platform the system code page is UTF-8, so the bytes must be valid UTF-8; at most maxBytes
    // UTF-16 units and maxBytes UTF-8 bytes. Anything that does not convert or fit gives an empty
    // password (outLength 0). out needs maxBytes bytes.
    static void ToUtf8Password(const std::uint8_t* password, int length, int maxBytes, std::uint8_t* out,
                               int& outLength);
    // The hardened hash of revision 6 (32 bytes). input is the whole first digest's input
    // (password, salt and for owner hashes U[0..47]); u48 is U[0..47] or null.
    static void ComputeHashR6(const std::uint8_t* input, std::size_t inputLength, const std::uint8_t* password,
                              int passwordLength, const std::uint8_t* u48, std::uint8_t out[32]);
    // Revision 5: plain SHA-256 of input; revision 6: ComputeHashR6.
    static void ComputePasswordHash(int revision, const std::uint8_t* password, int passwordLength,
                                    const std::uint8_t* salt8, const std::uint8_t* u48, std::uint8_t out[32]);
};

#endif
