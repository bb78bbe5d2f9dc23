// Who refers to whom in every state of a document, read once through the engine's own readers.
//
// For each revision from the oldest to the newest, every definition it lists (and every member of
// an object stream it rewrites) is read once with the read observer on; each reference its value
// holds becomes a row (target, generation, slot, definition), where the slot is the key path inside
// the referrer ("/AP/N", "/Annots[]"; "[0]" for an array's first element, where a destination names
// its page). A definition that cannot be read counts as referring to every number; one read with a
// key given twice or a stream /Length that disagrees with "endstream" is ambiguous. Rows are keyed
// by number: readers resolve a reference whatever generation it names.
#ifndef COMMON_TIMESTAMP_JUDGEREFERENCEINDEX_H
#define COMMON_TIMESTAMP_JUDGEREFERENCEINDEX_H

#include <cstdint>
#include <deque>
#include <string>
#include <unordered_map>
#include <vector>

class PDBaseObj;
class PDDocEx;

namespace judge {

class JudgeChain;

class ReferenceIndex {
public:
    enum Flags : std::uint8_t { kUnreadable = 1, kAmbiguous = 2 };
    struct Def {
        std::int32_t num = 0;
        std::uint16_t gen = 0;
        std::uint8_t flags = 0;
        std::int32_t newest = 0; // live in the states newest .. oldest
        std::int32_t oldest = 0;
        bool LiveIn(int s) const { return s >= newest && s <= oldest; }
    };
    // A reference as ForReferrers hands it out.
    struct Row {
        std::int32_t target;
        std::uint16_t targetGen;
        std::uint32_t slot;
        std::int32_t def;
    };

    bool Built() const { return m_built; }
    // The pass over the whole chain; objects it reads are released again.
    void Build(PDDocEx* doc, JudgeChain& chain);

    // Calls f(row) for every reference to n by a definition live in state s; f(def index) for
    // every unreadable definition live in s through wildcard.
    template <typename F, typename W>
    void ForReferrers(int n, int s, F&& f, W&& wildcard) const {
        auto lo = LowerBound(n);
        for (auto it = lo; it != m_rows.end() && it->target == n; ++it)
            if (m_defs[static_cast<std::size_t>(it->def)].LiveIn(s)) f(Expand(*it));
        for (std::int32_t d : m_wildcards)
            if (m_defs[static_cast<std::size_t>(d)].LiveIn(s)) wildcard(d);
    }
    const Def& DefAt(std::int32_t d) const { return m_defs[static_cast<std::size_t>(d)]; }
    const std::string& Slot(std::uint32_t slot) const { return m_slots[slot]; }
    std::size_t SlotCount() const { return m_slots.size(); }
    // The definition of n live in state s; -1 when there is none.
    std::int32_t DefOf(int n, int s) const;
    // The flags of n's definition in state s (0 when there is none).
    std::uint8_t FlagsOf(int n, int s) const {
        const std::int32_t d = DefOf(n, s);
        return d < 0 ? 0 : m_defs[static_cast<std::size_t>(d)].flags;
    }
    std::size_t RowCount() const { return m_rows.size(); }

    // Interning and walking, shared with the pass's observer.
    std::uint32_t Intern(const std::string& slot);
    void AddReferences(PDBaseObj* value, std::int32_t def, std::string& path, int depth);

private:
    // 12 bytes: a document of many updates that each rewrite a long array holds millions. A slot
    // with its high bit set is an index into m_rare, which holds the slot and a generation other
    // than 0.
    struct StoredRow {
        std::int32_t target;
        std::int32_t def;
        std::uint32_t slot;
    };
    static constexpr std::uint32_t kRare = 0x80000000u;
    Row Expand(const StoredRow& r) const {
        if ((r.slot & kRare) == 0) return Row{r.target, 0, r.slot, r.def};
        const auto& [slot, gen] = m_rare[r.slot & ~kRare];
        return Row{r.target, gen, slot, r.def};
    }
    std::deque<StoredRow>::const_iterator LowerBound(int n) const;

    bool m_built = false;
    std::vector<Def> m_defs;
    // Grown in blocks: no doubling copy holds the rows twice.
    std::deque<StoredRow> m_rows;
    std::vector<std::pair<std::uint32_t, std::uint16_t>> m_rare;
    std::vector<std::int32_t> m_wildcards;
    std::vector<std::int32_t> m_byNumber; // definition indexes sorted by number
    std::vector<std::string> m_slots;
    std::unordered_map<std::string, std::uint32_t> m_slotIds;
};

} // namespace judge

#endif
