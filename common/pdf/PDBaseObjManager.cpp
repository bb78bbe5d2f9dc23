#include "PDBaseObjManager.h"

#include "PDBArray.h"
#include "PDBIndirectRef.h"
#include "PDBIndirectRefFactory.h"
#include "PDBName.h"
#include "PDBNumber.h"
#include "PDBNull.h"
#include "PDBaseObjReader.h"
#include "PDDocExBase.h"
#include "PDFEngineUtil.h"
#include "PDFContext.h"
#include "PDFTokenizer.h"
#include "RandomInput.h"

#include "KELDORException.h"

#include <cstdint>
#include <cstring>
#include <new>

using pdfengine::Format;
using pdfengine::ThrowPdf;

PDBaseObjManager::DepthGuard::DepthGuard(int& depth, int limit, const char* message) : m_depth(depth) {
    if (m_depth >= limit) ThrowPdf(message);
    ++m_depth;
}

PDBaseObjManager::PDBaseObjManager(PDDocExBase* document)
    : m_document(document), m_context(document ? document->GetContext() : nullptr) {
    if (document == nullptr || m_context == nullptr)
        pdfengine::ThrowKeldor("cant initialize object manager.", lv::kErrInternal);
    m_factory = std::make_unique<PDBIndirectRefFactory>(document);
    m_factory->ShortLivedWhile(&m_referencesOnly);
    m_readers[PDBTypeNull] = std::make_unique<PDBNullReader>(this);
    m_readers[PDBTypeIndirectRef] = std::make_unique<PDBIndirectRefReader>(this);
    m_readers[PDBTypeString] = std::make_unique<PDBStringReader>(this);
    m_readers[PDBTypeName] = std::make_unique<PDBNameReader>(this);
    m_readers[PDBTypeBool] = std::make_unique<PDBBoolReader>(this);
    m_readers[PDBTypeInt] = std::make_unique<PDBIntReader>(this);
    m_readers[PDBTypeReal] = std::make_unique<PDBRealReader>(this);
    m_readers[PDBTypeArray] = std::make_unique<PDBArrayReader>(this);
    m_readers[PDBTypeDict] = std::make_unique<PDBDictReader>(this);
    m_readers[PDBTypeIndirect] = std::make_unique<PDBIndirectReader>(this);
    m_dropped = std::make_unique<PDBNull>(document);
}

PDBaseObjManager::~PDBaseObjManager() {
    // Readers first: the name reader's reusable name and a pending stream dictionary may hold
    // references of the factory.
    for (auto& reader : m_readers)
        reader.reset();
    m_factory.reset();
}

PDBaseObjReader* PDBaseObjManager::GetReader(int type) const {
    if (type < 0 || type >= 13) return nullptr;
    return m_readers[type].get();
}

PDBaseObjReader* PDBaseObjManager::ReaderAtCursor(PDBObjectType& type) {
    type = m_context->DetectObjectType();
    if (type == PDBTypeEndObj) return nullptr;
    PDBaseObjReader* reader = GetReader(type);
    if (type == PDBTypeNone || reader == nullptr) ThrowPdf("unknown object.");
    return reader;
}

PDBaseObjCore* PDBaseObjManager::ReadObject(int objNum, int generation) {
    PDBObjectType type = PDBTypeNone;
    PDBaseObjReader* reader = ReaderAtCursor(type);
    return reader != nullptr ? reader->ReadObject(objNum, generation) : nullptr;
}

namespace {

// Whether ReferencesOnly reads a value of the type whole: a reference, what may hold one, a null
// (which a dictionary takes as no entry at all), and in an encrypted document a string, which the
// dictionary around it may still decrypt (and fail to).
bool ReadWhole(PDBObjectType type, const PDDocExBase* document) {
    return type == PDBTypeIndirectRef || type == PDBTypeArray || type == PDBTypeDict || type == PDBTypeNull ||
           (type == PDBTypeString && document->GetSecurityData() != nullptr);
}

// The lexer's byte classes (white-space, delimiters, digits).
using pdfengine::detail::kCharClasses;
using pdfengine::detail::kDelimiterClass;
using pdfengine::detail::kDigitClass;
using pdfengine::detail::kWhitespaceClass;

// A plain value in memory (an object stream's), as the type detection and the readers would take
// it at the cursor: an integer of at most 18 digits, or "N G R" in plain digits, apart by
// white-space and each ended by white-space, a delimiter or the end of the bytes. kNone for
// anything else (a sign, a real, a comment, a token the tokenizer would split, a reference its
// reader refuses), which the general readers take.
class PlainItemReader {
public:
    PlainItemReader(const std::uint8_t* data, std::size_t length, std::size_t at)
        : m_data(data), m_length(length), m_at(at) {}
    enum Kind { kNone, kInteger, kReference };
    struct Item {
        Kind kind = kNone;
        std::uint64_t value = 0; // the integer, or the reference's number
        std::uint64_t generation = 0;
        std::size_t start = 0; // where the general readers would begin: before the white-space
    };
    // Where the items read end.
    std::size_t Position() const { return m_at; }
    // The item at the position, which moves past it; kNone leaves it.
    Item Next() {
        Item item;
        item.start = m_at;
        const Token& first = Ahead(0);
        if (first.kind != Token::kDigits || first.Size() > kIntegerDigits) return item;
        // The look-ahead of the type detection: a second integer and "R" make a reference.
        const Token& second = Ahead(1);
        if (second.kind == Token::kComment || second.kind == Token::kLong || second.kind == Token::kSigned) return item;
        if (second.kind == Token::kDigits) {
            if (second.Size() > kIntegerDigits) return item;
            const Token& third = Ahead(2);
            if (third.kind == Token::kComment || third.kind == Token::kLong) return item;
            if (third.kind == Token::kOther && third.Size() == 1 && m_data[third.from] == 'R') {
                // Out of the ranges the reference reader refuses: its message, not this one's.
                if (first.Size() > 9 || second.value > 0xFFFF) return item;
                item.kind = kReference;
                item.value = first.value;
                item.generation = second.value;
                m_at = third.to;
                Drop(3);
                return item;
            }
        }
        item.kind = kInteger;
        item.value = first.value;
        m_at = first.to;
        Drop(1);
        return item;
    }

private:
    static constexpr std::size_t kIntegerDigits = 18; // never past the 64-bit range
    static constexpr std::size_t kLongToken = 64;     // far below where the tokenizer splits one
    struct Token {
        // kNone: a delimiter or the end stands there.
        enum Kind { kNone, kDigits, kSigned, kOther, kComment, kLong } kind = kNone;
        std::size_t from = 0, to = 0;
        std::uint64_t value = 0; // of the first 18 digits
        std::size_t Size() const { return to - from; }
    };
    Token TokenAt(std::size_t at) const {
        Token t;
        while (at < m_length && kCharClasses.of[m_data[at]] == kWhitespaceClass)
            ++at;
        t.from = t.to = at;
        if (at >= m_length) return t;
        if (m_data[at] == '%') {
            t.kind = Token::kComment;
            return t;
        }
        std::uint8_t seen = kDigitClass;
        std::uint64_t value = 0;
        for (; at < m_length; ++at) {
            const std::uint8_t c = kCharClasses.of[m_data[at]];
            if ((c & pdfengine::detail::kTokenEndClasses) != 0) break;
            if (at - t.from == kLongToken) {
                t.kind = Token::kLong;
                return t;
            }
            seen &= c;
            if (at - t.from < kIntegerDigits) value = value * 10 + static_cast<std::uint64_t>(m_data[at] - '0');
        }
        t.to = at;
        if (t.to == t.from) return t;
        t.value = value;
        t.kind = seen != 0                                        ? Token::kDigits
                 : m_data[t.from] == '+' || m_data[t.from] == '-' ? Token::kSigned
                                                                  : Token::kOther;
        return t;
    }

    // The tokens from the position on, each cut once however many items look at it.
    const Token& Ahead(std::size_t k) {
        for (; m_ahead <= k && m_ahead < kAhead; ++m_ahead)
            m_tokens[m_ahead] = TokenAt(m_ahead == 0 ? m_at : m_tokens[m_ahead - 1].to);
        return m_tokens[k];
    }
    void Drop(std::size_t n) {
        for (std::size_t i = n; i < m_ahead && i < kAhead; ++i)
            m_tokens[i - n] = m_tokens[i];
        m_ahead = m_ahead > n ? m_ahead - n : 0;
    }

    const std::uint8_t* m_data;
    std::size_t m_length;
    std::size_t m_at;
    static constexpr std::size_t kAhead = 3; // a reference's three tokens
    Token m_tokens[kAhead];
    std::size_t m_ahead = 0; // how many of m_tokens are cut
};

} // namespace

PDBaseObjCore* PDBaseObjManager::PlainValue(std::uint64_t value, std::uint64_t generation, bool reference,
                                            std::int64_t start) {
    try {
        PDBaseObjCore* made = reference ? static_cast<PDBaseObjCore*>(m_factory->GetRef(
                                              static_cast<int>(value), static_cast<std::uint16_t>(generation)))
                                        : new PDBInt(m_document, value, true);
        made->SetOffset(static_cast<std::uint64_t>(start));
        return made;
    } catch (const std::bad_alloc&) {
        throw KELDORPDFNoMemoryException();
    }
}

PDBaseObjCore* PDBaseObjManager::ReadPlainFromTokenizer(PDFTokenizer* tokenizer, bool whole) {
    BufferRandomInput* memory = tokenizer->GetMemory();
    if (memory == nullptr || memory->Position() < 0) return nullptr;
    PlainItemReader reader(memory->Bytes(), memory->Length(), static_cast<std::size_t>(memory->Position()));
    const PlainItemReader::Item item = reader.Next();
    if (item.kind == PlainItemReader::kNone) return nullptr;
    memory->SetPosition(static_cast<std::int64_t>(reader.Position()));
    if (item.kind == PlainItemReader::kInteger && !whole && m_referencesOnly) return m_dropped.get();
    return PlainValue(item.value, item.generation, item.kind == PlainItemReader::kReference,
                      static_cast<std::int64_t>(item.start));
}

void PDBaseObjManager::KeepHeldFirst(HeldFirst& first, PDBArray& array) {
    if (!first.held) return;
    first.held = false;
    PDBValuePtr value(PlainValue(first.value, 0, false, first.start));
    array.Append(value.get());
    value.release();
}

std::size_t PDBaseObjManager::ReadPlainRunFromTokenizer(PDFTokenizer* tokenizer, PDBArray& array, HeldFirst* first) {
    BufferRandomInput* memory = tokenizer->GetMemory();
    if (memory == nullptr || memory->Position() < 0) return 0;
    PlainItemReader reader(memory->Bytes(), memory->Length(), static_cast<std::size_t>(memory->Position()));
    std::size_t count = 0;
    for (;;) {
        const PlainItemReader::Item item = reader.Next();
        if (item.kind == PlainItemReader::kNone) break;
        ++count;
        memory->SetPosition(static_cast<std::int64_t>(reader.Position()));
        const bool empty = array.GetCount() == 0 && (first == nullptr || !first->held);
        if (item.kind == PlainItemReader::kInteger) {
            // The first item stays whatever the manager drops: a destination names its page there.
            if (!empty && m_referencesOnly) continue;
            if (empty && first != nullptr) {
                *first = HeldFirst{true, item.value, static_cast<std::int64_t>(item.start)};
                continue;
            }
        } else if (first != nullptr) {
            KeepHeldFirst(*first, array);
        }
        PDBValuePtr value(PlainValue(item.value, item.generation, item.kind == PlainItemReader::kReference,
                                     static_cast<std::int64_t>(item.start)));
        array.Append(value.get());
        value.release(); // the array's now; a reference stays the factory's
    }
    return count;
}

bool PDBaseObjManager::ReadKey(std::string& key, int objNum, int generation, PDBaseObjCore** other) {
    // A "/" is all the detection looks at to tell a name: the name reader takes it from there.
    if (!m_context->IsEOF() && m_context->GetFile()->Peek() == '/') {
        static_cast<PDBNameReader*>(m_readers[PDBTypeName].get())->ReadKey(key);
        return true;
    }
    PDBObjectType type = PDBTypeNone;
    PDBaseObjReader* reader = ReaderAtCursor(type);
    if (type == PDBTypeName) {
        static_cast<PDBNameReader*>(reader)->ReadKey(key);
        return true;
    }
    *other = reader != nullptr ? reader->ReadObject(objNum, generation) : nullptr;
    return false;
}

bool PDBaseObjManager::ReadKeyFromTokenizer(PDFTokenizer* tokenizer, std::string& key, PDBaseObjCore** other) {
    // In memory a key's "/" tells it without a token cut: the cursor goes where the detection leaves it.
    if (BufferRandomInput* memory = tokenizer->GetMemory()) {
        const std::int64_t start = memory->Position();
        tokenizer->SkipWhitespace();
        const std::int64_t at = memory->Position();
        if (at >= 0 && static_cast<std::uint64_t>(at) < memory->Length() &&
            memory->Bytes()[static_cast<std::size_t>(at)] == '/') {
            // A key of at most the longest name is taken in one run, as the name reader takes it.
            const std::uint8_t* bytes = memory->Bytes();
            const std::size_t from = static_cast<std::size_t>(at) + 1;
            std::size_t end = from;
            bool escaped = false;
            constexpr std::uint8_t kEnds = pdfengine::detail::kTokenEndClasses;
            while (end < memory->Length() && (kCharClasses.of[bytes[end]] & kEnds) == 0 && bytes[end] != 0xFF)
                escaped |= bytes[end++] == '#';
            if (end - from <= PDBNameReader::kMaxName) {
                key.assign(reinterpret_cast<const char*>(bytes) + from, end - from);
                if (escaped) key = PDBName::FromWritten(key);
                memory->SetPosition(static_cast<std::int64_t>(end));
                return true;
            }
            memory->SetPosition(at + 1);
            static_cast<PDBNameReader*>(m_readers[PDBTypeName].get())->ReadKeyFromTokenizer(tokenizer, key);
            return true;
        }
        memory->SetPosition(start); // anything else is detected from where it was, as ever
    }
    const PDBObjectType type = DetectTokenType(tokenizer);
    PDBaseObjReader* reader = GetReader(type);
    if (reader == nullptr) ThrowPdf("unknown object.");
    if (type == PDBTypeName) {
        static_cast<PDBNameReader*>(reader)->ReadKeyFromTokenizer(tokenizer, key);
        return true;
    }
    *other = reader->ReadFromTokenizer(tokenizer, -1, -1);
    return false;
}

PDBaseObjCore* PDBaseObjManager::ReadValue(int objNum, int generation) {
    if (!m_referencesOnly) return ReadObject(objNum, generation);
    PDBObjectType type = PDBTypeNone;
    PDBaseObjReader* reader = ReaderAtCursor(type);
    if (reader == nullptr) return nullptr;
    if (ReadWhole(type, m_document)) {
        m_droppable = type == PDBTypeArray || type == PDBTypeDict;
        return reader->ReadObject(objNum, generation);
    }
    reader->SkipObject(objNum, generation);
    return m_dropped.get();
}

PDBaseObjCore* PDBaseObjManager::ReadValueFromTokenizer(PDFTokenizer* tokenizer, int objNum, int generation) {
    if (!m_referencesOnly) return ReadObjectFromTokenizer(tokenizer, objNum, generation);
    PDBObjectType type = DetectTokenType(tokenizer);
    PDBaseObjReader* reader = GetReader(type);
    if (reader == nullptr) ThrowPdf("unknown object.");
    if (ReadWhole(type, m_document)) {
        m_droppable = type == PDBTypeArray || type == PDBTypeDict;
        return reader->ReadFromTokenizer(tokenizer, objNum, generation);
    }
    reader->SkipFromTokenizer(tokenizer, objNum, generation);
    return m_dropped.get();
}

PDBaseObjCore* PDBaseObjManager::ReadIndirectObject(int objNum, int generation) {
    auto* reader = static_cast<PDBIndirectReader*>(m_readers[PDBTypeIndirect].get());
    reader->SetExpected(objNum, generation);
    return reader->ReadObject(objNum, generation);
}

PDBaseObjCore* PDBaseObjManager::ReadObjectFromTokenizer(PDFTokenizer* tokenizer, int objNum, int generation) {
    PDBObjectType type = DetectTokenType(tokenizer);
    PDBaseObjReader* reader = GetReader(type);
    if (reader == nullptr) ThrowPdf("unknown object.");
    return reader->ReadFromTokenizer(tokenizer, objNum, generation);
}

PDBObjectType PDBaseObjManager::DetectTokenType(PDFTokenizer* tokenizer) {
    RandomInput* input = tokenizer->GetInput();
    std::int64_t start = input->Tell();
    int token = tokenizer->NextToken();
    switch (token) {
    case '(':
        input->ReturnTo(input->Tell() - 1);
        return PDBTypeString;
    case '/':
        return PDBTypeName;
    case '[':
        return PDBTypeArray;
    case '<':
        if (!input->AtEnd() && input->Peek() == '<') {
            input->Advance();
            return PDBTypeDict;
        }
        input->ReturnTo(input->Tell() - 1);
        return PDBTypeString;
    case PDFTokenizer::kRegular:
        break;
    default: {
        std::string text = "unknown delimiter: ";
        if (token >= 0 && token != 0) text += static_cast<char>(token);
        ThrowPdf(text);
    }
    }
    // A regular token has a byte at least, so a keyword can match only where its first byte stands.
    const char* text = tokenizer->GetToken();
    std::size_t length = static_cast<std::size_t>(tokenizer->GetTokenLength());
    if (text[0] == 'n' && tokenizer->TokenEquals("null")) {
        input->ReturnTo(start);
        return PDBTypeNull;
    }
    if ((text[0] == 't' && tokenizer->TokenEquals("true")) || (text[0] == 'f' && tokenizer->TokenEquals("false"))) {
        input->ReturnTo(start);
        return PDBTypeBool;
    }
    if (FindChar(text, length, '.') >= 0) {
        input->ReturnTo(start);
        return PDBTypeReal;
    }
    if (!IsIntegerText(text, length))
        ThrowPdf(Format("Detected unknown object. (offset: %lld )", static_cast<long long>(start)));
    bool reference = tokenizer->NextToken() == PDFTokenizer::kRegular &&
                     IsIntegerText(tokenizer->GetToken(), static_cast<std::size_t>(tokenizer->GetTokenLength())) &&
                     tokenizer->NextToken() == PDFTokenizer::kRegular && tokenizer->GetToken()[0] == 'R' &&
                     tokenizer->TokenEquals("R");
    input->ReturnTo(start);
    return reference ? PDBTypeIndirectRef : PDBTypeInt;
}

int PDBaseObjManager::FindChar(const char* bytes, std::size_t length, char c) {
    const void* hit = std::memchr(bytes, c, length);
    return hit ? static_cast<int>(static_cast<const char*>(hit) - bytes) : -1;
}

bool PDBaseObjManager::IsIntegerText(const char* bytes, std::size_t length) {
    if (length < 1) return false;
    std::size_t i = 0;
    if (bytes[0] == '+' || bytes[0] == '-') {
        if (length < 2) return false;
        i = 1;
    }
    for (; i < length; ++i)
        if (!pdfengine::IsDigit(static_cast<unsigned char>(bytes[i]))) return false;
    return true;
}
