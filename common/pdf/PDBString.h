// A string value. A literal string keeps its decoded (and decrypted) bytes; a hex string keeps its
// text as written between "<" and ">" (digits and white-space, not decoded). A hex string read from
// a numbered object of an encrypted document holds the hex text of its decrypted bytes and is
// encrypted again when written; hex strings made by the program are written as given (a
// signature's /Contents and the places kept for later in-place writes stay in the clear). The
// buffer GetData answers always carries a zero byte after the data.
//
// Hex text of an even number of digits of one case and nothing else (what writers put in a
// signature's /Contents, mostly zero padding) is held decoded, without its trailing zero bytes:
// a quarter of the text or less. Every accessor answers exactly the text that was given; GetData
// alone needs the text itself and makes it (kept until the next change, so the pointer lives as
// long as it did before). The value is not safe to read from two threads at once.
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
    // A hex string whose bytes are plain already (an object of an object stream, decrypted as a
    // whole) and whose object is encrypted: encrypted when written, as a decrypted one is.
    void EncryptOnWrite() { m_encryptOnWrite = m_isHex; }
    bool IsEncryptedOnWrite() const { return m_encryptOnWrite; }
    // The text; a hex string held decoded makes its text here (KELDORPDFNoMemoryException).
    const std::uint8_t* GetData() const;
    std::size_t GetLength() const { return m_length; }
    bool IsHex() const { return m_isHex; }
    std::string GetText() const;
    // True while the hex text is held decoded (until GetData or a change).
    bool IsHeldDecoded() const { return m_held; }

    // Hex strings: decodes up to maxLen bytes into out and answers how many; white-space is skipped,
    // a lone last digit counts as followed by 0, any other byte raises "bad hex char". A literal
    // string leaves out untouched and answers 0.
    std::size_t DecodeHex(std::uint8_t* out, std::size_t maxLen) const;

private:
    // Holds the decoded bytes of a text of 2 * decodedLength digits: count bytes given, zeros after
    // them (trailing zeros are dropped).
    void HoldDecoded(const std::uint8_t* bytes, std::size_t count, std::size_t decodedLength, bool upperCase);
    // Writes the text of a held hex string to the archive a block at a time.
    void WriteHeldText(CArchive& archive) const;

    // The text, or while m_held the decoded bytes up to the last nonzero one (m_heldLength of them).
    mutable std::unique_ptr<std::uint8_t[]> m_data;
    std::size_t m_length = 0; // of the text in both forms
    mutable std::size_t m_heldLength = 0;
    mutable bool m_held = false;
    bool m_upperCase = false;
    bool m_isHex = false;
    bool m_encryptOnWrite = false;
};

// PDF literal-string escaping: BS, TAB, LF, FF and CR become \b \t \n \f \r; "(", ")" and the
// backslash get a backslash; every other byte stays (no octal escapes). Answers the output length;
// out must hold 2 * length + 1 bytes.
std::size_t EscapeLiteralString(const std::uint8_t* bytes, std::size_t length, std::uint8_t* out);
std::string EscapeLiteralString(const std::uint8_t* bytes, std::size_t length);

#endif
