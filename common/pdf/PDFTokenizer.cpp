/*
 * Splits PDF bytes into single delimiters and regular runs, skipping whitespace and % comments,
 * and matches keywords in place. One RandomInput supplies the bytes: when it is a memory buffer,
 * m_memory points to the same object and the scans index its bytes directly; otherwise they work
 * through the loaded spans. NextToken answers the token's kind and leaves its text and length in
 * m_text and m_tokenLength. On the memory path it also remembers recent tokens by start position,
 * which Restart forgets before it seeks.
 */
#include "PDFTokenizer.h"

#include "PDBaseObjManager.h"
#include "PDDocExBase.h"
#include "PDFEngineUtil.h"
#include "PDFReadObserver.h"
#include "RandomInput.h"

#include <cstring>

PDFTokenizer::PDFTokenizer(PDDocExBase* document) : m_document(document) {
    if (document == nullptr || document->GetContext() == nullptr) pdfengine::ThrowPdf("cant initialize PDFTokenizer.");
    m_input = new ContextRandomInput(document->GetContext());
}

PDFTokenizer::PDFTokenizer(PDDocExBase* document, const void* bytes, std::size_t length) : m_document(document) {
    if (bytes == nullptr) pdfengine::ThrowPdf("cant initialize PDFTokenizer.");
    auto* memory = new BufferRandomInput(bytes, length);
    m_input = memory;
    m_memory = memory;
}

// Takes ownership of input, which the destructor deletes. An input whose IsMemory answers true
// must be a BufferRandomInput, as the cast is unchecked.
PDFTokenizer::PDFTokenizer(PDDocExBase* document, RandomInput* input) : m_input(input), m_document(document) {
    if (input == nullptr) pdfengine::ThrowPdf("cant initialize PDFTokenizer.");
    if (input->IsMemory()) m_memory = static_cast<BufferRandomInput*>(input);
}

// m_memory, where set, is the same object as m_input, so deleting it too would free it twice.
PDFTokenizer::~PDFTokenizer() { delete m_input; }

void PDFTokenizer::SkipWhitespaceRead() {
    if (m_memory != nullptr) {
        const std::uint8_t* bytes = m_memory->Bytes();
        const std::size_t length = m_memory->Length();
        auto at = static_cast<std::size_t>(m_memory->Position());
        for (;;) {
            while (at < length && IsWhitespace(bytes[at]))
                ++at;
            if (at >= length || bytes[at] != '%') break;
            // A comment runs to the end of its line; CR LF ends it as one.
            while (at < length && bytes[at] != '\r' && bytes[at] != '\n')
                ++at;
            // The at++ steps over either line end; a second step follows only for LF after CR.
            // With "%a\r\nb", at goes from 2 to 3 and then to 4, the 'b'.
            if (at < length && bytes[at++] == '\r' && at < length && bytes[at] == '\n') ++at;
        }
        m_memory->SetPosition(static_cast<std::int64_t>(at));
        return;
    }
    // Over the loaded span at once: one virtual call per run, not per byte.
    for (;;) {
        const std::size_t available = m_input->GetAvailable();
        if (available == 0) return;
        const std::uint8_t* bytes = m_input->GetData();
        std::size_t i = 0;
        while (i < available && IsWhitespace(bytes[i]))
            ++i;
        if (i > 0) m_input->Skip(i);
        // The span was all whitespace, so the run may go on in the next one.
        if (i == available) continue;
        if (bytes[i] != '%') return;
        SkipComment();
    }
}

void PDFTokenizer::SkipComment() {
    while (!m_input->AtEnd() && m_input->Peek() != '\r' && m_input->Peek() != '\n')
        m_input->Advance();
    if (m_input->AtEnd()) return;
    bool cr = m_input->Peek() == '\r';
    m_input->Advance();
    if (cr && !m_input->AtEnd() && m_input->Peek() == '\n') m_input->Advance();
}

// The text is valid for m_tokenLength bytes. From memory it usually points into the buffer with no
// terminating zero; otherwise it sits in m_token, which the next call overwrites.
int PDFTokenizer::NextToken() {
    if (m_memory == nullptr) {
        m_text = m_token;
        return Cut(m_token);
    }
    // The key is the position before any whitespace, so going back to where an earlier call began
    // finds its token without a new scan.
    const std::int64_t from = m_memory->Position();
    for (const Recent& r : m_recent) {
        if (r.from != from) continue;
        m_memory->SetPosition(r.to);
        m_tokenLength = r.length;
        m_text = r.text;
        return r.kind;
    }
    // The four slots are reused in turn, so a fifth new token replaces the first.
    Recent& r = m_recent[m_nextRecent++ % 4];
    r.from = -1; // kept only once cut whole
    SkipWhitespace();
    const int kind = CutInMemory();
    r.from = from;
    r.to = m_memory->Position();
    r.kind = kind;
    r.length = m_tokenLength;
    r.text = m_text;
    return kind;
}

// out needs room for kMaxToken bytes and the closing zero. A delimiter is a token of its own, with
// its byte value as the kind.
int PDFTokenizer::Cut(char* out) {
    m_tokenLength = 0;
    out[0] = '\0';
    SkipWhitespace();
    if (m_input->AtEnd()) return kEnd;
    std::uint8_t c = m_input->Peek();
    out[0] = static_cast<char>(c);
    out[1] = '\0';
    m_tokenLength = 1;
    m_input->Advance();
    if (IsDelimiter(c)) return c;
    // A token may run past the loaded span: take what each span holds.
    for (;;) {
        const std::size_t available = m_input->GetAvailable();
        if (available == 0) break;
        const std::uint8_t* bytes = m_input->GetData();
        std::size_t i = 0;
        while (i < available && m_tokenLength < kMaxToken && !IsWhitespace(bytes[i]) && !IsDelimiter(bytes[i]))
            out[m_tokenLength++] = static_cast<char>(bytes[i++]);
        if (i > 0) m_input->Skip(i);
        if (i < available && (IsWhitespace(bytes[i]) || IsDelimiter(bytes[i]))) break;
        // A token of exactly kMaxToken bytes is not a split; it counts as one only if another
        // regular byte follows, perhaps in the next span. The remainder becomes the next token.
        if (m_tokenLength == kMaxToken) {
            if (!m_input->AtEnd() && !IsWhitespace(m_input->Peek()) && !IsDelimiter(m_input->Peek())) ReportSplit();
            break;
        }
    }
    out[m_tokenLength] = '\0';
    return kRegular;
}

int PDFTokenizer::CutInMemory() {
    const std::uint8_t* bytes = m_memory->Bytes();
    const std::size_t length = m_memory->Length();
    auto at = static_cast<std::size_t>(m_memory->Position());
    m_token[0] = '\0';
    m_text = m_token;
    m_tokenLength = 0;
    if (at >= length) return kEnd;
    const std::size_t start = at;
    const std::uint8_t c = bytes[at++];
    m_text = reinterpret_cast<const char*>(bytes + start);
    m_tokenLength = 1;
    if (IsDelimiter(c)) {
        m_memory->SetPosition(static_cast<std::int64_t>(at));
        return c;
    }
    while (at < length && !IsWhitespace(bytes[at]) && !IsDelimiter(bytes[at])) {
        // Tested inside the loop, so a further regular byte is already known to follow.
        if (m_tokenLength == kMaxToken) {
            ReportSplit();
            break;
        }
        ++at;
        ++m_tokenLength;
    }
    m_memory->SetPosition(static_cast<std::int64_t>(at));
    return kRegular;
}

void PDFTokenizer::Restart(std::int64_t position) {
    for (Recent& r : m_recent)
        r.from = -1;
    m_input->Seek(position, 0);
}

// Does nothing without an observer; the document itself may be null when the tokenizer was built
// over bytes or an input.
void PDFTokenizer::ReportSplit() const {
    PDBaseObjManager* manager = m_document != nullptr ? m_document->GetObjectManager() : nullptr;
    PDFReadObserver* observer = manager != nullptr ? manager->GetReadObserver() : nullptr;
    if (observer != nullptr) observer->TokenSplit();
}

// Compares only the bytes of text, so "obj" also matches the start of "object"; what follows is
// left to the caller. A match ends just past the keyword, while a mismatch goes back to before the
// skipped whitespace.
bool PDFTokenizer::MatchKeywordRead(const char* text) {
    std::int64_t start = m_input->Tell();
    SkipWhitespace();
    if (m_memory != nullptr) {
        // Bytes in memory (an object stream's objects): compared at once, as each list item and
        // each key asks.
        const std::uint8_t* bytes = m_memory->Bytes();
        const std::size_t end = m_memory->Length();
        auto at = static_cast<std::size_t>(m_memory->Position());
        const char* p = text;
        while (*p != '\0' && at < end && bytes[at] == static_cast<std::uint8_t>(*p)) {
            ++at;
            ++p;
        }
        if (*p == '\0') {
            m_memory->SetPosition(static_cast<std::int64_t>(at));
            return true;
        }
        if (start >= 0 && start <= static_cast<std::int64_t>(end))
            m_memory->SetPosition(start);
        else
            m_input->ReturnTo(start);
        return false;
    }
    for (const char* p = text; *p != '\0'; ++p) {
        if (m_input->AtEnd() || m_input->Peek() != static_cast<std::uint8_t>(*p)) {
            m_input->ReturnTo(start);
            return false;
        }
        m_input->Advance();
    }
    return true;
}
