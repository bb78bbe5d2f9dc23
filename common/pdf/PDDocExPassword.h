// The passwords of one open request.
//
// PDFPasswords is the fixed record every in-house document query passes (32-byte fields). The
// holder keeps up to kCapacity bytes per password and the length exactly as given, so that a length
// above what a revision allows is refused by the authentication instead of being silently cut.
// Bytes beyond kCapacity are never stored or read.
#ifndef COMMON_PDF_PDDOCEXPASSWORD_H
#define COMMON_PDF_PDDOCEXPASSWORD_H

#include <cstdint>

// The PDF time-stamp library's face declares the same record under the same guard.
#ifndef LV_PDFPASSWORDS_DEFINED
#define LV_PDFPASSWORDS_DEFINED
typedef struct PDFPasswords {
    char ownerPassword[32];
    std::uint32_t ownerPasswordLength;
    char userPassword[32];
    std::uint32_t userPasswordLength;
} PDFPasswords;
#endif

class PDDocExPassword {
public:
    // 32 bytes in the plug-ins' records, 128 in the library's.
    static constexpr int kCapacity = 128;

    PDDocExPassword() = default;
    // Copies the record byte for byte (lengths above 32 are kept as lengths only).
    explicit PDDocExPassword(const PDFPasswords* record);
    virtual ~PDDocExPassword();
    PDDocExPassword(const PDDocExPassword&) = default;
    PDDocExPassword& operator=(const PDDocExPassword&) = default;

    void SetOwnerPassword(const void* bytes, int length);
    void SetUserPassword(const void* bytes, int length);

    const std::uint8_t* GetOwnerPassword() const { return m_owner; }
    const std::uint8_t* GetUserPassword() const { return m_user; }
    int GetOwnerLength() const { return m_ownerLength; }
    int GetUserLength() const { return m_userLength; }

private:
    std::uint8_t m_owner[kCapacity] = {};
    int m_ownerLength = 0;
    std::uint8_t m_user[kCapacity] = {};
    int m_userLength = 0;
};

// The library's name for the same holder.
using PDDocPassword = PDDocExPassword;

#endif
