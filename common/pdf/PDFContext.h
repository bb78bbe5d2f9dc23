// The file lexer: numbers, white-space and comments, keywords, and the look at the bytes under the
// cursor that tells which kind of value starts there. It reads straight from the document's PDFile.
//
// The engine's rules are fixed here (see PDFEngineRules.h), copied from a profile's table or given
// whole. Under contextOwnsFile the context owns its PDFile and deletes it; otherwise the creator
// keeps it and must delete it after the context.
//
// Numbers: a short token is an optional sign and at most 19 digits, a long token (library real
// numbers) at most 1023; one digit more raises "too long digit". A value that does not fit the
// asked type raises "A overflow occured." / "An underflow occured." instead of wrapping.
#ifndef COMMON_PDF_PDFCONTEXT_H
#define COMMON_PDF_PDFCONTEXT_H

#include "PDBObjectType.h"
#include "PDFEngineRules.h"
#include "PDFEngineUtil.h"
#include "PDFile.h"

#include <cstdint>
#include <cstring>

class PDFContext {
public:
    static constexpr int kMaxShortDigits = 19;
    static constexpr int kMaxLongDigits = 1023;
    // How far from a number the type detection looks for the "N G R" of a reference: white-space of
    // any length may stand between the three, and where a window ends must not change the answer.
    static constexpr std::size_t kNumberLookAhead = std::size_t{1} << 20;

    explicit PDFContext(PDFile* file, PDFEngineProfile profile = PDFEngineProfile::PlugIn);
    PDFContext(PDFile* file, const PDFEngineRules& rules);
    PDFContext(const PDFContext&) = delete;
    PDFContext& operator=(const PDFContext&) = delete;
    virtual ~PDFContext();

    PDFile* GetFile() const { return m_file; }
    // Reads from file until the scope ends: bytes held elsewhere read as the document's own would.
    class FileScope {
    public:
        FileScope(PDFContext& context, PDFile* file) : m_context(context), m_saved(context.m_file) {
            context.m_file = file;
        }
        ~FileScope() { m_context.m_file = m_saved; }
        FileScope(const FileScope&) = delete;
        FileScope& operator=(const FileScope&) = delete;

    private:
        PDFContext& m_context;
        PDFile* m_saved;
    };
    const PDFEngineRules& GetRules() const { return m_rules; }

    // The number text at the cursor (sign and digits, zero-terminated); length receives the digit
    // count. With skipWhitespace, white-space and comments after it are skipped.
    const char* ReadNumberText(int* length, bool skipWhitespace);
    const char* ReadLongNumberText(int* length, bool skipWhitespace);
    std::int64_t ReadInt64(int* length, bool skipWhitespace);
    // A leading "-" gives the two's complement of the digits' value.
    std::uint64_t ReadUInt64(int* length, bool skipWhitespace);
    // Skips white-space and comments; answers the next byte (unconsumed) or -1 at the end of file.
    // Inline for what nearly every call meets: no white-space, or one space, before a byte the
    // loaded window holds.
    int SkipWhitespace() {
        if (m_file->Remaining() >= 2) {
            const std::uint8_t* data = m_file->GetCursor()->GetData();
            if (!pdfengine::IsPdfWhitespace(data[0]) && data[0] != '%') return data[0];
            if (data[0] == ' ' && !pdfengine::IsPdfWhitespace(data[1]) && data[1] != '%') {
                m_file->Advance(1);
                return data[1];
            }
        }
        return SkipWhitespaceRun();
    }
    // Consumes text and the white-space after it; "bad token." when the bytes differ. Inline, for
    // the brackets of every dictionary.
    void ExpectKeyword(const char* text) {
        for (const char* p = text; *p != '\0'; ++p) {
            if (IsEOF() || m_file->Peek() != static_cast<std::uint8_t>(*p)) pdfengine::ThrowPdf("bad token.");
            m_file->Advance(1);
        }
        SkipWhitespace();
    }
    // Compares the bytes at the cursor with text without consuming anything. Inline: a
    // dictionary's reader asks for its end before every key, and a literal folds.
    bool LookingAt(const char* text) {
        const std::size_t length = std::strlen(text);
        if (m_file->Remaining() < length) m_file->EnsureAvailable(length);
        if (m_file->Remaining() < length) return false;
        return std::memcmp(m_file->GetCursor()->GetData(), text, length) == 0;
    }
    // Searches the loaded window from the cursor; on a hit the cursor moves to it.
    bool FindInWindow(const char* text);
    PDBObjectType DetectObjectType();
    // What the detection makes of a number (a sign or a digit first) in the bytes loaded at data;
    // reachedEnd, when given, tells whether it looked at their end (where more may follow). Inline:
    // a list's reader asks it of every number.
    static PDBObjectType NumberTypeAt(const std::uint8_t* data, std::size_t available, bool* reachedEnd) {
        std::size_t i = 0;
        auto at = [&](std::size_t k) -> int { return k < available ? data[k] : -1; };
        auto ws = [&](std::size_t k) { return pdfengine::IsPdfWhitespace(at(k)); };
        auto digit = [&](std::size_t k) { return pdfengine::IsDigit(at(k)); };
        // Each answer comes from the byte at i, the furthest one looked at.
        const PDBObjectType type = [&] {
            if (at(i) == '+' || at(i) == '-') ++i;
            while (digit(i))
                ++i;
            if (at(i) == '.') return PDBTypeReal;
            if (!ws(i)) return PDBTypeInt;
            while (ws(i))
                ++i;
            if (!digit(i)) return PDBTypeInt;
            while (digit(i))
                ++i;
            if (!ws(i)) return PDBTypeInt;
            while (ws(i))
                ++i;
            return at(i) == 'R' ? PDBTypeIndirectRef : PDBTypeInt;
        }();
        if (reachedEnd != nullptr) *reachedEnd = i >= available;
        return type;
    }
    // Asked for every byte the readers take: inline.
    bool IsEOF() { return m_file->IsEOF(); }

private:
    int SkipWhitespaceRun();
    const char* ReadDigits(char* buffer, int maxDigits, int* length, bool skipWhitespace);

    PDFile* m_file;
    PDFEngineRules m_rules;
    char m_number[24] = {};
    char m_longNumber[kMaxLongDigits + 2] = {};
};

// Decimal conversions of a number text; "A overflow occured." / "An underflow occured." when the
// value does not fit.
std::int64_t PDFNumberTextToInt64(const char* text);
std::uint64_t PDFNumberTextToUInt64(const char* text);

#endif
