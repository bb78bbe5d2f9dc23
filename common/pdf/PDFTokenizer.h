// The token reader: cuts any RandomInput into tokens. Serves cross-reference streams, object streams
// and other objects read from a memory copy or from a loaded window of the file.
//
// NextToken answers -1 at the end of the input, a delimiter's byte value for a delimiter ("<<" and
// ">>" come as two tokens), or -2 for a regular token whose bytes GetToken holds (at most 256; a
// longer run comes back as several tokens, which the document's read observer hears of, as it hears
// of number digits a reader had to drop). The tokenizer owns its input.
#ifndef COMMON_PDF_PDFTOKENIZER_H
#define COMMON_PDF_PDFTOKENIZER_H

#include "PDFEngineUtil.h"
#include "RandomInput.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

class PDDocExBase;
class RandomInput;

class PDFTokenizer {
public:
    static constexpr int kEnd = -1;
    static constexpr int kRegular = -2;
    static constexpr int kMaxToken = 256;

    // Over the document's lexer context ("cant initialize PDFTokenizer." without a document).
    explicit PDFTokenizer(PDDocExBase* document);
    // Over a private copy of bytes; the document may be null.
    PDFTokenizer(PDDocExBase* document, const void* bytes, std::size_t length);
    // Over an input the tokenizer takes.
    PDFTokenizer(PDDocExBase* document, RandomInput* input);
    PDFTokenizer(const PDFTokenizer&) = delete;
    PDFTokenizer& operator=(const PDFTokenizer&) = delete;
    ~PDFTokenizer();

    PDDocExBase* GetDocument() const { return m_document; }
    RandomInput* GetInput() const { return m_input; }
    // The input when it is bytes in memory, else null.
    BufferRandomInput* GetMemory() const { return m_memory; }
    // GetTokenLength bytes, valid until the next token is read; over bytes in memory they are the
    // input's own, not ended by a zero byte.
    const char* GetToken() const { return m_text; }
    int GetTokenLength() const { return m_tokenLength; }

    static bool IsDelimiter(int c) { return pdfengine::IsPdfDelimiter(c); }
    static bool IsWhitespace(int c) { return pdfengine::IsPdfWhitespace(c); }
    // Skips white-space and comments. Over bytes in memory without a comment, inline.
    void SkipWhitespace() {
        if (m_memory != nullptr) {
            const std::uint8_t* bytes = m_memory->Bytes();
            const std::size_t length = m_memory->Length();
            auto at = static_cast<std::size_t>(m_memory->Position());
            while (at < length && IsWhitespace(bytes[at]))
                ++at;
            if (at >= length || bytes[at] != '%') {
                m_memory->SetPosition(static_cast<std::int64_t>(at));
                return;
            }
        }
        SkipWhitespaceRead();
    }
    void SkipComment();
    int NextToken();
    // True when the token's bytes equal the first token-length bytes of text. Inline, so that the
    // length of a keyword written in place is known when compiled.
    bool TokenEquals(const char* text) const {
        if (text == nullptr) pdfengine::ThrowPdf("str is NULL.");
        const std::size_t length = std::strlen(text);
        if (static_cast<std::size_t>(m_tokenLength) > length) return false;
        return std::memcmp(m_text, text, static_cast<std::size_t>(m_tokenLength)) == 0;
    }
    // Skips white-space, then consumes text; on a mismatch returns to where it was and answers false.
    // Over bytes in memory with no comment before the text, inline: each list item and key asks.
    bool MatchKeyword(const char* text) {
        if (m_memory != nullptr && m_memory->Position() >= 0 &&
            static_cast<std::uint64_t>(m_memory->Position()) <= m_memory->Length()) {
            const std::uint8_t* bytes = m_memory->Bytes();
            const std::size_t end = m_memory->Length();
            auto at = static_cast<std::size_t>(m_memory->Position());
            while (at < end && IsWhitespace(bytes[at]))
                ++at;
            if (at >= end || bytes[at] != '%')
                for (const char* p = text;; ++p, ++at) {
                    if (*p == '\0') {
                        m_memory->SetPosition(static_cast<std::int64_t>(at));
                        return true;
                    }
                    if (at >= end || bytes[at] != static_cast<std::uint8_t>(*p)) return false;
                }
        }
        return MatchKeywordRead(text);
    }
    // Starts another read at position: the tokens kept from the reads before are forgotten, so
    // that a read tells the observer what it meets (a split token) as a fresh tokenizer would.
    void Restart(std::int64_t position);
    // Tells the document's read observer, if any, that a token did not come back whole.
    void ReportSplit() const;

private:
    // MatchKeyword and SkipWhitespace over any input.
    bool MatchKeywordRead(const char* text);
    void SkipWhitespaceRead();
    // Cuts the next token into out (kMaxToken + 1 bytes, always ended with a zero byte).
    int Cut(char* out);
    // The next token of bytes in memory where it stands, white-space skipped already.
    int CutInMemory();

    int m_tokenLength = 0;
    char m_token[kMaxToken + 1] = {};
    const char* m_text = m_token;
    // Over bytes in memory, which never change under the tokenizer, the last few tokens are kept
    // by where they began: readers look ahead ("N G R") and return, and would cut every number of
    // an array three or four times.
    BufferRandomInput* m_memory = nullptr;
    struct Recent {
        std::int64_t from = -1;
        std::int64_t to = 0;
        int kind = 0;
        int length = 0;
        const char* text = nullptr;
    };
    Recent m_recent[4];
    unsigned m_nextRecent = 0;
    RandomInput* m_input = nullptr;
    PDDocExBase* m_document;
};

#endif
