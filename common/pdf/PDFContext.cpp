/*
 * Reads numbers, white-space, comments and type-telling first bytes straight from the PDFile's
 * window. Digit runs are copied into buffers inside the context and then converted to integers.
 * The loops take what the loaded window holds in one go and turn to Peek and Advance, byte by
 * byte, where it holds nothing. A returned number text points into the context, so the next read
 * of the same kind overwrites it.
 */
#include "PDFContext.h"

#include "PDFEngineUtil.h"
#include "PDFile.h"

#include <algorithm>
#include <cstring>

using pdfengine::IsDigit;
using pdfengine::IsPdfWhitespace;
using pdfengine::ThrowPdf;

namespace {

// Magnitude of the digits after an optional sign; false when it exceeds limit.
bool DigitsValue(const char* digits, std::uint64_t limit, std::uint64_t* value) {
    // Without a digit the loop does not run, so an empty text or a lone sign gives 0 and succeeds.
    std::uint64_t v = 0;
    for (const char* p = digits; IsDigit(static_cast<unsigned char>(*p)); ++p) {
        std::uint64_t d = static_cast<std::uint64_t>(*p - '0');
        // Tested before multiplying, so v never wraps. With the limit 9223372036854775807 and v at
        // 922337203685477580, a next digit 7 passes, while 8 lowers the bound to
        // 922337203685477579 and is refused.
        if (v > (limit - d) / 10) return false;
        v = v * 10 + d;
    }
    *value = v;
    return true;
}

} // namespace

std::int64_t PDFNumberTextToInt64(const char* text) {
    bool negative = *text == '-';
    if (*text == '+' || *text == '-') ++text;
    std::uint64_t magnitude = 0;
    // The negative side reaches one further, so that -9223372036854775808 converts while the same
    // digits without the sign overflow.
    std::uint64_t limit = negative ? 0x8000000000000000ull : 0x7FFFFFFFFFFFFFFFull;
    if (!DigitsValue(text, limit, &magnitude)) ThrowPdf(negative ? "An underflow occured." : "A overflow occured.");
    // Negated while still unsigned: the magnitude 0x8000000000000000 has no positive signed
    // counterpart, so negating it after the cast would overflow.
    return negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
}

std::uint64_t PDFNumberTextToUInt64(const char* text) {
    bool negative = *text == '-';
    if (*text == '+' || *text == '-') ++text;
    std::uint64_t magnitude = 0;
    std::uint64_t limit = negative ? 0x8000000000000000ull : ~0ull;
    if (!DigitsValue(text, limit, &magnitude)) ThrowPdf(negative ? "An underflow occured." : "A overflow occured.");
    // "-1" becomes 0xFFFFFFFFFFFFFFFF. A negative magnitude stops at 2^63, the range a signed
    // reader of the same bits can restore.
    return negative ? 0 - magnitude : magnitude;
}

PDFContext::PDFContext(PDFile* file, PDFEngineProfile profile) : m_file(file), m_rules(EngineRulesOf(profile)) {}

PDFContext::PDFContext(PDFile* file, const PDFEngineRules& rules) : m_file(file), m_rules(rules) {}

PDFContext::~PDFContext() {
    // Deletes whatever m_file points to at this moment, so a FileScope on this context must have
    // ended before.
    if (m_rules.contextOwnsFile) delete m_file;
}

// The buffer must hold a sign, maxDigits digits and the terminator: 21 of the 24 bytes for a short
// token, and exactly kMaxLongDigits + 2 for a long one.
const char* PDFContext::ReadDigits(char* buffer, int maxDigits, int* length, bool skipWhitespace) {
    int n = 0;
    int digits = 0;
    if (!IsEOF()) {
        std::uint8_t c = m_file->Peek();
        if (c == '+' || c == '-') {
            buffer[n++] = static_cast<char>(c);
            m_file->Advance(1);
        }
    }
    for (;;) {
        // The digits of the loaded window at once; past its end byte by byte, as ever.
        if (const std::size_t available = m_file->Remaining(); available > 0) {
            const std::uint8_t* data = m_file->GetCursor()->GetData();
            std::size_t run = 0;
            while (run < available && IsDigit(data[run])) {
                if (digits == maxDigits) {
                    // Consumes the digits already stored, which leaves the cursor on the digit too
                    // many, just where the byte-by-byte path below stands when it throws.
                    m_file->Advance(run);
                    buffer[n] = '\0';
                    ThrowPdf("too long digit");
                }
                buffer[n++] = static_cast<char>(data[run++]);
                ++digits;
            }
            m_file->Advance(run);
            // A non-digit inside the window ends the number. When the digits fill the window, the
            // number may go on behind it, so the loop looks again.
            if (run < available) break;
            continue;
        }
        if (IsEOF() || !IsDigit(m_file->Peek())) break;
        if (digits == maxDigits) {
            buffer[n] = '\0';
            ThrowPdf("too long digit");
        }
        buffer[n++] = static_cast<char>(m_file->Peek());
        ++digits;
        m_file->Advance(1);
    }
    buffer[n] = '\0';
    // The sign is not counted, so "-12" gives 2, and 0 means that no digit was found even though a
    // sign may have been consumed.
    if (length) *length = digits;
    if (skipWhitespace) SkipWhitespace();
    return buffer;
}

const char* PDFContext::ReadNumberText(int* length, bool skipWhitespace) {
    return ReadDigits(m_number, kMaxShortDigits, length, skipWhitespace);
}

const char* PDFContext::ReadLongNumberText(int* length, bool skipWhitespace) {
    return ReadDigits(m_longNumber, kMaxLongDigits, length, skipWhitespace);
}

// Nineteen digits can exceed the signed range: 9999999999999999999 passes the lexer and is refused
// by the conversion. As an unsigned value it fits.
std::int64_t PDFContext::ReadInt64(int* length, bool skipWhitespace) {
    return PDFNumberTextToInt64(ReadNumberText(length, skipWhitespace));
}

std::uint64_t PDFContext::ReadUInt64(int* length, bool skipWhitespace) {
    return PDFNumberTextToUInt64(ReadNumberText(length, skipWhitespace));
}

int PDFContext::SkipWhitespaceRun() {
    for (;;) {
        // A run of white-space in the loaded window at once; what follows it is handled as ever.
        if (const std::size_t available = m_file->Remaining(); available > 0) {
            const std::uint8_t* data = m_file->GetCursor()->GetData();
            std::size_t run = 0;
            while (run < available && IsPdfWhitespace(data[run]))
                ++run;
            if (run > 0) {
                m_file->Advance(run);
                continue;
            }
            // Only a comment's start goes on to the code below; another byte is the answer and
            // stays unconsumed.
            if (data[0] != '%') return data[0];
        }
        if (IsEOF()) return -1;
        std::uint8_t c = m_file->Peek();
        if (IsPdfWhitespace(c)) {
            m_file->Advance(1);
        } else if (c == '%') {
            // The comment runs up to the line end, which the loop then skips as white-space.
            while (!IsEOF() && m_file->Peek() != '\r' && m_file->Peek() != '\n')
                m_file->Advance(1);
        } else {
            return c;
        }
    }
}

bool PDFContext::FindInWindow(const char* text) {
    std::size_t length = std::strlen(text);
    std::size_t remaining = m_file->Remaining();
    // A text that continues past the loaded bytes is not found, and the cursor stays where it was
    // on a miss.
    if (length == 0 || remaining < length) return false;
    const std::uint8_t* data = m_file->GetCursor()->GetData();
    for (std::size_t i = 0; i + length <= remaining; ++i) {
        if (std::memcmp(data + i, text, length) == 0) {
            m_file->Advance(i);
            return true;
        }
    }
    return false;
}

PDBObjectType PDFContext::DetectObjectType() {
    if (IsEOF()) return PDBTypeNone;
    std::uint8_t c = m_file->Peek();
    // Each keyword is looked for only where its first byte stands.
    if (c == '/') return PDBTypeName;
    if (c == '<') return LookingAt("<<") ? PDBTypeDict : PDBTypeString;
    if (c == '(') return PDBTypeString;
    if (c == '[') return PDBTypeArray;
    if (c == 'n' && LookingAt("null")) return PDBTypeNull;
    if ((c == 't' && LookingAt("true")) || (c == 'f' && LookingAt("false"))) return PDBTypeBool;
    // ".5" is answered as a real here, because NumberTypeAt expects a sign or a digit first; "-.5"
    // passes on to it.
    if (!IsDigit(c) && c != '+' && c != '-') {
        if (c == '.') return PDBTypeReal;
        if (c == 'e' && LookingAt("endobj")) return PDBTypeEndObj;
        return PDBTypeNone;
    }
    if (m_file->Remaining() < 50) m_file->EnsureAvailable(0);
    // The answer depends on the bytes up to kNumberLookAhead from the number alone: where the
    // look-ahead reaches the window's end, the window is loaded on from the number.
    bool reachedEnd = false;
    // Asks the window afresh on each call, as its data and size change with loading; reachedEnd is
    // rewritten each time too.
    auto type = [&] {
        return NumberTypeAt(m_file->GetCursor()->GetData(), std::min(m_file->Remaining(), kNumberLookAhead),
                            &reachedEnd);
    };
    PDBObjectType answer = type();
    // Asks for 4096 bytes first, then for at least twice what is held, up to kNumberLookAhead. "12
    // 0" at the window's end looks like an integer until a following " R" is loaded and makes it a
    // reference.
    for (std::size_t want = 4096; reachedEnd && m_file->Remaining() < kNumberLookAhead; want *= 2) {
        const std::size_t before = m_file->Remaining();
        m_file->EnsureAvailable(std::min(std::max(want, before * 2), kNumberLookAhead));
        if (m_file->Remaining() <= before) break; // the window reaches the end of the file
        answer = type();
    }
    return answer;
}
