#include "JudgeReferenceIndex.h"

#include "JudgeChain.h"
#include "JudgeValue.h"
#include "PDBArray.h"
#include "PDBDict.h"
#include "PDBIndirect.h"
#include "PDBIndirectRef.h"
#include "PDBIndirectRefFactory.h"
#include "PDBName.h"
#include "PDBStream.h"
#include "PDBaseObjManager.h"
#include "PDDocEx.h"
#include "PDFReadObserver.h"
#include "PDFSXRef.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <new>
#include <optional>
#include <stdexcept>
#include <unordered_set>

namespace judge {

namespace {

constexpr int kMaxDepth = 64;

// What the readers report while one definition is read.
class PassObserver : public PDFReadObserver {
public:
    explicit PassObserver(ReferenceIndex& index) : m_index(index) {}
    void Start(std::int32_t def) {
        m_def = def;
        m_flags = 0;
    }
    std::uint8_t Flags() const { return m_flags; }
    void DuplicateKey(const std::string& decodedKey, PDBaseObj* droppedValue) override {
        m_flags |= ReferenceIndex::kAmbiguous;
        // What another reader keeps is indexed too.
        if (m_def < 0 || droppedValue == nullptr) return;
        std::string path = "/" + decodedKey;
        m_index.AddReferences(droppedValue, m_def, path, 1);
    }
    void StreamEnd(bool found) override {
        if (!found) m_flags |= ReferenceIndex::kAmbiguous;
    }
    void TokenSplit() override { m_flags |= ReferenceIndex::kUnreadable; }

private:
    ReferenceIndex& m_index;
    std::int32_t m_def = -1;
    std::uint8_t m_flags = 0;
};

// Each number's definition in the state being read (-1: none): an array by number where the chain's
// numbers are about as many as its entries, as in every file a writer laid out; a map otherwise,
// so that one large number in a hostile file costs nothing.
class DefinitionByNumber {
public:
    static bool Dense(int maxNumber, std::size_t entries) {
        return maxNumber >= 0 && static_cast<std::size_t>(maxNumber) <= 4 * entries + 65536;
    }
    DefinitionByNumber(int maxNumber, std::size_t entries) {
        if (Dense(maxNumber, entries))
            m_dense.assign(static_cast<std::size_t>(maxNumber) + 1, -1);
        else
            m_sparse.emplace();
    }
    std::int32_t Get(int n) const {
        if (!m_sparse)
            return n >= 0 && static_cast<std::size_t>(n) < m_dense.size() ? m_dense[static_cast<std::size_t>(n)] : -1;
        auto it = m_sparse->find(n);
        return it != m_sparse->end() ? it->second : -1;
    }
    void Set(int n, std::int32_t d) {
        if (!m_sparse) {
            if (n < 0) return;
            if (static_cast<std::size_t>(n) >= m_dense.size()) m_dense.resize(static_cast<std::size_t>(n) + 1, -1);
            m_dense[static_cast<std::size_t>(n)] = d;
            return;
        }
        if (d < 0)
            m_sparse->erase(n);
        else
            (*m_sparse)[n] = d;
    }

private:
    std::vector<std::int32_t> m_dense;
    std::optional<std::unordered_map<int, std::int32_t>> m_sparse;
};

} // namespace

std::uint32_t ReferenceIndex::Intern(const std::string& slot) {
    auto found = m_slotIds.find(slot);
    if (found != m_slotIds.end()) return found->second;
    const auto id = static_cast<std::uint32_t>(m_slots.size());
    m_slots.push_back(slot);
    m_slotIds.emplace(slot, id);
    return id;
}

namespace {

// Whether a value can hold a reference (or be one): the walk goes into nothing else, and the pass
// reads nothing else (PDDocEx::ReferencesOnlyReads).
bool MayRefer(PDBaseObj* value) {
    const PDBaseObj* v = Unwrapped(value);
    if (v == nullptr) return false;
    const PDBObjectType type = v->GetType();
    return type == PDBTypeIndirectRef || type == PDBTypeArray || type == PDBTypeDict || type == PDBTypeStream;
}

} // namespace

void ReferenceIndex::AddReferences(PDBaseObj* value, std::int32_t def, std::string& path, int depth) {
    value = Unwrapped(value);
    if (value == nullptr) return;
    // A container this deep is not walked: what it holds is unknown, whether or not the pass kept it.
    if (depth > kMaxDepth || (depth == kMaxDepth && MayRefer(value) && value->GetType() != PDBTypeIndirectRef)) {
        m_defs[static_cast<std::size_t>(def)].flags |= kUnreadable;
        return;
    }
    const std::size_t mark = path.size();
    switch (value->GetType()) {
    case PDBTypeIndirectRef: {
        auto* ref = static_cast<PDBIndirectRef*>(value);
        const std::uint32_t slot = Intern(path);
        AddRow(ref->GetRefObjNum(), static_cast<std::uint16_t>(ref->GetRefGeneration()), slot, def);
        break;
    }
    case PDBTypeArray: {
        auto* array = static_cast<PDBArray*>(value);
        for (std::size_t i = 0; i < array->GetCount(); ++i) {
            if (!MayRefer(array->GetRawAt(i))) continue;
            // The first position may be a destination's page (the roles tell); the others do not
            // matter.
            path += i == 0 ? "[0]" : "[]";
            AddReferences(array->GetRawAt(i), def, path, depth + 1);
            path.resize(mark);
        }
        break;
    }
    case PDBTypeDict:
    case PDBTypeStream: {
        PDBDict* dict =
            value->GetType() == PDBTypeDict ? static_cast<PDBDict*>(value) : static_cast<PDBStream*>(value)->GetDict();
        if (dict == nullptr) break;
        for (const auto& [key, item] : dict->GetEntries()) {
            if (!MayRefer(item)) continue;
            path += "/";
            PDBName::AppendEncoded(path, key);
            AddReferences(item, def, path, depth + 1);
            path.resize(mark);
        }
        break;
    }
    default:
        break;
    }
}

void ReferenceIndex::AddRow(std::int32_t target, std::uint16_t gen, std::uint32_t slot, std::int32_t def) {
    Continuation& c = m_continuation;
    if (c.rows != nullptr && c.at < c.rows->size()) {
        const std::uint32_t i = (*c.rows)[c.at];
        StoredRow& r = m_rows[i];
        const bool rare = (r.slot & kRare) != 0;
        const Rare* extra = rare ? &m_rare[r.slot & ~kRare] : nullptr;
        if (r.target == target && (rare ? extra->slot : r.slot) == slot && (rare ? extra->gen : 0) == gen &&
            (rare ? extra->last : r.def) == c.from) {
            ++c.at;
            if (rare) {
                m_rare[r.slot & ~kRare].last = def;
            } else {
                if (m_rare.size() >= kRare) throw std::length_error("too many references");
                r.slot = kRare | static_cast<std::uint32_t>(m_rare.size());
                m_rare.push_back(Rare{slot, 0, def});
            }
            if (c.record != nullptr) c.record->push_back(i);
            return;
        }
    }
    if (m_rows.size() >= UINT32_MAX) throw std::length_error("too many references");
    if (gen == 0 && (slot & kRare) == 0) {
        m_rows.push_back(StoredRow{target, def, slot});
    } else {
        if (m_rare.size() >= kRare) throw std::length_error("too many references of another generation");
        m_rows.push_back(StoredRow{target, def, kRare | static_cast<std::uint32_t>(m_rare.size())});
        m_rare.push_back(Rare{slot, gen, def});
    }
    if (c.record != nullptr) c.record->push_back(static_cast<std::uint32_t>(m_rows.size() - 1));
}

bool ReferenceIndex::LiveRow(const StoredRow& r, int s, Row& out) const {
    std::uint32_t slot = r.slot;
    std::uint16_t gen = 0;
    std::int32_t last = r.def;
    if ((r.slot & kRare) != 0) {
        const Rare& extra = m_rare[r.slot & ~kRare];
        slot = extra.slot;
        gen = extra.gen;
        last = extra.last;
    }
    const Def& first = m_defs[static_cast<std::size_t>(r.def)];
    if (last == r.def) {
        if (!first.LiveIn(s)) return false;
        out = Row{r.target, gen, slot, r.def};
        return true;
    }
    // The definitions from def to last follow one another: together they are live from the last's
    // newest state to the first's oldest, each in its own part of it.
    if (s < m_defs[static_cast<std::size_t>(last)].newest || s > first.oldest) return false;
    const std::int32_t live = DefOf(first.num, s);
    if (live < 0) return false;
    out = Row{r.target, gen, slot, live};
    return true;
}

std::size_t ReferenceIndex::LowerBound(int n) const {
    std::size_t lo = 0, hi = m_rows.size();
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (m_rows[mid].target < n)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

std::int32_t ReferenceIndex::DefOf(int n, int s) const {
    auto lo = std::lower_bound(m_byNumber.begin(), m_byNumber.end(), n,
                               [&](std::int32_t d, int v) { return m_defs[static_cast<std::size_t>(d)].num < v; });
    auto hi = std::upper_bound(lo, m_byNumber.end(), n,
                               [&](int v, std::int32_t d) { return v < m_defs[static_cast<std::size_t>(d)].num; });
    // A number's definitions come oldest state first, so their oldest states fall: the one live
    // in s, if any, is the last whose oldest state is s or older (a thousand stamps define the
    // page a thousand times).
    auto past =
        std::partition_point(lo, hi, [&](std::int32_t d) { return m_defs[static_cast<std::size_t>(d)].oldest >= s; });
    if (past == lo) return -1;
    const std::int32_t d = *(past - 1);
    return m_defs[static_cast<std::size_t>(d)].LiveIn(s) ? d : -1;
}

void ReferenceIndex::Build(PDDocEx* doc, JudgeChain& chain) {
    if (m_built) return;
    m_built = true;
    chain.Read();
    PDBaseObjManager* manager = doc->GetObjectManager();
    PassObserver observer(*this);
    PDBaseObjManager::ObserverScope observe(manager, &observer);
    // Definitions are read for their references alone, each released before the next.
    PDDocEx::ReferencesOnlyReads referencesOnly(*doc);
    // One definition per live entry (and per member of a rewritten stream): grown by doubling, or
    // counting free entries too, a chain of many updates would hold twice what it needs.
    std::size_t live = 0, entries = 0;
    int maxNumber = -1;
    for (const PDFSXRef* p = doc->GetXRefSection(-1); p != nullptr; p = p->GetNext())
        for (int i = 0; i < p->GetCount(); ++i) {
            const XRefEntry& e = p->GetEntry(i);
            live += Live(&e) ? 1 : 0;
            ++entries;
            maxNumber = std::max(maxNumber, e.objectNumber);
        }
    m_defs.reserve(live);
    // The reading's tables by number go before the sorts below, which come at the pass's peak.
    {
        DefinitionByNumber current(maxNumber, entries);
        // Numbers the chain defines more than once (a count, 2 at most): only their definitions keep
        // the list of their rows, for the next one to take on.
        DefinitionByNumber defined(maxNumber, entries);
        for (const PDFSXRef* p = doc->GetXRefSection(-1); p != nullptr; p = p->GetNext())
            for (int i = 0; i < p->GetCount(); ++i)
                if (const XRefEntry& e = p->GetEntry(i); Live(&e))
                    defined.Set(e.objectNumber, std::min(std::max(defined.Get(e.objectNumber), 0) + 1, 2));
        std::unordered_map<int, std::vector<std::uint32_t>> rowsOf; // of the newest definition read
        std::string path;
        auto close = [&](int n, int r) {
            const std::int32_t d = current.Get(n);
            if (d < 0) return;
            m_defs[static_cast<std::size_t>(d)].newest = r + 1;
            current.Set(n, -1);
        };
        // The security handler's dictionary is read in the clear by the opener; read again it would be
        // decrypted. It holds no references a reader follows.
        std::unordered_set<int> encryption;
        PDFSTrailerList& trailers = doc->GetTrailersRead();
        for (int r = 0; r < chain.Count(); ++r) {
            const std::size_t held = trailers.Mark();
            if (PDBDict* trailer = chain.Trailer(r))
                if (PDBaseObj* e = trailer->GetValue("Encrypt", true);
                    e != nullptr && e->GetType() == PDBTypeIndirectRef)
                    encryption.insert(static_cast<PDBIndirectRef*>(e)->GetRefObjNum());
            trailers.ReleaseSince(held);
        }
        auto read = [&](int n, int gen, int r, bool compressed) {
            const std::int32_t previous = current.Get(n);
            close(n, r);
            const auto d = static_cast<std::int32_t>(m_defs.size());
            m_defs.push_back(Def{n, static_cast<std::uint16_t>(gen), 0, 0, r});
            current.Set(n, d);
            if (encryption.count(n) != 0) return;
            // The rows the definition before makes again go on from there (it ends where this one
            // begins).
            std::vector<std::uint32_t> rows;
            const bool again = defined.Get(n) > 1;
            auto before = again && previous >= 0 ? rowsOf.find(n) : rowsOf.end();
            m_continuation =
                Continuation{previous, before != rowsOf.end() ? &before->second : nullptr, 0, again ? &rows : nullptr};
            struct Ended {
                Continuation& c;
                ~Ended() { c = Continuation{}; }
            } ended{m_continuation};
            observer.Start(d);
            // Each definition goes as soon as it is walked: releasing many at once costs their square.
            const std::size_t held = doc->MarkOlderObjects();
            PDBaseObj* value = nullptr;
            bool failed = false;
            try {
                if (compressed) {
                    value = doc->ReadFromObjectStream(n, gen, r);
                } else {
                    PDBaseObjManager::DictionaryOnlyScope dictionaryOnly(manager);
                    value = doc->GetObjectDefinedIn(n, gen, false, r);
                }
            } catch (const std::bad_alloc&) {
                throw;
            } catch (...) {
                failed = true;
            }
            m_defs[static_cast<std::size_t>(d)].flags |= observer.Flags();
            if (failed || value == nullptr) m_defs[static_cast<std::size_t>(d)].flags |= kUnreadable;
            path.clear();
            if (value != nullptr) AddReferences(value, d, path, 0);
            if (m_defs[static_cast<std::size_t>(d)].flags & kUnreadable) m_wildcards.push_back(d);
            observer.Start(-1);
            if (again) rowsOf[n] = std::move(rows);
            doc->ReleaseOlderObjectsSince(held);
            // With the definition goes every reference that only its reading made.
            manager->GetRefFactory()->ReleaseShortLived();
        };
        for (int r = chain.Count() - 1; r >= 0; --r) {
            const std::size_t mark = doc->MarkOlderObjects();
            std::vector<int> rewritten;
            chain.ForEachEntryOf(r, [&](const XRefEntry* e) {
                if (e == nullptr) return;
                if (!Live(e)) {
                    close(e->objectNumber, r);
                    return;
                }
                if (e->type == XRefEntry::kInUse) {
                    read(e->objectNumber, e->generation, r, false);
                    if (!chain.CompressedIn(e->objectNumber).empty()) rewritten.push_back(e->objectNumber);
                }
            });
            chain.ForEachEntryOf(r, [&](const XRefEntry* e) {
                if (e != nullptr && e->type == XRefEntry::kCompressed) read(e->objectNumber, 0, r, true);
            });
            // Members that a rewritten stream holds without being listed again read as other objects.
            for (int stream : rewritten)
                for (int m : chain.CompressedIn(stream)) {
                    const XRefEntry* e = doc->FindEntryAsOf(m, r);
                    if (e == nullptr || e->type != XRefEntry::kCompressed || e->revision == r ||
                        e->field2 != static_cast<std::uint64_t>(stream))
                        continue;
                    read(m, 0, r, true);
                }
            doc->ReleaseOlderObjectsSince(mark);
        }
    }
    const bool dense =
        DefinitionByNumber::Dense(maxNumber, entries) &&
        std::all_of(m_defs.begin(), m_defs.end(), [&](const Def& d) { return d.num >= 0 && d.num <= maxNumber; });
    SortByTarget(m_rows, dense ? maxNumber : -1);
    m_byNumber.resize(m_defs.size());
    if (dense) {
        // Counted by number, in the order read: the stable order in linear time.
        std::vector<std::uint32_t> next(static_cast<std::size_t>(maxNumber) + 2, 0);
        for (const Def& def : m_defs)
            ++next[static_cast<std::size_t>(def.num) + 1];
        for (std::size_t n = 1; n < next.size(); ++n)
            next[n] += next[n - 1];
        for (std::size_t i = 0; i < m_defs.size(); ++i)
            m_byNumber[next[static_cast<std::size_t>(m_defs[i].num)]++] = static_cast<std::int32_t>(i);
        return;
    }
    for (std::size_t i = 0; i < m_defs.size(); ++i)
        m_byNumber[i] = static_cast<std::int32_t>(i);
    std::stable_sort(m_byNumber.begin(), m_byNumber.end(), [&](std::int32_t a, std::int32_t b) {
        return m_defs[static_cast<std::size_t>(a)].num < m_defs[static_cast<std::size_t>(b)].num;
    });
}

template <class Key>
void ReferenceIndex::PlaceByKey(RowBlocks& rows, std::size_t from, std::size_t to, std::size_t buckets, Key key,
                                std::vector<std::uint32_t>& next, std::vector<std::uint32_t>& end) {
    end.assign(buckets, 0);
    for (std::size_t i = from; i < to; ++i)
        ++end[key(rows[i])];
    next.resize(buckets);
    auto at = static_cast<std::uint32_t>(from);
    for (std::size_t b = 0; b < buckets; ++b) {
        next[b] = at;
        at += end[b];
        end[b] = at;
    }
    for (std::size_t b = 0; b < buckets; ++b)
        while (next[b] < end[b]) {
            StoredRow& r = rows[next[b]];
            const std::size_t home = key(r);
            if (home == b)
                ++next[b];
            else
                std::swap(r, rows[next[home]++]);
        }
}

void ReferenceIndex::SortByTarget(RowBlocks& rows, int maxNumber) {
    const std::size_t count = rows.size();
    bool counted = maxNumber >= 0 && count < UINT32_MAX;
    for (std::size_t i = 0; i < count && counted; ++i)
        counted = rows[i].target >= 0 && rows[i].target <= maxNumber;
    if (!counted) {
        // A reference past the chain's numbers (a hostile file's): no table by number for it.
        std::vector<StoredRow> sorted(count);
        for (std::size_t i = 0; i < count; ++i)
            sorted[i] = rows[i];
        std::sort(sorted.begin(), sorted.end(),
                  [](const StoredRow& a, const StoredRow& b) { return a.target < b.target; });
        for (std::size_t i = 0; i < count; ++i)
            rows[i] = sorted[i];
        return;
    }
    int bits = 1;
    while (bits < 31 && (maxNumber >> bits) != 0)
        ++bits;
    std::vector<std::uint32_t> next, end;
    SortRange(rows, 0, count, bits, next, end);
}

// Bucket swaps in place (a second copy of the rows would double the pass's largest table), by at
// most 2^11 buckets of the high bits at a time and then each bucket by the bits below: a pass's
// write heads stay few enough to keep in cache, where one pass over every number would swap each
// row to a random place. Every row of the range has the same bits above `bits`.
void ReferenceIndex::SortRange(RowBlocks& rows, std::size_t from, std::size_t to, int bits,
                               std::vector<std::uint32_t>& next, std::vector<std::uint32_t>& end) {
    if (to - from <= kSmallRange) {
        for (std::size_t i = from + 1; i < to; ++i)
            for (std::size_t j = i; j > from && rows[j - 1].target > rows[j].target; --j)
                std::swap(rows[j - 1], rows[j]);
        return;
    }
    const int low = bits > kHighBits ? bits - kHighBits : 0;
    const std::size_t mask = (std::size_t{1} << bits) - 1;
    PlaceByKey(
        rows, from, to, std::size_t{1} << (bits - low),
        [mask, low](const StoredRow& r) { return (static_cast<std::size_t>(r.target) & mask) >> low; }, next, end);
    if (low == 0) return;
    const std::vector<std::uint32_t> bounds = end; // the ranges below reuse next and end
    std::size_t start = from;
    for (const std::uint32_t stop : bounds) {
        if (stop - start > 1) SortRange(rows, start, stop, low, next, end);
        start = stop;
    }
}

} // namespace judge
