// The front of the object readers: one reader per value type, the look at what comes next, and the
// hand-over to that reader. Readers read nested values through the manager.
//
// Two paths: the file path reads at the cursor of the document's PDFile through its PDFContext; the
// token path reads through a PDFTokenizer (cross-reference streams, object streams, memory copies).
// The object number and generation passed down are those of the object being read; they select the
// decryption key of strings and streams, and -1 turns decryption off (the token path never decrypts).
//
// The manager belongs to one document (which must have its context before the manager is made) and
// owns the document's reference factory. Nesting of arrays and dictionaries and nested resolution of
// stream lengths are bounded, so hostile input ends in a KELDORPDFException rather than a crash.
#ifndef COMMON_PDF_PDBASEOBJMANAGER_H
#define COMMON_PDF_PDBASEOBJMANAGER_H

#include "PDBaseObj.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class PDBArray;
class PDBaseObjReader;
class PDBIndirectRefFactory;
class PDBIndirectReader;
class PDFContext;
class PDFReadObserver;
class PDFTokenizer;

class PDBaseObjManager {
public:
    explicit PDBaseObjManager(PDDocExBase* document);
    PDBaseObjManager(const PDBaseObjManager&) = delete;
    PDBaseObjManager& operator=(const PDBaseObjManager&) = delete;
    virtual ~PDBaseObjManager();

    // The value at the file cursor; null (nothing consumed) at "endobj"; "unknown object." when no
    // value starts there. The caller owns the value unless it is a reference.
    PDBaseObjCore* ReadObject(int objNum, int generation);
    // The definition "objNum generation obj ..." at the file cursor.
    PDBaseObjCore* ReadIndirectObject(int objNum, int generation);
    PDBaseObjCore* ReadObjectFromTokenizer(PDFTokenizer* tokenizer, int objNum, int generation);
    // A value inside an array or dictionary, as ReadObject and ReadObjectFromTokenizer read it,
    // except that under ReferencesOnly a value that can neither be nor hold a reference is read
    // (with the same checks and failures) but not built: the answer is then Dropped().
    PDBaseObjCore* ReadValue(int objNum, int generation);
    // A dictionary's key: true with its decoded name in key when a name comes, read as the name
    // reader reads one but without building it; otherwise false, with what came instead (null at
    // "endobj") in *other, which the caller owns.
    bool ReadKey(std::string& key, int objNum, int generation, PDBaseObjCore** other);
    bool ReadKeyFromTokenizer(PDFTokenizer* tokenizer, std::string& key, PDBaseObjCore** other);
    PDBaseObjCore* ReadValueFromTokenizer(PDFTokenizer* tokenizer, int objNum, int generation);
    // Over bytes in memory, a plain integer or "N G R" at the cursor as ReadObjectFromTokenizer
    // (whole) or ReadValueFromTokenizer reads it, without the type detection's look-ahead item by
    // item (a font's widths, a rectangle); null, with nothing moved, for anything else.
    PDBaseObjCore* ReadPlainFromTokenizer(PDFTokenizer* tokenizer, bool whole);
    // A droppable list's first item when it is a plain integer (see TakeDroppable), held back until
    // the list keeps another item.
    struct HeldFirst {
        bool held = false;
        std::uint64_t value = 0;
        std::int64_t start = 0;
    };
    // The run of such values at the cursor appended to a list as its reader would append them, each
    // token cut once; the count read (0: none). With first, an empty list's first integer is held
    // there instead.
    std::size_t ReadPlainRunFromTokenizer(PDFTokenizer* tokenizer, PDBArray& array, HeldFirst* first = nullptr);
    // Appends the held first item to the list, as the reading would have (nothing when none is held).
    void KeepHeldFirst(HeldFirst& first, PDBArray& array);
    // What ReadValue answers for a value it dropped; never stored, never freed by a caller.
    PDBaseObjCore* Dropped() const { return m_dropped.get(); }
    // Tells what comes next and leaves the input where that type's reader starts.
    PDBObjectType DetectTokenType(PDFTokenizer* tokenizer);

    static int FindChar(const char* bytes, std::size_t length, char c);
    static bool IsIntegerText(const char* bytes, std::size_t length);

    PDDocExBase* GetDocument() const { return m_document; }
    PDFContext* GetContext() const { return m_context; }
    PDBIndirectRefFactory* GetRefFactory() const { return m_factory.get(); }
    PDBaseObjReader* GetReader(int type) const;

    // Depth bookkeeping for nested containers and nested Length resolution.
    class DepthGuard {
    public:
        DepthGuard(int& depth, int limit, const char* message);
        ~DepthGuard() { --m_depth; }
        DepthGuard(const DepthGuard&) = delete;
        DepthGuard& operator=(const DepthGuard&) = delete;

    private:
        int& m_depth;
    };
    int& NestingDepth() { return m_nesting; }
    int& LengthDepth() { return m_lengthDepth; }

    // One of the reading switches below, set for a scope and put back as it was after it.
    class SwitchScope {
    public:
        SwitchScope(bool& flag, bool on) : m_flag(flag), m_saved(flag) { m_flag = on; }
        ~SwitchScope() { m_flag = m_saved; }
        SwitchScope(const SwitchScope&) = delete;
        SwitchScope& operator=(const SwitchScope&) = delete;

    private:
        bool& m_flag;
        bool m_saved;
    };

    // While set, a dictionary followed by "stream" is read as the dictionary alone: probes that only
    // look at a dictionary's keys never load (or allocate) the stream's data.
    bool DictionaryOnly() const { return m_dictionaryOnly; }
    class DictionaryOnlyScope : public SwitchScope {
    public:
        explicit DictionaryOnlyScope(PDBaseObjManager* manager) : SwitchScope(manager->m_dictionaryOnly, true) {}
    };

    // While set, containers keep only the values that are or may hold references (an array keeps its
    // first item whatever it is: a destination names its page there; a dictionary its /Length where
    // its stream is read, and in an encrypted document its /Type and, where its stream is read, its
    // /Filter; an encrypted document its strings, which may fail to decrypt): for a pass that wants the
    // references of every definition and nothing else, at a fraction of the cost. Nothing read
    // under it may be kept or cached: the engine's own reads (object streams, stream lengths,
    // definitions of the current revision) switch it off.
    bool ReferencesOnly() const { return m_referencesOnly; }
    class ReferencesOnlyScope : public SwitchScope {
    public:
        ReferencesOnlyScope(PDBaseObjManager* manager, bool on) : SwitchScope(manager->m_referencesOnly, on) {}
    };
    // Under it, a list or dictionary read where ReadValue may drop a value (an entry's value, a
    // list's later item) that keeps nothing but values Leaf() takes is dropped as a whole: a rectangle,
    // a font's widths, a link's action. Its reader asks first thing (so that no failure leaves the
    // answer to another); one nested deeper than kDroppedNesting is kept, for walks of what is kept
    // that bound their depth.
    bool TakeDroppable() {
        const bool droppable = m_droppable;
        m_droppable = false;
        return droppable && m_nesting < kDroppedNesting;
    }
    static constexpr int kDroppedNesting = 32;
    // A kept value that neither is nor may hold a reference, and that its container needs no more
    // once read (a string may still be decrypted by the dictionary around it); null for a dropped one.
    static bool Leaf(const PDBaseObjCore* value) {
        if (value == nullptr) return true;
        const PDBObjectType type = value->GetType();
        return type == PDBTypeInt || type == PDBTypeReal || type == PDBTypeName || type == PDBTypeBool ||
               type == PDBTypeNull;
    }

    // While set, a hex string is read without decryption: a signature's /Contents is written in the
    // clear in encrypted documents, and whether the dictionary is a signature's is known only at its end.
    bool HexInClear() const { return m_hexInClear; }
    class HexInClearScope : public SwitchScope {
    public:
        HexInClearScope(PDBaseObjManager* manager, bool on) : SwitchScope(manager->m_hexInClear, on) {}
    };

    // The observer of the reads inside a scope (null outside one): see PDFReadObserver.h.
    PDFReadObserver* GetReadObserver() const { return m_observer; }
    class ObserverScope {
    public:
        ObserverScope(PDBaseObjManager* manager, PDFReadObserver* observer)
            : m_manager(manager), m_saved(manager->m_observer) {
            m_manager->m_observer = observer;
        }
        ~ObserverScope() { m_manager->m_observer = m_saved; }
        ObserverScope(const ObserverScope&) = delete;
        ObserverScope& operator=(const ObserverScope&) = delete;

    private:
        PDBaseObjManager* m_manager;
        PDFReadObserver* m_saved;
    };

private:
    // A plain value read: a reference or a new integer, at start.
    PDBaseObjCore* PlainValue(std::uint64_t value, std::uint64_t generation, bool reference, std::int64_t start);
    // The reader of the value at the file cursor, and its type; null at "endobj"; "unknown object."
    // when no value starts there.
    PDBaseObjReader* ReaderAtCursor(PDBObjectType& type);

    PDDocExBase* m_document;
    PDFContext* m_context;
    std::unique_ptr<PDBIndirectRefFactory> m_factory;
    std::unique_ptr<PDBaseObjReader> m_readers[13];
    int m_nesting = 0;
    int m_lengthDepth = 0;
    bool m_dictionaryOnly = false;
    bool m_hexInClear = false;
    bool m_referencesOnly = false;
    bool m_droppable = false; // see TakeDroppable
    std::unique_ptr<PDBaseObjCore> m_dropped;
    PDFReadObserver* m_observer = nullptr;
};

#endif
