// The library's application object: one per process, made when the library loads and finished
// when it unloads. It owns the two work buffers that the exports share:
//   slot 0  the TSA certificate taken from a token (verifications, root-store operations,
//           KELDORUGetCertificates; valid until the next call that fetches one);
//   slot 1  a CRL downloaded by the older verification path.
// A slot only grows, by 10000 bytes a step, and keeps its size across calls; its contents are not
// kept when it grows. A failed allocation leaves `data` null (the size has still grown): callers
// report kErrNoMemory [1005]. Calls come from one thread at a time; nothing here is locked.
#ifndef UTILLIB_CTOVRINUTILAPP_H
#define UTILLIB_CTOVRINUTILAPP_H

#include <cstddef>
#include <cstdint>

struct WorkBuffer {
    std::uint8_t* data = nullptr;
    std::uint64_t size = 0;
};

class CTovrinutilApp {
public:
    static constexpr int kTsaCertificateSlot = 0;
    static constexpr int kCrlSlot = 1;
    static constexpr std::uint64_t kGrowStep = 10000;

    // Creates both work buffers (10000 bytes each).
    CTovrinutilApp();
    ~CTovrinutilApp();
    CTovrinutilApp(const CTovrinutilApp&) = delete;
    CTovrinutilApp& operator=(const CTovrinutilApp&) = delete;

    // Load step: initialises OpenSSL's crypto library (ciphers and digests, then error strings).
    bool InitInstance();
    // Unload step: frees both work buffers and unloads OpenSSL's configuration modules.
    int ExitInstance();

    WorkBuffer& Buffer(int slot) { return m_buffers[slot]; }
    // Frees the slot's block, adds 10000 to its size and allocates that many bytes; false when the
    // allocation failed.
    bool GrowBuffer(int slot);

private:
    void FreeBuffers();
    WorkBuffer m_buffers[2];
};

// The process's application object.
CTovrinutilApp& TheApp();

#endif
