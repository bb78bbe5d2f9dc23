// The reader base and the readers of null, booleans, numbers, names, references and definitions.
#include "PDBaseObjReader.h"

#include "PDBBool.h"
#include "PDBIndirect.h"
#include "PDBIndirectRefFactory.h"
#include "PDBName.h"
#include "PDBNull.h"
#include "PDBNumber.h"
#include "PDBaseObjManager.h"
#include "PDDocExBase.h"
#include "PDFContext.h"
#include "PDFEngineUtil.h"
#include "PDFNumberText.h"
#include "PDFTokenizer.h"
#include "PDFile.h"
#include "RandomInput.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

using pdfengine::Format;
using pdfengine::IsPdfDelimiter;
using pdfengine::IsPdfWhitespace;
using pdfengine::ThrowPdf;

// Document and context are copied from the manager once, so the manager must have both before it
// makes a reader; a context given to the document later would not reach it.
PDBaseObjReader::PDBaseObjReader(PDBaseObjManager* manager)
    : m_document(manager->GetDocument()), m_context(manager->GetContext()), m_manager(manager) {}

PDBaseObjReader::~PDBaseObjReader() = default;

// Default for a reader without a token form: nothing is consumed and null comes back, which
// ReadFromTokenizer hands on without setting an offset.
PDBaseObjCore* PDBaseObjReader::ParseTokens(PDFTokenizer*, int, int) { return nullptr; }

namespace {

// Runs a token path read with its failures as ReadFromTokenizer reports them.
template <typename Read>
PDBaseObjCore* Reported(int objNum, int generation, Read read) {
    // Formatted only on a failure: the token path reads every value of an object stream here.
    const auto notClosed = [objNum, generation] {
        return Format("object is not closed: %d %d obj", objNum, generation);
    };
    // The handlers run from specific to general and the first match wins, so the two out-of-memory
    // cases have to stay ahead of the wrapping ones.
    try {
        return read();
    } catch (const KELDORPDFNoMemoryException&) {
        // Running out of memory passes through unwrapped at every nesting level, so a caller can
        // tell it from a malformed object.
        throw;
    } catch (const std::bad_alloc&) {
        throw KELDORPDFNoMemoryException();
    } catch (const KELDORPDFException& e) {
        KELDORPDFException wrapped(notClosed());
        // Keep the first failure's reason when an inner object already wrapped it.
        bool innerWrap = e.m_detailCode != 0;
        // With nested containers each level wraps again. If a boolean inside an array fails, the
        // array's wrap stores that failure as its detail; the dictionary around it finds a
        // non-zero detail code and copies code and text on. The message then names the outermost
        // read, while the detail still says "bad bool object".
        wrapped.m_detailCode = innerWrap ? e.m_detailCode : e.GetCode();
        wrapped.m_detailText = innerWrap ? e.m_detailText : e.GetText();
        throw wrapped;
    } catch (const KELDORException& e) {
        KELDORPDFException wrapped(notClosed());
        wrapped.m_detailCode = e.GetCode();
        wrapped.m_detailText = e.GetText();
        throw wrapped;
    } catch (...) {
        // A foreign exception type has no code or text to carry over, so only the message with the
        // object's numbers is left.
        throw KELDORPDFException(notClosed());
    }
}

} // namespace

PDBaseObjCore* PDBaseObjReader::ReadFromTokenizer(PDFTokenizer* tokenizer, int objNum, int generation) {
    // Taken before parsing, because ParseTokens moves the input. For a name this is the byte after
    // the "/", which has already been consumed when the reader starts.
    std::int64_t start = tokenizer->GetInput()->Tell();
    PDBaseObjCore* value = Reported(objNum, generation, [&] { return ParseTokens(tokenizer, objNum, generation); });
    if (value) value->SetOffset(static_cast<std::uint64_t>(start));
    return value;
}

void PDBaseObjReader::SkipFromTokenizer(PDFTokenizer* tokenizer, int objNum, int generation) {
    // The lambda returns null only to fit Reported's signature; going through it gives a skipped
    // value the same wrapped failures as a read one.
    Reported(objNum, generation, [&]() -> PDBaseObjCore* {
        SkipTokens(tokenizer, objNum, generation);
        return nullptr;
    });
}

void PDBaseObjReader::SkipTokens(PDFTokenizer* tokenizer, int objNum, int generation) {
    // Fallback that builds the value and drops it at once, so the checks match a real read.
    // Readers that can check without building override it, and must then fail on the same input.
    PDBValueDeleter()(ParseTokens(tokenizer, objNum, generation));
}

// Goes through ReadObject and therefore also steps over the white-space behind the value. An
// override has to do that itself, or the next read would start on a blank.
void PDBaseObjReader::SkipObject(int objNum, int generation) { PDBValueDeleter()(ReadObject(objNum, generation)); }

PDBaseObjCore* PDBaseObjReader::ReadObject(int objNum, int generation) {
    std::int64_t start = m_context->GetFile()->Tell();
    PDBaseObjCore* value = ReadFromFile(objNum, generation);
    if (value) {
        value->SetOffset(static_cast<std::uint64_t>(start));
        // Leaves the cursor on the next token, ready for the look at what comes next. A null
        // result skips this and leaves the cursor where ReadFromFile put it.
        m_context->SkipWhitespace();
    }
    return value;
}

// ---- null

PDBaseObjCore* PDBNullReader::ReadFromFile(int, int) {
    m_context->ExpectKeyword("null");
    return new PDBNull(m_document);
}

PDBaseObjCore* PDBNullReader::ParseTokens(PDFTokenizer* tokenizer, int, int) {
    // The token is compared as a whole, so "nullx" is refused. NextToken must run first, since
    // TokenEquals looks at the token it cut.
    if (tokenizer->NextToken() != PDFTokenizer::kRegular || !tokenizer->TokenEquals("null"))
        ThrowPdf("bad null object");
    return new PDBNull(m_document);
}

// ---- booleans

PDBaseObjCore* PDBBoolReader::ReadFromFile(int, int) {
    // One byte decides: with anything but "t" the text has to be "false", and ExpectKeyword does
    // the checking.
    if (m_context->GetFile()->Peek() == 't') {
        m_context->ExpectKeyword("true");
        return new PDBBool(m_document, true);
    }
    m_context->ExpectKeyword("false");
    return new PDBBool(m_document, false);
}

PDBaseObjCore* PDBBoolReader::ParseTokens(PDFTokenizer* tokenizer, int, int) {
    if (tokenizer->NextToken() != PDFTokenizer::kRegular) ThrowPdf("bad bool object");
    if (tokenizer->TokenEquals("true")) return new PDBBool(m_document, true);
    if (tokenizer->TokenEquals("false")) return new PDBBool(m_document, false);
    ThrowPdf("bad bool object");
}

// ---- integers

PDBaseObjCore* PDBIntReader::ReadFromFile(int, int) {
    std::int64_t value = 0;
    // The short form is tried first; when it declines, the general reading starts from the same
    // cursor, so ReadShortInt has to leave the cursor alone when it returns false.
    if (ReadShortInt(*m_context->GetFile(), value))
        m_context->SkipWhitespace();
    else // signed 64-bit; a value past its range is refused instead of being written back wrapped
        value = PDFNumberTextToInt64(m_context->ReadNumberText(nullptr, true));
    // The signed value goes in as its 64-bit pattern: -5 is handed over as 18446744073709551611,
    // with true beside it.
    return new PDBInt(m_document, static_cast<std::uint64_t>(value), true);
}

void PDBIntReader::SkipObject(int, int) {
    std::int64_t value = 0;
    // The number is converted although nobody wants it: an integer past the 64-bit range must fail
    // when skipped just as it does when read.
    if (!ReadShortInt(*m_context->GetFile(), value))
        static_cast<void>(PDFNumberTextToInt64(m_context->ReadNumberText(nullptr, true)));
    m_context->SkipWhitespace();
}

PDBaseObjCore* PDBIntReader::ParseTokens(PDFTokenizer* tokenizer, int, int) {
    if (tokenizer->NextToken() != PDFTokenizer::kRegular) ThrowPdf("bad integer number.");
    std::int64_t value =
        ParseInt64OrThrow(tokenizer->GetToken(), static_cast<std::size_t>(tokenizer->GetTokenLength()));
    return new PDBInt(m_document, static_cast<std::uint64_t>(value), true);
}

void PDBIntReader::SkipTokens(PDFTokenizer* tokenizer, int, int) {
    if (tokenizer->NextToken() != PDFTokenizer::kRegular) ThrowPdf("bad integer number.");
    static_cast<void>(ParseInt64OrThrow(tokenizer->GetToken(), static_cast<std::size_t>(tokenizer->GetTokenLength())));
}

// ---- reals

PDBaseObjCore* PDBRealReader::ReadFromFile(int, int) {
    // The document's rules choose how both halves are read. SkipObject makes the same choice, so
    // skipping and reading end at the same place.
    const bool longTokens = m_context->GetRules().longRealTokens;
    std::string integer =
        longTokens ? m_context->ReadLongNumberText(nullptr, true) : m_context->ReadNumberText(nullptr, true);
    if (m_context->IsEOF() || m_context->GetFile()->Peek() != '.') ThrowPdf("bad real number object.");
    m_context->GetFile()->Advance(1);
    std::string fraction =
        longTokens ? m_context->ReadLongNumberText(nullptr, true) : m_context->ReadNumberText(nullptr, true);
    auto* real = new PDBReal(m_document);
    // The halves stay text: "12.50" is stored as "12" and "50", which keeps the written trailing
    // zero.
    real->SetParts(integer, fraction);
    return real;
}

void PDBRealReader::SkipObject(int, int) {
    // A plain real in the window, stepped over where the readings below would leave it; a long one,
    // a sign after the point and a window's end go their way.
    PDFile* file = m_context->GetFile();
    if (const std::size_t end = PlainRealAt(file->GetCursor()->GetData(), file->Remaining()); end > 0) {
        file->Advance(end);
        m_context->SkipWhitespace();
        return;
    }
    const bool longTokens = m_context->GetRules().longRealTokens;
    // Both halves are read for their failures and cursor movement alone; the text is thrown away.
    auto digits = [&] {
        static_cast<void>(longTokens ? m_context->ReadLongNumberText(nullptr, true)
                                     : m_context->ReadNumberText(nullptr, true));
    };
    digits();
    if (m_context->IsEOF() || m_context->GetFile()->Peek() != '.') ThrowPdf("bad real number object.");
    m_context->GetFile()->Advance(1);
    digits();
    m_context->SkipWhitespace();
}

void PDBRealReader::SkipTokens(PDFTokenizer* tokenizer, int, int) {
    if (tokenizer->NextToken() != PDFTokenizer::kRegular) ThrowPdf("bad real number object.");
    const auto length = static_cast<std::size_t>(tokenizer->GetTokenLength());
    const void* point = std::memchr(tokenizer->GetToken(), '.', length);
    // Mirrors the split in ParseTokens without copying the token. "12.345" has length 6 and its
    // point at 2, so integer is 2 and fraction 6 - 2 - 1 = 3. Without a point the whole token
    // counts as integer and fraction is 0.
    const std::size_t integer =
        point != nullptr ? static_cast<std::size_t>(static_cast<const char*>(point) - tokenizer->GetToken()) : length;
    const std::size_t fraction = point != nullptr ? length - integer - 1 : 0;
    // Same condition as in ParseTokens, so a dropped real reports its split exactly as a built one
    // would.
    if (integer > 19 || fraction > 19) tokenizer->ReportSplit();
}

PDBaseObjCore* PDBRealReader::ParseTokens(PDFTokenizer* tokenizer, int, int) {
    if (tokenizer->NextToken() != PDFTokenizer::kRegular) ThrowPdf("bad real number object.");
    std::string token(tokenizer->GetToken(), static_cast<std::size_t>(tokenizer->GetTokenLength()));
    std::size_t point = token.find('.');
    std::string integer = token.substr(0, point);
    // The missing point needs its own case: npos + 1 wraps to 0, and substr(0) would repeat the
    // whole token as the fraction.
    std::string fraction = point == std::string::npos ? std::string() : token.substr(point + 1);
    // Must come before the cuts below, after which neither half could exceed 19. Each half keeps
    // its first 19 characters, a sign counting as one: a fraction of 25 digits loses its last 6.
    if (integer.size() > 19 || fraction.size() > 19) tokenizer->ReportSplit();
    if (integer.size() > 19) integer.resize(19);
    if (fraction.size() > 19) fraction.resize(19);
    PDBReal* real = new (std::nothrow) PDBReal(m_document);
    if (real == nullptr) ThrowPdf("no memory.");
    real->SetParts(integer, fraction);
    return real;
}

// ---- names

PDBNameReader::PDBNameReader(PDBaseObjManager* manager) : PDBaseObjReader(manager) {}

PDBNameReader::~PDBNameReader() = default;

namespace {

// The written bytes of the name at the cursor after its "/", up to the first white-space or
// delimiter, a window's run at a time; into, when given, gets them.
void ReadWrittenName(PDFile* file, std::string* into) {
    // Counts across windows, so the limit holds for the whole name and not for each run.
    std::size_t length = 0;
    while (!file->IsEOF()) {
        const std::size_t available = file->Remaining();
        if (available == 0) {
            file->Peek(); // loads what follows; nothing loaded ends the name
            if (file->Remaining() == 0) break;
            continue;
        }
        const std::uint8_t* data = file->GetCursor()->GetData();
        std::size_t run = 0;
        while (run < available && !IsPdfWhitespace(data[run]) && !IsPdfDelimiter(data[run]))
            ++run;
        // Written as a subtraction so that the sum cannot overflow; length never exceeds kMaxName,
        // so the difference cannot go below zero. With 3 bytes left, a run of 3 passes and one of
        // 4 throws before anything is appended or consumed.
        if (run > PDBNameReader::kMaxName - length) ThrowPdf("too long name!");
        if (into != nullptr) into->append(reinterpret_cast<const char*>(data), run);
        length += run;
        file->Advance(run);
        // A run shorter than the window met an end byte. A run that fills it may go on in the
        // next: "Font " loaded as "Fo" and "nt " gives 2 of 2, so the loop continues, then 2 of 3,
        // and it stops.
        if (run < available) break;
    }
}

// The token path's twin: the name's written bytes at the input.
void ParseWrittenName(RandomInput* input, std::string* into) {
    if (input->IsMemory()) {
        // Bytes in memory (an object stream's objects): the run up to the name's end at once.
        auto* memory = static_cast<BufferRandomInput*>(input);
        const std::uint8_t* bytes = memory->Bytes();
        // A negative position is raised to 0 before the cast, which would otherwise turn it into a
        // huge index.
        const auto at = static_cast<std::size_t>(std::max<std::int64_t>(memory->Position(), 0));
        std::size_t end = at;
        while (end < memory->Length() && !IsPdfWhitespace(bytes[end]) && !IsPdfDelimiter(bytes[end]) &&
               bytes[end] != 0xFF)
            ++end;
        if (end - at > PDBNameReader::kMaxName) {
            // Puts the input where the byte-wise loop below stands when it throws, with kMaxName
            // bytes consumed, so both kinds of input fail at the same position.
            memory->SetPosition(static_cast<std::int64_t>(at + PDBNameReader::kMaxName));
            ThrowPdf("too long name!");
        }
        memory->SetPosition(static_cast<std::int64_t>(end));
        if (into != nullptr) into->assign(reinterpret_cast<const char*>(bytes) + at, end - at);
        return;
    }
    std::size_t length = 0;
    while (!input->AtEnd()) {
        std::uint8_t c = input->Peek();
        if (IsPdfWhitespace(c) || IsPdfDelimiter(c) || c == 0xFF) break;
        // Tested after the end check, so a name of exactly kMaxName bytes followed by a delimiter
        // is still accepted.
        if (length == PDBNameReader::kMaxName) ThrowPdf("too long name!");
        if (into != nullptr) into->push_back(static_cast<char>(c));
        ++length;
        input->Advance();
    }
}

} // namespace

PDBaseObjCore* PDBNameReader::ReadFromFile(int, int) {
    m_context->GetFile()->Advance(1); // "/"
    std::string name;
    ReadWrittenName(m_context->GetFile(), &name);
    return new PDBName(m_document, PDBName::FromWritten(name));
}

namespace {

void Decode(std::string& key) {
    // Most keys hold no escape and skip the conversion; "A#20B" becomes "A B".
    if (key.find('#') != std::string::npos) key = PDBName::FromWritten(key);
}

} // namespace

void PDBNameReader::ReadKey(std::string& key) {
    PDFile* file = m_context->GetFile();
    file->Advance(1); // "/"
    // A key that ends in the loaded window, as nearly every one does: taken in one run.
    const std::size_t available = file->Remaining();
    // With an empty window data stays null and the loop does not run; run < available is then
    // false and the general way below loads more.
    const std::uint8_t* data = available != 0 ? file->GetCursor()->GetData() : nullptr;
    std::size_t run = 0;
    bool escaped = false;
    constexpr std::uint8_t kEnds = pdfengine::detail::kTokenEndClasses;
    while (run < available && (pdfengine::detail::kCharClasses.of[data[run]] & kEnds) == 0)
        escaped |= data[run++] == '#';
    // An end byte inside the window proves the key is complete. A key touching the window's end,
    // or one too long, goes to ReadWrittenName, which starts at the key's first byte because only
    // the "/" has been consumed so far.
    if (run < available && run <= kMaxName) {
        key.assign(reinterpret_cast<const char*>(data), run);
        file->Advance(run);
        if (escaped) key = PDBName::FromWritten(key);
        m_context->SkipWhitespace();
        return;
    }
    // ReadWrittenName appends, so a key left from the caller's previous entry has to go first.
    key.clear();
    ReadWrittenName(file, &key);
    Decode(key);
    m_context->SkipWhitespace();
}

void PDBNameReader::ReadKeyFromTokenizer(PDFTokenizer* tokenizer, std::string& key) {
    // A key has no object numbers of its own, so its failures read "object is not closed: -1 -1
    // obj".
    Reported(-1, -1, [&]() -> PDBaseObjCore* {
        key.clear();
        ParseWrittenName(tokenizer->GetInput(), &key);
        Decode(key);
        return nullptr;
    });
}

void PDBNameReader::SkipObject(int, int) {
    m_context->GetFile()->Advance(1); // "/"
    // The length limit still applies, but the bytes are neither collected nor decoded.
    ReadWrittenName(m_context->GetFile(), nullptr);
    m_context->SkipWhitespace();
}

PDBaseObjCore* PDBNameReader::ParseTokens(PDFTokenizer* tokenizer, int, int) {
    std::string name;
    // Starts behind the "/"; standing on it, the parse would end at once with an empty name, since
    // "/" is itself a delimiter.
    ParseWrittenName(tokenizer->GetInput(), &name);
    return new PDBName(m_document, PDBName::FromWritten(name));
}

void PDBNameReader::SkipTokens(PDFTokenizer* tokenizer, int, int) { ParseWrittenName(tokenizer->GetInput(), nullptr); }

// ---- references

PDBIndirectRefReader::PDBIndirectRefReader(PDBaseObjManager* manager)
    : PDBaseObjReader(manager), m_factory(manager->GetRefFactory()) {}

PDBaseObjCore* PDBIndirectRefReader::ReadFromFile(int, int) {
    PDFile* file = m_context->GetFile();
    int number = 0;
    std::uint16_t gen = 0;
    // Zero means no plain reference lies whole in the window; nothing has been consumed then, and
    // the general reading below starts from the same byte.
    if (const std::size_t plain = PlainReferenceAt(file->GetCursor()->GetData(), file->Remaining(), number, gen)) {
        file->Advance(plain);
        return m_factory->GetRef(number, gen);
    }
    std::int64_t objNum = m_context->ReadInt64(nullptr, true);
    // Checked at 64 bits before narrowing: 4294967297 cast to int would silently name object 1.
    // The generation below has the same need, as 65536 would become 0.
    if (objNum < INT_MIN || objNum > INT_MAX) ThrowPdf("bad indirect ref.");
    m_context->SkipWhitespace();
    std::int64_t generation = m_context->ReadInt64(nullptr, true);
    if (generation < 0 || generation > 0xFFFF) ThrowPdf("too big genere");
    m_context->SkipWhitespace();
    if (m_context->IsEOF() || m_context->GetFile()->Peek() != 'R') ThrowPdf("bad indirect ref.");
    m_context->GetFile()->Advance(1);
    // The reference comes from the factory, and unlike other values it is not the caller's to
    // free.
    return m_factory->GetRef(static_cast<int>(objNum), static_cast<std::uint16_t>(generation));
}

PDBaseObjCore* PDBIndirectRefReader::ParseTokens(PDFTokenizer* tokenizer, int, int) {
    std::string error;
    if (tokenizer->NextToken() != PDFTokenizer::kRegular) ThrowPdf("bad indirect reference.");
    int objNum = ParseInt32Text(tokenizer->GetToken(), static_cast<std::size_t>(tokenizer->GetTokenLength()), &error);
    // The number is parsed before this NextToken, which replaces the token it was read from; a bad
    // number stops here without cutting another.
    if (!error.empty() || tokenizer->NextToken() != PDFTokenizer::kRegular) ThrowPdf("bad indirect reference.");
    int generation =
        ParseInt32Text(tokenizer->GetToken(), static_cast<std::size_t>(tokenizer->GetTokenLength()), &error);
    if (!error.empty() || generation < 0 || generation > 0xFFFF) ThrowPdf("bad indirect reference.");
    if (tokenizer->NextToken() != PDFTokenizer::kRegular || !tokenizer->TokenEquals("R"))
        ThrowPdf("bad indirect reference.");
    return m_factory->GetRef(objNum, static_cast<std::uint16_t>(generation));
}

// ---- definitions

PDBaseObjCore* PDBIndirectReader::ReadFromFile(int, int) {
    // Reading the value may read other objects (an indirect stream Length) through this reader.
    int objNum = m_expectedObjNum;
    // Local copies keep the header check and the definition built at the end on the same numbers,
    // even if a nested read gives the members new values.
    int generation = m_expectedGeneration;
    m_context->SkipWhitespace();
    // "N G obj" as expected, in plain digits: read from the window; anything else (and a number
    // that is not the one expected, with its message) the general way.
    auto plainHeader = [&] {
        PDFile* file = m_context->GetFile();
        const std::uint8_t* data = file->GetCursor()->GetData();
        const std::size_t loaded = file->Remaining();
        int number = 0;
        std::uint16_t gen = 0;
        std::size_t at = PlainNumberPairAt(data, loaded, number, gen);
        // A mismatch is not reported here: nothing has been consumed, so the general way reads the
        // numbers again and throws "bad id" or "bad genere".
        if (at == 0 || number != objNum || gen != generation) return false;
        while (at < loaded && pdfengine::IsPdfWhitespace(data[at]))
            ++at;
        // Fewer than 3 loaded bytes, as when the window ends after "ob", also go the general way.
        if (loaded - at < 3 || std::memcmp(data + at, "obj", 3) != 0) return false;
        // The cursor moves only once everything matched. For "12 0 obj" at is 5 here, so it
        // advances 8.
        file->Advance(at + 3);
        m_context->SkipWhitespace();
        return true;
    };
    if (!plainHeader()) {
        if (m_context->ReadInt64(nullptr, true) != objNum) ThrowPdf("bad id");
        if (m_context->ReadInt64(nullptr, true) != generation) ThrowPdf("bad genere");
        m_context->ExpectKeyword("obj");
    }
    // At "endobj" ReadObject gives null and consumes nothing, so "5 0 obj endobj" yields a
    // definition with a null value.
    PDBValuePtr value(m_manager->ReadObject(objNum, generation));
    auto* definition = new PDBIndirect(m_document, objNum, static_cast<std::uint16_t>(generation), value.get());
    // Released only once the definition exists: if its construction throws, the PDBValuePtr still
    // frees the value.
    value.release();
    return definition;
}
