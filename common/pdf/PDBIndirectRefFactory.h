// Hands out the one PDBIndirectRef of a document for each (object number, generation) and owns it
// until the factory (with its document) goes away.
#ifndef COMMON_PDF_PDBINDIRECTREFFACTORY_H
#define COMMON_PDF_PDBINDIRECTREFFACTORY_H

#include "NumberTable.h"
#include "PDBIndirectRef.h"

#include <array>
#include <cstdint>
#include <deque>
#include <vector>

class PDDocExBase;

// The text of a long list of plain references read in an object, with the references it gave: a
// newer or older revision of the object repeats most of the list, and the items its text repeats
// are taken from here instead of being read again.
struct ReferenceListMemo {
    std::uint64_t object = 0;        // ObjectKey of the object the list is in
    std::vector<std::uint8_t> text;  // from the first item through the closing bracket
    std::vector<std::uint64_t> refs; // ObjectKey of each reference, in list order
    std::vector<std::uint32_t> next; // where each item starts in text; last: the bracket
};

class PDBIndirectRefFactory {
public:
    explicit PDBIndirectRefFactory(PDDocExBase* document) : m_document(document) {}
    PDBIndirectRefFactory(const PDBIndirectRefFactory&) = delete;
    PDBIndirectRefFactory& operator=(const PDBIndirectRefFactory&) = delete;
    virtual ~PDBIndirectRefFactory();

    // Never null: the interned reference, created on first use; while the switch given to
    // ShortLivedWhile is set, one not interned yet is made apart instead (below).
    PDBIndirectRef* GetRef(int objNum, std::uint16_t generation);
    std::size_t GetCount() const { return m_refs.size(); }

    // A pass that reads every definition for its references alone (and keeps none of them) would
    // intern a reference to nearly every object: under the switch, the references it makes first
    // live apart, until ReleaseShortLived frees them all, when nothing read under it is held.
    void ShortLivedWhile(const bool* on) { m_shortLivedWhile = on; }
    void ReleaseShortLived() { m_shortLived.clear(); }
    std::size_t GetShortLivedCount() const { return m_shortLived.size(); }

    // The list kept for the object (ObjectKey), or null; Keep gives the one to fill for it, its
    // own or, in turn, one of the few others.
    const ReferenceListMemo* FindListMemo(std::uint64_t object) const;
    ReferenceListMemo& KeepListMemo(std::uint64_t object);

private:
    PDDocExBase* m_document;
    // The references themselves, side by side (a document refers to most of its objects), and
    // found by their numbers.
    static std::uint64_t KeyOf(const PDBIndirectRef* ref) {
        return ObjectKey(ref->GetRefObjNum(), ref->GetRefGeneration());
    }
    std::deque<PDBIndirectRef> m_refs;
    std::deque<PDBIndirectRef> m_shortLived;
    const bool* m_shortLivedWhile = nullptr;
    NumberTable<PDBIndirectRef, &PDBIndirectRefFactory::KeyOf> m_byNumbers;
    std::array<ReferenceListMemo, 4> m_lists;
    std::size_t m_nextList = 0;
};

#endif
