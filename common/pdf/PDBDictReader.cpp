// The dictionary reader and its stream reader.
#include "PDBArray.h"
#include "PDBDict.h"
#include "PDBIndirectRef.h"
#include "PDBIndirectRefFactory.h"
#include "PDBName.h"
#include "PDBNumber.h"
#include "PDBStream.h"
#include "PDBString.h"
#include "PDBaseObjManager.h"
#include "PDBaseObjReader.h"
#include "PDDocExBase.h"
#include "PDFContext.h"
#include "PDFEngineUtil.h"
#include "PDFReadObserver.h"
#include "PDFTokenizer.h"
#include "PDFile.h"
#include "RandomInput.h"
#include "SecurityDataBase.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <deque>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

using pdfengine::Format;
using pdfengine::ThrowPdf;

namespace {

const char kBeyondEnd[] = "stream length is beyond the end of file.";

bool TypeIs(const PDBDict* dict, const char* name) {
    const PDBaseObj* type = dict->GetValue("Type");
    return type && type->GetType() == PDBTypeName && static_cast<const PDBName*>(type)->Is(name);
}

// A stream length as the readers accept it: an integer from 0 to INT_MAX.
int CheckedLength(const PDBaseObj* value) {
    if (value == nullptr || value->GetType() != PDBTypeInt) ThrowPdf("stream length does not exist");
    std::int64_t length = static_cast<const PDBInt*>(value)->GetValue64();
    if (length < 0 || length > INT_MAX) ThrowPdf("stream length is out of range.");
    return static_cast<int>(length);
}

// Whether "endstream" starts after at most one end of line (CR, LF or CR LF) at bytes.
bool EndstreamAfterEndOfLine(const std::uint8_t* bytes, std::size_t available) {
    std::size_t i = 0;
    if (i < available && bytes[i] == '\r') ++i;
    if (i < available && bytes[i] == '\n') ++i;
    return available - i >= 9 && std::memcmp(bytes + i, "endstream", 9) == 0;
}

// Consumes "endstream" after the data when it follows (after white-space where the rules allow),
// and tells the observer whether it was where the data's length says.
void ConsumeEndstream(PDFContext* context, PDFReadObserver* observer) {
    if (context->GetRules().endstreamAfterWhitespace) {
        context->SkipWhitespace();
        const bool found = !context->IsEOF() && context->LookingAt("endstream");
        if (found) context->GetFile()->Advance(9);
        if (observer != nullptr) observer->StreamEnd(found);
        return;
    }
    if (observer != nullptr) {
        std::uint8_t bytes[11];
        PDFile* file = context->GetFile();
        observer->StreamEnd(EndstreamAfterEndOfLine(bytes, file->CopyAt(file->Tell(), bytes, sizeof(bytes))));
    }
    if (!context->IsEOF() && context->LookingAt("endstream")) context->GetFile()->Advance(9);
}

void ConsumeEndstream(PDFTokenizer* tokenizer, bool afterWhitespace, PDFReadObserver* observer) {
    if (afterWhitespace) {
        const bool found = tokenizer->MatchKeyword("endstream");
        if (observer != nullptr) observer->StreamEnd(found);
        return;
    }
    RandomInput* input = tokenizer->GetInput();
    std::int64_t start = input->Tell();
    if (observer != nullptr) {
        std::uint8_t bytes[11];
        std::size_t available = 0;
        while (available < sizeof(bytes) && !input->AtEnd()) {
            bytes[available++] = input->Peek();
            input->Advance();
        }
        input->ReturnTo(start);
        observer->StreamEnd(EndstreamAfterEndOfLine(bytes, available));
    }
    for (const char* p = "endstream"; *p != '\0'; ++p) {
        if (input->AtEnd() || input->Peek() != static_cast<std::uint8_t>(*p)) {
            input->ReturnTo(start);
            return;
        }
        input->Advance();
    }
}

PDBStream* NewStream(PDDocExBase* document, std::unique_ptr<PDBDict>& dict, const std::uint8_t* data,
                     std::size_t length) {
    auto* stream = new PDBStream(document, dict.get(), data, length);
    dict.release(); // the stream owns it now
    return stream;
}

// Raw look-ups only: resolving a reference would move the file while the reader stands after ">>".
bool IsSignatureDictionary(const PDBDict* dict) {
    const PDBaseObj* type = dict->GetValue("Type", true);
    const bool signatureType =
        type && type->GetType() == PDBTypeName &&
        (static_cast<const PDBName*>(type)->Is("Sig") || static_cast<const PDBName*>(type)->Is("DocTimeStamp"));
    return signatureType || dict->GetValue("ByteRange", true) != nullptr;
}

void DecryptHexValues(PDBaseObjCore* value, SecurityDataBase& security, int objNum, int generation) {
    if (value == nullptr) return;
    if (value->GetType() == PDBTypeString) {
        auto* text = static_cast<PDBString*>(value);
        if (text->IsHex()) text->DecryptHexText(security, objNum, generation);
    } else if (value->GetType() == PDBTypeArray) {
        auto* array = static_cast<PDBArray*>(value);
        for (std::size_t i = 0; i < array->GetCount(); ++i)
            DecryptHexValues(array->GetRawAt(i), security, objNum, generation);
    }
}

// Visits the entries of a dictionary of an encrypted object whose strings are encrypted: writers
// leave a cross-reference stream's strings and a signature's /Contents unencrypted.
template <typename Visit>
void ForEncryptedEntries(const PDBDict* dict, Visit visit) {
    const PDBaseObj* type = dict->GetValue("Type", true);
    if (type && type->GetType() == PDBTypeName && static_cast<const PDBName*>(type)->Is("XRef")) return;
    const bool signature = IsSignatureDictionary(dict);
    for (const auto& [key, value] : dict->GetEntries()) {
        if (signature && key == "Contents") continue;
        visit(value);
    }
}

// The hex strings of a dictionary of an encrypted object are read in the clear and decrypted once
// the dictionary's kind is known. Inner dictionaries did this for their own entries.
void DecryptHexEntries(PDBDict* dict, int objNum, int generation) {
    SecurityDataBase* security = dict->GetDocument() ? dict->GetDocument()->GetSecurityData() : nullptr;
    if (security == nullptr || objNum == kPDBNoObjNum) return;
    ForEncryptedEntries(dict, [&](PDBaseObjCore* value) { DecryptHexValues(value, *security, objNum, generation); });
}

// Whatever the manager drops, the entries this reader itself looks at once the dictionary is read:
// a stream's /Length (on the file path only where the stream is read too), and in an encrypted
// document the /Type that tells a signature or a cross-reference stream, whose strings are not
// decrypted, and the /Filter that tells whether a stream read from the file is (Crypt, or a value
// that is no filter and is refused).
bool ReadWhole(const PDBaseObjManager* manager, const std::string& key, bool file) {
    if (key == "Length") return !file || !manager->DictionaryOnly();
    if (manager->GetDocument()->GetSecurityData() == nullptr) return false;
    if (key == "Filter") return file && !manager->DictionaryOnly();
    return key == "Type";
}

// (Outside the references-only reading no key is looked at.)
PDBaseObjCore* ReadEntryValue(PDBaseObjManager* manager, const std::string& key, int objNum, int generation) {
    if (!manager->ReferencesOnly()) return manager->ReadObject(objNum, generation);
    if (!ReadWhole(manager, key, true)) return manager->ReadValue(objNum, generation);
    // A list of filters is looked through to its end.
    PDBaseObjManager::ReferencesOnlyScope whole(manager, key != "Filter");
    return manager->ReadObject(objNum, generation);
}

PDBaseObjCore* ReadEntryValue(PDBaseObjManager* manager, PDFTokenizer* tokenizer, const std::string& key, int objNum,
                              int generation) {
    const bool whole = !manager->ReferencesOnly() || ReadWhole(manager, key, false);
    if (PDBaseObjCore* plain = manager->ReadPlainFromTokenizer(tokenizer, whole)) return plain;
    return whole ? manager->ReadObjectFromTokenizer(tokenizer, objNum, generation)
                 : manager->ReadValueFromTokenizer(tokenizer, objNum, generation);
}

// Where a literal string at data ends in the window, as its reader collects it (parentheses nest;
// an escape takes the byte after it, and the octal digits it may take besides are no parentheses);
// 0 where the window ends first.
std::size_t LiteralStringEnd(const std::uint8_t* data, std::size_t available) {
    static constexpr std::array<bool, 256> kSpecial = [] {
        std::array<bool, 256> table{};
        table['('] = table[')'] = table['\\'] = true;
        return table;
    }();
    int depth = 0;
    for (std::size_t i = 1; i < available; ++i) {
        const std::uint8_t c = data[i];
        if (!kSpecial[c]) continue; // the run of ordinary text, a look-up a byte
        if (c == '\\') {
            ++i;
        } else if (c == '(') {
            ++depth;
        } else if (c == ')') {
            if (depth == 0) return i + 1;
            --depth;
        }
    }
    return 0;
}

// A key at data[at] as the scans take one: "/" and a name written without "#", ended before
// `length`, no longer than a name may be (and in memory without a byte above 127, as a byte 0xFF
// ends a name there): where it ends; 0 for anything else.
std::size_t PlainKeyEnd(const std::uint8_t* data, std::size_t length, std::size_t at, bool inMemory) {
    using pdfengine::detail::kCharClasses;
    constexpr std::uint8_t kEnds = pdfengine::detail::kTokenEndClasses;
    const unsigned limit = inMemory ? 0x80u : 0x100u;
    if (at >= length || data[at] != '/') return 0;
    std::size_t end = at + 1;
    while (end < length && (kCharClasses.of[data[end]] & kEnds) == 0 && data[end] != '#' && data[end] < limit)
        ++end;
    if (end >= length || data[end] == '#' || data[end] >= limit || end - at - 1 > PDBNameReader::kMaxName) return 0;
    return end;
}

// The keys of one dictionary a scan has met: Add is false for one met before (an observer hears of
// it) and past the sixteenth.
class ScannedKeys {
public:
    bool Add(std::string_view key) {
        if (m_count == kKeys) return false;
        const std::uint32_t tag = Tag(key);
        for (std::size_t i = 0; i < m_count; ++i)
            if (m_tags[i] == tag && m_keys[i] == key) return false;
        m_tags[m_count] = tag;
        m_keys[m_count++] = key;
        return true;
    }

private:
    // Length and first and last bytes: keys that differ there are told apart without their text.
    static std::uint32_t Tag(std::string_view key) {
        if (key.empty()) return 0;
        const auto byte = [](char c) { return static_cast<std::uint32_t>(static_cast<unsigned char>(c)); };
        return static_cast<std::uint32_t>(key.size()) << 16 | byte(key.front()) << 8 | byte(key.back());
    }

    static constexpr std::size_t kKeys = 16;
    std::uint32_t m_tags[kKeys];
    std::string_view m_keys[kKeys];
    std::size_t m_count = 0;
};

struct PlainEntryValue;
PlainEntryValue PlainEntryValueAt(const std::uint8_t* data, std::size_t available, int nesting);

// A dictionary that may be dropped whole, in a document that decrypts nothing, read as far as the
// white-space after its ">>" in the loaded window when each of its keys, written without "#", comes
// once and each value is one that PlainEntryValueAt drops at the nesting its entries are read at
// (/Length, read whole, only a plain item): where that white-space ends, counted from data (its
// first key), so that it is stepped over whole. 0 for anything else (a reference, a comment, a
// stream after it unless streamAfter), which the general reading reads whole. Such a dictionary
// that is kept, read for its keys alone, keeps none of its entries: streamAfter is for that one.
std::size_t LeafDictEnd(const std::uint8_t* data, std::size_t available, int nesting, bool streamAfter = false);

// Under the reading for references, in a document that decrypts nothing: an entry value at data
// that ReadValue, at that nesting, would read as a plain reference or drop (a number, name, boolean
// or literal string, or a list or dictionary that LeafListEnd or LeafDictEnd takes where one at that
// depth may be dropped), as it would read it from the loaded window: where it ends (before the
// white-space after it), with the reference's number and generation where it is one. An end of 0
// for anything else (a null, which is kept), which ReadValue reads.
struct PlainEntryValue {
    std::size_t end = 0;
    bool reference = false;
    int number = 0;
    std::uint16_t generation = 0;
};
PlainEntryValue PlainEntryValueAt(const std::uint8_t* data, std::size_t available, int nesting) {
    using pdfengine::detail::kCharClasses;
    using pdfengine::detail::kDigitClass;
    using pdfengine::detail::kWhitespaceClass;
    PlainEntryValue value;
    if (available == 0) return value;
    // Where a list or dictionary here may be dropped.
    const bool dropped = nesting < PDBaseObjManager::kDroppedNesting;
    const std::uint8_t c = data[0];
    if (c == '.' || c == '+' || c == '-' || kCharClasses.of[c] == kDigitClass) {
        bool reachedEnd = false;
        const PDBObjectType type = c == '.' ? PDBTypeReal : PDFContext::NumberTypeAt(data, available, &reachedEnd);
        if (reachedEnd) return value;
        if (type == PDBTypeIndirectRef) {
            value.end = PlainReferenceAt(data, available, value.number, value.generation);
            value.reference = true;
        } else {
            value.end = LeafItemEnd(data, available);
        }
    } else if (c == '/' || c == 't' || c == 'f') {
        value.end = LeafItemEnd(data, available);
    } else if (c == '(') {
        value.end = LiteralStringEnd(data, available);
    } else if (c == '[' && dropped) {
        const std::size_t first = WhitespaceEnd(data, available, 1);
        const std::size_t list = first < available ? LeafListEnd(data + first, available - first) : 0;
        value.end = list > 0 ? first + list : 0;
    } else if (c == '<' && available > 1 && data[1] == '<' && dropped) {
        // Its entries are read one deeper.
        const std::size_t first = WhitespaceEnd(data, available, 2);
        const std::size_t dict = first < available ? LeafDictEnd(data + first, available - first, nesting + 1) : 0;
        value.end = dict > 0 ? first + dict : 0;
    }
    return value;
}

std::size_t LeafDictEnd(const std::uint8_t* data, std::size_t available, int nesting, bool streamAfter) {
    ScannedKeys keys;
    std::size_t i = 0;
    while (i < available) {
        if (data[i] == '>') {
            if (i + 1 >= available || data[i + 1] != '>') return 0;
            // What follows is looked at for "stream" there.
            const std::size_t end = WhitespaceEnd(data, available, i + 2);
            if (available - end < 6 || data[end] == '%' || (!streamAfter && std::memcmp(data + end, "stream", 6) == 0))
                return 0;
            return end;
        }
        const std::size_t k = PlainKeyEnd(data, available, i, false);
        if (k == 0) return 0;
        const std::string_view key(reinterpret_cast<const char*>(data + i + 1), k - i - 1);
        if (!keys.Add(key)) return 0;
        i = WhitespaceEnd(data, available, k);
        const PlainEntryValue value = key == "Length" ? PlainEntryValue{LeafItemEnd(data + i, available - i)}
                                                      : PlainEntryValueAt(data + i, available - i, nesting);
        if (value.end == 0 || value.reference) return 0;
        i = WhitespaceEnd(data, available, i + value.end);
    }
    return 0;
}

// Takes such a value that begins `at` bytes after the cursor: the cursor past it and the
// white-space after it; the reference, with the offset of its first byte, or Dropped().
PDBaseObjCore* TakePlainEntryValue(PDBaseObjManager* manager, PDFContext* context, const PlainEntryValue& value,
                                   std::size_t at) {
    PDFile* file = context->GetFile();
    PDBaseObjCore* taken = manager->Dropped();
    if (value.reference) {
        PDBIndirectRef* ref = manager->GetRefFactory()->GetRef(value.number, value.generation);
        ref->SetOffset(static_cast<std::uint64_t>(file->Tell() + static_cast<std::int64_t>(at)));
        taken = ref;
    }
    file->Advance(at + value.end);
    context->SkipWhitespace();
    return taken;
}

// The entry value at the cursor so (see PlainEntryValueAt); null, nothing moved, for anything else.
PDBaseObjCore* ReadPlainEntryValue(PDBaseObjManager* manager, PDFContext* context) {
    PDFile* file = context->GetFile();
    const std::size_t available = file->Remaining();
    if (available == 0) return nullptr;
    const PlainEntryValue value = PlainEntryValueAt(file->GetCursor()->GetData(), available, manager->NestingDepth());
    return value.end > 0 ? TakePlainEntryValue(manager, context, value, 0) : nullptr;
}

// The whole entry at the cursor in one scan, where its key (not /Length) is written without "#",
// is no longer than a name may be and ends in the window, and its value is so: key gets the key,
// and the value comes back as ReadPlainEntryValue gives it. Null, nothing moved, for anything else.
PDBaseObjCore* ReadPlainEntry(PDBaseObjManager* manager, PDFContext* context, std::string& key) {
    PDFile* file = context->GetFile();
    const std::size_t available = file->Remaining();
    if (available < 2) return nullptr;
    const std::uint8_t* data = file->GetCursor()->GetData();
    std::size_t at = PlainKeyEnd(data, available, 0, false);
    if (at == 0) return nullptr;
    const std::string_view name(reinterpret_cast<const char*>(data) + 1, at - 1);
    if (name == "Length") return nullptr;
    // The white-space after the key, as the key's reader skips it (a comment leaves it to that).
    at = WhitespaceEnd(data, available, at);
    const PlainEntryValue value = PlainEntryValueAt(data + at, available - at, manager->NestingDepth());
    if (value.end == 0) return nullptr;
    key.assign(name);
    return TakePlainEntryValue(manager, context, value, at);
}

// LeafDictEnd over bytes in memory (an object stream's objects), as the token path reads the
// dictionary from `at` (after its "<<") with its entries at that nesting: the keys and values the
// item and list scans in memory take, literal strings, such dictionaries where one there may be
// dropped, and where the ">>" ends (the token path takes no white-space after it), unless "stream"
// or a comment may follow; 0 for anything else. A kept dictionary so keeps none of its entries,
// unless one is /Length (read whole): kept refuses that key.
std::size_t PlainEntryValueEndInMemory(const std::uint8_t* data, std::size_t length, std::size_t at, int nesting);

std::size_t LeafDictEndInMemory(const std::uint8_t* data, std::size_t length, std::size_t at, int nesting, bool kept) {
    auto spaces = [&](std::size_t i) { return WhitespaceEnd(data, length, i); };
    ScannedKeys keys;
    for (std::size_t i = spaces(at); i < length; i = spaces(i)) {
        if (data[i] == '>') {
            if (i + 1 >= length || data[i + 1] != '>') return 0;
            const std::size_t next = spaces(i + 2);
            if (next < length && (data[next] == '%' || data[next] == 's')) return 0;
            return i + 2;
        }
        const std::size_t k = PlainKeyEnd(data, length, i, true);
        if (k == 0) return 0;
        const std::string_view key(reinterpret_cast<const char*>(data + i + 1), k - i - 1);
        if (!keys.Add(key) || (kept && key == "Length")) return 0;
        i = spaces(k);
        if (i >= length) return 0;
        // A string, list or dictionary goes by the entry-value scan; any other token is an item, an
        // integer too (a key must follow it, so it begins no reference), and so is /Length, which is
        // read whole (a string or list there is kept).
        const std::uint8_t c = data[i];
        const bool item = key == "Length" || (c != '(' && c != '[' && c != '<');
        const std::size_t end =
            item ? LeafItemEndInMemory(data, length, i) : PlainEntryValueEndInMemory(data, length, i, nesting);
        if (end == 0) return 0;
        i = end;
    }
    return 0;
}

// ReadPlainEntryValue over bytes in memory, for what the token path's plain integer reading has
// left: a name, a keyword other than null (or what the tokenizer takes for one), a token with a
// point, a literal string, or a list or dictionary that the scans in memory take where one at that
// depth may be dropped, read as the token path reads it from `at` (white-space before it skipped):
// where it ends, or 0 for anything else (an integer too, which may begin a reference).
std::size_t PlainEntryValueEndInMemory(const std::uint8_t* data, std::size_t length, std::size_t at, int nesting) {
    at = WhitespaceEnd(data, length, at);
    if (at >= length) return 0;
    const bool dropped = nesting < PDBaseObjManager::kDroppedNesting;
    const std::uint8_t c = data[at];
    if (c == '(') {
        const std::size_t string = LiteralStringEnd(data + at, length - at);
        return string > 0 ? at + string : 0;
    }
    if (c == '[') return dropped ? LeafListEndInMemory(data, length, at + 1) : 0;
    if (c == '<')
        return dropped && at + 1 < length && data[at + 1] == '<'
                   ? LeafDictEndInMemory(data, length, at + 2, nesting + 1, false)
                   : 0;
    if (c == 'n') return 0;
    const std::size_t end = LeafItemEndInMemory(data, length, at);
    // Of the tokens it takes only an integer has no point and is no keyword.
    if (end > 0 && c != '/' && c != 't' && c != 'f' && std::memchr(data + at, '.', end - at) == nullptr) return 0;
    return end;
}

// Such a value at the tokenizer's position in memory: the position past it and Dropped(); null,
// nothing moved, for anything else.
PDBaseObjCore* ReadPlainEntryValueInMemory(PDBaseObjManager* manager, PDFTokenizer* tokenizer) {
    BufferRandomInput* memory = tokenizer->GetMemory();
    if (memory == nullptr || memory->Position() < 0) return nullptr;
    const std::size_t end = PlainEntryValueEndInMemory(
        memory->Bytes(), memory->Length(), static_cast<std::size_t>(memory->Position()), manager->NestingDepth());
    if (end == 0) return nullptr;
    memory->SetPosition(static_cast<std::int64_t>(end));
    return manager->Dropped();
}

// The whole entry in memory in one scan, where its key (not /Length) is written without "#" and
// without a byte above 127 and is no longer than a name may be, and its value is such a value: key
// gets the key, the position goes past the value, and Dropped() comes back. Null, nothing moved,
// for anything else.
PDBaseObjCore* ReadPlainEntryInMemory(PDBaseObjManager* manager, PDFTokenizer* tokenizer, std::string& key) {
    BufferRandomInput* memory = tokenizer->GetMemory();
    if (memory == nullptr || memory->Position() < 0) return nullptr;
    const std::uint8_t* data = memory->Bytes();
    const std::size_t length = memory->Length();
    const std::size_t at = WhitespaceEnd(data, length, static_cast<std::size_t>(memory->Position()));
    const std::size_t k = PlainKeyEnd(data, length, at, true);
    if (k == 0) return nullptr;
    const std::string_view name(reinterpret_cast<const char*>(data) + at + 1, k - at - 1);
    if (name == "Length") return nullptr;
    const std::size_t end = PlainEntryValueEndInMemory(data, length, k, manager->NestingDepth());
    if (end == 0) return nullptr;
    key.assign(name);
    memory->SetPosition(static_cast<std::int64_t>(end));
    return manager->Dropped();
}

// What was read, in reading order; a dropped value is null.
using ReadEntries = std::vector<std::pair<std::string, PDBValuePtr>>;
constexpr std::size_t kUsualEntries = 8;

// Whether a dictionary read where its value may be dropped keeps nothing its holder's walk would
// look at (a /Type or /Length it keeps was for its own reader).
bool OnlyLeaves(const ReadEntries& read) {
    for (const auto& entry : read)
        if (!PDBaseObjManager::Leaf(entry.second.get())) return false;
    return true;
}

// The positions of what was read in key order, the reading order kept among equal keys, so that
// each entry lands at the end of the dictionary's sorted entries: a dictionary of many keys in any
// order costs n log n, not n squared. Only positions move, never the keys.
void KeyOrder(const ReadEntries& read, std::vector<std::uint32_t>& order) {
    order.resize(read.size());
    for (std::size_t i = 0; i < read.size(); ++i)
        order[i] = static_cast<std::uint32_t>(i);
    // Keys mostly differ in their first byte (an empty key's is its terminating zero, which sorts
    // it first as the full comparison does); only keys that share it are compared whole.
    auto before = [&](std::uint32_t a, std::uint32_t b) {
        const std::string& x = read[a].first;
        const std::string& y = read[b].first;
        const auto cx = static_cast<unsigned char>(x.c_str()[0]), cy = static_cast<unsigned char>(y.c_str()[0]);
        return cx != cy ? cx < cy : x < y;
    };
    if (read.size() <= 16) {
        // Few keys: in place, without the buffer a stable sort asks for.
        for (std::size_t i = 1; i < order.size(); ++i) {
            const std::uint32_t item = order[i];
            std::size_t j = i;
            for (; j > 0 && before(item, order[j - 1]); --j)
                order[j] = order[j - 1];
            order[j] = item;
        }
    } else {
        std::stable_sort(order.begin(), order.end(), before);
    }
}

// Tells the observer of every key given more than once (keys are read decoded), with the value of
// the earlier occurrence, while every value read still lives.
void ReportRepeatedKeys(PDFReadObserver* observer, const ReadEntries& read, const std::vector<std::uint32_t>& order) {
    if (observer == nullptr) return;
    for (std::size_t i = 1; i < order.size(); ++i)
        if (read[order[i]].first == read[order[i - 1]].first)
            observer->DuplicateKey(read[order[i]].first, read[order[i - 1]].second.get());
}

// Adds what was read, in key order. A key read twice keeps its last value, as setting it twice
// would.
void AddSorted(PDBDict& dict, ReadEntries& read, const std::vector<std::uint32_t>& order) {
    dict.ReserveEntries(read.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        auto& entry = read[order[i]];
        if (i + 1 < order.size() && read[order[i + 1]].first == entry.first) continue; // freed with read
        if (!entry.second) continue; // dropped: see PDBaseObjManager::ReferencesOnly
        dict.AppendRead(std::move(entry.first), entry.second.get());
        entry.second.release();
    }
}

} // namespace

struct PDBDictReader::EntryLists {
    struct List {
        ReadEntries read;
        std::vector<std::uint32_t> order;
    };
    std::deque<List> lists; // stays where it is while deeper ones are added
    std::size_t inUse = 0;
};

namespace {

// The lists of one dictionary's reading, emptied when it ends (a large one is given back).
class ListLease {
public:
    explicit ListLease(PDBDictReader::EntryLists& lists) : m_lists(lists) {
        if (m_lists.inUse == m_lists.lists.size()) m_lists.lists.emplace_back();
        m_list = &m_lists.lists[m_lists.inUse++];
        m_list->read.reserve(kUsualEntries);
    }
    ~ListLease() {
        if (m_list->read.capacity() > kKeptEntries) {
            ReadEntries().swap(m_list->read);
            std::vector<std::uint32_t>().swap(m_list->order);
        }
        m_list->read.clear();
        m_list->order.clear();
        --m_lists.inUse;
    }
    ListLease(const ListLease&) = delete;
    ListLease& operator=(const ListLease&) = delete;
    ReadEntries& Read() { return m_list->read; }
    std::vector<std::uint32_t>& Order() { return m_list->order; }

private:
    static constexpr std::size_t kKeptEntries = 256;
    PDBDictReader::EntryLists& m_lists;
    PDBDictReader::EntryLists::List* m_list;
};

} // namespace

void EncryptHexStringsOnWrite(PDBaseObjCore* value) {
    if (value == nullptr) return;
    switch (value->GetType()) {
    case PDBTypeString:
        static_cast<PDBString*>(value)->EncryptOnWrite();
        break;
    case PDBTypeArray: {
        auto* array = static_cast<PDBArray*>(value);
        for (std::size_t i = 0; i < array->GetCount(); ++i)
            EncryptHexStringsOnWrite(array->GetRawAt(i));
        break;
    }
    case PDBTypeDict:
        ForEncryptedEntries(static_cast<PDBDict*>(value),
                            [](PDBaseObjCore* entry) { EncryptHexStringsOnWrite(entry); });
        break;
    default:
        break;
    }
}

PDBDictReader::PDBDictReader(PDBaseObjManager* manager)
    : PDBaseObjReader(manager),
      m_streamReader(std::make_unique<PDBStreamReader>(manager)),
      m_lists(std::make_unique<EntryLists>()) {}

PDBDictReader::~PDBDictReader() = default;

PDBaseObjCore* PDBDictReader::ReadFromFile(int objNum, int generation) {
    const bool droppable = m_manager->TakeDroppable();
    PDBaseObjManager::DepthGuard guard(m_manager->NestingDepth(), pdfengine::kMaxNestingDepth, "too deep nesting.");
    m_context->ExpectKeyword("<<");
    const bool unencrypted = m_document == nullptr || m_document->GetSecurityData() == nullptr;
    // Read for its keys alone, a dictionary of such entries keeps none of them: the same scan takes
    // it, and a stream after it too, which is not read.
    const bool keysOnly = !droppable && m_manager->ReferencesOnly() && m_manager->DictionaryOnly();
    if ((droppable || keysOnly) && unencrypted) {
        PDFile* file = m_context->GetFile();
        if (const std::size_t end =
                LeafDictEnd(file->GetCursor()->GetData(), file->Remaining(), m_manager->NestingDepth(), keysOnly);
            end > 0) {
            file->Advance(end);
            if (keysOnly) return new PDBDict(m_document);
            return m_manager->Dropped();
        }
    }
    std::unique_ptr<PDBDict> dict(new PDBDict(m_document));
    ListLease lease(*m_lists);
    ReadEntries& read = lease.Read();
    // Values this reading drops or that are plain references are taken in one step.
    const bool plainValues = m_manager->ReferencesOnly() && unencrypted;
    while (!m_context->LookingAt(">>")) {
        std::string key;
        PDBaseObjCore* entry = plainValues ? ReadPlainEntry(m_manager, m_context, key) : nullptr;
        if (entry == m_manager->Dropped()) {
            read.emplace_back(std::move(key), nullptr);
            continue;
        }
        PDBaseObjCore* other = nullptr;
        if (entry == nullptr && !m_manager->ReadKey(key, objNum, generation, &other)) {
            PDBValueDeleter()(other);
            ThrowPdf("bad dic key");
        }
        PDBValuePtr value;
        {
            PDBaseObjManager::HexInClearScope clear(m_manager, true);
            PDBaseObjCore* item = entry;
            if (item == nullptr && plainValues && key != "Length") item = ReadPlainEntryValue(m_manager, m_context);
            if (item == nullptr) item = ReadEntryValue(m_manager, key, objNum, generation);
            if (item == m_manager->Dropped()) {
                // Its key stays, for a key given twice.
                read.emplace_back(std::move(key), nullptr);
                continue;
            }
            value.reset(item);
        }
        if (!value) ThrowPdf("bad dic vakye");
        read.emplace_back(std::move(key), std::move(value));
    }
    m_context->ExpectKeyword(">>");
    KeyOrder(read, lease.Order());
    ReportRepeatedKeys(m_manager->GetReadObserver(), read, lease.Order());
    // Dropped before its entries are added: nothing in it needs decrypting either.
    if (droppable && OnlyLeaves(read) && (m_manager->DictionaryOnly() || !m_context->LookingAt("stream")))
        return m_manager->Dropped();
    AddSorted(*dict, read, lease.Order());
    DecryptHexEntries(dict.get(), objNum, generation);
    if (m_manager->DictionaryOnly() || !m_context->LookingAt("stream")) return dict.release();

    PDFile* file = m_context->GetFile();
    std::int64_t streamKeyword = file->Tell();
    int expected = 0;
    PDBaseObj* rawLength = dict->GetValue("Length", true);
    if (rawLength && rawLength->GetType() == PDBTypeIndirectRef) {
        // Resolving moves the file; a Length that leads back into the object being read would
        // read it again and again.
        if (static_cast<PDBIndirectRef*>(rawLength)->GetRefObjNum() == objNum)
            ThrowPdf("stream length refers to its own object.");
        PDBaseObjManager::DepthGuard lengthGuard(m_manager->LengthDepth(), pdfengine::kMaxLengthResolveDepth,
                                                 "stream length refers to its own object.");
        PDBaseObj* resolved = ResolvePDBValue(rawLength, -1);
        if (resolved && resolved->GetType() == PDBTypeInt) {
            std::int64_t v = static_cast<PDBInt*>(resolved)->GetValue64();
            if (v < 0 || v > INT_MAX) ThrowPdf("stream length is out of range.");
            expected = static_cast<int>(v);
        }
        file->Fill(1280, streamKeyword - file->GetHeaderOffset(), 0);
    }
    m_streamReader->SetPending(dict.release(), expected);
    return m_streamReader->ReadObject(objNum, generation);
}

PDBaseObjCore* PDBDictReader::ParseTokens(PDFTokenizer* tokenizer, int objNum, int generation) {
    const bool droppable = m_manager->TakeDroppable();
    PDBaseObjManager::DepthGuard guard(m_manager->NestingDepth(), pdfengine::kMaxNestingDepth, "too deep nesting.");
    const bool unencrypted = m_document == nullptr || m_document->GetSecurityData() == nullptr;
    // As over the file: a kept dictionary of such entries keeps none of them.
    const bool kept = !droppable && m_manager->ReferencesOnly();
    if (BufferRandomInput* memory = tokenizer->GetMemory();
        (droppable || kept) && memory != nullptr && memory->Position() >= 0 && unencrypted) {
        if (const std::size_t end =
                LeafDictEndInMemory(memory->Bytes(), memory->Length(), static_cast<std::size_t>(memory->Position()),
                                    m_manager->NestingDepth(), kept);
            end > 0) {
            memory->SetPosition(static_cast<std::int64_t>(end));
            if (kept) return new PDBDict(m_document);
            return m_manager->Dropped();
        }
    }
    std::unique_ptr<PDBDict> dict(new PDBDict(m_document));
    ListLease lease(*m_lists);
    ReadEntries& read = lease.Read();
    std::vector<std::uint32_t>& order = lease.Order();
    PDFReadObserver* observer = m_manager->GetReadObserver();
    bool nulls = false;
    // Values this reading drops are taken in one step where they are in memory.
    const bool plainValues = m_manager->ReferencesOnly() && unencrypted;
    while (!tokenizer->MatchKeyword(">>")) {
        std::string name;
        if (plainValues && ReadPlainEntryInMemory(m_manager, tokenizer, name) != nullptr) {
            // Its key stays: a key given twice keeps its last value.
            read.emplace_back(std::move(name), nullptr);
            continue;
        }
        PDBaseObjCore* other = nullptr;
        if (!m_manager->ReadKeyFromTokenizer(tokenizer, name, &other)) {
            PDBValuePtr key(other);
            ThrowPdf(Format("Detected illegal dictionary's key: %d", key ? static_cast<int>(key->GetType()) : 0));
        }
        PDBaseObjCore* item =
            plainValues && name != "Length" ? ReadPlainEntryValueInMemory(m_manager, tokenizer) : nullptr;
        if (item == nullptr) item = ReadEntryValue(m_manager, tokenizer, name, objNum, generation);
        if (item == m_manager->Dropped()) {
            // Its key stays: a key given twice keeps its last value.
            read.emplace_back(std::move(name), nullptr);
            continue;
        }
        PDBValuePtr value(item);
        if (!value) continue;
        // A null entry is no entry; an observer still hears of its key given twice.
        const bool null = value->GetType() == PDBTypeNull;
        if (null && observer == nullptr) continue;
        nulls = nulls || null;
        read.emplace_back(std::move(name), std::move(value));
    }
    KeyOrder(read, order);
    ReportRepeatedKeys(observer, read, order);
    if (nulls) // the order stays
        order.erase(std::remove_if(order.begin(), order.end(),
                                   [&](std::uint32_t i) {
                                       return read[i].second != nullptr && read[i].second->GetType() == PDBTypeNull;
                                   }),
                    order.end());
    const bool drop = droppable && OnlyLeaves(read);
    if (!drop) AddSorted(*dict, read, order);
    if (tokenizer->MatchKeyword("stream\r\n") || tokenizer->MatchKeyword("stream\n")) {
        if (drop) AddSorted(*dict, read, order); // a stream is never dropped
        m_streamReader->SetPending(dict.release(), 0);
        return m_streamReader->ReadFromTokenizer(tokenizer, objNum, generation);
    }
    return drop ? m_manager->Dropped() : dict.release();
}

PDBStreamReader::PDBStreamReader(PDBaseObjManager* manager) : PDBaseObjReader(manager) {}

PDBStreamReader::~PDBStreamReader() = default;

void PDBStreamReader::SetPending(PDBDict* dictionary, int expectedLength) {
    m_pending.reset(dictionary);
    m_expectedLength = expectedLength;
}

PDBaseObjCore* PDBStreamReader::ReadFromFile(int objNum, int generation) {
    std::unique_ptr<PDBDict> dict(std::move(m_pending));
    int expected = m_expectedLength;
    m_expectedLength = 0;
    if (!dict) ThrowPdf("stream dic was not set.");
    PDFile* file = m_context->GetFile();
    file->Advance(6); // "stream"
    std::uint8_t c = m_context->IsEOF() ? 0 : file->Peek();
    if (c == '\r') {
        file->Advance(1);
        if (!m_context->IsEOF() && file->Peek() == '\n') file->Advance(1);
    } else if (c == '\n') {
        file->Advance(1);
    } else {
        ThrowPdf("bad stream.");
    }
    std::int64_t dataStart = file->Tell();
    if (!dict->HasKey("Length")) ThrowPdf("stream doesnt have the Length entry.");
    int length = expected > 0 ? expected : CheckedLength(dict->GetValue("Length"));
    // Refuse a length the file cannot hold rather than take bytes of some earlier window.
    if (dataStart + length > file->GetFileSize()) ThrowPdf(kBeyondEnd);
    file->Seek(dataStart - file->GetHeaderOffset(), 0);
    file->EnsureAvailable(static_cast<std::size_t>(length));
    if (file->Remaining() < static_cast<std::size_t>(length)) ThrowPdf(kBeyondEnd);

    std::vector<std::uint8_t> data(file->GetCursor()->GetData(), file->GetCursor()->GetData() + length);
    std::size_t dataLength = data.size();
    std::string longer;
    const std::uint8_t* bytes = data.data();
    SecurityDataBase* security = m_document->GetSecurityData();
    if (security && objNum != kPDBNoObjNum && dataLength != 0 && !TypeIs(dict.get(), "XRef") &&
        (!TypeIs(dict.get(), "Metadata") || security->GetEncryptMetadata()) && HasNoCryptFilter(dict.get())) {
        bool usedOutput = false;
        security->Crypt(objNum, generation, data.data(), dataLength, "StmF", false, &longer, &usedOutput);
        if (usedOutput) {
            bytes = reinterpret_cast<const std::uint8_t*>(longer.data());
            dataLength = longer.size();
        }
    }
    PDBStream* stream = NewStream(m_document, dict, bytes, dataLength);
    stream->SetDataOffset(static_cast<std::uint64_t>(dataStart));
    PDBValuePtr guard(stream);
    file->Fill(1280, dataStart + length - file->GetHeaderOffset(), 0);
    ConsumeEndstream(m_context, m_manager->GetReadObserver());
    return guard.release();
}

PDBaseObjCore* PDBStreamReader::ParseTokens(PDFTokenizer* tokenizer, int, int) {
    std::unique_ptr<PDBDict> dict(std::move(m_pending));
    m_expectedLength = 0;
    if (!dict) ThrowPdf("stream dic was not set.");
    RandomInput* input = tokenizer->GetInput();
    std::int64_t dataStart = input->Tell();
    PDBaseObj* lengthValue = dict->GetValue("Length");
    if (lengthValue == nullptr) return nullptr; // the dictionary goes with it
    int length = CheckedLength(lengthValue);
    if (input->IsMemory()) {
        input->LoadWindow(static_cast<std::size_t>(length), dataStart, 0);
    } else {
        input->ReturnTo(dataStart);
        input->LoadWindow(static_cast<std::size_t>(length), 0, 1);
        if (length > 0 && input->GetAvailable() < static_cast<std::size_t>(length)) ThrowPdf(kBeyondEnd);
    }
    PDDocExBase* document = tokenizer->GetDocument() ? tokenizer->GetDocument() : m_document;
    PDBStream* stream =
        NewStream(document, dict, length > 0 ? input->GetData() : nullptr, static_cast<std::size_t>(length));
    stream->SetDataOffset(static_cast<std::uint64_t>(dataStart));
    PDBValuePtr guard(stream);
    if (input->IsMemory())
        input->Seek(dataStart + length, 0);
    else
        input->LoadWindow(1280, length, 1);
    ConsumeEndstream(tokenizer, m_context->GetRules().endstreamAfterWhitespace, m_manager->GetReadObserver());
    return guard.release();
}
