#include "RevisionJudge.h"

#include "ChangeRuleSupport.h"
#include "KAVELMORTimeStampInfo.h"
#include "KELDORException.h"
#include "LVException.h"
#include "LVResultCodes.h"
#include "PDBArray.h"
#include "PDBBool.h"
#include "PDBDict.h"
#include "PDBIndirect.h"
#include "PDBIndirectRef.h"
#include "PDBName.h"
#include "PDBNumber.h"
#include "PDBStream.h"
#include "PDBString.h"
#include "PDDocEx.h"
#include "PDFEngineUtil.h"
#include "PDFContext.h"
#include "PDFSXRef.h"
#include "PDFile.h"
#include "ResultMarkForms.h"
#include "TimeStampSignatureFormat.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <new>
#include <set>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

using namespace changerules;

namespace {

constexpr int kMaxDepth = 64;
constexpr std::uint64_t kMaybeBits = std::uint64_t{1} << 16;

std::uint64_t Key(int objNum, int generation) {
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(objNum)) << 16) |
           static_cast<std::uint16_t>(generation);
}

bool Live(const XRefEntry* e) { return e != nullptr && e->type != XRefEntry::kFree; }

PDBIndirectRef* AsRef(PDBaseObj* v) {
    return v != nullptr && v->GetType() == PDBTypeIndirectRef ? static_cast<PDBIndirectRef*>(v) : nullptr;
}

PDBaseObj* Unwrapped(PDBaseObj* v) {
    if (v != nullptr && v->GetType() == PDBTypeIndirect) return static_cast<PDBIndirect*>(v)->GetValue();
    return v;
}

bool SameStreamData(PDBStream* a, PDBStream* b) {
    if (a->GetRawLength() != b->GetRawLength()) return false;
    if (a->GetRawLength() == 0) return true;
    if (a->GetRawData() == nullptr || b->GetRawData() == nullptr) return false;
    return std::memcmp(a->GetRawData(), b->GetRawData(), static_cast<std::size_t>(a->GetRawLength())) == 0;
}

// Two values as they are written: references by their numbers, streams by dictionary and bytes.
bool SameValue(PDBaseObj* a, PDBaseObj* b, int depth = 0) {
    a = Unwrapped(a);
    b = Unwrapped(b);
    if (a == nullptr || b == nullptr) return a == b;
    if (depth > kMaxDepth) return false;
    const bool aNumber = a->GetType() == PDBTypeInt || a->GetType() == PDBTypeReal;
    const bool bNumber = b->GetType() == PDBTypeInt || b->GetType() == PDBTypeReal;
    if (aNumber && bNumber) return static_cast<PDBNumber*>(a)->GetReal() == static_cast<PDBNumber*>(b)->GetReal();
    if (a->GetType() != b->GetType()) return false;
    switch (a->GetType()) {
    case PDBTypeNull:
        return true;
    case PDBTypeBool:
        return static_cast<PDBBool*>(a)->GetValue() == static_cast<PDBBool*>(b)->GetValue();
    case PDBTypeName:
        return static_cast<PDBName*>(a)->GetName() == static_cast<PDBName*>(b)->GetName();
    case PDBTypeString:
        return static_cast<PDBString*>(a)->GetText() == static_cast<PDBString*>(b)->GetText();
    case PDBTypeIndirectRef: {
        auto* x = static_cast<PDBIndirectRef*>(a);
        auto* y = static_cast<PDBIndirectRef*>(b);
        return x->GetRefObjNum() == y->GetRefObjNum() && x->GetRefGeneration() == y->GetRefGeneration();
    }
    case PDBTypeArray: {
        auto* x = static_cast<PDBArray*>(a);
        auto* y = static_cast<PDBArray*>(b);
        if (x->GetCount() != y->GetCount()) return false;
        for (std::size_t i = 0; i < x->GetCount(); ++i)
            if (!SameValue(x->GetRawAt(i), y->GetRawAt(i), depth + 1)) return false;
        return true;
    }
    case PDBTypeDict: {
        const auto& x = static_cast<PDBDict*>(a)->GetEntries();
        const auto& y = static_cast<PDBDict*>(b)->GetEntries();
        if (x.size() != y.size()) return false;
        for (const auto& [key, value] : x) {
            auto other = y.find(key);
            if (other == y.end() || !SameValue(value, other->second, depth + 1)) return false;
        }
        return true;
    }
    case PDBTypeStream: {
        auto* x = static_cast<PDBStream*>(a);
        auto* y = static_cast<PDBStream*>(b);
        return SameValue(x->GetDict(), y->GetDict(), depth + 1) && SameStreamData(x, y);
    }
    default:
        return false;
    }
}

PDBaseObj* Stored(PDBDict* dict, const char* key) { return dict != nullptr ? dict->GetValue(key, true) : nullptr; }

using pdfengine::IsDigit;
bool IsWhite(std::uint8_t c) { return pdfengine::IsPdfWhitespace(c); }
bool IsDelimiter(std::uint8_t c) { return pdfengine::IsPdfDelimiter(c); }

// Every "N G R" in bytes, by its numbers and where its "R" stands, handed to found.
template <typename Found>
void FindReferences(const std::uint8_t* data, std::size_t size, std::size_t from, bool atEnd, Found&& found) {
    for (std::size_t i = from; i < size;) {
        const void* hit = std::memchr(data + i, 'R', size - i);
        if (hit == nullptr) return;
        const std::size_t r = static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - data);
        i = r + 1;
        if (r + 1 < size ? !(IsWhite(data[r + 1]) || IsDelimiter(data[r + 1])) : !atEnd) continue;
        std::size_t p = r;
        auto white = [&]() {
            std::size_t n = 0;
            while (p > 0 && IsWhite(data[p - 1]) && n < 16) {
                --p;
                ++n;
            }
            return n;
        };
        auto digits = [&](std::uint64_t& value) {
            std::size_t n = 0;
            std::uint64_t place = 1;
            value = 0;
            while (p > 0 && IsDigit(data[p - 1]) && n < 10) {
                --p;
                value += static_cast<std::uint64_t>(data[p] - '0') * place;
                place *= 10;
                ++n;
            }
            return n;
        };
        std::uint64_t generation = 0, number = 0;
        if (white() == 0 || digits(generation) == 0 || white() == 0 || digits(number) == 0) continue;
        if (p > 0 && !(IsWhite(data[p - 1]) || IsDelimiter(data[p - 1]))) continue;
        if (number > 0x7FFFFFFF || generation > 0xFFFF) continue;
        found(static_cast<int>(number), static_cast<int>(generation), r);
    }
}

// The number that follows "startxref" at text[at], or -1.
std::int64_t NumberAfter(std::string_view text, std::size_t at) {
    std::size_t p = at;
    while (p < text.size() && IsWhite(static_cast<std::uint8_t>(text[p])))
        ++p;
    std::int64_t value = 0;
    std::size_t n = 0;
    for (; p < text.size() && IsDigit(static_cast<std::uint8_t>(text[p])) && n < 19; ++p, ++n)
        value = value * 10 + (text[p] - '0');
    return n == 0 ? -1 : value;
}

std::string FailureText() {
    try {
        throw;
    } catch (const KELDORException& e) {
        return e.GetText();
    } catch (const LVException& e) {
        return e.GetText();
    } catch (...) {
        return std::string();
    }
}

} // namespace

struct RevisionJudge::Impl {
    // One object an update adds, redefines or frees.
    struct Change {
        enum Kind { kAdded, kRedefined, kFreed };
        int objNum = 0;
        int generation = 0;    // of the new definition (of the old one when freed)
        int oldGeneration = 0; // of the old definition
        Kind kind = kAdded;
        PDBaseObj* now = nullptr;    // as the update defines it
        PDBaseObj* before = nullptr; // as the state before it defines it
        bool explained = false;
    };

    // Raised inside one update's judgement: the update is not allowed, and why.
    struct NotAllowed {
        std::string reason;
    };

    struct Revision {
        std::uint64_t headOffset = 0; // where the update's first section begins
        std::uint64_t start = 0;      // the lowest offset of its sections and of the objects it lists
        PDBDict* trailer = nullptr;
        std::vector<const PDFSXRef*> sections;
    };

    Impl(PDDocEx* d, RevisionJudgeOptions o, LaterStampCheck* c) : doc(d), options(o), check(c) {}

    PDDocEx* doc;
    RevisionJudgeOptions options;
    LaterStampCheck* check;
    bool structureRead = false;
    std::vector<Revision> revisions;
    std::vector<std::unique_ptr<UpdateJudgement>> judged;
    // Every object an update adds, and where the bytes before it first refer to it.
    int scannedThrough = -1; // updates 0 .. scannedThrough have their added objects looked for
    int notedThrough = -1;   // updates 0 .. notedThrough have their added objects listed
    std::unordered_map<std::uint64_t, std::uint64_t> firstReference;
    std::vector<std::vector<std::uint64_t>> added; // by revision: added, redefined and freed objects
    std::unordered_set<std::uint64_t> lookedFor;   // the keys a scan has looked for

    // ---- the chain ----

    void ReadStructure() {
        if (structureRead) return;
        structureRead = true;
        const int count = doc->GetRevisionCount();
        revisions.assign(static_cast<std::size_t>(std::max(count, 0)), Revision{});
        for (const PDFSXRef* p = doc->GetXRefSection(-1); p != nullptr; p = p->GetNext()) {
            const int r = p->GetRevision();
            if (r < 0 || r >= count) continue;
            Revision& rev = revisions[static_cast<std::size_t>(r)];
            if (rev.sections.empty()) {
                rev.headOffset = p->GetOffset();
                rev.trailer = p->GetTrailer();
                rev.start = p->GetOffset();
            }
            rev.sections.push_back(p);
        }
        judged.resize(revisions.size());
        added.resize(revisions.size());
    }

    int Count() const { return static_cast<int>(revisions.size()); }

    // The entries an update lists, one per number: the first in chain order.
    std::vector<const XRefEntry*> EntriesOf(int r) {
        std::vector<const XRefEntry*> out;
        std::unordered_set<int> seen;
        for (const PDFSXRef* p : revisions[static_cast<std::size_t>(r)].sections)
            for (int i = 0; i < p->GetCount(); ++i) {
                const XRefEntry& e = p->GetEntry(i);
                if (seen.insert(e.objectNumber).second) out.push_back(doc->FindEntryAsOf(e.objectNumber, r));
            }
        return out;
    }

    // Whether the entry of r and the entry of the state before it define the same bytes.
    bool SameEntry(const XRefEntry* now, const XRefEntry* before, int r) {
        if (now->type != before->type || now->field2 != before->field2) return false;
        if (now->type == XRefEntry::kInUse) return now->generation == before->generation;
        if (now->streamIndex != before->streamIndex) return false;
        // The same place in an object stream that the update rewrote is another object.
        const int stream = static_cast<int>(std::min<std::uint64_t>(now->field2, INT32_MAX));
        const XRefEntry* a = doc->FindEntryAsOf(stream, r);
        const XRefEntry* b = doc->FindEntryAsOf(stream, r + 1);
        return a == b || (a != nullptr && b != nullptr && a->type == b->type && a->field2 == b->field2 &&
                          a->generation == b->generation);
    }

    PDBaseObj* Read(int objNum, int generation, int state) {
        return Unwrapped(doc->ReadObjectAsOf(objNum, generation, state));
    }

    // A stored value with its references followed in a state.
    PDBaseObj* Resolve(PDBaseObj* stored, int state) {
        stored = Unwrapped(stored);
        for (int i = 0; i < kMaxDepth && stored != nullptr && stored->GetType() == PDBTypeIndirectRef; ++i) {
            auto* ref = static_cast<PDBIndirectRef*>(stored);
            stored = Read(ref->GetRefObjNum(), ref->GetRefGeneration(), state);
        }
        return stored != nullptr && stored->GetType() == PDBTypeIndirectRef ? nullptr : stored;
    }

    // ---- the references the document held before each update ----

    // Added objects of updates 0 .. through, and where the bytes before them first name them.
    void ScanReferences(int through) {
        if (through <= scannedThrough) return;
        std::unordered_set<std::uint64_t> wanted;
        std::uint64_t end = 0;
        for (int r = scannedThrough + 1; r <= through; ++r) {
            for (std::uint64_t key : added[static_cast<std::size_t>(r)])
                if (lookedFor.insert(key).second) wanted.insert(key);
            end = std::max(end, revisions[static_cast<std::size_t>(r)].start);
        }
        scannedThrough = through;
        if (wanted.empty()) return;
        // Most references name no wanted object: a bit for each object number modulo kMaybeBits
        // turns them away before the hash lookup.
        std::vector<std::uint64_t> maybe(kMaybeBits / 64, 0);
        for (std::uint64_t key : wanted) {
            const std::uint64_t bit = (key >> 16) % kMaybeBits;
            maybe[bit / 64] |= std::uint64_t{1} << (bit % 64);
        }
        auto note = [&](int n, int g, std::uint64_t position) {
            const std::uint64_t bit = static_cast<std::uint64_t>(n) % kMaybeBits;
            if ((maybe[bit / 64] & (std::uint64_t{1} << (bit % 64))) == 0) return;
            const std::uint64_t key = Key(n, g);
            if (wanted.count(key) == 0) return;
            auto [it, inserted] = firstReference.emplace(key, position);
            if (!inserted) it->second = std::min(it->second, position);
        };
        // The file's bytes, a block at a time, read into a buffer of the judge's own so that the
        // document's window stays as it is. A block's last byte is judged with the next block,
        // which starts far enough before it for the longest reference to be read whole.
        PDFile* file = doc->GetContext()->GetFile();
        constexpr std::size_t kBlock = 1 << 18;
        constexpr std::size_t kOverlap = 64;
        std::vector<std::uint8_t> block(static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, end)));
        for (std::uint64_t at = 0; at < end;) {
            const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, end - at));
            const std::size_t loaded =
                file->CopyAt(file->GetHeaderOffset() + static_cast<std::int64_t>(at), block.data(), want);
            if (loaded == 0) break;
            const bool last = at + loaded >= end || loaded < want;
            const std::size_t from = at == 0 ? 0 : kOverlap;
            FindReferences(block.data(), loaded, from, last,
                           [&](int n, int g, std::size_t r) { note(n, g, at + static_cast<std::uint64_t>(r)); });
            if (last) break;
            at += loaded - 1 - kOverlap;
        }
        // Objects inside object streams: each stream the chain uses once, by where it stands.
        std::set<std::uint64_t> streams;
        for (const PDFSXRef* p = doc->GetXRefSection(-1); p != nullptr; p = p->GetNext()) {
            // A section lists the objects of one stream side by side: its entry is looked up once.
            std::uint64_t lastStream = UINT64_MAX;
            for (int i = 0; i < p->GetCount(); ++i) {
                const XRefEntry& e = p->GetEntry(i);
                if (e.type != XRefEntry::kCompressed || e.field2 > static_cast<std::uint64_t>(INT32_MAX)) continue;
                if (e.field2 == lastStream) continue;
                lastStream = e.field2;
                const XRefEntry* s = doc->FindEntryAsOf(static_cast<int>(e.field2), p->GetRevision());
                if (s == nullptr || s->type != XRefEntry::kInUse || s->field2 >= end) continue;
                if (!streams.insert(s->field2).second) continue;
                try {
                    PDBaseObj* v = Read(static_cast<int>(e.field2), s->generation, s->revision);
                    if (v == nullptr || v->GetType() != PDBTypeStream) continue;
                    auto* stream = static_cast<PDBStream*>(v);
                    const std::int64_t n = stream->Decode();
                    // What a stream holds stands where the stream stands.
                    if (n > 0)
                        FindReferences(stream->GetDecodedData(), static_cast<std::size_t>(n), 0, true,
                                       [&](int k, int g, std::size_t) { note(k, g, s->field2); });
                    stream->FreeDecoded();
                } catch (const KELDORException&) {
                    // an unreadable stream names nothing a reader could follow
                }
            }
        }
    }

    // Whether no byte before update r (nor an object stream standing there) names the object.
    bool Unreferenced(int objNum, int generation, int r) {
        ScanReferences(std::max(r, scannedThrough));
        const std::uint64_t key = Key(objNum, generation);
        if (lookedFor.count(key) == 0) return false; // not looked for: take it as referred to
        auto first = firstReference.find(key);
        return first == firstReference.end() || first->second >= revisions[static_cast<std::size_t>(r)].start;
    }

    // ---- the rules ----

    bool IsStampSignature(PDBDict* signature) {
        if (signature == nullptr) return false;
        if (IsName(signature->GetValue("Filter"), lvsig::kFilterName)) {
            const std::string build = BuildNameOf(signature);
            for (const char* name : lvsig::kBuildNames)
                if (build == name) return true;
            return false;
        }
        return options.standardDocTimeStampsCount && IsName(signature->GetValue("Type"), "DocTimeStamp") &&
               IsName(signature->GetValue("Filter"), kStandardDocTimeStampFilter);
    }

    // The signed revision of a signature's byte ranges.
    int SignedRevisionOfSignature(PDBDict* signature) {
        const std::vector<std::uint64_t> values = ByteRangeValues(signature);
        return values.empty() ? -1 : SignedRevision(values.data(), values.size());
    }

    int SignedRevision(const std::uint64_t* ranges, std::size_t count) {
        ReadStructure();
        std::uint64_t end = 0;
        for (std::size_t i = 0; i + 1 < count; i += 2)
            end = std::max(end, ranges[i] + ranges[i + 1]);
        if (end == 0) return -1;
        auto inside = [&](std::uint64_t from, std::uint64_t to) {
            for (std::size_t i = 0; i + 1 < count; i += 2)
                if (from >= ranges[i] && to <= ranges[i] + ranges[i + 1]) return true;
            return false;
        };
        // A revision ends with "startxref", its number and "%%EOF": the last one lies near the end.
        constexpr std::uint64_t kTail = 2048;
        const std::uint64_t from = end > kTail ? end - kTail : 0;
        PDFile* file = doc->GetContext()->GetFile();
        file->Fill(static_cast<std::size_t>(end - from), static_cast<std::int64_t>(from), 0);
        const std::uint64_t base = static_cast<std::uint64_t>(file->GetWindowStart() - file->GetHeaderOffset());
        const std::size_t loaded = file->GetLoadedCount();
        if (base > from || base + loaded < end) return -1;
        std::string_view text(reinterpret_cast<const char*>(file->GetWindowData()) + (from - base),
                              static_cast<std::size_t>(end - from));
        for (std::size_t at = text.rfind("startxref"); at != std::string_view::npos;
             at = at == 0 ? std::string_view::npos : text.rfind("startxref", at - 1)) {
            const std::int64_t offset = NumberAfter(text, at + 9);
            std::size_t digitsEnd = at + 9;
            while (digitsEnd < text.size() && !IsDigit(static_cast<std::uint8_t>(text[digitsEnd])))
                ++digitsEnd;
            while (digitsEnd < text.size() && IsDigit(static_cast<std::uint8_t>(text[digitsEnd])))
                ++digitsEnd;
            if (offset < 0 || !inside(from + at, from + digitsEnd)) continue;
            for (int r = 0; r < Count(); ++r)
                if (revisions[static_cast<std::size_t>(r)].headOffset == static_cast<std::uint64_t>(offset)) return r;
            return -1;
        }
        return -1;
    }

    // The draws-nothing test of a widget: an empty /Rect, or hidden.
    bool DrawsNothing(PDBDict* widget, int state) {
        PDBaseObj* flags = Resolve(Stored(widget, "F"), state);
        if (flags != nullptr && flags->GetType() == PDBTypeInt && (static_cast<PDBInt*>(flags)->GetValue() & (2 | 32)))
            return true;
        PDBArray* rect = AsArray(Resolve(Stored(widget, "Rect"), state));
        if (rect == nullptr || rect->GetCount() != 4) return false;
        double v[4];
        for (std::size_t i = 0; i < 4; ++i) {
            PDBaseObj* n = Resolve(rect->GetRawAt(i), state);
            if (n == nullptr || (n->GetType() != PDBTypeInt && n->GetType() != PDBTypeReal)) return false;
            v[i] = static_cast<PDBNumber*>(n)->GetReal();
        }
        return v[0] == v[2] || v[1] == v[3];
    }

    // A signature /V that this update adds: whether it may show on the page, and whether it is a
    // time stamp of the kinds that count.
    void JudgeSignatureValue(PDBDict* widget, const std::map<int, Change>& changes, int r, UpdateJudgement& j,
                             const char* what) {
        PDBIndirectRef* ref = AsRef(widget->GetValue("V", true));
        PDBDict* signature = nullptr;
        int num = -1, gen = 0;
        if (ref != nullptr) {
            auto c = changes.find(ref->GetRefObjNum());
            if (c != changes.end() && c->second.kind == Change::kAdded &&
                c->second.generation == ref->GetRefGeneration()) {
                signature = AsDict(c->second.now);
                num = ref->GetRefObjNum();
                gen = ref->GetRefGeneration();
            }
        }
        if (IsStampSignature(signature)) j.stampOrValidationData = true;
        // A seal drawn into the page's own content would need new content streams, which no
        // update may bring: no writer of ours makes one any more.
        if (PDBArray* imprint = AsArray(signature != nullptr ? signature->GetValue("ImprintInfo") : nullptr))
            if (imprint->GetCount() > 6)
                if (PDBaseObj* kind = imprint->GetAt(6);
                    kind != nullptr && kind->GetType() == PDBTypeInt && static_cast<PDBInt*>(kind)->GetValue64() == 1)
                    throw NotAllowed{std::string(what) + " claims a seal drawn into the page's content"};
        if (DrawsNothing(widget, r)) return;
        if (signature != nullptr && SignedRevisionOfSignature(signature) == r && check != nullptr &&
            check->VerifiesOverItsOwnBytes(signature, num, gen))
            return;
        throw NotAllowed{std::string(what) + " shows on the page without a time stamp that verifies"};
    }

    // A signature field and widget that the update adds, appended to /Fields or a page's /Annots.
    void JudgeNewWidget(int objNum, int generation, std::map<int, Change>& changes, int r, UpdateJudgement& j) {
        auto c = changes.find(objNum);
        if (c == changes.end() || c->second.kind != Change::kAdded || c->second.generation != generation)
            throw NotAllowed{"a list gains object " + std::to_string(objNum) + " that the update does not add"};
        PDBDict* widget = AsDict(c->second.now);
        if (widget == nullptr) throw NotAllowed{"a list gains object " + std::to_string(objNum) + ", not a dictionary"};
        static const std::set<std::string, std::less<>> kKeys{
            "Type", "Subtype", "FT", "Rect",         "F",      "P",  "T",  "TU", "TM", "V", "MK", "AP", "AS", "DA",
            "Ff",   "Lock",    "SV", "StructParent", "Border", "BS", "NM", "M",  "Q"};
        for (const auto& entry : widget->GetEntries())
            if (kKeys.count(entry.first) == 0)
                throw NotAllowed{"a new field or widget " + std::to_string(objNum) + " holds /" + entry.first};
        if (!IsName(widget->GetValue("FT"), "Sig"))
            throw NotAllowed{"a new field or widget " + std::to_string(objNum) + " is not a signature field"};
        PDBaseObj* subtype = widget->GetValue("Subtype");
        if (subtype != nullptr && !IsName(subtype, "Widget"))
            throw NotAllowed{"a new annotation " + std::to_string(objNum) + " is not a widget"};
        if (PDBaseObj* type = widget->GetValue("Type"); type != nullptr && !IsName(type, "Annot"))
            throw NotAllowed{"a new widget " + std::to_string(objNum) + " is not an annotation"};
        c->second.explained = true;
        JudgeSignatureValue(widget, changes, r, j, "a new signature widget");
    }

    // An annotation or field list: what it held stays, in its order; what comes in between or
    // after is new signature fields (a host may put a new widget first).
    void JudgeList(PDBArray* before, PDBArray* now, std::map<int, Change>& changes, int r, UpdateJudgement& j,
                   const std::string& what) {
        if (now == nullptr) {
            if (before == nullptr || before->GetCount() == 0) return;
            throw NotAllowed{what + " loses its entries"};
        }
        const std::size_t kept = before != nullptr ? before->GetCount() : 0;
        if (now->GetCount() < kept) throw NotAllowed{what + " loses an entry"};
        std::size_t next = 0; // the next old entry to meet
        for (std::size_t i = 0; i < now->GetCount(); ++i) {
            PDBaseObj* item = now->GetRawAt(i);
            if (next < kept && SameValue(before->GetRawAt(next), item)) {
                ++next;
                continue;
            }
            PDBIndirectRef* ref = AsRef(item);
            if (ref == nullptr) throw NotAllowed{what + " changes entry " + std::to_string(next)};
            auto c = changes.find(ref->GetRefObjNum());
            if (c == changes.end() || c->second.kind != Change::kAdded)
                throw NotAllowed{what + " changes entry " + std::to_string(next)};
            JudgeNewWidget(ref->GetRefObjNum(), ref->GetRefGeneration(), changes, r, j);
        }
        if (next < kept) throw NotAllowed{what + " loses or reorders entry " + std::to_string(next)};
    }

    // The object a stored value names, when the update changes it: it is judged here.
    Change* Named(PDBaseObj* stored, std::map<int, Change>& changes) {
        PDBIndirectRef* ref = AsRef(stored);
        if (ref == nullptr) return nullptr;
        auto c = changes.find(ref->GetRefObjNum());
        return c != changes.end() ? &c->second : nullptr;
    }

    // Default resources for field appearances: entries may be added, none changed.
    void JudgeResources(PDBaseObj* beforeStored, PDBaseObj* nowStored, std::map<int, Change>& changes, int r,
                        const std::string& what, int depth = 0) {
        if (SameValue(beforeStored, nowStored)) {
            if (Change* c = Named(nowStored, changes); c != nullptr && depth < 2) {
                c->explained = true;
                JudgeResources(c->before, c->now, changes, r, what, depth + 1);
            }
            return;
        }
        PDBDict* before = AsDict(Resolve(beforeStored, r + 1));
        PDBDict* now = AsDict(Resolve(nowStored, r));
        if (now == nullptr) throw NotAllowed{what + " is not a dictionary"};
        if (Change* c = Named(nowStored, changes)) c->explained = true;
        if (before == nullptr) return;
        for (const auto& [key, value] : before->GetEntries()) {
            PDBaseObj* other = now->GetValue(key, true);
            if (other == nullptr) throw NotAllowed{what + " loses /" + key};
            if (SameValue(value, other)) continue;
            if (depth >= 1) throw NotAllowed{what + " changes /" + key};
            JudgeResources(value, other, changes, r, what + " /" + key, depth + 1);
        }
    }

    // Entries of a dictionary that the update rewrote: each other key stays as it was.
    template <typename Judge>
    void JudgeEntries(PDBDict* before, PDBDict* now, const std::set<std::string, std::less<>>& judged,
                      const std::string& what, Judge&& judge) {
        std::set<std::string, std::less<>> keys;
        if (before != nullptr)
            for (const auto& e : before->GetEntries())
                keys.insert(e.first);
        for (const auto& e : now->GetEntries())
            keys.insert(e.first);
        for (const std::string& key : keys) {
            PDBaseObj* a = before != nullptr ? before->GetValue(key, true) : nullptr;
            PDBaseObj* b = now->GetValue(key, true);
            if (judged.count(key) != 0) {
                judge(key, a, b);
                continue;
            }
            if (!SameValue(a, b)) throw NotAllowed{what + " changes /" + key};
        }
    }

    void JudgeForm(PDBaseObj* beforeStored, PDBaseObj* nowStored, std::map<int, Change>& changes, int r,
                   UpdateJudgement& j) {
        Change* named = Named(nowStored, changes);
        if (SameValue(beforeStored, nowStored) && named == nullptr) return;
        PDBDict* before = AsDict(Resolve(beforeStored, r + 1));
        PDBDict* now = AsDict(Resolve(nowStored, r));
        if (now == nullptr) {
            if (nowStored == nullptr && before == nullptr) return;
            throw NotAllowed{"the form is gone"};
        }
        if (named != nullptr) named->explained = true;
        JudgeEntries(before, now, {"Fields", "SigFlags", "DR", "NeedAppearances"}, "the form",
                     [&](const std::string& key, PDBaseObj* a, PDBaseObj* b) {
                         if (key == "NeedAppearances") {
                             // Asking the reader to draw the fields anew changes what they show.
                             PDBaseObj* v = Resolve(b, r);
                             if (b != nullptr && !(v != nullptr && v->GetType() == PDBTypeBool &&
                                                   !static_cast<PDBBool*>(v)->GetValue()))
                                 throw NotAllowed{"the form asks the reader to draw its fields anew"};
                         } else if (key == "SigFlags") {
                             PDBaseObj* v = Resolve(b, r);
                             if (b != nullptr && (v == nullptr || v->GetType() != PDBTypeInt))
                                 throw NotAllowed{"the form's /SigFlags is not a number"};
                         } else if (key == "DR") {
                             if (b != nullptr)
                                 JudgeResources(a, b, changes, r, "the form's /DR");
                             else if (a != nullptr)
                                 throw NotAllowed{"the form loses /DR"};
                         } else {
                             JudgeListValue(a, b, changes, r, j, "the form's /Fields");
                         }
                     });
    }

    // A list held directly or in an object of its own.
    void JudgeListValue(PDBaseObj* beforeStored, PDBaseObj* nowStored, std::map<int, Change>& changes, int r,
                        UpdateJudgement& j, const std::string& what) {
        Change* named = Named(nowStored, changes);
        if (SameValue(beforeStored, nowStored) && named == nullptr) return;
        if (named != nullptr) named->explained = true;
        JudgeList(AsArray(Resolve(beforeStored, r + 1)), AsArray(Resolve(nowStored, r)), changes, r, j, what);
    }

    void JudgeCatalog(PDBDict* before, PDBDict* now, std::map<int, Change>& changes, int r, UpdateJudgement& j) {
        if (now == nullptr) throw NotAllowed{"the catalog is not a dictionary"};
        JudgeEntries(before, now, {"AcroForm", "DSS", "Metadata", "Extensions", "Version"}, "the catalog",
                     [&](const std::string& key, PDBaseObj* a, PDBaseObj* b) {
                         if (key == "AcroForm") {
                             JudgeForm(a, b, changes, r, j);
                         } else if (key == "DSS") {
                             if (!SameValue(a, b)) j.stampOrValidationData = true;
                             JudgeStore(b, changes);
                         }
                     });
    }

    // The validation data containers a store holds: they change with every extension.
    void JudgeStore(PDBaseObj* stored, std::map<int, Change>& changes) {
        auto mark = [&](PDBaseObj* v) {
            if (Change* c = Named(v, changes); c != nullptr && c->kind != Change::kAdded && IsStoreShaped(c->before))
                c->explained = true;
        };
        mark(stored);
    }

    // The shape of a store's dictionaries: their keys are those of validation data only, so no
    // object the page draws with can pass for one.
    static bool IsStoreShaped(PDBaseObj* value) {
        PDBDict* d = AsDict(value);
        if (d == nullptr) return false;
        static const std::set<std::string, std::less<>> kStore{"Type", "VRI", "Certs", "CRLs", "OCSPs"};
        static const std::set<std::string, std::less<>> kEntry{"Type", "Cert", "CRL", "OCSP", "TU", "TS"};
        if (d->GetCount() == 0) return false;
        // A /Type, where there is one, must say which of the store's dictionaries this is.
        PDBaseObj* type = d->GetValue("Type");
        bool store = type == nullptr || IsName(type, "DSS");
        bool entry = type == nullptr || IsName(type, "VRI");
        bool vri = true;
        for (const auto& [key, v] : d->GetEntries()) {
            store = store && kStore.count(key) != 0;
            entry = entry && kEntry.count(key) != 0;
            const bool hexKey =
                key.size() == 40 && std::all_of(key.begin(), key.end(), [](char ch) {
                    return (ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'F') || (ch >= 'a' && ch <= 'f');
                });
            vri = vri && hexKey && v != nullptr && (v->GetType() == PDBTypeIndirectRef || v->GetType() == PDBTypeDict);
        }
        return store || entry || vri;
    }

    // A document information dictionary: text values only (and the /Trapped name).
    static bool IsInfoShaped(PDBaseObj* value) {
        PDBDict* d = AsDict(value);
        if (d == nullptr) return false;
        for (const auto& [key, stored] : d->GetEntries()) {
            PDBaseObj* v = Unwrapped(stored);
            const bool text = v != nullptr && (v->GetType() == PDBTypeString || v->GetType() == PDBTypeNull);
            const bool trapped =
                key == "Trapped" && v != nullptr && (v->GetType() == PDBTypeName || v->GetType() == PDBTypeBool);
            if (!text && !trapped) return false;
        }
        return true;
    }

    static bool IsMetadataShaped(PDBaseObj* value) {
        if (value == nullptr || value->GetType() != PDBTypeStream) return false;
        PDBDict* d = static_cast<PDBStream*>(value)->GetDict();
        return d != nullptr && IsName(d->GetValue("Type"), "Metadata");
    }

    static bool IsObjectStream(PDBaseObj* value) {
        if (value == nullptr || value->GetType() != PDBTypeStream) return false;
        PDBDict* d = static_cast<PDBStream*>(value)->GetDict();
        return d != nullptr && IsName(d->GetValue("Type"), "ObjStm");
    }

    // Annotation and field lists: every entry names an annotation or a field.
    bool IsAnnotationList(PDBArray* list, int state) {
        for (std::size_t i = 0; i < list->GetCount(); ++i) {
            PDBDict* item = AsDict(Resolve(list->GetRawAt(i), state));
            if (item == nullptr || IsName(item->GetValue("Type"), "Page") || IsName(item->GetValue("Type"), "Pages"))
                return false;
            if (!item->HasKey("Subtype") && !item->HasKey("FT") && !item->HasKey("T")) return false;
        }
        return true;
    }

    // The numbers of a stream's header, for the objects it holds.
    std::vector<int> HeldNumbers(PDBaseObj* value) {
        std::vector<int> out;
        if (!IsObjectStream(value)) return out;
        auto* stream = static_cast<PDBStream*>(value);
        const std::int64_t n = stream->Decode();
        PDBaseObj* first = stream->GetDict()->GetValue("First");
        if (n <= 0 || first == nullptr || first->GetType() != PDBTypeInt) return out;
        const std::int64_t header = std::min<std::int64_t>(static_cast<PDBInt*>(first)->GetValue64(), n);
        const auto* data = stream->GetDecodedData();
        std::int64_t value64 = 0;
        bool inNumber = false, even = true;
        for (std::int64_t i = 0; i <= header; ++i) {
            const std::uint8_t c = i < header ? data[i] : ' ';
            if (IsDigit(c)) {
                value64 = std::min<std::int64_t>(value64 * 10 + (c - '0'), INT32_MAX);
                inNumber = true;
            } else if (inNumber) {
                if (even) out.push_back(static_cast<int>(value64));
                even = !even;
                value64 = 0;
                inNumber = false;
            }
        }
        stream->FreeDecoded();
        return out;
    }

    // What the update adds, redefines or frees, with both versions read.
    std::map<int, Change> Changes(int r) {
        std::map<int, Change> changes;
        std::vector<int> containers;
        auto consider = [&](int n) {
            if (changes.count(n) != 0) return;
            const XRefEntry* now = doc->FindEntryAsOf(n, r);
            const XRefEntry* before = doc->FindEntryAsOf(n, r + 1);
            if (!Live(now) && !Live(before)) return;
            if (Live(now) && Live(before) && SameEntry(now, before, r)) return;
            Change c;
            c.objNum = n;
            c.kind = !Live(before) ? Change::kAdded : !Live(now) ? Change::kFreed : Change::kRedefined;
            c.generation = Live(now) ? now->generation : before->generation;
            c.oldGeneration = Live(before) ? before->generation : 0;
            if (Live(now)) c.now = Read(n, c.generation, r);
            if (Live(before)) c.before = Read(n, c.oldGeneration, r + 1);
            if (c.kind == Change::kRedefined && c.now != nullptr && SameValue(c.now, c.before)) return;
            if (c.kind == Change::kAdded && c.now == nullptr) return; // nothing a reader finds
            if (c.kind == Change::kRedefined && c.now == nullptr) c.kind = Change::kFreed;
            if (IsObjectStream(c.before) || IsObjectStream(c.now)) containers.push_back(n);
            changes.emplace(n, c);
        };
        for (const XRefEntry* e : EntriesOf(r))
            if (e != nullptr) consider(e->objectNumber);
        // A rewritten object stream changes what it holds, listed again or not.
        for (std::size_t i = 0; i < containers.size(); ++i) {
            const Change c = changes.at(containers[i]);
            std::vector<int> held = HeldNumbers(c.before);
            for (int m : HeldNumbers(c.now))
                held.push_back(m);
            for (int m : held) {
                const XRefEntry* e = doc->FindEntryAsOf(m, r);
                const XRefEntry* old = doc->FindEntryAsOf(m, r + 1);
                const bool inIt = (e != nullptr && e->type == XRefEntry::kCompressed &&
                                   e->field2 == static_cast<std::uint64_t>(c.objNum)) ||
                                  (old != nullptr && old->type == XRefEntry::kCompressed &&
                                   old->field2 == static_cast<std::uint64_t>(c.objNum));
                if (inIt) consider(m);
            }
        }
        return changes;
    }

    void JudgeTrailer(PDBDict* before, PDBDict* now, UpdateJudgement& j, std::map<int, Change>& changes, int r) {
        if (now == nullptr || before == nullptr) throw NotAllowed{"an update has no trailer"};
        static const std::set<std::string, std::less<>> kStructure{
            "Size", "Prev", "XRefStm", "Type", "W", "Index", "Length", "Filter", "DecodeParms", "Info", "Root", "ID"};
        JudgeEntries(before, now, kStructure, "the trailer", [&](const std::string& key, PDBaseObj* a, PDBaseObj* b) {
            if (key == "ID" && before->HasKey("Encrypt")) {
                // The key of an encrypted document is made from the first identifier.
                PDBArray* x = AsArray(Resolve(a, r + 1));
                PDBArray* y = AsArray(Resolve(b, r));
                if (x == nullptr || y == nullptr || x->GetCount() == 0 || y->GetCount() == 0 ||
                    !SameValue(x->GetRawAt(0), y->GetRawAt(0)))
                    throw NotAllowed{"the trailer changes the identifier an encrypted document's key is made from"};
            } else if (key == "Info") {
                // Only the dictionary the trailer names as /Info may take new text; a dictionary of
                // the same shape elsewhere (a file specification, a layer) is part of the page.
                if (Change* c = Named(b, changes); c != nullptr && c->kind == Change::kRedefined) {
                    PDBIndirectRef* was = AsRef(a);
                    if (was == nullptr || was->GetRefObjNum() != c->objNum)
                        throw NotAllowed{"the trailer's /Info moves to object " + std::to_string(c->objNum) +
                                         ", which the update redefines"};
                    if (!IsInfoShaped(c->before) || !IsInfoShaped(c->now))
                        throw NotAllowed{"the trailer's /Info names object " + std::to_string(c->objNum) +
                                         ", which is no information dictionary"};
                    c->explained = true;
                }
            } else if (key == "Root" && !SameValue(a, b)) {
                if (b == nullptr) throw NotAllowed{"the trailer loses /Root"};
                JudgeCatalog(AsDict(Resolve(a, r + 1)), AsDict(Resolve(b, r)), changes, r, j);
                if (Change* c = Named(b, changes)) c->explained = c->kind == Change::kAdded;
            }
        });
        (void)r;
    }

    // A seal's layer form written again with only its result layers changed (ResultMarkForms.h).
    bool OnlySwapsResultLayers(const Change& c, std::map<int, Change>& changes, int r) {
        if (c.now == nullptr || c.now->GetType() != PDBTypeStream || c.before == nullptr ||
            c.before->GetType() != PDBTypeStream)
            return false;
        auto* now = static_cast<PDBStream*>(c.now);
        auto* old = static_cast<PDBStream*>(c.before);
        if (!SameStreamData(now, old) || now->GetDict() == nullptr || old->GetDict() == nullptr) return false;
        PDBDict* nowResources = AsDict(now->GetDict()->GetValue("Resources"));
        PDBDict* oldResources = AsDict(old->GetDict()->GetValue("Resources"));
        if (nowResources == nullptr || oldResources == nullptr) return false;
        auto sameExcept = [](PDBDict* a, PDBDict* b, const char* key) {
            std::size_t na = 0, nb = 0;
            for (const auto& [k, v] : a->GetEntries()) {
                if (k == key) continue;
                ++na;
                if (!SameValue(v, b->GetValue(k, true))) return false;
            }
            for (const auto& e : b->GetEntries())
                if (e.first != key) ++nb;
            return na == nb;
        };
        if (!sameExcept(now->GetDict(), old->GetDict(), "Resources") ||
            !sameExcept(nowResources, oldResources, "XObject"))
            return false;
        PDBDict* nowLayers = AsDict(nowResources->GetValue("XObject"));
        PDBDict* oldLayers = AsDict(oldResources->GetValue("XObject"));
        if (nowLayers == nullptr || oldLayers == nullptr || nowLayers->GetCount() != oldLayers->GetCount())
            return false;
        PDBaseObj* oldN1 = oldLayers->GetValue("n1", true);
        PDBaseObj* oldN3 = oldLayers->GetValue("n3", true);
        if (oldN1 == nullptr || oldN3 == nullptr) return false;
        auto readNew = [&](int n, int g) -> PDBaseObj* {
            auto it = changes.find(n);
            if (it == changes.end() || it->second.kind != Change::kAdded || it->second.generation != g) return nullptr;
            return it->second.now;
        };
        for (const auto& [key, stored] : nowLayers->GetEntries()) {
            PDBaseObj* before = oldLayers->GetValue(key, true);
            if (before == nullptr) return false;
            if (SameValue(stored, before)) continue;
            if (key != "n1" && key != "n3") return false;
            if (SameValue(stored, oldN1) || SameValue(stored, oldN3)) continue;
            if (!IsNewResultMarkForm(stored, readNew) && !WasOwnLayer(c, stored, r)) return false;
        }
        return true;
    }

    // A layer value the form held in one of its earlier definitions.
    bool WasOwnLayer(const Change& c, PDBaseObj* stored, int r) {
        for (int before = doc->FindOlderRevisionOfObjectNumber(c.objNum, r); before != -1;
             before = doc->FindOlderRevisionOfObjectNumber(c.objNum, before)) {
            PDBaseObj* form = Unwrapped(doc->GetObjectDefinedIn(c.objNum, c.oldGeneration, false, before));
            if (form == nullptr || form->GetType() != PDBTypeStream) continue;
            PDBDict* resources = AsDict(static_cast<PDBStream*>(form)->GetDict()->GetValue("Resources"));
            PDBDict* layers = resources != nullptr ? AsDict(resources->GetValue("XObject")) : nullptr;
            if (layers == nullptr) continue;
            if (SameValue(stored, layers->GetValue("n1", true)) || SameValue(stored, layers->GetValue("n3", true)))
                return true;
        }
        return false;
    }

    // An object the state before held, redefined or freed: explained only by what it was.
    void JudgeOldObject(Change& c, std::map<int, Change>& changes, int r, UpdateJudgement& j) {
        const std::string name = "object " + std::to_string(c.objNum);
        PDBDict* before = AsDict(c.before);
        PDBDict* now = AsDict(c.now);
        if (c.kind == Change::kFreed) {
            if (IsStoreShaped(c.before) || IsObjectStream(c.before)) return;
            if (Unreferenced(c.objNum, c.oldGeneration, r)) return;
            throw NotAllowed{"the update frees " + name};
        }
        if (IsObjectStream(c.before) && IsObjectStream(c.now)) return; // what it holds is judged one by one
        if (before != nullptr && now != nullptr && IsName(before->GetValue("Type"), "Page")) {
            JudgeEntries(before, now, {"Annots"}, "page " + name, [&](const std::string&, PDBaseObj* a, PDBaseObj* b) {
                JudgeListValue(a, b, changes, r, j, "the /Annots of page " + name);
            });
            return;
        }
        if (c.before != nullptr && c.before->GetType() == PDBTypeArray && c.now != nullptr &&
            c.now->GetType() == PDBTypeArray && IsAnnotationList(static_cast<PDBArray*>(c.before), r + 1)) {
            JudgeList(static_cast<PDBArray*>(c.before), static_cast<PDBArray*>(c.now), changes, r, j,
                      "annotation list " + name);
            return;
        }
        if (IsStoreShaped(c.before) && IsStoreShaped(c.now)) {
            j.stampOrValidationData = true;
            return;
        }
        if (OnlySwapsResultLayers(c, changes, r)) return;
        // An empty signature field signed by this update.
        if (before != nullptr && now != nullptr && IsName(before->GetValue("FT"), "Sig") && !before->HasKey("V") &&
            now->HasKey("V")) {
            JudgeEntries(before, now, {"V", "AP"}, "signature field " + name,
                         [](const std::string&, PDBaseObj*, PDBaseObj*) {});
            JudgeSignatureValue(now, changes, r, j, "a signed field");
            return;
        }
        // An object nothing referred to before the update draws nothing, whatever it holds.
        if (Unreferenced(c.objNum, c.oldGeneration, r)) return;
        std::string kind;
        if (before != nullptr)
            if (PDBName* type = AsName(before->GetValue("Type"))) kind = " (/" + type->GetName() + ")";
        if (kind.empty() && c.before != nullptr && c.before->GetType() == PDBTypeStream) kind = " (a stream)";
        throw NotAllowed{"the update redefines " + name + kind};
    }

    UpdateJudgement Judge(int r) {
        UpdateJudgement j;
        const std::size_t mark = doc->MarkOlderObjects();
        try {
            std::map<int, Change> changes = Changes(r);
            const Revision& now = revisions[static_cast<std::size_t>(r)];
            const Revision& before = revisions[static_cast<std::size_t>(r + 1)];
            JudgeTrailer(before.trailer, now.trailer, j, changes, r);
            // The catalog as the trailer names it in both states.
            PDBaseObj* oldRoot = Stored(before.trailer, "Root");
            PDBaseObj* newRoot = Stored(now.trailer, "Root");
            if (SameValue(oldRoot, newRoot))
                if (Change* c = Named(newRoot, changes)) {
                    c->explained = true;
                    if (c->kind == Change::kFreed) throw NotAllowed{"the update frees the catalog"};
                    JudgeCatalog(AsDict(c->before), AsDict(c->now), changes, r, j);
                }
            // The form and its field list held in objects of their own.
            PDBDict* catalog = AsDict(Resolve(newRoot, r));
            PDBDict* oldCatalog = AsDict(Resolve(oldRoot, r + 1));
            if (catalog != nullptr && oldCatalog != nullptr) {
                JudgeForm(Stored(oldCatalog, "AcroForm"), Stored(catalog, "AcroForm"), changes, r, j);
                // The document's metadata stream, written again: only the one the catalog named.
                if (Change* c = Named(Stored(oldCatalog, "Metadata"), changes);
                    c != nullptr && c->kind == Change::kRedefined && IsMetadataShaped(c->before) &&
                    IsMetadataShaped(c->now))
                    c->explained = true;
            }
            for (auto& [n, c] : changes) {
                if (c.explained) continue;
                if (c.kind == Change::kAdded) continue; // judged below by who refers to it
                JudgeOldObject(c, changes, r, j);
                c.explained = true;
            }
            // New objects: nothing the document held before may refer to them.
            ScanReferences(std::max(r, scannedThrough));
            for (const auto& [n, c] : changes) {
                if (c.kind != Change::kAdded) continue;
                auto first = firstReference.find(Key(n, c.generation));
                if (first != firstReference.end() && first->second < now.start)
                    throw NotAllowed{"the update adds object " + std::to_string(n) +
                                     ", which the document referred to before"};
            }
            j.allowed = true;
        } catch (const NotAllowed& e) {
            j.allowed = false;
            j.reason = e.reason;
        } catch (...) {
            j.allowed = false;
            j.failure = CaughtFailureCode();
            j.reason = "the update cannot be read: " + FailureText();
        }
        if (r > 0) doc->ReleaseOlderObjectsSince(mark);
        return j;
    }

    // The objects each update adds, from the cross-reference entries alone.
    void NoteAdded(int through) {
        for (int r = notedThrough + 1; r <= through && r + 1 < Count(); ++r) {
            Revision& rev = revisions[static_cast<std::size_t>(r)];
            std::vector<std::uint64_t>& list = added[static_cast<std::size_t>(r)];
            // The update's own bytes begin at the first section or object it writes after the
            // sections of the update before it; what lies before that is older, whatever else the
            // update's entries point at.
            std::uint64_t floor = 0;
            for (const PDFSXRef* p : revisions[static_cast<std::size_t>(r + 1)].sections)
                floor = std::max(floor, p->GetOffset());
            std::uint64_t start = UINT64_MAX;
            auto consider = [&](std::uint64_t offset) {
                if (offset > floor) start = std::min(start, offset);
            };
            for (const PDFSXRef* p : rev.sections)
                consider(p->GetOffset());
            for (const XRefEntry* e : EntriesOf(r)) {
                if (e == nullptr || !Live(e)) continue;
                const XRefEntry* before = doc->FindEntryAsOf(e->objectNumber, r + 1);
                if (!Live(before))
                    list.push_back(Key(e->objectNumber, e->type == XRefEntry::kCompressed ? 0 : e->generation));
                else if (!SameEntry(e, before, r))
                    list.push_back(
                        Key(e->objectNumber, before->type == XRefEntry::kCompressed ? 0 : before->generation));
                if (e->type == XRefEntry::kInUse && e->field2 != 0 && (!Live(before) || !SameEntry(e, before, r)))
                    consider(e->field2);
            }
            rev.start = start != UINT64_MAX ? start : rev.headOffset;
        }
        notedThrough = std::max(notedThrough, through);
    }
};

std::vector<std::uint64_t> ByteRangeValues(PDBDict* signature) {
    std::vector<std::uint64_t> values;
    PDBArray* ranges = AsArray(signature != nullptr ? signature->GetValue("ByteRange") : nullptr);
    if (ranges == nullptr || ranges->GetCount() < 2 || ranges->GetCount() % 2 != 0) return values;
    for (std::size_t i = 0; i < ranges->GetCount(); ++i) {
        PDBaseObj* v = ranges->GetAt(i);
        if (v == nullptr || v->GetType() != PDBTypeInt || static_cast<PDBInt*>(v)->GetValue64() < 0) return {};
        values.push_back(static_cast<std::uint64_t>(static_cast<PDBInt*>(v)->GetValue64()));
    }
    return values;
}

int CaughtFailureCode() {
    try {
        throw;
    } catch (const KELDORException& e) {
        return e.GetCode() != lv::kOk ? e.GetCode() : lv::kErrInternal;
    } catch (const LVException& e) {
        return e.GetCode() != lv::kOk ? e.GetCode() : lv::kErrInternal;
    } catch (const std::bad_alloc&) {
        return lv::kErrNoMemory;
    } catch (...) {
        return lv::kErrInternal;
    }
}

RevisionJudge::RevisionJudge(PDDocEx* document, RevisionJudgeOptions options, LaterStampCheck* check)
    : m_impl(std::make_unique<Impl>(document, options, check)) {}

RevisionJudge::~RevisionJudge() = default;

int RevisionJudge::SignedRevision(const std::uint64_t* ranges, std::size_t count) {
    if (m_impl->doc == nullptr || ranges == nullptr) return -1;
    return m_impl->SignedRevision(ranges, count);
}

const RevisionJudge::UpdateJudgement& RevisionJudge::JudgeUpdate(int revision) {
    Impl& impl = *m_impl;
    impl.ReadStructure();
    static const UpdateJudgement kOutside{false, false, lv::kErrBadArgument, "no such update"};
    if (revision < 0 || revision + 1 >= impl.Count()) return kOutside;
    auto& kept = impl.judged[static_cast<std::size_t>(revision)];
    if (!kept) {
        // Asked oldest first, the added objects of every newer update are looked for in one pass.
        impl.NoteAdded(revision);
        kept = std::make_unique<UpdateJudgement>(impl.Judge(revision));
    }
    return *kept;
}

int RevisionJudge::JudgeRanges(const std::uint64_t* ranges, std::size_t count, StampJudgement& out) {
    Impl& impl = *m_impl;
    if (impl.doc == nullptr || ranges == nullptr) return lv::kErrBadArgument;
    try {
        impl.ReadStructure();
        out = StampJudgement{};
        out.signedRevision = impl.SignedRevision(ranges, count);
        if (out.signedRevision < 0) {
            out.verdict = LaterUpdates::NotAllowed;
            out.reason = "the signed revision is not part of the document's cross-reference chain";
            return lv::kOk;
        }
        bool all = true;
        for (int r = out.signedRevision - 1; r >= 0; --r) {
            const UpdateJudgement& j = JudgeUpdate(r);
            if (!j.allowed) {
                out.verdict = LaterUpdates::NotAllowed;
                out.failedRevision = r;
                out.reason = j.reason;
                return lv::kOk;
            }
            all = all && j.stampOrValidationData;
        }
        out.verdict = out.signedRevision == 0 ? LaterUpdates::None
                      : all                   ? LaterUpdates::StampsOrValidationData
                                              : LaterUpdates::Allowed;
        return lv::kOk;
    } catch (...) {
        return CaughtFailureCode();
    }
}

int RevisionJudge::SignedRevisionOf(const KAVELMORTimeStampInfo& record) {
    const std::size_t count =
        std::min<std::uint64_t>(record.m_byteRangeCount, KAVELMORTimeStampInfo::kMaxByteRangeValues);
    if (count < 2) return -1;
    try {
        return SignedRevision(record.m_byteRange, count);
    } catch (const KELDORException&) {
        return -1;
    }
}

PDBDict* RevisionJudge::CatalogAsOf(int revision) {
    Impl& impl = *m_impl;
    if (impl.doc == nullptr) return nullptr;
    impl.ReadStructure();
    if (revision < 0 || revision >= impl.Count()) return nullptr;
    return AsDict(impl.Resolve(Stored(impl.revisions[static_cast<std::size_t>(revision)].trailer, "Root"), revision));
}

PDBaseObj* RevisionJudge::ResolveAsOf(PDBaseObj* stored, int revision) {
    if (m_impl->doc == nullptr) return nullptr;
    return m_impl->Resolve(stored, revision);
}

int RevisionJudge::JudgeStamp(const KAVELMORTimeStampInfo& record, StampJudgement& out) {
    const std::size_t count =
        std::min<std::uint64_t>(record.m_byteRangeCount, KAVELMORTimeStampInfo::kMaxByteRangeValues);
    if (count < 2) {
        out = StampJudgement{};
        out.reason = "the stamp has no byte ranges";
        return lv::kOk;
    }
    return JudgeRanges(record.m_byteRange, count, out);
}
