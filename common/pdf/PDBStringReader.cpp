#include "PDBDict.h"
#include "PDBString.h"
#include "PDBaseObjManager.h"
#include "PDBaseObjReader.h"
#include "PDDocExBase.h"
#include "PDFContext.h"
#include "PDFEngineUtil.h"
#include "PDFTokenizer.h"
#include "PDFile.h"
#include "RandomInput.h"
#include "SecurityDataBase.h"

#include <array>
#include <cstring>
#include <memory>
#include <vector>

using pdfengine::ThrowPdf;

namespace {

bool IsOctal(int c) { return c >= '0' && c <= '7'; }

// Byte access for both reading paths.
struct ByteSource {
    PDFile* file = nullptr;
    RandomInput* input = nullptr;
    BufferRandomInput* memory = nullptr; // input, when it is bytes in memory: called directly
    void SetInput(RandomInput* in) {
        input = in;
        memory = in != nullptr && in->IsMemory() ? static_cast<BufferRandomInput*>(in) : nullptr;
    }
    bool AtEnd() {
        if (file) return file->IsEOF();
        return memory ? memory->AtEnd() : input->AtEnd();
    }
    std::uint8_t Peek() {
        if (file) return file->Peek();
        return memory ? memory->Peek() : input->Peek();
    }
    void Advance() {
        if (file)
            file->Advance(1);
        else if (memory)
            memory->Advance();
        else
            input->Advance();
    }
};

// The text of a hex string after its "<" on the file path, taken a loaded window at a time (a
// signature's /Contents holds tens of thousands of digits); the same bytes and failures as one byte
// at a time.
void CollectHexFromFile(PDFile& file, std::vector<std::uint8_t>& raw) {
    // Loaded in blocks larger than the lexer's window: one read for a whole /Contents.
    constexpr std::size_t kBlock = 64 * 1024;
    for (;;) {
        if (file.IsEOF()) ThrowPdf("cursol is EOF");
        if (file.Remaining() == 0) file.EnsureAvailable(kBlock);
        const std::uint8_t first = file.Peek(); // loads the window at the cursor when still empty
        const std::size_t available = file.Remaining();
        if (available == 0) {
            // Nothing could be loaded: the byte Peek answered stands for it, as on the byte path.
            if (first == '>') return;
            if (raw.size() >= PDBStringReader::kMaxRawString) ThrowPdf("too long string");
            raw.push_back(first);
            file.Advance(1);
            continue;
        }
        const std::uint8_t* data = file.GetCursor()->GetData();
        const auto* close = static_cast<const std::uint8_t*>(std::memchr(data, '>', available));
        const std::size_t take = close != nullptr ? static_cast<std::size_t>(close - data) : available;
        if (take > PDBStringReader::kMaxRawString - raw.size()) ThrowPdf("too long string");
        raw.insert(raw.end(), data, data + take);
        file.Advance(take + (close != nullptr ? 1 : 0));
        if (close != nullptr) return;
    }
}

// The bytes a literal string's text treats apart: the rest is taken as it stands.
constexpr std::array<bool, 256> kLiteralSpecial = [] {
    std::array<bool, 256> table{};
    for (char c : {'(', ')', '\\'})
        table[static_cast<unsigned char>(c)] = true;
    return table;
}();

// Collects the raw text between the string's delimiters: escapes stay unresolved, nested balanced
// parentheses of a literal string stay in the text.
void CollectRaw(ByteSource& src, bool* isHex, std::vector<std::uint8_t>& raw) {
    if (src.AtEnd()) ThrowPdf("cursol is EOF");
    std::uint8_t open = src.Peek();
    if (open != '(' && open != '<') ThrowPdf("bad string.");
    *isHex = open == '<';
    src.Advance();
    if (*isHex && src.file != nullptr) return CollectHexFromFile(*src.file, raw);
    int depth = 0;
    auto push = [&raw](std::uint8_t c) {
        if (raw.size() >= PDBStringReader::kMaxRawString) ThrowPdf("too long string");
        raw.push_back(c);
    };
    for (;;) {
        // A run of ordinary bytes in the loaded window (or the bytes in memory) is taken at once;
        // the byte a run stops at, and a window's end, go the byte-wise way below.
        if (!*isHex && (src.file != nullptr || src.memory != nullptr)) {
            const std::uint8_t* data = nullptr;
            std::size_t available = 0;
            if (src.file != nullptr) {
                available = src.file->Remaining();
                data = available > 0 ? src.file->GetCursor()->GetData() : nullptr;
            } else if (const std::int64_t at = src.memory->Position();
                       at >= 0 && static_cast<std::uint64_t>(at) < src.memory->Length()) {
                available = src.memory->Length() - static_cast<std::size_t>(at);
                data = src.memory->Bytes() + at;
            }
            std::size_t run = 0;
            while (run < available && !kLiteralSpecial[data[run]])
                ++run;
            if (run > 0) {
                if (run > PDBStringReader::kMaxRawString - raw.size()) ThrowPdf("too long string");
                raw.insert(raw.end(), data, data + run);
                if (src.file != nullptr)
                    src.file->Advance(run);
                else
                    src.memory->SetPosition(src.memory->Position() + static_cast<std::int64_t>(run));
                continue;
            }
        }
        if (src.AtEnd()) ThrowPdf("cursol is EOF");
        std::uint8_t c = src.Peek();
        if (*isHex) {
            src.Advance();
            if (c == '>') break;
            push(c);
            continue;
        }
        if (c == '\\') {
            push(c);
            src.Advance();
            if (src.AtEnd()) ThrowPdf("cursol is EOF");
            std::uint8_t e = src.Peek();
            if (IsOctal(e)) {
                for (int k = 0; k < 3 && !src.AtEnd() && IsOctal(src.Peek()); ++k) {
                    push(src.Peek());
                    src.Advance();
                }
            } else {
                push(e);
                src.Advance();
            }
            continue;
        }
        src.Advance();
        if (c == '(') {
            ++depth;
        } else if (c == ')') {
            if (depth == 0) break;
            --depth;
        }
        push(c);
    }
}

PDBString* MakeString(PDDocExBase* document, const std::vector<std::uint8_t>& raw, bool isHex, bool decrypt, int objNum,
                      int generation) {
    SecurityDataBase* security = document ? document->GetSecurityData() : nullptr;
    // Hex text without a backslash or CR unescapes to itself: taken as read.
    const bool asRead = isHex && (raw.empty() || (std::memchr(raw.data(), '\\', raw.size()) == nullptr &&
                                                  std::memchr(raw.data(), '\r', raw.size()) == nullptr));
    std::vector<std::uint8_t> text(asRead ? 0 : raw.size() + 1);
    std::size_t length = asRead ? raw.size() : PDBStringReader::UnescapeText(raw.data(), raw.size(), text.data());
    if (isHex) {
        std::unique_ptr<PDBString> value(new PDBString(document));
        value->SetData(asRead ? raw.data() : text.data(), length, true);
        if (decrypt && security && objNum != kPDBNoObjNum) value->DecryptHexText(*security, objNum, generation);
        return value.release();
    }
    const std::uint8_t* bytes = text.data();
    std::string longer;
    if (decrypt && security && objNum != kPDBNoObjNum && length > 0) {
        bool usedOutput = false;
        security->Crypt(objNum, generation, text.data(), length, "StrF", false, &longer, &usedOutput);
        if (usedOutput) {
            bytes = reinterpret_cast<const std::uint8_t*>(longer.data());
            length = longer.size();
        }
    }
    auto* value = new PDBString(document);
    try {
        value->SetData(bytes, length, isHex);
    } catch (...) {
        delete value;
        throw;
    }
    return value;
}

// The raw text of the string being read, in a buffer of the thread's that outlives the reading
// (a long chain's /Contents would otherwise cost an allocation of its whole text each); one that
// grew past a /Contents' usual size is given back. A reading inside a reading gets its own.
class ScratchText {
public:
    ScratchText() : m_borrowed(!InUse()), bytes(m_borrowed ? Buffer() : m_own) {
        InUse() = true;
        bytes.clear();
    }
    ~ScratchText() {
        if (!m_borrowed) return;
        bytes.clear();
        if (bytes.capacity() > kKeptCapacity) std::vector<std::uint8_t>().swap(bytes);
        InUse() = false;
    }
    ScratchText(const ScratchText&) = delete;
    ScratchText& operator=(const ScratchText&) = delete;

private:
    static constexpr std::size_t kKeptCapacity = 256 * 1024;
    static std::vector<std::uint8_t>& Buffer() {
        thread_local std::vector<std::uint8_t> buffer;
        return buffer;
    }
    static bool& InUse() {
        thread_local bool inUse = false;
        return inUse;
    }
    bool m_borrowed;
    std::vector<std::uint8_t> m_own;

public:
    std::vector<std::uint8_t>& bytes;
};

} // namespace

std::size_t PDBStringReader::UnescapeText(const std::uint8_t* raw, std::size_t length, std::uint8_t* out) {
    std::size_t n = 0;
    std::size_t i = 0;
    while (i < length) {
        std::uint8_t c = raw[i];
        if (c == '\\') {
            if (i + 1 >= length) break; // a lone backslash at the end stands for nothing
            std::uint8_t e = raw[i + 1];
            i += 2;
            switch (e) {
            case 'n':
                out[n++] = '\n';
                break;
            case 'r':
                out[n++] = '\r';
                break;
            case 't':
                out[n++] = '\t';
                break;
            case 'b':
                out[n++] = '\b';
                break;
            case 'f':
                out[n++] = '\f';
                break;
            case '\r':
                if (i < length && raw[i] == '\n') ++i; // backslash-line end joins the lines
                break;
            case '\n':
                break;
            default:
                if (IsOctal(e)) {
                    int value = e - '0';
                    for (int k = 0; k < 2 && i < length && IsOctal(raw[i]); ++k)
                        value = value * 8 + (raw[i++] - '0');
                    out[n++] = static_cast<std::uint8_t>(value & 0xFF);
                } else {
                    out[n++] = e;
                }
                break;
            }
            continue;
        }
        ++i;
        if (c == '\r') {
            if (i < length && raw[i] == '\n') ++i;
            out[n++] = '\n';
        } else {
            out[n++] = c;
        }
    }
    return n;
}

PDBaseObjCore* PDBStringReader::ReadFromFile(int objNum, int generation) {
    ByteSource src;
    src.file = m_context->GetFile();
    bool isHex = false;
    ScratchText raw;
    CollectRaw(src, &isHex, raw.bytes);
    return MakeString(m_document, raw.bytes, isHex, !(isHex && m_manager->HexInClear()), objNum, generation);
}

void PDBStringReader::SkipObject(int objNum, int generation) {
    // Without a security handler nothing after the raw text can fail: it is collected and dropped.
    if (m_document != nullptr && m_document->GetSecurityData() != nullptr) {
        PDBaseObjReader::SkipObject(objNum, generation);
        return;
    }
    ByteSource src;
    src.file = m_context->GetFile();
    bool isHex = false;
    ScratchText raw;
    CollectRaw(src, &isHex, raw.bytes);
    m_context->SkipWhitespace();
}

void PDBStringReader::SkipTokens(PDFTokenizer* tokenizer, int, int) {
    ByteSource src;
    src.SetInput(tokenizer->GetInput());
    bool isHex = false;
    ScratchText raw;
    CollectRaw(src, &isHex, raw.bytes);
}

PDBaseObjCore* PDBStringReader::ParseTokens(PDFTokenizer* tokenizer, int objNum, int generation) {
    ByteSource src;
    src.SetInput(tokenizer->GetInput());
    bool isHex = false;
    ScratchText raw;
    CollectRaw(src, &isHex, raw.bytes);
    // Objects on this path come from decrypted object streams or carry no number: never decrypted.
    return MakeString(m_document, raw.bytes, isHex, false, objNum, generation);
}
