/*
 * Converts between bytes and hexadecimal text, two digits per byte. The base class holds the
 * input, either as its own copy or as a borrowed pointer, and SetInput must come before Convert,
 * which in both subclasses walks that input and writes to a buffer of the caller. The lvhex
 * functions wrap this for strings and vectors, except EncodeInto, which has its own loop so that
 * it can choose the letter case.
 */
#include "BinaryTextConverter.h"

#include "LVException.h"
#include "LVResultCodes.h"

#include <cstring>

BinaryTextConverter::~BinaryTextConverter() { Release(); }

void BinaryTextConverter::Release() {
    // Only a copy made by SetInput is deleted; borrowed memory stays with the caller.
    if (m_owned) delete[] m_input;
    m_input = nullptr;
    m_owned = false;
    m_inputLength = 0;
}

void BinaryTextConverter::SetInput(const std::uint8_t* data, int length, bool copy) {
    Release();
    if (length < 0) length = 0;
    if (copy) {
        // At least one byte is allocated, so m_input is not null even for an empty copy.
        auto* own = new std::uint8_t[length > 0 ? length : 1];
        if (length > 0 && data != nullptr) std::memcpy(own, data, static_cast<std::size_t>(length));
        m_input = own;
        m_owned = true;
    } else {
        m_input = data;
    }
    m_inputLength = length;
}

void BinaryToHexTextConverter::Convert(std::uint8_t* out, int outSize) {
    static const char kDigits[] = "0123456789ABCDEF";
    if (out == nullptr || outSize < 2 * m_inputLength + 1) return;
    for (int i = 0; i < m_inputLength; ++i) {
        // High digit first: 0x3F gives '3' then 'F'.
        out[2 * i] = static_cast<std::uint8_t>(kDigits[m_input[i] >> 4]);
        out[2 * i + 1] = static_cast<std::uint8_t>(kDigits[m_input[i] & 0x0F]);
    }
    out[2 * m_inputLength] = 0;
}

namespace {
int HexValue(std::uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}
} // namespace

void HexTextToBinaryConverter::Convert(std::uint8_t* out, int /*outSize*/) {
    if (out == nullptr) return;
    // Whole pairs only; a trailing odd digit is ignored.
    for (int i = 0; i + 1 < m_inputLength; i += 2) {
        int h = HexValue(m_input[i]);
        int l = HexValue(m_input[i + 1]);
        // Pairs before the bad one have already been written to out when this throws.
        if (h < 0 || l < 0) ThrowLVException(lv::kErrHexDigit);
        out[i / 2] = static_cast<std::uint8_t>(h * 16 + l);
    }
}

namespace lvhex {

std::string Encode(const std::uint8_t* data, std::size_t length) {
    BinaryToHexTextConverter c;
    c.SetInput(data, static_cast<int>(length), false);
    // The extra byte is for the NUL: Convert writes nothing into a buffer without room for it. The
    // resize below drops it again.
    std::string text(2 * length + 1, '\0');
    c.Convert(reinterpret_cast<std::uint8_t*>(text.data()), static_cast<int>(text.size()));
    text.resize(2 * length);
    return text;
}

void EncodeInto(const std::uint8_t* data, std::size_t length, std::uint8_t* out, bool upperCase) {
    const char* digits = upperCase ? "0123456789ABCDEF" : "0123456789abcdef";
    for (std::size_t i = 0; i < length; ++i) {
        out[2 * i] = static_cast<std::uint8_t>(digits[data[i] >> 4]);
        out[2 * i + 1] = static_cast<std::uint8_t>(digits[data[i] & 0x0F]);
    }
}

std::vector<std::uint8_t> Decode(const std::string& text) {
    HexTextToBinaryConverter c;
    // Borrowing is enough here, as text outlives the local converter.
    c.SetInput(reinterpret_cast<const std::uint8_t*>(text.data()), static_cast<int>(text.size()), false);
    std::vector<std::uint8_t> out(text.size() / 2);
    c.Convert(out.data());
    return out;
}

} // namespace lvhex
