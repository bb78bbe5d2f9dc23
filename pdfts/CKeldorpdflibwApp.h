// The library's application object: one per process, made when the library loads and finished
// when it unloads. Start-up, in this order: seeds the process's standard generator with the time,
// adds three values of entropy estimate 0 to OpenSSL's pool (every random byte the library uses
// comes from OpenSSL's own generator, never from rand()), initialises OpenSSL (ciphers and
// digests, then error strings) and allocates the 128-byte scratch buffer of HexText. Unload frees
// the scratch buffer and the CRL cache (when one was made) and unloads OpenSSL's configuration
// modules.
//
// It also holds the process-wide settings VerifyMode (0) and VerifyTarget (1). Nothing here is
// locked: calls come from one thread at a time.
#ifndef PDFTS_CKELDORPDFLIBWAPP_H
#define PDFTS_CKELDORPDFLIBWAPP_H

#include <cstddef>
#include <cstdint>

struct CRLCacheStore;

class CKeldorpdflibwApp {
public:
    static constexpr std::size_t kInitialScratch = 128;

    // KELDORPDFNoMemoryException when the scratch buffer cannot be had.
    CKeldorpdflibwApp();
    ~CKeldorpdflibwApp();
    CKeldorpdflibwApp(const CKeldorpdflibwApp&) = delete;
    CKeldorpdflibwApp& operator=(const CKeldorpdflibwApp&) = delete;

    int ExitInstance();

    // The scratch buffer, grown (contents not kept) to at least size bytes; KELDORPDFNoMemoryException
    // when it cannot grow.
    char* Scratch(std::size_t size);
    std::size_t ScratchSize() const { return m_scratchSize; }

    std::int32_t m_verifyTarget = 1;
    std::uint32_t m_verifyMode = 0;
    CRLCacheStore* m_crlCache = nullptr;

private:
    char* m_scratch = nullptr;
    std::size_t m_scratchSize = 0;
};

CKeldorpdflibwApp& TheApp();

#endif
