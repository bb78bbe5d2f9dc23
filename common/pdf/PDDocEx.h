// A parsed PDF document: version, cross-reference chain and trailers of every incremental update,
// the objects read so far and the Standard security state.
//
// Only PDDocExReader makes one (see PDDocExReader.h for opening with passwords). The document
// owns its chain, trailers, caches, object manager and security data; with the library profile it
// also owns its lexer context (which owns its PDFile), with the plug-in profile the creator keeps
// the context and must delete it after the document.
//
// Revision index: 0 is the update that "startxref" names, counting up towards the document as
// first written; -1 is the current state. Objects of the current state are read once and cached;
// objects of older revisions are read again on every request and kept until the document goes.
// Every pointer handed out stays owned by the document. Not thread-safe.
#ifndef COMMON_PDF_PDDOCEX_H
#define COMMON_PDF_PDDOCEX_H

#include "CAVLTree.h"
#include "PDDocExBase.h"
#include "PDFSTrailerList.h"
#include "PDFSXRef.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

class PDBArray;
class PDBDict;
class PDBStream;
class SecurityData;
// The only names this floor takes from the time-stamp model above it: the change rules are
// members of the document but are defined there (common/timestamp/PDDocExChangeRules.cpp).
struct AnnotationCounters;
struct ArrayItemClass;
struct RevisionChangeTable;

class PDDocEx : public PDDocExBase {
public:
    PDDocEx(int major, int minor, PDFContext* context);
    ~PDDocEx() override;
    PDDocEx(const PDDocEx&) = delete;
    PDDocEx& operator=(const PDDocEx&) = delete;

    // PDDocExBase.
    PDFContext* GetContext() const override { return m_context; }
    PDBaseObjManager* GetObjectManager() const override { return m_manager.get(); }
    SecurityDataBase* GetSecurityData() const override;
    PDBaseObj* GetObject(int objNum, int generation, bool raw, int revision) override;
    PDBIndirect* AddObject(PDBaseObjCore* value) override;
    void RegisterModified(PDBIndirect* definition) override;
    void ReleaseObject(PDBaseObj* value) override;

    int GetMajorVersion() const { return m_major; }
    int GetMinorVersion() const { return m_minor; }
    // Position of "%PDF-" in the file; every offset of the document counts from it.
    std::int64_t GetHeaderOffset() const;

    // Only entries of sections whose revision index is exactly revision.
    PDBaseObj* GetObjectDefinedIn(int objNum, int generation, bool raw, int revision);
    PDBaseObj* ReadFromObjectStream(int objNum, int generation, int revision);
    int AllocateObjectNumber();
    PDBaseObj* GetTrailerValue(const char* key);
    PDFSTrailerList& GetTrailerList() { return *m_trailers; }

    // Cross-reference chain.
    void SetXRef(PDFSXRef* section);
    bool HasXRef() const { return m_xref != nullptr; }
    void ReleaseXRef();
    // The head for -1, else the first section of that revision index (null when none).
    PDFSXRef* GetXRefSection(int revision) const;
    void PrependXRef(PDFSXRef* section);
    void SetXRefFormat(int format);
    int GetXRefFormat() const { return m_format; }
    // Number of revisions: highest revision index in the chain + 1 (0 without a chain).
    int GetRevisionCount() const;

    // Pages.
    int GetPageCount();
    PDBDict* GetPage(int index, int* rotation = nullptr);
    int GetPageIndex(int objNum, int generation);
    int HasSignatures();
    bool HasOwnerAccess() const { return true; }
    void SetSignatureFlag(bool flag) { m_signed = flag; }
    bool GetSignatureFlag() const { return m_signed; }

    // Security.
    SecurityData* GetSecurity() const { return m_security.get(); }
    void SetSecurity(std::unique_ptr<SecurityData> security);

    // Entry sets for the change analysis.
    void CollectAllEntries(XRefEntrySet& set) const;
    void CollectEntriesBefore(int revision, XRefEntrySet& set, bool inUseOnly) const;
    void CollectEntriesAfter(int revision, XRefEntrySet& set, bool inUseOnly) const;
    void CollectEntryRevisionsAfter(int revision, XRefEntryRevisionMap& map, bool inUseOnly) const;
    // The revision of the first in-use or compressed entry with that object number among the
    // revisions older than `revision`, in entry order (so the nearest older one); -1 when none.
    // The same answer as FindRevisionOfObjectNumber over CollectEntriesAfter(revision, set, true),
    // served from an index of the chain built on first use instead of a new set per question.
    int FindOlderRevisionOfObjectNumber(int objNum, int revision) const;

    // The head section's GetEntryType and FindEntry, remembered per object: lookups of objects
    // last written long ago would otherwise walk the whole chain every time.
    int GetNewestEntryType(int objNum) const;
    const XRefEntry* FindNewestEntry(int objNum, int generation) const;

    // Objects read for older revisions are kept until the document goes. A reader that looks at
    // many revisions one after the other marks where it starts and releases what it read since
    // the mark when it is done with them; every pointer to those objects is then invalid. Objects
    // of the current state are not affected.
    std::size_t MarkOlderObjects() const { return m_old.size(); }
    void ReleaseOlderObjectsSince(std::size_t mark);

    // Change analysis after a time stamp. The time-stamp model defines these beside the rest of
    // the analysis (common/timestamp/RevisionChangeTable.h explains tables, rows and revisions; the members are defined
    // in common/timestamp/PDDocExChangeRules.cpp). The newest revision that holds an in-use or compressed entry for the
    // object, -1 when none.
    int FindRevisionOfObject(int objNum, int generation);
    // An AnnotationClass for an annotation of the revision under test (null: class 0).
    int ClassifyAnnotation(PDBDict* annotation, int revision);
    void CountAnnotation(AnnotationCounters& counters, PDBDict* annotation, bool& signatureFlag, int revision);
    // Counts the changed elements of array (items from ClassifyArrayItems) and, when asked for,
    // how many of them carry each build kind (0, 1, 2).
    void ClassifyAnnotations(PDBArray* array, const ArrayItemClass* items, AnnotationCounters& counters,
                             bool& signatureFlag, int revision, int* buildKind0 = nullptr, int* buildKind1 = nullptr,
                             int* buildKind2 = nullptr);
    bool MatchAnnotationCounts(PDBArray* annots, PDBArray* contents, const ArrayItemClass* annotItems,
                               const ArrayItemClass* contentItems, bool& signatureFlag, int revision);
    bool CheckAnnotationGrowth(PDBDict* page, PDBArray* annots, std::uint32_t rowCount, int revision,
                               const ArrayItemClass* items, bool& signatureFlag);
    // 1 when the page's annotations changed as accepted, 0 when the revision fails.
    int CheckPageAnnotations(PDBDict* page, const RevisionChangeTable* table, std::uint32_t rowCount, int revision,
                             bool& signatureFlag);
    // Non-zero when the page's content streams changed as accepted, 0 when the revision fails.
    int CheckPageContents(PDBDict* page, const RevisionChangeTable* table, std::uint32_t rowCount, int revision,
                          bool& signatureFlag);
    // True when the revision removed an annotation from the page's /Annots (page null: from a
    // top-level kid of the page tree); for a page, also when it has no annotations.
    bool CheckPageChangesInRevision(PDBDict* page, const RevisionChangeTable* table, int revision);
    bool RevisionHasOwnTimeStamp(const RevisionChangeTable* table, int revision);
    bool IsValidationDataRevision(const RevisionChangeTable* table, int revision);

private:
    PDBaseObj* FindHeld(int objNum, int generation, int revision) const;
    PDBaseObj* ReadAt(const XRefEntry& entry, int objNum, int generation, int revision);
    PDBaseObj* ReadCompressed(const PDFSXRef* section, int objNum, int generation, int revision, bool exactRevision);
    // Keeps an object read for the current state; answers what the cache holds for it.
    PDBIndirect* CacheCurrent(PDBIndirect* definition);
    PDBDict* RootPages();

    int m_major;
    int m_minor;
    PDFContext* m_context;
    PDFSXRef* m_xref = nullptr;
    std::unique_ptr<PDFSTrailerList> m_trailers;
    CAVLTree<PDBaseObj> m_loaded;
    std::map<std::pair<int, int>, PDBIndirect*> m_modified; // not owned
    CAVLTree<PDBaseObj> m_new;
    std::vector<PDBaseObj*> m_old;
    int m_nextFree = 0;
    std::unique_ptr<PDBaseObjManager> m_manager;
    bool m_signed = false;
    std::unique_ptr<SecurityData> m_security;
    int m_format = 0;
    std::uint64_t m_objStmHint = 0;
    // FindOlderRevisionOfObjectNumber's index: per object number, the revisions of its in-use
    // and compressed entries in entry order; cleared whenever the chain changes.
    mutable std::map<int, std::vector<int>> m_revisionsByNumber;
    mutable bool m_revisionIndexBuilt = false;
    mutable std::map<int, int> m_newestTypes;
    // Copies, not pointers into the chain: sections grow while the reader fills them.
    mutable std::map<std::pair<int, int>, std::pair<bool, XRefEntry>> m_newestEntries;
    // Objects being read right now: a stream whose Length refers back to itself ends as null.
    std::set<std::pair<int, int>> m_reading;
};

// The library's name for the same document class.
using PDDoc = PDDocEx;

#endif
