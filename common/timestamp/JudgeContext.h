// The context of one judge of later updates: the document, its options and stamp check, the
// chain, the reference index and role walk, and what the update under judgement changes and has
// been found to do. No globals; one context per judge.
#ifndef COMMON_TIMESTAMP_JUDGECONTEXT_H
#define COMMON_TIMESTAMP_JUDGECONTEXT_H

#include "JudgeChain.h"
#include "JudgeReason.h"
#include "JudgeReferenceIndex.h"
#include "JudgeRoles.h"
#include "RevisionJudge.h"

#include <map>
#include <set>
#include <string>
#include <vector>

class PDBArray;
class PDBDict;
class PDBIndirectRef;
class PDBaseObj;
class PDDocEx;

namespace judge {

// Raised inside one update's judgement: the update is not allowed, and why.
struct NotAllowed {
    JudgeReason code;
    std::string text;
};

// One object an update adds, redefines or frees.
struct Change {
    enum Kind { kAdded, kRedefined, kFreed };
    int num = 0;
    int gen = 0;    // of the new definition (of the old one when freed)
    int oldGen = 0; // of the old definition
    Kind kind = kAdded;
    PDBaseObj* now = nullptr;    // as the update defines it
    PDBaseObj* before = nullptr; // as the state before it defines it
    RoleSet rolesBefore = 0;
    RoleSet rolesNow = 0;
};

class Context : public RoleQuestions {
public:
    Context(PDDocEx* d, RevisionJudgeOptions o, LaterStampCheck* c)
        : doc(d), options(o), check(c), chain(d), walk(index, chain, *this) {}

    PDDocEx* doc;
    RevisionJudgeOptions options;
    LaterStampCheck* check;
    JudgeChain chain;
    ReferenceIndex index;
    RoleWalk walk;

    // ---- the update under judgement ----
    int r = 0;
    std::map<int, Change> changes;
    bool stamp = false;             // adds a time stamp that counts
    bool data = false;              // changes validation data
    bool hiddenSigned = false;      // adds a hidden signature that does not count
    bool trailerEdits = false;      // the trailer names another /Info
    std::set<int> newFields;        // accepted from the field list
    std::map<int, int> widgetPages; // accepted from a page's annotation list: widget -> page
    std::set<int> validated;        // new fields and widgets whose keys and value were checked
    std::set<int> coveredLists;     // annotation lists a page rule compared
    std::vector<RevisionJudge::PlacedWidget> shown;
    std::vector<RevisionJudge::PlacedWidget> marked;

    void Begin(int revision);

    // The change the update makes to n; null when it makes none.
    Change* ChangeOf(int n);
    const Change* AddedAs(int n, int gen);

    // Reads as of a state, failing closed: a definition in doubt, or a reference to another
    // generation, is not allowed. Null when the state holds nothing there.
    PDBaseObj* Read(int n, int gen, int s);
    PDBaseObj* Resolve(PDBaseObj* stored, int s);
    PDBDict* ResolveDict(PDBaseObj* stored, int s);
    PDBArray* ResolveArray(PDBaseObj* stored, int s);
    PDBDict* Trailer(int s) const { return chain.Trailer(s); }
    PDBDict* Catalog(int s);

    // Whether a signature dictionary holds a time stamp of the kinds that count.
    bool IsCountedStamp(PDBDict* signature) const;
    // A document time stamp of the standard filter, counted or not: one that verifies may show.
    bool IsStandardDocTimeStamp(PDBDict* signature) const;
    int SignedRevisionOfSignature(PDBDict* signature);

    // RoleQuestions.
    bool Added(int n) override;
    bool OwnStampWidget(int n) override;
    bool PageTreeNode(int n, int s) override;

private:
    std::map<int, bool> m_ownWidget;
};

} // namespace judge

#endif
