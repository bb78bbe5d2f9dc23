// The trailer and the catalog: only the structure keys of the trailer, and the catalog entries
// that hold stamps, validation data and the document's metadata, may change.
#include "ChangeRuleSupport.h"
#include "JudgeRules.h"
#include "JudgeValue.h"
#include "PDBArray.h"
#include "PDBDict.h"
#include "PDBName.h"

#include <cstdlib>
#include <map>
#include <set>

namespace judge {

using changerules::AsArray;
using changerules::AsDict;
using changerules::AsName;

void JudgeEntries(PDBDict* before, PDBDict* after, std::initializer_list<const char*> judged, JudgeReason code,
                  const std::string& what,
                  const std::function<void(const std::string& key, PDBaseObj* a, PDBaseObj* b)>& judge) {
    std::map<std::string, PDBaseObj*> x, y;
    // DecodedEntries reads a null dictionary as empty and drops null values, so a key set to null
    // counts as absent. A repeated key has no single value to judge, hence the separate reason.
    if (!DecodedEntries(before, x) || !DecodedEntries(after, y))
        throw NotAllowed{JudgeReason::kAmbiguous, what + " names a key twice"};
    // The union of both key sets is walked, so an entry that was removed is judged just like one
    // that was added or changed.
    std::set<std::string> keys;
    for (const auto& e : x)
        keys.insert(e.first);
    for (const auto& e : y)
        keys.insert(e.first);
    for (const std::string& key : keys) {
        PDBaseObj* a = x.count(key) != 0 ? x[key] : nullptr;
        PDBaseObj* b = y.count(key) != 0 ? y[key] : nullptr;
        bool mine = false;
        for (const char* k : judged)
            mine = mine || key == k;
        // Judged keys are passed on even when both values are equal, so the callback has to test
        // for a change itself. The other keys compare references by number and generation, not by
        // what they name.
        if (mine)
            judge(key, a, b);
        else if (!Equal(a, b))
            throw NotAllowed{code, what + " changes /" + key};
    }
}

namespace {

// A name such as /1.7 gives 1.7. A value that is not a name gives 0.0, which ranks below any real
// version.
double VersionOf(PDBaseObj* v) {
    PDBName* name = AsName(v);
    return name != nullptr ? std::strtod(name->GetName().c_str(), nullptr) : 0.0;
}

} // namespace

void JudgeCatalog(Context& c, PDBDict* before, PDBDict* after) {
    if (after == nullptr) throw NotAllowed{JudgeReason::kCatalog, "the catalog is not a dictionary"};
    // State r is the one the update produces and r + 1 the one before it. Old values are resolved
    // in r + 1 and new ones in r, because the same reference can lead to different definitions in
    // the two.
    const int r = c.r;
    JudgeEntries(
        before, after, {"AcroForm", "DSS", "Metadata", "Extensions", "Version"}, JudgeReason::kCatalog, "the catalog",
        [&](const std::string& key, PDBaseObj* a, PDBaseObj* b) {
            if (key == "AcroForm") {
                JudgeForm(c, a, b);
            } else if (key == "DSS") {
                // Nothing is refused here: a difference only records that the update carries
                // validation data, the same flag JudgeValidationData sets for the objects beneath.
                if (!Equal(a, b)) c.data = true;
            } else if (key == "Extensions") {
                if (Equal(a, b)) return;
                PDBDict* old = c.ResolveDict(a, r + 1);
                PDBDict* now = c.ResolveDict(b, r);
                // Without an earlier dictionary there are no entries to preserve, so /Extensions
                // may be introduced freely.
                if (old == nullptr) return;
                std::map<std::string, PDBaseObj*> x, y;
                if (now == nullptr || !DecodedEntries(old, x) || !DecodedEntries(now, y))
                    throw NotAllowed{JudgeReason::kCatalog, "the catalog's /Extensions lose their entries"};
                // Each old entry must survive with an equal resolved value, while new ones are not
                // looked at. Going from {A} to {A, B} passes; going from {A, B} to {A} raises.
                for (const auto& [k, v] : x)
                    if (y.count(k) == 0 || !Equal(c.Resolve(v, r + 1), c.Resolve(y[k], r)))
                        throw NotAllowed{JudgeReason::kCatalog, "the catalog's /Extensions change /" + k};
            } else if (key == "Version") {
                // Going from /1.4 to /1.7 passes, while /1.7 to /1.4 or dropping the entry raises.
                // A new value that is not a name counts as 0.0 and so as a lowering.
                if (!Equal(a, b) && (b == nullptr || VersionOf(c.Resolve(b, r)) < VersionOf(c.Resolve(a, r + 1))))
                    throw NotAllowed{JudgeReason::kCatalog, "the catalog lowers its /Version"};
            }
            // /Metadata: the document's XMP, judged by its role.
        });
}

void JudgeTrailer(Context& c) {
    const int r = c.r;
    PDBDict* before = c.Trailer(r + 1);
    PDBDict* after = c.Trailer(r);
    if (before == nullptr || after == nullptr) throw NotAllowed{JudgeReason::kTrailer, "an update has no trailer"};
    // Listed keys without a branch in the callback, such as /Size, /Prev and /W, describe the
    // cross-reference data and may change freely. A key outside the list has to stay equal.
    JudgeEntries(
        before, after,
        {"Size", "Prev", "XRefStm", "Type", "W", "Index", "Length", "Filter", "DecodeParms", "ID", "Root", "Info",
         "Encrypt"},
        JudgeReason::kTrailer, "the trailer", [&](const std::string& key, PDBaseObj* a, PDBaseObj* b) {
            if (key == "ID") {
                // The first identifier stays; an encrypted document's key is made from it.
                PDBArray* x = AsArray(c.Resolve(a, r + 1));
                PDBArray* y = AsArray(c.Resolve(b, r));
                // Identifiers may come or go, unless the document's key is made from them.
                const bool keyed = before->GetValue("Encrypt", true) != nullptr;
                // Whether the identifier matters is decided by the trailer before the update, so
                // an /Encrypt that only the new trailer has does not count.
                if ((x == nullptr || y == nullptr) && !keyed) return;
                // Only the first element is compared: [A B] to [A C] passes, [A B] to [D B]
                // raises.
                if (x == nullptr || y == nullptr || x->GetCount() == 0 || y->GetCount() == 0 ||
                    !Equal(x->GetRawAt(0), y->GetRawAt(0)))
                    throw NotAllowed{JudgeReason::kTrailer, "the trailer changes the document's first identifier"};
            } else if (key == "Encrypt") {
                // Unequal stored values get a second comparison after resolving, so /Encrypt may
                // move to another object number as long as its content is equal.
                if (!Equal(a, b) && !Equal(c.Resolve(a, r + 1), c.Resolve(b, r)))
                    throw NotAllowed{JudgeReason::kTrailer, "the trailer changes /Encrypt"};
            } else if (key == "Root") {
                // /Root may name another object, because the two catalogs are compared entry by
                // entry afterwards.
                if (b == nullptr) throw NotAllowed{JudgeReason::kTrailer, "the trailer loses /Root"};
            } else if (key == "Info") {
                // A changed /Info is noted rather than refused at this point.
                if (!Equal(a, b)) c.trailerEdits = true;
            }
        });
    // Runs even when /Root is unchanged, since the update can redefine the catalog under the same
    // object number.
    JudgeCatalog(c, c.Catalog(r + 1), c.Catalog(r));
}

} // namespace judge
