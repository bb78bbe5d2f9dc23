// Bytes to upper-case hexadecimal text and back.
//
// SetInput either copies the bytes (the converter owns the copy) or keeps a reference that the
// caller must keep alive while the converter is used. Hex decoding may write into its own input
// buffer: every output byte is written after both of its digits were read.
#ifndef COMMON_FOUNDATION_BINARYTEXTCONVERTER_H
#define COMMON_FOUNDATION_BINARYTEXTCONVERTER_H

#include "LVBase.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class BinaryTextConverter : public LVBase {
public:
    BinaryTextConverter() = default;
    BinaryTextConverter(const BinaryTextConverter&) = delete;
    BinaryTextConverter& operator=(const BinaryTextConverter&) = delete;
    ~BinaryTextConverter() override;

    void SetInput(const std::uint8_t* data, int length, bool copy);
    virtual void Convert(std::uint8_t* out, int outSize) = 0;
    virtual int GetOutputLength() const = 0;

protected:
    const std::uint8_t* m_input = nullptr;
    int m_inputLength = 0;
    bool m_owned = false;

private:
    void Release();
};

class BinaryToHexTextConverter : public BinaryTextConverter {
public:
    // Writes 2 digits per byte and a NUL; writes nothing when out is missing or under 2*n+1 bytes.
    void Convert(std::uint8_t* out, int outSize) override;
    int GetOutputLength() const override { return 2 * m_inputLength; }
};

class HexTextToBinaryConverter : public BinaryTextConverter {
public:
    // Writes one byte per digit pair; raises LVException kErrHexDigit [8000] at the first non-hex digit.
    // outSize is not consulted: the buffer must hold GetOutputLength() bytes.
    void Convert(std::uint8_t* out, int outSize = 0) override;
    int GetOutputLength() const override { return (m_inputLength % 2) ? 0 : m_inputLength / 2; }
};

namespace lvhex {
// Convenience forms over the converters above.
std::string Encode(const std::uint8_t* data, std::size_t length);
// Writes 2 * length digits of either case to out (no NUL).
void EncodeInto(const std::uint8_t* data, std::size_t length, std::uint8_t* out, bool upperCase);
std::vector<std::uint8_t> Decode(const std::string& text); // raises LVException kErrHexDigit [8000]
} // namespace lvhex

#endif
