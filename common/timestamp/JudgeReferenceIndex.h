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
#include <memory>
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
        Row row{};
        for (std::size_t i = LowerBound(n); i < m_rows.size() && m_rows[i].target == n; ++i)
            if (LiveRow(m_rows[i], s, row)) f(row);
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
    // 12 bytes. A reference that the next definitions of its referrer's number make again, as each
    // update of a long chain rewrites a page's /Annots or a form's /Fields with one more item, is
    // one row for all of them: from def to the last of them, which m_rare holds (so a chain of a
    // thousand such updates holds thousands of rows, not a million). A slot with its high bit set is
    // an index into m_rare, which holds the slot, the generation and the last definition.
    struct StoredRow {
        std::int32_t target;
        std::int32_t def;
        std::uint32_t slot;
    };
    // Rows in blocks of a power of two: grown without the copy a doubling array makes (which holds
    // the rows twice meanwhile), and indexed with a shift and a mask.
    class RowBlocks {
    public:
        std::size_t size() const { return m_size; }
        StoredRow& operator[](std::size_t i) { return m_blocks[i >> kShift][i & (kBlock - 1)]; }
        const StoredRow& operator[](std::size_t i) const { return m_blocks[i >> kShift][i & (kBlock - 1)]; }
        void push_back(const StoredRow& r) {
            if ((m_size >> kShift) == m_blocks.size()) m_blocks.push_back(std::make_unique<StoredRow[]>(kBlock));
            (*this)[m_size++] = r;
        }

    private:
        static constexpr std::size_t kShift = 12;
        static constexpr std::size_t kBlock = std::size_t{1} << kShift;
        std::vector<std::unique_ptr<StoredRow[]>> m_blocks;
        std::size_t m_size = 0;
    };
    struct Rare {
        std::uint32_t slot;
        std::uint16_t gen;
        std::int32_t last;
    };
    static constexpr std::uint32_t kRare = 0x80000000u;
    // Whether the row holds in state s, and as which reference of the referrer live in s.
    bool LiveRow(const StoredRow& r, int s, Row& out) const;
    // The first row whose target is n or more.
    std::size_t LowerBound(int n) const;
    // Orders rows by target; by counting when every target is a number up to maxNumber (-1: never).
    static void SortByTarget(RowBlocks& rows, int maxNumber);
    // Moves rows[from, to) into buckets 0 .. buckets - 1 by key, in place; end[b] is then where
    // bucket b ends.
    template <class Key>
    static void PlaceByKey(RowBlocks& rows, std::size_t from, std::size_t to, std::size_t buckets, Key key,
                           std::vector<std::uint32_t>& next, std::vector<std::uint32_t>& end);
    static void SortRange(RowBlocks& rows, std::size_t from, std::size_t to, int bits, std::vector<std::uint32_t>& next,
                          std::vector<std::uint32_t>& end);
    static constexpr int kHighBits = 11;
    static constexpr std::size_t kSmallRange = 32;
    // A row of def, or the row of the definition before it (Continuation) taken on to def.
    void AddRow(std::int32_t target, std::uint16_t gen, std::uint32_t slot, std::int32_t def);

    // While a definition is walked: the rows of its number's definition just before (from), taken in
    // order, and the rows of this one, kept for the next definition of the number.
    struct Continuation {
        std::int32_t from = -1;
        const std::vector<std::uint32_t>* rows = nullptr;
        std::size_t at = 0;
        std::vector<std::uint32_t>* record = nullptr;
    };
    Continuation m_continuation;

    bool m_built = false;
    std::vector<Def> m_defs;
    RowBlocks m_rows;
    std::vector<Rare> m_rare;
    std::vector<std::int32_t> m_wildcards;
    std::vector<std::int32_t> m_byNumber; // definition indexes sorted by number
    std::vector<std::string> m_slots;
    std::unordered_map<std::string, std::uint32_t> m_slotIds;
};

} // namespace judge

#endif
