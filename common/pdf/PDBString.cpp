#include "PDBString.h"

#include "BinaryTextConverter.h"
#include "CArchive.h"
#include "PDBDict.h"
#include "PDDocExBase.h"
#include "PDFEngineUtil.h"
#include "SecurityDataBase.h"

#include <array>
#include <cstring>
#include <new>
#include <vector>

using pdfengine::ThrowPdf;
using pdfengine::WriteBytes;
using pdfengine::WriteText;

PDBString::PDBString(PDDocExBase* document) : PDBaseObjCore(document) {
    m_data.reset(new (std::nothrow) std::uint8_t[64]());
    if (!m_data) pdfengine::ThrowNoMemory();
}

PDBString::~PDBString() = default;

PDBString* PDBString::Clone() const {
    auto* copy = new PDBString(m_document);
    try {
        copy->SetData(m_data.get(), m_length, m_isHex);
        copy->m_encryptOnWrite = m_encryptOnWrite;
    } catch (...) {
        delete copy;
        throw;
    }
    return copy;
}

void PDBString::SetData(const void* bytes, std::size_t length, bool isHex) {
    if (length > SIZE_MAX - 64) pdfengine::ThrowNoMemory();
    std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow) std::uint8_t[length + 64]);
    if (!buffer) pdfengine::ThrowNoMemory();
    if (length > 0) std::memcpy(buffer.get(), bytes, length);
    std::memset(buffer.get() + length, 0, 64);
    m_data = std::move(buffer);
    m_length = length;
    m_isHex = isHex;
    m_encryptOnWrite = false;
    MarkModified();
}

std::string PDBString::GetDecodedText() const {
    if (!m_isHex) return GetText();
    std::string out(m_length / 2 + 1, '\0');
    out.resize(DecodeHex(reinterpret_cast<std::uint8_t*>(out.data()), out.size()));
    return out;
}

namespace {

// The hex text of bytes passed through the document's string cipher.
std::string CryptedHexText(SecurityDataBase& security, int objNum, int generation, const std::string& bytes,
                           bool encrypt) {
    std::vector<std::uint8_t> buffer(bytes.size() + 48, 0);
    std::memcpy(buffer.data(), bytes.data(), bytes.size());
    std::size_t length = bytes.size();
    std::string longer;
    bool usedOutput = false;
    if (length > 0) security.Crypt(objNum, generation, buffer.data(), length, "StrF", encrypt, &longer, &usedOutput);
    if (usedOutput) return lvhex::Encode(reinterpret_cast<const std::uint8_t*>(longer.data()), longer.size());
    return lvhex::Encode(buffer.data(), length);
}

} // namespace

void PDBString::DecryptHexText(SecurityDataBase& security, int objNum, int generation) {
    if (!m_isHex || m_encryptOnWrite) return; // decrypted once only
    const std::string text = CryptedHexText(security, objNum, generation, GetDecodedText(), false);
    SetData(text.data(), text.size(), true);
    m_encryptOnWrite = true;
}

std::size_t PDBString::DecodeHex(std::uint8_t* out, std::size_t maxLen) const {
    if (!m_isHex) return 0;
    const std::uint8_t* text = m_data.get();
    static const std::array<std::int8_t, 256> values = [] {
        std::array<std::int8_t, 256> table{};
        for (int c = 0; c < 256; ++c)
            table[static_cast<std::size_t>(c)] = static_cast<std::int8_t>(pdfengine::HexValue(c));
        return table;
    }();
    std::size_t pos = 0;
    std::size_t produced = 0;
    while (produced < maxLen && pos < m_length && text[pos] != 0) {
        // Digits two by two, as almost all hex text runs: no blank or end to look for.
        while (produced < maxLen && pos + 1 < m_length) {
            const int high = values[text[pos]];
            const int low = values[text[pos + 1]];
            if ((high | low) < 0) break;
            out[produced++] = static_cast<std::uint8_t>(high * 16 + low);
            pos += 2;
        }
        if (produced >= maxLen || pos >= m_length || text[pos] == 0) break;
        while (pos < m_length && pdfengine::IsPdfWhitespace(text[pos]))
            ++pos;
        if (pos >= m_length) break;
        int first = pdfengine::HexValue(text[pos++]);
        if (first < 0) ThrowPdf("bad hex char");
        while (pos < m_length && pdfengine::IsPdfWhitespace(text[pos]))
            ++pos;
        int second = 0;
        if (pos < m_length) {
            second = pdfengine::HexValue(text[pos++]);
            if (second < 0) ThrowPdf("bad hex char");
        }
        out[produced++] = static_cast<std::uint8_t>(first * 16 + second);
    }
    return produced;
}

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

void PDBString::WriteBody(CArchive& archive, bool) {
    SecurityDataBase* security = m_document ? m_document->GetSecurityData() : nullptr;
    int objNum = GetObjNum();
    bool inClear =
        m_holder && m_holder->GetType() == PDBTypeDict && static_cast<PDBDict*>(m_holder)->IsWrittenInClear();
    if (m_isHex) {
        WriteText(archive, "<");
        if (m_encryptOnWrite && security && objNum != kPDBNoObjNum && !inClear)
            WriteText(archive, CryptedHexText(*security, objNum, GetGeneration(), GetDecodedText(), true));
        else
            WriteBytes(archive, m_data.get(), m_length);
        WriteText(archive, ">");
        return;
    }
    std::string escaped;
    if (security && objNum != kPDBNoObjNum && !inClear && m_length > 0) {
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
        escaped = EscapeLiteralString(m_data.get(), m_length);
    }
    WriteText(archive, "(");
    WriteText(archive, escaped);
    WriteText(archive, ")");
}
