// Roles by path: the positions by which a state's trailer reaches an object, found by walking its
// referrers up to the trailer over the reference index. A role comes from the grammar in Step
// (role, slot) -> role; a slot the grammar does not list leads to Other, which absorbs everything
// beneath it. Pointer slots (/P, /Parent, /Pg, a destination's page) give no role when their
// target holds the role they point at, and lead to Other when it does not.
#ifndef COMMON_TIMESTAMP_JUDGEROLES_H
#define COMMON_TIMESTAMP_JUDGEROLES_H

#include "JudgeReferenceIndex.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

class PDBDict;

namespace judge {

class JudgeChain;

enum Role : std::uint32_t {
    kCatalog = 1u << 0,
    kInfo = 1u << 1,
    kEncrypt = 1u << 2,
    kMetadata = 1u << 3,
    kForm = 1u << 4,
    kFieldList = 1u << 5,
    kField = 1u << 6,      // a field the state before held
    kFieldKids = 1u << 7,  // the /Kids of such a field
    kNewWidget = 1u << 8,  // a field or widget the update adds, listed where new fields go
    kNewKids = 1u << 9,    // the /Kids of a new field
    kNewPart = 1u << 10,   // what a new field or widget holds (appearance, signature)
    kPagesNode = 1u << 11, // a page-tree node
    kPageKids = 1u << 12,  // its /Kids
    kPage = 1u << 13,
    kAnnotList = 1u << 14,
    kAnnot = 1u << 15, // an annotation the state before held
    kOwnAP = 1u << 16, // the appearance dictionary of one of our own stamps' widgets
    kSealN = 1u << 17, // its normal appearance, and the way down to the seal's layer form
    kSealNRes = 1u << 18,
    kSealNXObj = 1u << 19,
    kSealFrm = 1u << 20, // the layer form, its resources and its layer dictionary
    kSealRes = 1u << 21,
    kSealXObj = 1u << 22,
    kSealLayer = 1u << 23, // what /n1 or /n3 names
    kData = 1u << 24,      // validation data
    kDR = 1u << 25,        // the form's default resources, one level of them, and what they name
    kDRPart = 1u << 26,
    kDRValue = 1u << 27,
    kOther = 1u << 28,
};
using RoleSet = std::uint32_t;

// Text for reports ("page", "validation data").
std::string RoleNames(RoleSet roles);

// What the walk asks about the update under judgement.
class RoleQuestions {
public:
    virtual ~RoleQuestions() = default;
    // Whether the update adds object n.
    virtual bool Added(int n) = 0;
    // Whether n, in the state before the update, is a widget whose /V is one of our own stamps.
    virtual bool OwnStampWidget(int n) = 0;
    // Whether n is a page-tree node (not a leaf) in state s.
    virtual bool PageTreeNode(int n, int s) = 0;
};

class RoleWalk {
public:
    RoleWalk(const ReferenceIndex& index, const JudgeChain& chain, RoleQuestions& questions)
        : m_index(index), m_chain(chain), m_questions(questions) {}
    // Forgets what it found (the answers depend on the update under judgement).
    void Reset() { m_memo.clear(); }
    RoleSet RolesOf(int n, int s);

private:
    struct Key {
        int n;
        int s;
        bool operator==(const Key& o) const { return n == o.n && s == o.s; }
    };
    struct KeyHash {
        std::size_t operator()(const Key& k) const {
            return std::hash<std::uint64_t>()((static_cast<std::uint64_t>(static_cast<std::uint32_t>(k.n)) << 8) ^
                                              static_cast<std::uint64_t>(static_cast<std::uint32_t>(k.s)));
        }
    };
    // What the walk asks of an interned slot, worked out once per slot.
    struct SlotShape {
        bool known = false;
        std::vector<std::string> segments;
        RoleSet expects = 0; // PointerExpects
        bool head = false;   // an array's first element
    };
    const SlotShape& ShapeOf(std::uint32_t slot);
    // One step of the grammar: the role of the target reached from `from` through a slot of
    // these segments. referrer is the object that holds the slot; target the object it names.
    RoleSet StepThrough(RoleSet from, const std::vector<std::string>& segments, int referrer, int target, int s);
    RoleSet TrailerEdges(int n, int s) const;
    RoleSet Edge(RoleSet from, const ReferenceIndex::Row& row, int s);

    const ReferenceIndex& m_index;
    const JudgeChain& m_chain;
    RoleQuestions& m_questions;
    std::unordered_map<Key, RoleSet, KeyHash> m_memo;
    std::vector<SlotShape> m_shapes; // by slot id
};

// The role a pointer slot expects its target to hold; 0 when the slot is no pointer.
RoleSet PointerExpects(const std::string& slot);

} // namespace judge

#endif
