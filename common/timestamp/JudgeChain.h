// The chain as the judge of later updates reads it: revisions with their trailers and sections,
// the entries each update lists, the signed revision of a stamp's byte ranges, and the object
// numbers an update may change (its own entries and the members of object streams it rewrites).
#ifndef COMMON_TIMESTAMP_JUDGECHAIN_H
#define COMMON_TIMESTAMP_JUDGECHAIN_H

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <functional>
#include <vector>

class PDBDict;
class PDDocEx;
class PDFSXRef;
struct XRefEntry;

namespace judge {

bool Live(const XRefEntry* e);

class JudgeChain {
public:
    explicit JudgeChain(PDDocEx* doc) : m_doc(doc) {}

    // An update's first section tells where it begins and which trailer is its own.
    struct Revision {
        std::uint32_t firstSection = 0;
        std::uint32_t sectionCount = 0;
    };
    struct Sections {
        const PDFSXRef* const* first;
        const PDFSXRef* const* last;
        const PDFSXRef* const* begin() const { return first; }
        const PDFSXRef* const* end() const { return last; }
    };

    // Reads the revisions once; later calls do nothing.
    void Read();
    int Count() const { return static_cast<int>(m_revisions.size()); }
    const Revision& At(int r) const { return m_revisions[static_cast<std::size_t>(r)]; }
    // The sections of update r, in chain order.
    Sections SectionsOf(int r) const {
        const Revision& rev = At(r);
        const PDFSXRef* const* first = m_sections.data() + rev.firstSection;
        return Sections{first, first + rev.sectionCount};
    }
    // The trailer of update r; one read again from the file stays until the list releases it
    // (see PDFSTrailerList): use it at once.
    PDBDict* Trailer(int r) const;

    // The entries update r lists, one per number: the first in chain order.
    std::vector<const XRefEntry*> EntriesOf(int r) const;
    // The same entries one by one, in the same order, without a list of them all.
    void ForEachEntryOf(int r, const std::function<void(const XRefEntry*)>& visit) const;
    // Whether the entry of state r and the entry of state r + 1 define the same bytes.
    bool SameEntry(const XRefEntry* now, const XRefEntry* before, int r) const;
    // The revision whose update begins where the last "startxref" inside the ranges points; -1
    // when the ranges hold none or the chain has no such update.
    int SignedRevision(const std::uint64_t* ranges, std::size_t count);
    // The numbers whose definition update r may change: those it lists, and the members of the
    // object streams it rewrites (a member read from a rewritten stream is another object).
    std::vector<int> ChangedNumbers(int r);
    // Every number that some entry of the chain puts into object stream `stream`.
    const std::vector<int>& CompressedIn(int stream);

private:
    PDDocEx* m_doc;
    bool m_read = false;
    std::vector<Revision> m_revisions;
    std::vector<const PDFSXRef*> m_sections; // every revision's, one revision after the other
    bool m_membersRead = false;
    std::unordered_map<int, std::vector<int>> m_members;
};

} // namespace judge

#endif
