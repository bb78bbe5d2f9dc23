/*
 * Decides whether two PDF values mean the same, however they are written. Equal and
 * EqualStreamData are the entry points for comparison; the first recurses through EqualAt, which
 * hands dictionaries and streams to helpers that call it back with a greater depth. References are
 * compared as references and never followed, so a change inside the object they name has to be
 * found by the caller. When a value cannot be read or is nested too deeply, Equal answers that the
 * two differ. DecodedEntries and IntegerValue give the rules the same reading of dictionaries and
 * integers that the comparison uses.
 */
#include "JudgeValue.h"

#include "PDBArray.h"
#include "PDBBool.h"
#include "PDBDict.h"
#include "PDBIndirect.h"
#include "PDBIndirectRef.h"
#include "PDBName.h"
#include "PDBNumber.h"
#include "PDBStream.h"
#include "PDBString.h"

#include <cstring>

namespace judge {

namespace {

// Bounds the recursion over nested direct values; deeper ones count as different.
constexpr int kMaxDepth = 64;

// An integer as sign and magnitude: the reader keeps 64 bits and a flag for how to read them.
void Magnitude(const PDBInt* v, bool& negative, std::uint64_t& magnitude) {
    // Raw bits of all ones are -1 when signed, giving magnitude 1, but the largest 64-bit number
    // when unsigned. Negating as unsigned also works for the lowest signed value, whose magnitude
    // 2^63 does not fit a signed integer.
    const std::uint64_t raw = v->GetRawValue();
    negative = v->IsSigned() && static_cast<std::int64_t>(raw) < 0;
    magnitude = negative ? ~raw + 1 : raw;
}

// A real's exact decimal: sign, integer digits without leading zeros, fraction without trailing
// zeros; zero has no sign.
std::string RealText(const PDBReal* v) {
    // Working on the text avoids the rounding of a double. Integer text "-007" with fraction "500"
    // becomes "-7.5", and "+0" with "50" becomes ".5".
    std::string integer = v->GetIntegerText();
    bool negative = false;
    if (!integer.empty() && (integer[0] == '-' || integer[0] == '+')) {
        negative = integer[0] == '-';
        integer.erase(0, 1);
    }
    std::size_t lead = integer.find_first_not_of('0');
    integer = lead == std::string::npos ? std::string() : integer.substr(lead);
    std::string fraction = v->GetFractionText();
    std::size_t trail = fraction.find_last_not_of('0');
    fraction = trail == std::string::npos ? std::string() : fraction.substr(0, trail + 1);
    // Makes -0.0 and 0.0 both come out as ".", while -0.5 keeps its sign as "-.5".
    if (integer.empty() && fraction.empty()) negative = false;
    return (negative ? "-" : "") + integer + "." + fraction;
}

bool SameBytes(PDBStream* a, PDBStream* b) {
    if (a->GetRawLength() != b->GetRawLength()) return false;
    // Two empty streams are equal even if they have no buffer, so this test has to come before the
    // one for null data.
    if (a->GetRawLength() == 0) return true;
    if (a->GetRawData() == nullptr || b->GetRawData() == nullptr) return false;
    return std::memcmp(a->GetRawData(), b->GetRawData(), static_cast<std::size_t>(a->GetRawLength())) == 0;
}

bool EqualAt(PDBaseObj* a, PDBaseObj* b, int depth);

// Dictionaries key by key; the keys in skip are left out.
bool EqualDicts(PDBDict* a, PDBDict* b, int depth, const char* const* skip = nullptr) {
    std::map<std::string, PDBaseObj*> x, y;
    // A dictionary that repeats a key is equal to nothing, not even to itself.
    if (!DecodedEntries(a, x) || !DecodedEntries(b, y)) return false;
    if (skip != nullptr)
        for (const char* const* k = skip; *k != nullptr; ++k) {
            x.erase(*k);
            y.erase(*k);
        }
    // Sizes are compared only after the skipped keys are gone, so a /DecodeParms present on one
    // side alone does not matter.
    if (x.size() != y.size()) return false;
    for (const auto& [key, value] : x) {
        auto other = y.find(key);
        if (other == y.end() || !EqualAt(value, other->second, depth + 1)) return false;
    }
    return true;
}

bool EqualStreams(PDBStream* a, PDBStream* b, int depth) {
    // These keys describe how the data is encoded. Leaving them out lets a stream that was only
    // compressed again compare equal by its decoded content.
    static const char* const kCoding[] = {"Length", "Filter", "DecodeParms", nullptr};
    if (!EqualDicts(a->GetDict(), b->GetDict(), depth, kCoding)) return false;
    bool decoded = false;
    bool same = false;
    try {
        const std::int64_t n = a->Decode();
        const std::int64_t m = b->Decode();
        // Reached only when both streams decoded. If either throws, the raw comparison below
        // decides instead.
        decoded = true;
        same = n == m &&
               (n <= 0 || std::memcmp(a->GetDecodedData(), b->GetDecodedData(), static_cast<std::size_t>(n)) == 0);
    } catch (...) {
        decoded = false;
    }
    // Releases the buffers on both paths, also when the second Decode threw after the first had
    // succeeded. The comparison has to be finished by now.
    a->FreeDecoded();
    b->FreeDecoded();
    if (decoded) return same;
    // What cannot be decoded is the same only as the same bytes under the same filters.
    PDBDict* x = a->GetDict();
    PDBDict* y = b->GetDict();
    return EqualAt(x->GetValue("Filter", true), y->GetValue("Filter", true), depth + 1) &&
           EqualAt(x->GetValue("DecodeParms", true), y->GetValue("DecodeParms", true), depth + 1) && SameBytes(a, b);
}

bool EqualAt(PDBaseObj* a, PDBaseObj* b, int depth) {
    a = Unwrapped(a);
    b = Unwrapped(b);
    // A null object counts as an absent value, so null equals a missing entry and differs from
    // everything else.
    if (a != nullptr && a->GetType() == PDBTypeNull) a = nullptr;
    if (b != nullptr && b->GetType() == PDBTypeNull) b = nullptr;
    if (a == nullptr || b == nullptr) return a == b;
    if (depth > kMaxDepth) return false;
    // No conversion between types takes place: the integer 1 and the real 1.0 are different.
    if (a->GetType() != b->GetType()) return false;
    switch (a->GetType()) {
    case PDBTypeBool:
        return static_cast<PDBBool*>(a)->GetValue() == static_cast<PDBBool*>(b)->GetValue();
    case PDBTypeInt: {
        bool na = false, nb = false;
        std::uint64_t ma = 0, mb = 0;
        Magnitude(static_cast<PDBInt*>(a), na, ma);
        Magnitude(static_cast<PDBInt*>(b), nb, mb);
        // A signed 5 and an unsigned 5 are equal, since only sign and magnitude count and not how
        // the reader stored them.
        return ma == mb && (na == nb || ma == 0);
    }
    case PDBTypeReal:
        return RealText(static_cast<PDBReal*>(a)) == RealText(static_cast<PDBReal*>(b));
    case PDBTypeName:
        return static_cast<PDBName*>(a)->GetName() == static_cast<PDBName*>(b)->GetName();
    case PDBTypeString:
        return static_cast<PDBString*>(a)->GetDecodedText() == static_cast<PDBString*>(b)->GetDecodedText();
    case PDBTypeIndirectRef: {
        auto* x = static_cast<PDBIndirectRef*>(a);
        auto* y = static_cast<PDBIndirectRef*>(b);
        // Stopping at the reference also keeps the recursion from looping, as in a page and its
        // annotations that name each other.
        return x->GetRefObjNum() == y->GetRefObjNum() && x->GetRefGeneration() == y->GetRefGeneration();
    }
    case PDBTypeArray: {
        auto* x = static_cast<PDBArray*>(a);
        auto* y = static_cast<PDBArray*>(b);
        if (x->GetCount() != y->GetCount()) return false;
        for (std::size_t i = 0; i < x->GetCount(); ++i) {
            // In an array a null is an element: keep its place.
            PDBaseObj* p = x->GetRawAt(i);
            PDBaseObj* q = y->GetRawAt(i);
            const bool pNull = p == nullptr || p->GetType() == PDBTypeNull;
            const bool qNull = q == nullptr || q->GetType() == PDBTypeNull;
            // [1 null 2] and [1 2 null] have the same count but differ here at the second element.
            if (pNull != qNull) return false;
            if (!pNull && !EqualAt(p, q, depth + 1)) return false;
        }
        return true;
    }
    case PDBTypeDict:
        return EqualDicts(static_cast<PDBDict*>(a), static_cast<PDBDict*>(b), depth);
    case PDBTypeStream:
        return EqualStreams(static_cast<PDBStream*>(a), static_cast<PDBStream*>(b), depth);
    // A type without a case of its own is treated as changed.
    default:
        return false;
    }
}

} // namespace

PDBaseObj* Unwrapped(PDBaseObj* v) {
    // Takes off one wrapper, the numbered object around a value. It does not follow a reference,
    // and null passes through.
    if (v != nullptr && v->GetType() == PDBTypeIndirect) return static_cast<PDBIndirect*>(v)->GetValue();
    return v;
}

bool Equal(PDBaseObj* a, PDBaseObj* b) {
    try {
        return EqualAt(a, b, 0);
    } catch (...) {
        return false; // a value that cannot be read is never taken as unchanged
    }
}

// Compares the data alone and ignores the other dictionary entries, which a caller has to compare
// itself. Anything but two streams gives false.
bool EqualStreamData(PDBaseObj* a, PDBaseObj* b) {
    a = Unwrapped(a);
    b = Unwrapped(b);
    if (a == nullptr || b == nullptr || a->GetType() != PDBTypeStream || b->GetType() != PDBTypeStream) return false;
    auto* x = static_cast<PDBStream*>(a);
    auto* y = static_cast<PDBStream*>(b);
    bool same = false;
    try {
        const std::int64_t n = x->Decode();
        const std::int64_t m = y->Decode();
        same = n == m &&
               (n <= 0 || std::memcmp(x->GetDecodedData(), y->GetDecodedData(), static_cast<std::size_t>(n)) == 0);
    } catch (...) {
        // When either side cannot be decoded, equal raw bytes suffice only under equal filters and
        // parameters, since the same bytes mean something else under another filter.
        same = SameBytes(x, y) &&
               Equal(x->GetDict()->GetValue("Filter", true), y->GetDict()->GetValue("Filter", true)) &&
               Equal(x->GetDict()->GetValue("DecodeParms", true), y->GetDict()->GetValue("DecodeParms", true));
    }
    x->FreeDecoded();
    y->FreeDecoded();
    return same;
}

// On false, out keeps its earlier value, so callers have to check the result first.
bool IntegerValue(PDBaseObj* v, std::int64_t& out) {
    v = Unwrapped(v);
    if (v == nullptr || v->GetType() != PDBTypeInt) return false;
    bool negative = false;
    std::uint64_t magnitude = 0;
    Magnitude(static_cast<PDBInt*>(v), negative, magnitude);
    if (negative) {
        if (magnitude > (std::uint64_t{1} << 63)) return false;
        // The magnitude 2^63 is handled apart because it does not fit in int64_t before the
        // negation.
        out = magnitude == (std::uint64_t{1} << 63) ? INT64_MIN : -static_cast<std::int64_t>(magnitude);
        return true;
    }
    // An unsigned value of 2^63 or more is refused rather than wrapped to a negative number.
    if (magnitude > static_cast<std::uint64_t>(INT64_MAX)) return false;
    out = static_cast<std::int64_t>(magnitude);
    return true;
}

bool DecodedEntries(PDBDict* dict, std::map<std::string, PDBaseObj*>& out) {
    out.clear();
    // A missing dictionary is a valid, empty one; false is kept for repeated keys.
    if (dict == nullptr) return true;
    for (const auto& [key, value] : dict->GetEntries()) {
        // Nulls are skipped before the duplicate test, so a key given once as null and once with a
        // value is no duplicate.
        if (value == nullptr || value->GetType() == PDBTypeNull) continue;
        // On false, out holds only the entries read so far and must not be used. Its values are
        // the dictionary's own pointers, not copies.
        if (!out.emplace(key, value).second) return false;
    }
    return true;
}

} // namespace judge
