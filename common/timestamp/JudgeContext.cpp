/*
 * Holds what the rules share while one update is judged, and reads objects as they stand in a
 * chosen state. State r is the document with the update and r + 1 the document before it, so a
 * larger number is older. Begin has to run before the rules of an update, because they gather
 * their findings in the context's sets and flags. Resolve follows references through Read, which
 * throws NotAllowed on a definition in doubt; OwnStampWidget and PageTreeNode catch that and
 * answer false.
 */
#include "JudgeContext.h"

#include "ChangeRuleSupport.h"
#include "JudgeValue.h"
#include "PDBArray.h"
#include "PDBDict.h"
#include "PDBIndirectRef.h"
#include "PDDocEx.h"
#include "PDFSXRef.h"
#include "TimeStampSignatureFormat.h"

#include <algorithm>
#include <iterator>

namespace judge {

using changerules::AsArray;
using changerules::AsDict;
using changerules::IsName;

// The answers in m_ownWidget are read as of r + 1 and so hold for one update only; kept over to
// the next they would describe the wrong state.
void Context::Begin(int revision) {
    r = revision;
    changes.clear();
    stamp = data = hiddenSigned = trailerEdits = false;
    newFields.clear();
    widgetPages.clear();
    validated.clear();
    coveredLists.clear();
    shown.clear();
    marked.clear();
    m_ownWidget.clear();
    walk.Reset();
}

// The pointer leads into the changes map: it survives the insertion of other entries and ends with
// the clear in Begin.
Change* Context::ChangeOf(int n) {
    auto found = changes.find(n);
    return found != changes.end() ? &found->second : nullptr;
}

const Change* Context::AddedAs(int n, int gen) {
    const Change* c = ChangeOf(n);
    return c != nullptr && c->kind == Change::kAdded && c->gen == gen ? c : nullptr;
}

PDBaseObj* Context::Read(int n, int gen, int s) {
    const XRefEntry* e = doc->FindEntryAsOf(n, s);
    // A number without a live entry reads as null and does not throw, in line with PDF, where a
    // reference to a missing object means null.
    if (!Live(e)) return nullptr;
    // An object kept in an object stream has generation 0 by the format's rule, so the entry's
    // generation field is not used for it.
    const int held = e->type == XRefEntry::kCompressed ? 0 : e->generation;
    if (held != gen)
        throw NotAllowed{JudgeReason::kReference, "a reference to object " + std::to_string(n) + " names generation " +
                                                      std::to_string(gen) + ", which the document does not hold"};
    // Both flags are tested before the object is read, so a definition in doubt is refused even
    // where this reader would get a value from it.
    const auto flags = index.FlagsOf(n, s);
    if (flags & ReferenceIndex::kAmbiguous)
        throw NotAllowed{JudgeReason::kAmbiguous,
                         "object " + std::to_string(n) + " reads differently in different readers"};
    if (flags & ReferenceIndex::kUnreadable)
        throw NotAllowed{JudgeReason::kUnreadable, "object " + std::to_string(n) + " cannot be read"};
    PDBaseObj* value = Unwrapped(doc->ReadObjectAsOf(n, gen, s));
    if (value == nullptr) throw NotAllowed{JudgeReason::kUnreadable, "object " + std::to_string(n) + " cannot be read"};
    return value;
}

PDBaseObj* Context::Resolve(PDBaseObj* stored, int s) {
    stored = Unwrapped(stored);
    // At most 32 references are followed. A loop such as 5 -> 6 -> 5 therefore stops with a
    // reference still in hand, which the test below refuses.
    for (int i = 0; i < 32 && stored != nullptr && stored->GetType() == PDBTypeIndirectRef; ++i) {
        auto* ref = static_cast<PDBIndirectRef*>(stored);
        stored = Read(ref->GetRefObjNum(), ref->GetRefGeneration(), s);
    }
    if (stored != nullptr && stored->GetType() == PDBTypeIndirectRef)
        throw NotAllowed{JudgeReason::kReference, "a chain of references leads nowhere"};
    return stored;
}

PDBDict* Context::ResolveDict(PDBaseObj* stored, int s) { return AsDict(Resolve(stored, s)); }

PDBArray* Context::ResolveArray(PDBaseObj* stored, int s) { return AsArray(Resolve(stored, s)); }

PDBDict* Context::Catalog(int s) {
    PDBDict* trailer = Trailer(s);
    return trailer != nullptr ? ResolveDict(trailer->GetValue("Root", true), s) : nullptr;
}

namespace {

// A signature dictionary of the system's own handler and one of its builds.
bool IsOwnStamp(PDBDict* signature) {
    if (signature == nullptr || !IsName(signature->GetValue("Filter", true), lvsig::kFilterName)) return false;
    const std::string build = changerules::BuildNameOf(signature);
    return std::any_of(std::begin(lvsig::kBuildNames), std::end(lvsig::kBuildNames),
                       [&](const char* name) { return build == name; });
}

} // namespace

bool Context::IsCountedStamp(PDBDict* signature) const {
    if (signature == nullptr) return false;
    // With the system's own filter the build name alone decides; the option for standard stamps is
    // asked only for other filters.
    if (IsName(signature->GetValue("Filter", true), lvsig::kFilterName)) return IsOwnStamp(signature);
    return options.standardDocTimeStampsCount && IsStandardDocTimeStamp(signature);
}

bool Context::IsStandardDocTimeStamp(PDBDict* signature) const {
    return signature != nullptr && IsName(signature->GetValue("Type", true), "DocTimeStamp") &&
           IsName(signature->GetValue("Filter", true), changerules::kStandardDocTimeStampFilter);
}

int Context::SignedRevisionOfSignature(PDBDict* signature) {
    const std::vector<std::uint64_t> values = ByteRangeValues(signature);
    return values.empty() ? -1 : chain.SignedRevision(values.data(), values.size());
}

bool Context::Added(int n) {
    const Change* c = ChangeOf(n);
    return c != nullptr && c->kind == Change::kAdded;
}

bool Context::OwnStampWidget(int n) {
    auto found = m_ownWidget.find(n);
    if (found != m_ownWidget.end()) return found->second;
    bool own = false;
    try {
        // The caller gives only a number, so the generation comes from the definition the index
        // has for that state, or is 0 when it has none.
        const std::int32_t def = index.DefOf(n, r + 1);
        PDBDict* widget = AsDict(Read(n, def >= 0 ? index.DefAt(def).gen : 0, r + 1));
        own = widget != nullptr && IsOwnStamp(ResolveDict(widget->GetValue("V", true), r + 1));
    } catch (const NotAllowed&) {
        // Doubt counts as no, and that answer is cached like any other for the rest of this
        // update.
        own = false;
    }
    m_ownWidget.emplace(n, own);
    return own;
}

bool Context::PageTreeNode(int n, int s) {
    try {
        const std::int32_t d = index.DefOf(n, s);
        PDBDict* node = AsDict(Read(n, d >= 0 ? index.DefAt(d).gen : 0, s));
        return node != nullptr && IsName(node->GetValue("Type", true), "Pages");
    } catch (const NotAllowed&) {
        return false;
    }
}

} // namespace judge
