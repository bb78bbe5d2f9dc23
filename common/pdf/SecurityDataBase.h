// What the readers and the writer need of a document's Standard security handler.
//
// The handler's state (SecurityData) derives from this class. Readers decrypt literal strings and
// stream data of numbered objects through it, and the writer encrypts them, choosing CryptR6 when
// the revision is above 4 and CryptR4 otherwise (objects without a number are never passed).
//
// Buffer contract of both crypt operations: buffer holds length input bytes. Output that fits is
// written back into buffer and length is updated. When output is given and the result is longer
// than the input, the result is appended to *output instead and length is left unchanged. Callers
// that encrypt without an output string give a buffer with at least length + 48 bytes of room.
// filter is "StrF" (strings) or "StmF" (streams). Failures are thrown as KELDORException values.
#ifndef COMMON_PDF_SECURITYDATABASE_H
#define COMMON_PDF_SECURITYDATABASE_H

#include <cstddef>
#include <cstdint>
#include <string>

class SecurityDataBase {
public:
    virtual ~SecurityDataBase();

    // The Encrypt dictionary's R.
    virtual int GetRevision() const = 0;
    // The Encrypt dictionary's EncryptMetadata (true when absent).
    virtual bool GetEncryptMetadata() const = 0;

    // Revisions 2 to 4: RC4 or AES-128 with the per-object key of objNum and generation.
    virtual void CryptR4(int objNum, int generation, std::uint8_t* buffer, std::size_t& length, const char* filter,
                         bool encrypt, std::string* output) = 0;
    // Revisions 5 and 6: AES-256 with the file key.
    virtual void CryptR6(std::uint8_t* buffer, std::size_t& length, const char* filter, bool encrypt,
                         std::string* output) = 0;

    // Picks CryptR6 or CryptR4 by revision. On return the result is in buffer (length updated) or,
    // when it did not fit and output was given, in *output (then *usedOutput is set).
    void Crypt(int objNum, int generation, std::uint8_t* buffer, std::size_t& length, const char* filter, bool encrypt,
               std::string* output, bool* usedOutput);
};

#endif
