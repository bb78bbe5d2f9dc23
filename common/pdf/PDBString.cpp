/*
 * Stores PDF string values, converts them between text, decoded bytes and written form, and runs
 * them through the document's cipher. SetData chooses between plain storage and the compact held
 * form, and HoldDecoded fills the latter directly. Readers must check m_held before touching
 * m_data, because the same buffer means text in one form and bytes in the other, while m_length
 * counts text in both. GetData switches a held string to text for good; the other readers leave
 * the form alone. DecryptHexText sets the flag that later makes WriteBody encrypt the hex string
 * again.
 */
#include "PDBString.h"

#include "BinaryTextConverter.h"
#include "CArchive.h"
#include "PDBDict.h"
#include "PDDocExBase.h"
#include "PDFEngineUtil.h"
#include "SecurityDataBase.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <vector>

using pdfengine::ThrowPdf;
using pdfengine::WriteBytes;
using pdfengine::WriteText;

namespace {

// Built once on first use. The entries are signed so that the negative answer for a byte that is
// no digit survives.
const std::array<std::int8_t, 256>& HexValues() {
    static const std::array<std::int8_t, 256> values = [] {
        std::array<std::int8_t, 256> table{};
        for (int c = 0; c < 256; ++c)
            table[static_cast<std::size_t>(c)] = static_cast<std::int8_t>(pdfengine::HexValue(c));
        return table;
    }();
    return values;
}

// What a byte is in hex text: kDigit, kUpper or kLower (a digit of that case), 0 for no digit.
constexpr std::uint8_t kDigit = 1, kUpper = 2, kLower = 4;
// The classes are separate bits, so OR-ing them over a text records which letter cases occurred.
const std::array<std::uint8_t, 256>& HexClasses() {
    static const std::array<std::uint8_t, 256> classes = [] {
        std::array<std::uint8_t, 256> table{};
        for (int c = '0'; c <= '9'; ++c)
            table[static_cast<std::size_t>(c)] = kDigit;
        for (int c = 'A'; c <= 'F'; ++c)
            table[static_cast<std::size_t>(c)] = kUpper;
        for (int c = 'a'; c <= 'f'; ++c)
            table[static_cast<std::size_t>(c)] = kLower;
        return table;
    }();
    return classes;
}

// Turns a failed allocation into the engine's own exception. The bytes are not initialised.
std::unique_ptr<std::uint8_t[]> Allocate(std::size_t length) {
    std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow) std::uint8_t[length]);
    if (!buffer) pdfengine::ThrowNoMemory();
    return buffer;
}

} // namespace

PDBString::PDBString(PDDocExBase* document) : PDBaseObjCore(document) {}

PDBString::~PDBString() = default;

// Keeps the form of the source, so cloning a held string does not expand its padding. A failure on
// the way deletes the half-made copy.
PDBString* PDBString::Clone() const {
    auto* copy = new PDBString(m_document);
    try {
        if (m_held) {
            // HoldDecoded does not set the hex flag, so it is set here; half the text length
            // restores the dropped zeros.
            copy->m_isHex = true;
            copy->HoldDecoded(m_data.get(), m_heldLength, m_length / 2, m_upperCase);
        } else {
            copy->SetData(m_data.get(), m_length, m_isHex);
        }
        // Must come after the data are set, because SetData clears this flag.
        copy->m_encryptOnWrite = m_encryptOnWrite;
    } catch (...) {
        delete copy;
        throw;
    }
    return copy;
}

// The new buffer is finished before any member changes, so a failed allocation leaves the old
// value whole, and bytes may even point into the string's own buffer.
void PDBString::SetData(const void* bytes, std::size_t length, bool isHex) {
    const auto* text = static_cast<const std::uint8_t*>(bytes);
    std::unique_ptr<std::uint8_t[]> held;
    std::size_t kept = 0;
    std::uint8_t seen = 0;
    if (isHex && length > 0 && length % 2 == 0) {
        // Hex text of one case and an even length is held decoded, without its trailing zeros.
        kept = length / 2;
        // The padding is read eight digits at a time.
        constexpr std::uint64_t kEightZeros = 0x3030303030303030u;
        // Here kept counts digit pairs, and each step drops four. The text "AB00000000" starts at
        // 5 pairs; its last eight digits are zeros, so 1 pair remains. The eight bytes compared
        // are all alike, so byte order does not matter, and memcpy allows any alignment.
        while (kept >= 4) {
            std::uint64_t eight = 0;
            std::memcpy(&eight, text + 2 * kept - 8, 8);
            if (eight != kEightZeros) break;
            kept -= 4;
        }
        // Takes off the remaining zero pairs, fewer than four or in front of a mixed block. Text
        // of zeros alone ends with kept at 0.
        while (kept > 0 && text[2 * kept - 2] == '0' && text[2 * kept - 1] == '0')
            --kept;
        // The extra byte keeps the size above zero when everything was padding.
        held = Allocate(kept + 1);
        const auto& values = HexValues();
        const auto& classes = HexClasses();
        bool other = false; // a byte that is no digit
        // Runs to the end without an early exit; a bad digit leaves a meaningless byte, but then
        // the whole buffer is dropped below.
        for (std::size_t i = 0; i < kept; ++i) {
            const std::uint8_t high = text[2 * i], low = text[2 * i + 1];
            seen |= classes[high] | classes[low];
            other |= (classes[high] == 0) | (classes[low] == 0);
            held[i] = static_cast<std::uint8_t>(values[high] * 16 + values[low]);
        }
        // Mixed case or a foreign byte could not be reproduced from the decoded bytes, so such
        // text is stored as given.
        if (other || (seen & (kUpper | kLower)) == (kUpper | kLower)) held.reset();
    }
    if (held) {
        m_data = std::move(held);
        m_heldLength = kept;
        m_held = true;
        // Text without letters counts as upper case, which is harmless as its digits look the same
        // in both.
        m_upperCase = (seen & kLower) == 0;
    } else {
        // Adding the closing zero byte would wrap this length to 0.
        if (length == SIZE_MAX) pdfengine::ThrowNoMemory();
        std::unique_ptr<std::uint8_t[]> buffer = Allocate(length + 1);
        if (length > 0) std::memcpy(buffer.get(), bytes, length);
        buffer[length] = 0;
        m_data = std::move(buffer);
        m_heldLength = 0;
        m_held = false;
    }
    m_length = length;
    m_isHex = isHex;
    m_encryptOnWrite = false;
    MarkModified();
}

// Needs m_isHex set already and decodedLength not below count. It neither marks the string
// modified nor touches m_encryptOnWrite; callers do that. The bytes 41 00 00 with decodedLength 3
// keep one byte and set m_length to 6.
void PDBString::HoldDecoded(const std::uint8_t* bytes, std::size_t count, std::size_t decodedLength, bool upperCase) {
    if (decodedLength > SIZE_MAX / 2) pdfengine::ThrowNoMemory();
    std::size_t kept = count;
    while (kept > 0 && bytes[kept - 1] == 0)
        --kept;
    std::unique_ptr<std::uint8_t[]> buffer = Allocate(kept + 1);
    if (kept > 0) std::memcpy(buffer.get(), bytes, kept);
    m_data = std::move(buffer);
    m_heldLength = kept;
    m_held = true;
    m_upperCase = upperCase;
    m_length = 2 * decodedLength;
}

// Although const, this replaces a held buffer by its text, and the string stays text until it is
// set again. One held byte AB with m_length 10 becomes "AB" and eight zeros. A string never given
// data answers an empty text instead of null.
const std::uint8_t* PDBString::GetData() const {
    static const std::uint8_t kNoText[1] = {0};
    if (!m_held) return m_data ? m_data.get() : kNoText;
    std::unique_ptr<std::uint8_t[]> text = Allocate(m_length + 1);
    lvhex::EncodeInto(m_data.get(), m_heldLength, text.get(), m_upperCase);
    std::memset(text.get() + 2 * m_heldLength, '0', m_length - 2 * m_heldLength);
    text[m_length] = 0;
    m_data = std::move(text);
    m_heldLength = 0;
    m_held = false;
    return m_data.get();
}

// Starts from all '0' digits and encodes just the held bytes over the front, leaving the string in
// its held form.
std::string PDBString::GetText() const {
    if (!m_held) return std::string(reinterpret_cast<const char*>(GetData()), m_length);
    std::string text(m_length, '0');
    lvhex::EncodeInto(m_data.get(), m_heldLength, reinterpret_cast<std::uint8_t*>(text.data()), m_upperCase);
    return text;
}

std::string PDBString::GetDecodedText() const {
    if (!m_isHex) return GetText();
    // The spare byte is for a lone last digit: five digits decode to 3 bytes, not 2.
    std::string out(m_length / 2 + 1, '\0');
    out.resize(DecodeHex(reinterpret_cast<std::uint8_t*>(out.data()), out.size()));
    return out;
}

namespace {

// The bytes passed through the document's string cipher.
std::string CryptedBytes(SecurityDataBase& security, int objNum, int generation, const std::string& bytes,
                         bool encrypt) {
    std::vector<std::uint8_t> buffer(bytes.begin(), bytes.end());
    buffer.resize(bytes.size() + 48, 0); // room for a cipher's padding
    std::size_t length = bytes.size();
    std::string longer;
    bool usedOutput = false;
    if (length > 0) security.Crypt(objNum, generation, buffer.data(), length, "StrF", encrypt, &longer, &usedOutput);
    // The cipher can deliver its result in the separate string instead of the buffer, and this
    // flag tells which one to read.
    if (usedOutput) return longer;
    return std::string(reinterpret_cast<const char*>(buffer.data()), length);
}

} // namespace

// The write flag doubles as the mark that the bytes are plain, so a second call, or one after
// EncryptOnWrite, changes nothing.
void PDBString::DecryptHexText(SecurityDataBase& security, int objNum, int generation) {
    if (!m_isHex || m_encryptOnWrite) return; // decrypted once only
    // The cipher runs before any member changes, so its failure leaves the string as it was.
    const std::string bytes = CryptedBytes(security, objNum, generation, GetDecodedText(), false);
    // The text of the decrypted bytes is upper-case digits: held decoded unless empty.
    if (bytes.empty())
        SetData("", 0, true);
    else
        HoldDecoded(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), bytes.size(), true);
    MarkModified();
    // Set last, since SetData in the empty case clears it.
    m_encryptOnWrite = true;
}

std::size_t PDBString::DecodeHex(std::uint8_t* out, std::size_t maxLen) const {
    if (!m_isHex) return 0;
    if (m_held) {
        // The dropped zeros count as output again, up to maxLen: one held byte of a 10-digit text
        // fills 5 bytes, four of them zero.
        const std::size_t produced = std::min(maxLen, m_length / 2);
        const std::size_t copied = std::min(produced, m_heldLength);
        if (copied > 0) std::memcpy(out, m_data.get(), copied);
        if (produced > copied) std::memset(out + copied, 0, produced - copied);
        return produced;
    }
    const std::uint8_t* text = m_data.get();
    const auto& values = HexValues();
    std::size_t pos = 0;
    std::size_t produced = 0;
    while (produced < maxLen && pos < m_length && text[pos] != 0) {
        // Digits two by two, as almost all hex text runs: no blank or end to look for.
        while (produced < maxLen && pos + 1 < m_length) {
            const int high = values[text[pos]];
            const int low = values[text[pos + 1]];
            // The OR is negative as soon as either value is, so one test covers both; the slower
            // steps below then sort out white-space, the end or a bad byte.
            if ((high | low) < 0) break;
            out[produced++] = static_cast<std::uint8_t>(high * 16 + low);
            pos += 2;
        }
        if (produced >= maxLen || pos >= m_length || text[pos] == 0) break;
        while (pos < m_length && pdfengine::IsPdfWhitespace(text[pos]))
            ++pos;
        if (pos >= m_length) break;
        // Digits of a pair may be separated by white-space: "4 1" gives 41.
        int first = pdfengine::HexValue(text[pos++]);
        if (first < 0) ThrowPdf("bad hex char");
        while (pos < m_length && pdfengine::IsPdfWhitespace(text[pos]))
            ++pos;
        // Stays 0 when the text ends after one digit, so "4A5" decodes to 4A 50.
        int second = 0;
        if (pos < m_length) {
            second = pdfengine::HexValue(text[pos++]);
            if (second < 0) ThrowPdf("bad hex char");
        }
        out[produced++] = static_cast<std::uint8_t>(first * 16 + second);
    }
    return produced;
}

// Each byte can grow to two, plus the closing zero, which is not counted in the answer. A bare CR
// has to be escaped because PDF readers take an unescaped line end in a literal string as LF.
std::size_t EscapeLiteralString(const std::uint8_t* bytes, std::size_t length, std::uint8_t* out) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < length; ++i) {
        std::uint8_t c = bytes[i];
        char escape = 0;
        switch (c) {
        case '\b':
            escape = 'b';
            break;
        case '\t':
            escape = 't';
            break;
        case '\n':
            escape = 'n';
            break;
        case '\f':
            escape = 'f';
            break;
        case '\r':
            escape = 'r';
            break;
        case '(':
        case ')':
        case '\\':
            escape = static_cast<char>(c);
            break;
        default:
            break;
        }
        if (escape) {
            out[n++] = '\\';
            out[n++] = static_cast<std::uint8_t>(escape);
        } else {
            out[n++] = c;
        }
    }
    out[n] = 0;
    return n;
}

std::string EscapeLiteralString(const std::uint8_t* bytes, std::size_t length) {
    std::string out(2 * length + 1, '\0');
    std::size_t n = EscapeLiteralString(bytes, length, reinterpret_cast<std::uint8_t*>(out.data()));
    out.resize(n);
    return out;
}

// Valid only while m_held is set. Long padding is written without ever building the whole text:
// 5000 held bytes of a 20000-digit text go out as blocks of 4096 and 904 bytes, encoded, then 8192
// and 1808 zeros.
void PDBString::WriteHeldText(CArchive& archive) const {
    constexpr std::size_t kBlock = 4096;
    std::array<std::uint8_t, 2 * kBlock> text;
    for (std::size_t done = 0; done < m_heldLength; done += kBlock) {
        const std::size_t count = std::min(kBlock, m_heldLength - done);
        lvhex::EncodeInto(m_data.get() + done, count, text.data(), m_upperCase);
        WriteBytes(archive, text.data(), 2 * count);
    }
    text.fill('0');
    for (std::size_t left = m_length - 2 * m_heldLength; left > 0;) {
        const std::size_t count = std::min(text.size(), left);
        WriteBytes(archive, text.data(), count);
        left -= count;
    }
}

void PDBString::WriteBody(CArchive& archive, bool) {
    SecurityDataBase* security = m_document ? m_document->GetSecurityData() : nullptr;
    int objNum = GetObjNum();
    // Only a dictionary as direct holder can exempt its strings from encryption; the type test
    // must come before the cast.
    bool inClear =
        m_holder && m_holder->GetType() == PDBTypeDict && static_cast<PDBDict*>(m_holder)->IsWrittenInClear();
    if (m_isHex) {
        WriteText(archive, "<");
        if (m_encryptOnWrite && security && objNum != kPDBNoObjNum && !inClear) {
            // The flag promises plain bytes, so they are decoded, encrypted and encoded anew; the
            // length of the written text may differ from m_length.
            const std::string bytes = CryptedBytes(*security, objNum, GetGeneration(), GetDecodedText(), true);
            WriteText(archive, lvhex::Encode(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
        } else if (m_held) {
            WriteHeldText(archive);
        } else {
            WriteBytes(archive, GetData(), m_length);
        }
        WriteText(archive, ">");
        return;
    }
    std::string escaped;
    if (security && objNum != kPDBNoObjNum && !inClear && m_length > 0) {
        // Encryption works on a copy, so the string stays plain and can be written again. Escaping
        // follows it, since encrypted bytes may themselves contain parentheses or backslashes.
        std::vector<std::uint8_t> copy(m_length + 48, 0);
        std::memcpy(copy.data(), m_data.get(), m_length);
        std::size_t length = m_length;
        std::string longer;
        bool usedOutput = false;
        security->Crypt(objNum, GetGeneration(), copy.data(), length, "StrF", true, &longer, &usedOutput);
        if (usedOutput)
            escaped = EscapeLiteralString(reinterpret_cast<const std::uint8_t*>(longer.data()), longer.size());
        else
            escaped = EscapeLiteralString(copy.data(), length);
    } else {
        // Goes through GetData because m_data is null in a string never given data.
        escaped = EscapeLiteralString(GetData(), m_length);
    }
    WriteText(archive, "(");
    WriteText(archive, escaped);
    WriteText(archive, ")");
}
