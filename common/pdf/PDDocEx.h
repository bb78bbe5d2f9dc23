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
#include "PDBaseObjManager.h"
#include "PDDocExBase.h"
#include "PDFSTrailerList.h"
#include "PDFSXRef.h"
#include "PDRPageTree.h"

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <unordered_map>
#include <vector>

class PDBArray;
class PDBDict;
class PDBStream;
class PDFile;
class SecurityData;

// The older sections of a chain that a reader left to be read when the document first needs them
// (PDDocExReader::SetOlderSectionsOnDemand): the reader's small successor, held by the document.
class PDDocExDeferredSections {
public:
    virtual ~PDDocExDeferredSections() = default;
    // Reads the sections into the document that holds this object, behind its last section.
    // Throws what the open would have thrown.
    virtual void Read() = 0;
};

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
    // The entry that defines the number in the state of `revision` (the document as that update
    // left it: the first entry of the number among the sections of that revision and the older
    // ones), whatever its type; null when none. 0 or -1: the newest state.
    const XRefEntry* FindEntryAsOf(int objNum, int revision) const;
    // The object as the state of `revision` defines it (a compressed object from its object stream
    // as that state defines the stream); null when the state holds no such object. Objects of
    // older states are kept as the older revisions' objects are (ReleaseOlderObjectsSince).
    PDBaseObj* ReadObjectAsOf(int objNum, int generation, int revision);
    // What the object stream streamNumber holds as the state of `revision` defines the stream:
    // each object number its header names with its index, in header order (-1 for a number that
    // does not fit an int). Empty when that state has no such stream in use; what decoding or
    // reading the stream throws is thrown. Decoded once and cached as for reading its objects.
    struct ObjectStreamMember {
        int objNum;
        int index;
    };
    std::vector<ObjectStreamMember> ObjectStreamMembers(int streamNumber, int revision);
    // Throws what ObjectStreamMembers would throw for a filter the engine does not decode, without
    // decoding the stream (other faults of the stream are left to whoever reads it).
    void CheckObjectStreamFilters(int streamNumber, int revision);
    // The object streams that hold an object of the newest state, by number in ascending order.
    std::vector<int> ObjectStreamsInUse() const;
    int AllocateObjectNumber();
    PDBaseObj* GetTrailerValue(const char* key);
    PDFSTrailerList& GetTrailerList() {
        CompleteXRef();
        return *m_trailers;
    }
    // The trailers read so far (the reader's, while it reads the chain).
    PDFSTrailerList& GetTrailersRead() { return *m_trailers; }

    // What an incremental update writes: the definitions read from the file and changed since
    // (changed), then the definitions made by AddObject (created), each in object-number order.
    // The document keeps owning them.
    void GetUpdateObjects(std::vector<PDBIndirect*>& changed, std::vector<PDBIndirect*>& created) const;
    // The "startxref" value the document was read from and whether it names a cross-reference
    // stream (an update appended to the file continues with the same kind of section).
    void SetStartXRef(std::uint64_t offset, bool isStream) {
        m_startXRef = offset;
        m_startXRefIsStream = isStream;
    }
    std::uint64_t GetStartXRef() const { return m_startXRef; }
    bool IsStartXRefStream() const { return m_startXRefIsStream; }

    // Cross-reference chain. A document opened with the older sections on demand (see
    // PDDocExReader::SetOlderSectionsOnDemand) holds only its newest update's sections until an
    // object that update does not define is asked for, or anything that needs the whole chain
    // (sections, revisions, trailer list, entry sets); then the rest is read, as the open would
    // have. Its trailer values come from the trailers read so far.
    void DeferOlderSections(std::unique_ptr<PDDocExDeferredSections> older);
    // Reads the deferred sections, if any. A structural fault is thrown as the open would have
    // thrown it, and the document is then left without a chain.
    void CompleteXRef() const;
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

    // The revision of the newest entry of that number and generation when it is in use or
    // compressed; -1 when it is free or there is none.
    int NewestEntryRevision(int objNum, int generation) const;

    // The head section's GetEntryType and FindEntry, answered from the index for a long chain:
    // lookups of objects last written long ago would otherwise walk the whole chain every time. A
    // chain of a few sections is walked.
    int GetNewestEntryType(int objNum) const;
    const XRefEntry* FindNewestEntry(int objNum, int generation) const;

    // Whether the current state's definition of the object is held (read, changed or made).
    bool HoldsCurrent(int objNum, int generation) const { return FindHeld(objNum, generation, -1) != nullptr; }
    // Gives back the current state's definition read from the file when it is held and unchanged,
    // so that a reader that looked at it and has no use for it does not keep it; it is read again
    // when asked for. Every pointer into it is then invalid.
    void ReleaseCurrent(int objNum, int generation);

    // Objects read for older revisions are kept until the document goes. A reader that looks at
    // many revisions one after the other marks where it starts and releases what it read since
    // the mark when it is done with them; every pointer to those objects is then invalid. Objects
    // of the current state are not affected.
    std::size_t MarkOlderObjects() const { return m_old.size(); }
    void ReleaseOlderObjectsSince(std::size_t mark);

    // While one lives, an older revision's definition read anew (GetObjectDefinedIn with the
    // manager's DictionaryOnly on, ReadFromObjectStream) keeps in its arrays and dictionaries only
    // what is or may hold a reference (PDBaseObjManager::ReferencesOnly) and is served to no
    // other read: for a pass that wants the references of every definition and releases each one
    // before it reads the next. Whatever else is read meanwhile is read whole.
    class ReferencesOnlyReads : public PDBaseObjManager::SwitchScope {
    public:
        explicit ReferencesOnlyReads(PDDocEx& document) : SwitchScope(document.m_referencesOnlyReads, true) {}
    };

    // Whether the later-update judgement counts a document time stamp of the standard filter as
    // a time stamp (default yes; a reader that collects only the system's own signatures turns it off).
    void SetStandardDocTimeStampsCount(bool count) { m_standardDocTimeStampsCount = count; }
    bool GetStandardDocTimeStampsCount() const { return m_standardDocTimeStampsCount; }

private:
    // A trailer that gave up its dictionary, read again from the bytes of the document's file
    // (null when they are no dictionary).
    PDBDict* ReadTrailerText(PDFile* source, std::uint64_t position, std::size_t length);
    // GetNewestEntryType and FindNewestEntry over the sections read so far.
    int NewestTypeRead(int objNum) const;
    // Whether the chain has at most a few sections, each of consecutive numbers: those answer by
    // number from the sections themselves. Kept until the chain changes.
    bool IsShortChain() const;
    const XRefEntry* NewestEntryRead(int objNum, int generation) const;
    PDBaseObj* FindHeld(int objNum, int generation, int revision) const;
    PDBaseObj* ReadAt(const XRefEntry& entry, int objNum, int generation, int revision);
    PDBaseObj* ReadCompressed(const PDFSXRef* section, int objNum, int generation, int revision, bool exactRevision);
    // The definition an entry of the chain's index names, read as of revision; null when the
    // entry does not fit (another generation, no offset, no object stream in use there).
    PDBaseObj* ReadIndexedDefinition(const XRefEntry& entry, int objNum, int generation, int revision);
    // One object of the object stream whose entry is streamEntry; revision -1 keeps it as current.
    PDBaseObj* ReadFromStreamAt(int streamNumber, const XRefEntry& streamEntry, int index, int objNum, int generation,
                                int revision);
    // A decoded object stream with its header read, kept for the next objects of the same stream.
    struct ObjectStreamData {
        int number = 0;
        std::uint64_t offset = 0; // of the stream object in the file
        std::int64_t first = 0;
        std::shared_ptr<const std::vector<std::uint8_t>> bytes;
        std::vector<std::int64_t> offsets; // by index; -1 for an unreadable one
        std::vector<int> numbers;          // by index; -1 for one that does not fit
        // Reads the members over bytes, which it borrows: one tokenizer for the whole stream,
        // started afresh at each member.
        std::shared_ptr<PDFTokenizer> reader;
    };
    static constexpr std::size_t kObjectStreamsKept = 4;
    // The decoded stream held for that number and offset, made the most recent; null if none.
    const ObjectStreamData* HeldObjectStream(int streamNumber, std::uint64_t offset);
    const ObjectStreamData* DecodedObjectStream(int streamNumber, const XRefEntry& streamEntry);
    // Keeps an object read for the current state; answers what the cache holds for it.
    PDBIndirect* CacheCurrent(PDBIndirect* definition);
    PDBDict* RootPages();

    int m_major;
    int m_minor;
    PDFContext* m_context;
    PDFSXRef* m_xref = nullptr;
    std::unique_ptr<PDFSTrailerList> m_trailers;
    // File bytes around the trailer read again last: a judge's pass reads one trailer after the
    // other, and one read serves hundreds of small updates.
    std::string m_trailerBytes;
    std::uint64_t m_trailerBytesAt = 0;
    CAVLTree<PDBaseObj> m_loaded;
    std::map<std::pair<int, int>, PDBIndirect*> m_modified; // not owned
    // What walks of the page tree learnt, while nothing is modified (GetPage, GetPageIndex).
    PageIndexMemo* PageMemoFor(const PDBDict* pages);
    PageIndexMemo m_pageMemo;
    const PDBDict* m_pageMemoRoot = nullptr;
    std::pair<int, int> m_pageMemoRootKey{0, 0};
    CAVLTree<PDBaseObj> m_new;
    std::vector<PDBaseObj*> m_old;
    int m_nextFree = 0;
    bool m_standardDocTimeStampsCount = true;
    std::unique_ptr<PDBaseObjManager> m_manager;
    bool m_signed = false;
    std::unique_ptr<SecurityData> m_security;
    int m_format = 0;
    std::uint64_t m_objStmHint = 0;
    std::list<ObjectStreamData> m_objectStreams;
    std::uint64_t m_startXRef = 0;
    bool m_startXRefIsStream = false;
    // Every entry of the chain as (object number, section, position) in one array sorted by object
    // number then chain order, built on first use (for a long chain, or the older revisions of any)
    // and dropped whenever the chain changes: the
    // lookups by number (newest entry, older revisions) are a binary search instead of a walk
    // through every section. Positions, not pointers: sections grow while the reader fills them.
    struct IndexItem {
        std::int32_t objectNumber;
        std::int32_t section;
        std::int32_t position;
    };
    // The index items of one object number, in chain order.
    std::pair<const IndexItem*, const IndexItem*> IndexedEntries(int objNum) const;
    const XRefEntry& IndexedEntry(const IndexItem& item) const {
        return m_indexSections[static_cast<std::size_t>(item.section)]->GetEntry(item.position);
    }
    void DropIndex() const;
    // Definitions read for older revisions by their file offset (and back), while m_old holds them.
    void ForgetOlder(const PDBaseObj* object);
    std::unordered_map<std::uint64_t, PDBIndirect*> m_olderByOffset;
    std::unordered_map<const PDBaseObj*, std::uint64_t> m_olderOffsets;
    mutable std::vector<IndexItem> m_index;
    mutable std::vector<const PDFSXRef*> m_indexSections;
    // The first section of each revision number in chain order (GetXRefSection).
    mutable std::unordered_map<int, PDFSXRef*> m_sectionsByRevision;
    mutable bool m_indexBuilt = false;
    mutable int m_shortChain = -1; // IsShortChain: -1 not yet asked, 0 no, 1 yes
    mutable std::unique_ptr<PDDocExDeferredSections> m_older;
    // While positive, objects are read as they stand in the file, never decrypted: the chain's
    // trailers and streams, and the objects of an object stream (decrypted as a whole).
    mutable int m_clearTextReads = 0;
    struct ClearTextScope {
        explicit ClearTextScope(const PDDocEx& document) : count(document.m_clearTextReads) { ++count; }
        ~ClearTextScope() { --count; }
        ClearTextScope(const ClearTextScope&) = delete;
        ClearTextScope& operator=(const ClearTextScope&) = delete;
        int& count;
    };
    bool m_referencesOnlyReads = false;
    // Objects being read right now: a stream whose Length refers back to itself ends as null.
    std::vector<std::pair<int, int>> m_reading; // innermost last (see ReadingGuard)
};

// Gives back the older revisions' objects read while it lives (MarkOlderObjects and
// ReleaseOlderObjectsSince): every pointer to them is invalid once it goes.
class PDDocExOlderObjects {
public:
    explicit PDDocExOlderObjects(PDDocEx& document) : m_document(document), m_mark(document.MarkOlderObjects()) {}
    ~PDDocExOlderObjects() { m_document.ReleaseOlderObjectsSince(m_mark); }
    PDDocExOlderObjects(const PDDocExOlderObjects&) = delete;
    PDDocExOlderObjects& operator=(const PDDocExOlderObjects&) = delete;

private:
    PDDocEx& m_document;
    std::size_t m_mark;
};

// A look at the current state's object that a stored reference names, for a reader with no use
// for it after: GiveBack releases it (PDDocEx::ReleaseCurrent) unless the document held it before
// the look began or it was kept, so that many objects only looked at do not all stay. Every
// pointer into it is then invalid. Moved, not copied: an object is given back once.
class PDDocExLook {
public:
    PDDocExLook(PDDocEx* document, const PDBaseObj* stored);
    PDDocExLook(PDDocExLook&& other) noexcept;
    PDDocExLook& operator=(PDDocExLook&&) = delete;
    PDDocExLook(const PDDocExLook&) = delete;
    PDDocExLook& operator=(const PDDocExLook&) = delete;
    void GiveBack();
    void Keep() { m_release = false; }

private:
    PDDocEx* m_document;
    int m_objNum = 0;
    int m_generation = 0;
    bool m_release = false;
};

// A look given back when it goes, unless kept.
class PDDocExLookScope {
public:
    PDDocExLookScope(PDDocEx* document, const PDBaseObj* stored) : m_look(document, stored) {}
    ~PDDocExLookScope() { m_look.GiveBack(); }
    PDDocExLookScope(const PDDocExLookScope&) = delete;
    PDDocExLookScope& operator=(const PDDocExLookScope&) = delete;
    void Keep() { m_look.Keep(); }

private:
    PDDocExLook m_look;
};

// The library's name for the same document class.
using PDDoc = PDDocEx;

#endif
