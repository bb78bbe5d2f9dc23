// A string value. A literal string keeps its decoded (and decrypted) bytes; a hex string keeps its
// text as written between "<" and ">" (digits and white-space, not decoded). A hex string read from
// a numbered object of an encrypted document holds the hex text of its decrypted bytes and is
// encrypted again when written; hex strings made by the program are written as given (a
// signature's /Contents and the places kept for later in-place writes stay in the clear). The
// buffer always carries a zero byte after the data.
#ifndef COMMON_PDF_PDBSTRING_H
#define COMMON_PDF_PDBSTRING_H

#include "PDBaseObj.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class SecurityDataBase;

class PDBString : public PDBaseObjCore {
public:
    explicit PDBString(PDDocExBase* document);
    ~PDBString() override;

    PDBString* Clone() const override;
    PDBObjectType GetType() const override { return PDBTypeString; }
    // Literal strings of numbered objects in encrypted documents are encrypted on the way out.
    void WriteBody(CArchive& archive, bool leadingSpace) override;

    // Replaces the bytes; KELDORPDFNoMemoryException leaves the old ones in place. The string is
    // then written as given.
    void SetData(const void* bytes, std::size_t length, bool isHex);
    // The bytes the string stands for: a hex string's text decoded, a literal string's bytes.
    std::string GetDecodedText() const;
    // A hex string read from an encrypted object: its text becomes the hex text of the decrypted
    // bytes, and it will be encrypted again on writing. Cipher failures are thrown.
    void DecryptHexText(SecurityDataBase& security, int objNum, int generation);
    bool IsEncryptedOnWrite() const { return m_encryptOnWrite; }
    const std::uint8_t* GetData() const { return m_data.get(); }
    std::size_t GetLength() const { return m_length; }
    bool IsHex() const { return m_isHex; }
    std::string GetText() const { return std::string(reinterpret_cast<const char*>(m_data.get()), m_length); }

    // Hex strings: decodes up to maxLen bytes into out and answers how many; white-space is skipped,
    // a lone last digit counts as followed by 0, any other byte raises "bad hex char". A literal
    // string leaves out untouched and answers 0.
    std::size_t DecodeHex(std::uint8_t* out, std::size_t maxLen) const;

private:
    std::unique_ptr<std::uint8_t[]> m_data;
    std::size_t m_length = 0;
    bool m_isHex = false;
    bool m_encryptOnWrite = false;
};

// PDF literal-string escaping: BS, TAB, LF, FF and CR become \b \t \n \f \r; "(", ")" and the
// backslash get a backslash; every other byte stays (no octal escapes). Answers the output length;
// out must hold 2 * length + 1 bytes.
std::size_t EscapeLiteralString(const std::uint8_t* bytes, std::size_t length, std::uint8_t* out);
std::string EscapeLiteralString(const std::uint8_t* bytes, std::size_t length);

#endif
