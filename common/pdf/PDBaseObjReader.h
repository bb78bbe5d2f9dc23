// The object readers, one per value type (streams are read by the dictionary reader's own stream
// reader). ReadObject (file path) and ReadFromTokenizer (token path) are the entry points; the
// subclasses implement ReadFromFile and ParseTokens.
//
// Token path failures reach the caller as "object is not closed: %d %d obj" (KELDORPDFException)
// with the first failure's code and text kept in m_detailCode and m_detailText; running out of
// memory stays KELDORPDFNoMemoryException. Values built before a failure are not handed out.
#ifndef COMMON_PDF_PDBASEOBJREADER_H
#define COMMON_PDF_PDBASEOBJREADER_H

#include "PDBaseObj.h"
#include "PDFEngineUtil.h"
#include "PDFile.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <cstring>
#include <string>
#include <string_view>

class PDBaseObjManager;
class PDBDict;
class PDBIndirectRefFactory;
class PDBName;
class PDFContext;
class PDFile;
class PDFTokenizer;

// Holds a value a reader has built until it is handed on; never deletes a (shared) reference.
struct PDBValueDeleter {
    void operator()(PDBaseObj* value) const {
        if (value != nullptr && value->GetType() != PDBTypeIndirectRef) delete value;
    }
};
using PDBValuePtr = std::unique_ptr<PDBaseObjCore, PDBValueDeleter>;

// Marks the hex strings of a value taken from a decrypted object stream (in nested arrays and
// dictionaries too) to be encrypted when the value is written as an object of its own, as the file
// path leaves the hex strings it decrypts; a signature's /Contents and a cross-reference stream's
// strings stay as they are there.
void EncryptHexStringsOnWrite(PDBaseObjCore* value);

// A sign and at most 18 digits at data (so never past the 64-bit range), ended by a byte before
// `available`: where the digits end, with their value in value; 0, value untouched, for anything else.
inline std::size_t ShortIntAt(const std::uint8_t* data, std::size_t available, std::int64_t& value) {
    constexpr std::size_t kDigits = 18;
    if (available == 0) return 0;
    std::size_t i = data[0] == '+' || data[0] == '-' ? 1 : 0;
    const std::size_t first = i;
    std::uint64_t magnitude = 0;
    while (i < available && i - first <= kDigits && pdfengine::IsDigit(data[i]))
        magnitude = magnitude * 10 + static_cast<std::uint64_t>(data[i++] - '0');
    if (i == first || i - first > kDigits || i >= available) return 0;
    const auto v = static_cast<std::int64_t>(magnitude);
    value = data[0] == '-' ? -v : v;
    return i;
}

// Where the run of white-space at data[at] ends (at itself when none), before `length`.
inline std::size_t WhitespaceEnd(const std::uint8_t* data, std::size_t length, std::size_t at) {
    while (at < length && pdfengine::detail::kCharClasses.of[data[at]] == pdfengine::detail::kWhitespaceClass)
        ++at;
    return at;
}

// A plain real at data ("-0.5", "612.", ".25"): a sign, at most 18 digits, ".", at most 18 digits,
// ended by a byte before `available` that is no sign where the fraction is empty (the fraction's
// reading would take it). Where it ends; 0 for anything else, which the real's reader reads.
inline std::size_t PlainRealAt(const std::uint8_t* data, std::size_t available) {
    constexpr std::size_t kDigits = 18; // far from where the number readings refuse
    auto sign = [&](std::size_t k) { return data[k] == '+' || data[k] == '-'; };
    std::size_t at = available > 0 && sign(0) ? 1 : 0;
    const std::size_t integer = at;
    while (at < available && pdfengine::IsDigit(data[at]))
        ++at;
    if (at - integer > kDigits || at >= available || data[at] != '.') return 0;
    const std::size_t fraction = ++at;
    while (at < available && pdfengine::IsDigit(data[at]))
        ++at;
    return at - fraction <= kDigits && at < available && (at > fraction || !sign(at)) ? at : 0;
}

// A value that a reading for references drops, as the file path's readers take it from the loaded
// window: a number, a name or true, false or null at data, that ends where its reader would leave it
// (before the white-space after it) and that its reader neither keeps as a reference nor refuses.
// Where it ends; 0 for anything else (a string, a list or dictionary, a name too long, a number the
// general readers take their own way, a look-ahead past the window), which the general reading takes.
inline std::size_t LeafItemEnd(const std::uint8_t* data, std::size_t available);
// A list at data (its first item, after the "[" and the white-space after it) of nothing but such
// values apart by white-space, as nearly every rectangle, matrix, colour and font's widths is:
// where its "]" ends in the window, so that a list that may be dropped is stepped over whole; 0 for
// anything else (a comment too), which the general reading reads whole.
std::size_t LeafListEnd(const std::uint8_t* data, std::size_t available);

// The two above over bytes in memory (an object stream's objects), as the token path cuts and
// types them, from `at`: where the item ends when it is a name or a token that is a keyword (or
// what the tokenizer takes for one), a point with at most 18 digits either side, or an integer of
// at most 18 digits (far below where the tokenizer splits one), none of them with a byte above 127;
// where the "]" of a list of such items ends. 0 for anything else.
std::size_t LeafItemEndInMemory(const std::uint8_t* data, std::size_t length, std::size_t at);
std::size_t LeafListEndInMemory(const std::uint8_t* data, std::size_t length, std::size_t at);

// An integer at the file's cursor taken from the loaded window, as nearly every one in a file is
// (ShortIntAt). The cursor is moved past it; false leaves the cursor and anything else to the
// general reading.
inline bool ReadShortInt(PDFile& file, std::int64_t& value) {
    const std::size_t available = file.Remaining();
    const std::size_t end = available != 0 ? ShortIntAt(file.GetCursor()->GetData(), available, value) : 0;
    if (end == 0) return false;
    file.Advance(end);
    return true;
}

// "N G" in plain digits at data, as nearly every reference and definition in a file begins: N of
// at most nine digits, G of at most five and at most 65535, apart by white-space, a byte after G
// before `length`. Where G ends; 0 for anything else, which the general readers read.
inline std::size_t PlainNumberPairAt(const std::uint8_t* data, std::size_t length, int& objNum,
                                     std::uint16_t& generation) {
    using pdfengine::detail::kCharClasses;
    std::size_t at = 0;
    auto number = [&](std::size_t maxDigits, std::int64_t& value) {
        const std::size_t first = at;
        value = 0;
        while (at < length && at - first <= maxDigits && kCharClasses.of[data[at]] == pdfengine::detail::kDigitClass)
            value = value * 10 + (data[at++] - '0');
        return at > first && at - first <= maxDigits;
    };
    auto spaces = [&] {
        const std::size_t first = at;
        while (at < length && kCharClasses.of[data[at]] == pdfengine::detail::kWhitespaceClass)
            ++at;
        return at > first;
    };
    std::int64_t n = 0, g = 0;
    if (!number(9, n) || !spaces() || !number(5, g) || g > 0xFFFF || at >= length) return 0;
    objNum = static_cast<int>(n);
    generation = static_cast<std::uint16_t>(g);
    return at;
}

// "N G R" so, white-space before the "R": the bytes up to and with it; 0 for anything else, which
// the reference reader itself reads.
inline std::size_t PlainReferenceAt(const std::uint8_t* data, std::size_t length, int& objNum,
                                    std::uint16_t& generation) {
    using pdfengine::detail::kCharClasses;
    using pdfengine::detail::kWhitespaceClass;
    std::size_t at = PlainNumberPairAt(data, length, objNum, generation);
    if (at == 0 || kCharClasses.of[data[at]] != kWhitespaceClass) return 0;
    while (at < length && kCharClasses.of[data[at]] == kWhitespaceClass)
        ++at;
    return at < length && data[at] == 'R' ? at + 1 : 0;
}

class PDBaseObjReader {
public:
    explicit PDBaseObjReader(PDBaseObjManager* manager);
    PDBaseObjReader(const PDBaseObjReader&) = delete;
    PDBaseObjReader& operator=(const PDBaseObjReader&) = delete;
    virtual ~PDBaseObjReader();

    virtual PDBaseObjCore* ReadFromFile(int objNum, int generation) = 0;
    // Remembers the position, parses, and gives the value that position as its offset.
    virtual PDBaseObjCore* ReadFromTokenizer(PDFTokenizer* tokenizer, int objNum, int generation);
    virtual PDBaseObjCore* ParseTokens(PDFTokenizer* tokenizer, int objNum, int generation);

    // File path: the value at the cursor, its offset set to its first byte's absolute position,
    // with the white-space after it skipped.
    PDBaseObjCore* ReadObject(int objNum, int generation);
    // Read as ReadObject and ReadFromTokenizer read it (the same checks, the same failures, the
    // same bytes consumed) but not handed out; readers of values read often build nothing.
    virtual void SkipObject(int objNum, int generation);
    void SkipFromTokenizer(PDFTokenizer* tokenizer, int objNum, int generation);

protected:
    virtual void SkipTokens(PDFTokenizer* tokenizer, int objNum, int generation);

    PDDocExBase* m_document;
    PDFContext* m_context;
    PDBaseObjManager* m_manager;
};

class PDBNullReader : public PDBaseObjReader {
public:
    using PDBaseObjReader::PDBaseObjReader;
    PDBaseObjCore* ReadFromFile(int objNum, int generation) override;
    PDBaseObjCore* ParseTokens(PDFTokenizer* tokenizer, int objNum, int generation) override;
};

class PDBBoolReader : public PDBaseObjReader {
public:
    using PDBaseObjReader::PDBaseObjReader;
    PDBaseObjCore* ReadFromFile(int objNum, int generation) override;
    PDBaseObjCore* ParseTokens(PDFTokenizer* tokenizer, int objNum, int generation) override;
};

class PDBIntReader : public PDBaseObjReader {
public:
    using PDBaseObjReader::PDBaseObjReader;
    PDBaseObjCore* ReadFromFile(int objNum, int generation) override;
    PDBaseObjCore* ParseTokens(PDFTokenizer* tokenizer, int objNum, int generation) override;
    void SkipObject(int objNum, int generation) override;

protected:
    void SkipTokens(PDFTokenizer* tokenizer, int objNum, int generation) override;
};

class PDBRealReader : public PDBaseObjReader {
public:
    using PDBaseObjReader::PDBaseObjReader;
    PDBaseObjCore* ReadFromFile(int objNum, int generation) override;
    PDBaseObjCore* ParseTokens(PDFTokenizer* tokenizer, int objNum, int generation) override;
    // The same reading, checks and reports, without the number.
    void SkipObject(int objNum, int generation) override;
    void SkipTokens(PDFTokenizer* tokenizer, int objNum, int generation) override;
};

// Names are at most 381 bytes.
class PDBNameReader : public PDBaseObjReader {
public:
    static constexpr std::size_t kMaxName = 381;
    explicit PDBNameReader(PDBaseObjManager* manager);
    ~PDBNameReader() override;
    PDBaseObjCore* ReadFromFile(int objNum, int generation) override;
    PDBaseObjCore* ParseTokens(PDFTokenizer* tokenizer, int objNum, int generation) override;
    void SkipObject(int objNum, int generation) override;
    // The decoded name at the cursor (file path: with the white-space after it skipped), read as
    // ReadObject and ReadFromTokenizer read it, into key instead of a name of its own.
    void ReadKey(std::string& key);
    void ReadKeyFromTokenizer(PDFTokenizer* tokenizer, std::string& key);

protected:
    void SkipTokens(PDFTokenizer* tokenizer, int objNum, int generation) override;
};

// Inline: every item of every list and dictionary the scans step over asks.
inline std::size_t LeafItemEnd(const std::uint8_t* data, std::size_t available) {
    using pdfengine::detail::kCharClasses;
    using pdfengine::detail::kDigitClass;
    using pdfengine::detail::kWhitespaceClass;
    constexpr std::uint8_t kEnds = pdfengine::detail::kTokenEndClasses;
    if (available == 0) return 0;
    const std::uint8_t c = data[0];
    if (c == '/') {
        std::size_t end = 1;
        while (end < available && (kCharClasses.of[data[end]] & kEnds) == 0)
            ++end;
        return end < available && end - 1 <= PDBNameReader::kMaxName ? end : 0;
    }
    if (c == '.' || c == '+' || c == '-' || kCharClasses.of[c] == kDigitClass) {
        // One scan for what the detection and the readers take: a point right after the digits
        // makes a real (PlainRealAt), anything else an integer (ShortIntAt). Where the detection
        // would see "N G R" the "R" stops the caller's scan.
        constexpr std::size_t kDigits = 18;
        std::size_t at = c == '+' || c == '-' ? 1 : 0;
        const std::size_t first = at;
        while (at < available && kCharClasses.of[data[at]] == kDigitClass)
            ++at;
        if (at >= available || at - first > kDigits) return 0;
        if (data[at] != '.') return at > first ? at : 0;
        const std::size_t fraction = ++at;
        while (at < available && kCharClasses.of[data[at]] == kDigitClass)
            ++at;
        if (at >= available || at - fraction > kDigits) return 0;
        return at > fraction || (data[at] != '+' && data[at] != '-') ? at : 0;
    }
    if (c == 'n' || c == 't' || c == 'f') {
        const std::string_view word = c == 'n' ? "null" : c == 't' ? "true" : "false";
        return available >= word.size() && std::memcmp(data, word.data(), word.size()) == 0 ? word.size() : 0;
    }
    return 0;
}

class PDBIndirectRefReader : public PDBaseObjReader {
public:
    explicit PDBIndirectRefReader(PDBaseObjManager* manager);
    PDBaseObjCore* ReadFromFile(int objNum, int generation) override;
    PDBaseObjCore* ParseTokens(PDFTokenizer* tokenizer, int objNum, int generation) override;

private:
    PDBIndirectRefFactory* m_factory;
};

// File path only: reads the definition whose numbers SetExpected named.
class PDBIndirectReader : public PDBaseObjReader {
public:
    using PDBaseObjReader::PDBaseObjReader;
    void SetExpected(int objNum, int generation) {
        m_expectedObjNum = objNum;
        m_expectedGeneration = generation;
    }
    PDBaseObjCore* ReadFromFile(int objNum, int generation) override;

private:
    int m_expectedObjNum = 0;
    int m_expectedGeneration = 0;
};

class PDBStringReader : public PDBaseObjReader {
public:
    static constexpr std::size_t kMaxRawString = 2147483646;
    using PDBaseObjReader::PDBaseObjReader;
    PDBaseObjCore* ReadFromFile(int objNum, int generation) override;
    PDBaseObjCore* ParseTokens(PDFTokenizer* tokenizer, int objNum, int generation) override;
    void SkipObject(int objNum, int generation) override;
    // Resolves the escapes and line ends of a raw literal (or hex) text; answers the decoded
    // length. out must hold length bytes.
    static std::size_t UnescapeText(const std::uint8_t* raw, std::size_t length, std::uint8_t* out);

protected:
    void SkipTokens(PDFTokenizer* tokenizer, int objNum, int generation) override;
};

class PDBArrayReader : public PDBaseObjReader {
public:
    using PDBaseObjReader::PDBaseObjReader;
    PDBaseObjCore* ReadFromFile(int objNum, int generation) override;
    PDBaseObjCore* ParseTokens(PDFTokenizer* tokenizer, int objNum, int generation) override;
};

// Reached only through the dictionary reader, which hands it the stream's dictionary.
class PDBStreamReader : public PDBaseObjReader {
public:
    explicit PDBStreamReader(PDBaseObjManager* manager);
    ~PDBStreamReader() override;
    PDBaseObjCore* ReadFromFile(int objNum, int generation) override;
    PDBaseObjCore* ParseTokens(PDFTokenizer* tokenizer, int objNum, int generation) override;
    // Takes the dictionary; expectedLength > 0 is the resolved indirect Length.
    void SetPending(PDBDict* dictionary, int expectedLength);

private:
    std::unique_ptr<PDBDict> m_pending;
    int m_expectedLength = 0;
};

class PDBDictReader : public PDBaseObjReader {
public:
    explicit PDBDictReader(PDBaseObjManager* manager);
    ~PDBDictReader() override;
    PDBaseObjCore* ReadFromFile(int objNum, int generation) override;
    PDBaseObjCore* ParseTokens(PDFTokenizer* tokenizer, int objNum, int generation) override;
    PDBStreamReader* GetStreamReader() const { return m_streamReader.get(); }

    // Lists of what was read, one per dictionary being read (they nest), kept for the next.
    struct EntryLists;

private:
    std::unique_ptr<PDBStreamReader> m_streamReader;
    std::unique_ptr<EntryLists> m_lists;
};

#endif
