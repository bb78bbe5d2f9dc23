/*
 * Groups the document's cross-reference sections by revision and answers from them what an update
 * lists, what it may change and which revision a signature covers. A higher number is an older
 * state, so r + 1 is the state before update r. Read must come before the calls that take a
 * revision number, as they index the table it fills; SignedRevision calls it itself.
 * ChangedNumbers builds on EntriesOf, SameEntry and CompressedIn, the last of which indexes the
 * whole chain on its first call and keeps the result.
 */
#include "JudgeChain.h"

#include "PDDocEx.h"
#include "PDFContext.h"
#include "PDFEngineUtil.h"
#include "PDFSXRef.h"
#include "PDFile.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <new>
#include <string>
#include <unordered_set>

namespace judge {

bool Live(const XRefEntry* e) { return e != nullptr && e->type != XRefEntry::kFree && e->type != XRefEntry::kNone; }

void JudgeChain::Read() {
    if (m_read) return;
    m_read = true;
    const int count = m_doc->GetRevisionCount();
    m_revisions.assign(static_cast<std::size_t>(std::max(count, 0)), Revision{});
    // Counted first, then placed: each revision's sections in chain order, side by side.
    std::size_t total = 0;
    for (const PDFSXRef* p = m_doc->GetXRefSection(-1); p != nullptr; p = p->GetNext()) {
        const int r = p->GetRevision();
        if (r < 0 || r >= count) continue;
        Revision& rev = m_revisions[static_cast<std::size_t>(r)];
        ++rev.sectionCount;
        ++total;
    }
    std::uint32_t next = 0;
    // Turns the counts into start positions: revisions with 2, 0 and 1 sections start at 0, 2 and
    // 2. The second walk must skip the same sections as the first, or the places would not match.
    for (Revision& rev : m_revisions) {
        rev.firstSection = next;
        next += rev.sectionCount;
        rev.sectionCount = 0; // counted again as each is placed
    }
    m_sections.assign(total, nullptr);
    for (const PDFSXRef* p = m_doc->GetXRefSection(-1); p != nullptr; p = p->GetNext()) {
        const int r = p->GetRevision();
        if (r < 0 || r >= count) continue;
        Revision& rev = m_revisions[static_cast<std::size_t>(r)];
        m_sections[rev.firstSection + rev.sectionCount++] = p;
    }
}

PDBDict* JudgeChain::Trailer(int r) const {
    const Sections sections = SectionsOf(r);
    // The first section in chain order names the trailer; a revision without sections gives -1 and
    // so null.
    const int index = sections.first != sections.last ? (*sections.first)->GetTrailerIndex() : -1;
    PDFSTrailerList& trailers = m_doc->GetTrailersRead();
    return index >= 0 && static_cast<std::size_t>(index) < trailers.GetCount()
               ? trailers.GetAt(static_cast<std::size_t>(index))
               : nullptr;
}

std::vector<const XRefEntry*> JudgeChain::EntriesOf(int r) const {
    std::vector<const XRefEntry*> out;
    ForEachEntryOf(r, [&](const XRefEntry* e) { out.push_back(e); });
    return out;
}

void JudgeChain::ForEachEntryOf(int r, const std::function<void(const XRefEntry*)>& visit) const {
    const Sections sections = SectionsOf(r);
    // Sections of consecutive numbers that do not overlap (as writers lay them out) list each
    // number once: no set of every number of a large table is needed to tell.
    std::vector<std::pair<std::int64_t, std::int64_t>> ranges;
    bool disjoint = true;
    for (const PDFSXRef* p : sections) {
        const int count = p->GetCount();
        // One entry whose number breaks the run makes the whole revision fall back to the set
        // below.
        for (int i = 0; i < count && disjoint; ++i)
            disjoint = p->GetEntry(i).objectNumber == static_cast<std::int64_t>(p->GetFirstObjNum()) + i;
        if (count > 0) ranges.emplace_back(p->GetFirstObjNum(), static_cast<std::int64_t>(p->GetFirstObjNum()) + count);
    }
    // Ranges are half-open and sorted by start, so comparing neighbours is enough. [0, 5) and [10,
    // 13) are disjoint; [0, 5) and [4, 6) are not, since 4 is less than 5.
    std::sort(ranges.begin(), ranges.end());
    for (std::size_t i = 1; i < ranges.size() && disjoint; ++i)
        disjoint = ranges[i].first >= ranges[i - 1].second;
    std::unordered_set<int> seen;
    for (const PDFSXRef* p : sections)
        for (int i = 0; i < p->GetCount(); ++i) {
            const XRefEntry& e = p->GetEntry(i);
            // The visitor gets the entry in force at state r, looked up by number, not the listed
            // one; ChangedNumbers allows for a null here.
            if (disjoint || seen.insert(e.objectNumber).second) visit(m_doc->FindEntryAsOf(e.objectNumber, r));
        }
}

// Both entries must be non-null. A compressed entry can be equal in itself and still differ,
// because the entry of its containing stream is compared across the two states as well.
bool JudgeChain::SameEntry(const XRefEntry* now, const XRefEntry* before, int r) const {
    if (now->type != before->type || now->field2 != before->field2) return false;
    if (now->type == XRefEntry::kInUse) return now->generation == before->generation;
    if (now->streamIndex != before->streamIndex) return false;
    // The same place in an object stream that the update rewrote is another object.
    const int stream = static_cast<int>(std::min<std::uint64_t>(now->field2, INT32_MAX));
    const XRefEntry* a = m_doc->FindEntryAsOf(stream, r);
    const XRefEntry* b = m_doc->FindEntryAsOf(stream, r + 1);
    return a == b || (a != nullptr && b != nullptr && a->type == b->type && a->field2 == b->field2 &&
                      a->generation == b->generation);
}

const std::vector<int>& JudgeChain::CompressedIn(int stream) {
    if (!m_membersRead) {
        m_membersRead = true;
        for (const PDFSXRef* p = m_doc->GetXRefSection(-1); p != nullptr; p = p->GetNext())
            for (int i = 0; i < p->GetCount(); ++i) {
                const XRefEntry& e = p->GetEntry(i);
                // Container numbers beyond the int range cannot be keys of the map and are left
                // out.
                if (e.type != XRefEntry::kCompressed || e.field2 > static_cast<std::uint64_t>(INT32_MAX)) continue;
                std::vector<int>& list = m_members[static_cast<int>(e.field2)];
                // Drops only immediate repeats to keep the lists short; the sort and unique below
                // remove the rest.
                if (list.empty() || list.back() != e.objectNumber) list.push_back(e.objectNumber);
            }
        for (auto& [stream, list] : m_members) {
            std::sort(list.begin(), list.end());
            list.erase(std::unique(list.begin(), list.end()), list.end());
        }
    }
    // Static, so the reference returned for an unknown stream outlives the call.
    static const std::vector<int> kNone;
    auto found = m_members.find(stream);
    return found != m_members.end() ? found->second : kNone;
}

std::vector<int> JudgeChain::ChangedNumbers(int r) {
    std::vector<int> out;
    for (const XRefEntry* e : EntriesOf(r)) {
        if (e == nullptr) continue;
        out.push_back(e->objectNumber);
        const XRefEntry* before = m_doc->FindEntryAsOf(e->objectNumber, r + 1);
        // A rewritten object stream changes what its members read as, listed again or not.
        const bool stream =
            (Live(e) && e->type == XRefEntry::kInUse) || (Live(before) && before->type == XRefEntry::kInUse);
        // If the object is live in just one of the two states, it counts as changed and its
        // members are examined.
        if (!stream || (Live(e) && Live(before) && SameEntry(e, before, r))) continue;
        // The members the stream's entries name, and those its headers name in either state.
        std::vector<int> members = CompressedIn(e->objectNumber);
        // No entry in the chain places an object in this one, so there is no need to open it as an
        // object stream.
        if (members.empty()) continue;
        for (int s : {r, r + 1}) {
            try {
                for (const PDDocEx::ObjectStreamMember& m : m_doc->ObjectStreamMembers(e->objectNumber, s))
                    members.push_back(m.objNum);
            } catch (const std::bad_alloc&) {
                // Running out of memory must not pass for an unreadable stream, which would
                // silently shorten the result.
                throw;
            } catch (...) {
                // A stream that cannot be read: its members read as unreadable definitions.
            }
        }
        for (int m : members) {
            const XRefEntry* a = m_doc->FindEntryAsOf(m, r);
            const XRefEntry* b = m_doc->FindEntryAsOf(m, r + 1);
            auto in = [&](const XRefEntry* x) {
                return x != nullptr && x->type == XRefEntry::kCompressed &&
                       x->field2 == static_cast<std::uint64_t>(e->objectNumber);
            };
            // A stream header may name a number whose entry points elsewhere; it counts only if
            // its entry lies in this stream before or after the update.
            if (in(a) || in(b)) out.push_back(m);
        }
    }
    // A member can also be listed by the update itself, so duplicates are removed here.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

int JudgeChain::SignedRevision(const std::uint64_t* ranges, std::size_t count) {
    Read();
    std::uint64_t end = 0;
    // Takes the furthest end of any pair: 0, 100, 300, 50 gives 350. A trailing value without a
    // partner is ignored.
    for (std::size_t i = 0; i + 1 < count; i += 2)
        end = std::max(end, ranges[i] + ranges[i + 1]);
    if (end == 0) return -1;
    // The span must fit within a single range, so one that reaches into the hole between ranges is
    // refused.
    auto inside = [&](std::uint64_t from, std::uint64_t to) {
        for (std::size_t i = 0; i + 1 < count; i += 2)
            if (from >= ranges[i] && to <= ranges[i] + ranges[i + 1]) return true;
        return false;
    };
    // A revision ends with "startxref", its number and "%%EOF": the last one lies near the end.
    constexpr std::uint64_t kTail = 2048;
    // An end of 5000 starts the search at 2952; an end of 1000 starts it at 0.
    const std::uint64_t from = end > kTail ? end - kTail : 0;
    PDFile* file = m_doc->GetContext()->GetFile();
    file->Fill(static_cast<std::size_t>(end - from), static_cast<std::int64_t>(from), 0);
    const std::uint64_t base = static_cast<std::uint64_t>(file->GetWindowStart() - file->GetHeaderOffset());
    const std::size_t loaded = file->GetLoadedCount();
    // The window may hold less than asked for; unless it covers everything from the start of the
    // search to the end, there is no answer.
    if (base > from || base + loaded < end) return -1;
    // A copy: reading the numbers below moves the file's window.
    const std::string text(reinterpret_cast<const char*>(file->GetWindowData()) + (from - base),
                           static_cast<std::size_t>(end - from));
    PDFContext* context = m_doc->GetContext();
    // Searches backwards. The test for 0 is needed because at - 1 would wrap to the largest value
    // and find the same match again without end.
    for (std::size_t at = text.rfind("startxref"); at != std::string::npos;
         at = at == 0 ? std::string::npos : text.rfind("startxref", at - 1)) {
        // The number as the reader reads it after "startxref".
        std::int64_t offset = -1;
        std::uint64_t digitsEnd = 0;
        try {
            // Skips the nine characters of the keyword.
            file->Seek(static_cast<std::int64_t>(from + at + 9), 0);
            if (pdfengine::IsDigit(context->SkipWhitespace())) {
                int digits = 0;
                const std::uint64_t value = context->ReadUInt64(&digits, false);
                if (digits > 0 && value <= static_cast<std::uint64_t>(INT64_MAX))
                    offset = static_cast<std::int64_t>(value);
            }
            // Made relative to the header, as the ranges are, so that both can be compared.
            digitsEnd = static_cast<std::uint64_t>(file->Tell() - file->GetHeaderOffset());
        } catch (const std::bad_alloc&) {
            throw;
        } catch (...) {
            offset = -1;
        }
        // A keyword without a readable number, or not wholly inside one range, gives way to the
        // one before it.
        if (offset < 0 || !inside(from + at, digitsEnd)) continue;
        for (int r = 0; r < Count(); ++r) {
            const Sections sections = SectionsOf(r);
            if (sections.first != sections.last && (*sections.first)->GetOffset() == static_cast<std::uint64_t>(offset))
                return r;
        }
        // The last usable keyword decides alone: if no revision begins at its offset, earlier ones
        // are not tried.
        return -1;
    }
    return -1;
}

} // namespace judge
