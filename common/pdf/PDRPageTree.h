// Roles: light wrappers made on the stack around a dictionary the document owns, presenting it as
// an object with a purpose. A role never owns or deletes its dictionary and is never cloned.
//
// PDRPageTree walks a page-tree node to find pages by position or by object; the walk refuses
// trees that loop back on themselves or nest deeper than kMaxDepth ("bad page",
// kErrPdfSyntax [3400]). PDRPage answers questions about one page, looking inherited attributes up
// through /Parent.
#ifndef COMMON_PDF_PDRPAGETREE_H
#define COMMON_PDF_PDRPAGETREE_H

#include "PDBaseObj.h"

#include <cstdint>
#include <set>
#include <unordered_map>
#include <utility>

class LVRect;
class PDDocEx;
class PDBArray;
class PDBDict;

class PDRBaseObjRole : public PDBaseObj {
public:
    explicit PDRBaseObjRole(PDBDict* dict) : m_dict(dict) {}
    ~PDRBaseObjRole() override;
    PDRBaseObjRole(const PDRBaseObjRole&) = delete;
    PDRBaseObjRole& operator=(const PDRBaseObjRole&) = delete;

    PDBaseObj* Clone() const override { return nullptr; }
    PDBObjectType GetType() const override;
    int GetObjNum() const override;
    int GetGeneration() const override;
    bool IsIndirect() const override;
    void SetHolder(PDBaseObj* holder) override;
    PDBaseObj* GetHolder() const override;
    int Compare(const PDBaseObj* other) const override;
    bool IsModified() const override;
    void SetOffset(std::uint64_t offset) override;
    std::uint64_t GetOffset() const override;
    PDDocExBase* GetDocument() const override;
    void MarkModified() override;
    void Write(CArchive& archive, bool leadingSpace) override;
    virtual int RoleOperation() const { return 0; }

    PDBDict* GetDict() const { return m_dict; }

protected:
    PDBDict* m_dict;
};

class PDRDictRole : public PDRBaseObjRole {
public:
    explicit PDRDictRole(PDBDict* dict) : PDRBaseObjRole(dict) {}
    // The ProcSet array of Resources, made (empty) when missing; null without Resources.
    PDBArray* GetProcSet();
};

// What walks of one page tree, as it stands, have passed: the index of each page (the first place
// of a page listed twice, as the walk answers), and whether one walk went through the whole tree.
// A walk answers the same for every page it passes on the way to another, so these are its answers.
struct PageIndexMemo {
    static std::uint64_t Key(int objNum, int generation) {
        return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(objNum)) << 16) |
               static_cast<std::uint64_t>(generation & 0xFFFF);
    }
    void Clear() {
        indexOf.clear();
        complete = false;
        pages = 0;
    }
    std::unordered_map<std::uint64_t, int> indexOf;
    bool complete = false;
    int pages = 0; // the pages of the whole tree, once complete
};

class PDRPageTree : public PDRBaseObjRole {
public:
    static constexpr int kMaxDepth = 256;

    // With a memo, walks note the pages they pass, and GetPageIndex answers from it where it can.
    explicit PDRPageTree(PDBDict* node, PageIndexMemo* memo = nullptr);
    // The page at a 0-based index, or null; rotation (optional) gets the page's own /Rotate.
    PDBDict* FindPage(int index, int* rotation);
    // Index of the page (objNum, generation), or the number of pages when it is not in the tree.
    int GetPageIndex(int objNum, int generation);
    // The walk behind both: by index (objNum -1, counter counts down) or by object (counter
    // counts the pages passed).
    PDBDict* Walk(int& counter, int* rotation, int objNum, int generation);

private:
    // The page at index found by the nodes' /Count, reading only the nodes on its path and their
    // kids; null when a node on the way is not what the walk would pass over without a doubt (a
    // /Count that is not the sum of its kids', a kid that is no page object), or when the walk
    // costs no more (an index below the root's kid count): the walk decides then.
    PDBDict* FindByCount(int index);
    // The index of the page by its /Parent chain and the /Count of the kids before it on each level,
    // confirmed by FindByCount; -1 when either cannot be trusted.
    int IndexByParents(int objNum, int generation);
    PDBDict* WalkNode(PDBDict* node, int& counter, int* rotation, int objNum, int generation, int depth,
                      std::set<std::pair<int, int>>& visited);

    // An object number no page has: a walk by object for it passes every page.
    static constexpr int kNoPage = -2;
    PageIndexMemo* m_memo;
    PDDocEx* m_document; // the node's, which takes back the pages a walk only counted
    int m_walkStart = 0; // counter as the walk began
};

class PDRPage : public PDRDictRole {
public:
    PDRPage(PDBDict* page, int index) : PDRDictRole(page), m_index(index) {}
    int GetIndex() const { return m_index; }
    // The value in the page or its nearest ancestor, references resolved; null when none.
    PDBaseObj* GetInheritedValue(const char* key);
    void GetMediaBox(LVRect& rect);
    void GetCropBox(LVRect& rect);
    // The page's XObject resources, made (with ImageC in ProcSet) when missing.
    PDBDict* EnsureXObjectResources();

private:
    int m_index;
};

#endif
