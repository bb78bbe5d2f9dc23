#include "RevisionChangeTable.h"

#include "KAVELMORTimeStampInfo.h"
#include "KELDORException.h"
#include "LVException.h"
#include "LVResultCodes.h"
#include "PDBArray.h"
#include "PDBBool.h"
#include "PDBDict.h"
#include "PDBIndirect.h"
#include "PDBIndirectRef.h"
#include "PDBName.h"
#include "PDBNumber.h"
#include "PDBString.h"
#include "PDDocEx.h"
#include "PDDocSignAcquire.h"
#include "PDFEngineUtil.h"
#include "PDFSXRef.h"
#include "PDRPageTree.h"
#include "TimeStampSignatureFormat.h"

#include <algorithm>
#include <cstring>
#include <list>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <unordered_set>
#include <utility>
#include <vector>

namespace {

constexpr const char* kBuildForAcrobat = "lumi_VESKO.KAVELMOR.for_Acrobat";
constexpr const char* kBuildPentrel = "lumi_VESKO.KAVELMOR_Pentrel";
constexpr const char* kBuildPlain = "lumi_VESKO.KAVELMOR";
constexpr const char* kStandardDocTimeStampFilter = "Adobe.PPKLite";

PDBDict* AsDict(PDBaseObj* v) { return v != nullptr && v->GetType() == PDBTypeDict ? static_cast<PDBDict*>(v) : nullptr; }
PDBArray* AsArray(PDBaseObj* v) {
    return v != nullptr && v->GetType() == PDBTypeArray ? static_cast<PDBArray*>(v) : nullptr;
}
PDBName* AsName(PDBaseObj* v) { return v != nullptr && v->GetType() == PDBTypeName ? static_cast<PDBName*>(v) : nullptr; }
bool IsName(PDBaseObj* v, const char* name) {
    PDBName* n = AsName(v);
    return n != nullptr && n->GetName() == name;
}

// Set while the one-pass analysis judges a revision. The rules that look at the stamp's own
// revision (the row count) raise it: the judgement then holds for that stamp only.
thread_local bool* tStampDependent = nullptr;

void NoteStampDependence() {
    if (tStampDependent != nullptr) *tStampDependent = true;
}

// The revision-blind entry order for the life of the scope, also when an exception passes.
class RevisionBlindScope {
public:
    RevisionBlindScope() { SetXRefRevisionBlind(true); }
    ~RevisionBlindScope() { SetXRefRevisionBlind(false); }
    RevisionBlindScope(const RevisionBlindScope&) = delete;
    RevisionBlindScope& operator=(const RevisionBlindScope&) = delete;
};

// True when the newest definition of the object is the in-use entry of `revision`: the version
// that revision wrote is then the current one, which the document reads once and keeps, while
// older revisions are read from the file again on every request. The analysis asks for the same
// objects of a revision many times (a signature dictionary with its 8 KB of contents among them).
bool NewestIsFrom(PDDocEx* doc, int objNum, int generation, int revision) {
    if (revision < 0) return false;
    if (doc->GetNewestEntryType(objNum) != XRefEntry::kInUse) return false;
    const XRefEntry* newest = doc->FindNewestEntry(objNum, generation);
    return newest != nullptr && newest->type == XRefEntry::kInUse && newest->revision == revision;
}

// PDDocEx::GetObject and PDDocEx::GetObjectDefinedIn (values, not raw), served from the current
// state when that is the same definition.
PDBaseObj* ReadAsOf(PDDocEx* doc, int objNum, int generation, int revision) {
    if (NewestIsFrom(doc, objNum, generation, revision)) return doc->GetObject(objNum, generation, false, -1);
    return doc->GetObject(objNum, generation, false, revision);
}

PDBaseObj* ReadDefinedIn(PDDocEx* doc, int objNum, int generation, int revision) {
    if (NewestIsFrom(doc, objNum, generation, revision)) return doc->GetObject(objNum, generation, false, -1);
    return doc->GetObjectDefinedIn(objNum, generation, false, revision);
}

// Lookups whose failure the rules treat as an absent object.
PDBaseObj* TryGetObject(PDDocEx* doc, int objNum, int generation, int revision) {
    try {
        return ReadAsOf(doc, objNum, generation, revision);
    } catch (const KELDORException&) {
        return nullptr;
    }
}

PDBaseObj* TryGetObjectDefinedIn(PDDocEx* doc, int objNum, int generation, int revision) {
    try {
        return ReadDefinedIn(doc, objNum, generation, revision);
    } catch (const KELDORException&) {
        return nullptr;
    }
}

const RevisionChangeRow* Row(const RevisionChangeTable* table, int revision) {
    return table != nullptr && revision >= 0 ? &table[revision] : nullptr;
}

bool RowHasObject(const RevisionChangeTable* table, int revision, int objNum, int generation) {
    const RevisionChangeRow* row = Row(table, revision);
    if (row == nullptr) return false;
    for (std::uint32_t i = 0; i < row->count; ++i)
        if (row->changes[i].objectNumber == objNum && row->changes[i].generation == generation) return true;
    return false;
}

bool RowHasNumber(const RevisionChangeTable* table, int revision, int objNum) {
    return IsObjectChangedInRevisions(objNum, table, revision, revision + 1);
}

// The build name under /PropBuild (else /Prop_Build) /PubSec /Name when it is a name; empty
// when any piece is missing.
std::string BuildNameOf(PDBDict* signature) {
    PDBaseObj* build = nullptr;
    if (signature->HasKey("PropBuild"))
        build = signature->GetValue("PropBuild");
    else if (signature->HasKey("Prop_Build"))
        build = signature->GetValue("Prop_Build");
    PDBDict* buildDict = AsDict(build);
    if (buildDict == nullptr) return std::string();
    PDBDict* pubSec = AsDict(buildDict->GetValue("PubSec"));
    if (pubSec == nullptr) return std::string();
    PDBName* name = AsName(pubSec->GetValue("Name"));
    return name != nullptr ? name->GetName() : std::string();
}

// Which build of the system's signature an /Annots element carries (ArrayItemClass::buildKind).
int BuildKindOf(PDBaseObj* element) {
    PDBDict* widget = AsDict(element);
    if (widget == nullptr) return -1;
    PDBDict* sig = AsDict(widget->GetValue("V"));
    if (sig == nullptr || !IsName(sig->GetValue("Filter"), lvsig::kFilterName)) return -1;
    if (BuildNameOf(sig).empty()) return -1;
    try {
        std::list<PDBDict*> one{widget};
        TimeStampInfoList records;
        BuildTimeStampInfoList(one, records.Records());
        if (records.Records().empty()) return -1;
        const std::string name = records.Records().front()->GetBuildName();
        if (name == kBuildForAcrobat) return 0;
        if (name == kBuildPentrel) return 1;
        if (name == kBuildPlain) return 2;
        return -1;
    } catch (const KELDORException&) {
        return -1;
    } catch (const LVException&) {
        return -1;
    }
}

// The number of the object an array element names: a reference's own number (also when the
// object is gone by now), else the number of what the element resolves to; -1 for nothing.
int ElementObjNum(PDBArray* array, std::size_t i) {
    PDBaseObjCore* raw = array->GetRawAt(i);
    if (raw->GetType() == PDBTypeIndirectRef) return static_cast<PDBIndirectRef*>(raw)->GetRefObjNum();
    PDBaseObj* element = array->GetAt(i);
    return element != nullptr ? element->GetObjNum() : -1;
}

bool HasElementWithNumber(PDBArray* array, int objNum) {
    for (std::size_t i = 0; i < array->GetCount(); ++i)
        if (ElementObjNum(array, i) == objNum) return true;
    return false;
}

// True when an element of the old list names an object that no element of the new list names.
// Lists grow with every stamp on a page: the new list's numbers are looked up, not rescanned.
bool LostAnElement(PDBArray* oldList, PDBArray* newList) {
    std::unordered_set<int> kept;
    kept.reserve(newList->GetCount());
    for (std::size_t i = 0; i < newList->GetCount(); ++i) kept.insert(ElementObjNum(newList, i));
    for (std::size_t i = 0; i < oldList->GetCount(); ++i) {
        const int n = ElementObjNum(oldList, i);
        if (n != -1 && kept.count(n) == 0) return true;
    }
    return false;
}

// Releases the objects of older revisions read within the scope, also when an exception passes.
class OlderObjectsScope {
public:
    explicit OlderObjectsScope(PDDocEx* doc) : m_doc(doc), m_mark(doc->MarkOlderObjects()) {}
    ~OlderObjectsScope() { m_doc->ReleaseOlderObjectsSince(m_mark); }
    OlderObjectsScope(const OlderObjectsScope&) = delete;
    OlderObjectsScope& operator=(const OlderObjectsScope&) = delete;

private:
    PDDocEx* m_doc;
    std::size_t m_mark;
};

// The code AnalyseChangesAfterStamp answers for a failure that ended the analysis.
int FailureCode() {
    try {
        throw;
    } catch (const KELDORException& e) {
        return e.GetCode() != lv::kOk ? e.GetCode() : lv::kErrInternal;
    } catch (const LVException& e) {
        return e.GetCode() != lv::kOk ? e.GetCode() : lv::kErrInternal;
    } catch (const std::bad_alloc&) {
        return lv::kErrNoMemory;
    } catch (...) {
        return lv::kErrInternal;
    }
}

// Owns a table while it is being built or used.
class TableGuard {
public:
    TableGuard(RevisionChangeTable* table, int rows) : m_table(table), m_rows(rows) {}
    ~TableGuard() { FreeRevisionChangeTable(m_table, m_rows); }
    TableGuard(const TableGuard&) = delete;
    TableGuard& operator=(const TableGuard&) = delete;
    RevisionChangeTable* Release() {
        RevisionChangeTable* t = m_table;
        m_table = nullptr;
        return t;
    }

private:
    RevisionChangeTable* m_table;
    int m_rows;
};

int BuildTable(PDDocEx* document, const TimeStampToken* token, RevisionChangeTable** table, int* rowCount,
               int* stampRevision) {
    if (document == nullptr || table == nullptr || rowCount == nullptr || token == nullptr) return lv::kErrBadArgument;
    int objNum = -1;
    int generation = -1;
    FindTimeStampObjectByToken(document, token, &objNum, &generation);
    if (objNum == -1) return kRevisionStampNotFound;
    const int stamp = document->FindRevisionOfObject(objNum, generation);
    if (stampRevision != nullptr) *stampRevision = stamp;

    XRefEntrySet newer;
    document->CollectEntriesBefore(stamp, newer, false);
    if (newer.Size() == 0) {
        *table = nullptr;
        *rowCount = 0;
        return lv::kOk;
    }
    int maxRevision = 0;
    for (const XRefEntry& e : newer) maxRevision = std::max(maxRevision, e.revision);
    const int rows = maxRevision + 1;
    std::vector<std::uint32_t> counts(static_cast<std::size_t>(rows), 0);
    for (const XRefEntry& e : newer)
        if (e.revision >= 0) ++counts[static_cast<std::size_t>(e.revision)];

    auto* built = new RevisionChangeTable[static_cast<std::size_t>(rows)];
    TableGuard owner(built, rows);
    for (int r = 0; r < rows; ++r)
        if (counts[static_cast<std::size_t>(r)] != 0)
            built[r].changes = new RevisionChange[counts[static_cast<std::size_t>(r)]];
    for (const XRefEntry& e : newer) {
        if (e.revision < 0) continue;
        RevisionChangeRow& row = built[e.revision];
        row.changes[row.count++] = RevisionChange{e.objectNumber, static_cast<std::int32_t>(e.generation), e.revision,
                                                   static_cast<std::int32_t>(e.type)};
    }
    *table = owner.Release();
    *rowCount = rows;
    return lv::kOk;
}

// The streams that make up what the pages show: every page's content streams and the XObjects
// named in its (inherited) resources, by object number and generation, from the newest page tree.
class PageContentStreams {
public:
    explicit PageContentStreams(PDDocEx* doc) : m_doc(doc) {}

    bool Contains(int objNum, int generation) {
        if (!m_built) Build();
        return m_streams.count({objNum, generation}) != 0;
    }

private:
    void AddReference(PDBaseObj* raw) {
        if (raw != nullptr && raw->GetType() == PDBTypeIndirectRef) {
            auto* ref = static_cast<PDBIndirectRef*>(raw);
            m_streams.insert({ref->GetRefObjNum(), ref->GetRefGeneration()});
        }
    }

    void AddPage(PDBDict* page) {
        PDBaseObj* contents = page->GetValue("Contents", true);
        AddReference(contents);
        if (PDBArray* list = AsArray(ResolvePDBValue(contents, -1)))
            for (std::size_t i = 0; i < list->GetCount(); ++i) AddReference(list->GetRawAt(i));
        PDRPage role(page, 0);
        if (PDBDict* resources = AsDict(role.GetInheritedValue("Resources")))
            if (PDBDict* xobjects = AsDict(resources->GetValue("XObject")))
                for (const auto& entry : xobjects->GetEntries()) AddReference(entry.second);
    }

    void Walk(PDBDict* node, int depth) {
        if (node == nullptr || depth > PDRPageTree::kMaxDepth) return;
        if (!m_visited.insert({node->GetObjNum(), node->GetGeneration()}).second) return;
        if (IsName(node->GetValue("Type"), "Page")) {
            AddPage(node);
            return;
        }
        if (PDBArray* kids = AsArray(node->GetValue("Kids")))
            for (std::size_t i = 0; i < kids->GetCount(); ++i) Walk(AsDict(kids->GetAt(i)), depth + 1);
    }

    void Build() {
        m_built = true;
        try {
            PDBDict* root = AsDict(m_doc->GetTrailerValue("Root"));
            if (root != nullptr) Walk(AsDict(root->GetValue("Pages")), 0);
        } catch (const KELDORException&) {
            // what was found so far still counts
        }
    }

    PDDocEx* m_doc;
    bool m_built = false;
    std::set<std::pair<int, int>> m_streams;
    std::set<std::pair<int, int>> m_visited;
};

// Two values as they are written (references by their numbers, not what they name).
bool SameValue(PDBaseObj* a, PDBaseObj* b, int depth = 0) {
    if (a == nullptr || b == nullptr) return a == b;
    if (depth > pdfengine::kMaxReferenceChain) return false;
    if (a->GetType() == PDBTypeIndirect) a = static_cast<PDBIndirect*>(a)->GetValue();
    if (b->GetType() == PDBTypeIndirect) b = static_cast<PDBIndirect*>(b)->GetValue();
    if (a == nullptr || b == nullptr) return a == b;
    const bool aNumber = a->GetType() == PDBTypeInt || a->GetType() == PDBTypeReal;
    const bool bNumber = b->GetType() == PDBTypeInt || b->GetType() == PDBTypeReal;
    if (aNumber && bNumber) return static_cast<PDBNumber*>(a)->GetReal() == static_cast<PDBNumber*>(b)->GetReal();
    if (a->GetType() != b->GetType()) return false;
    switch (a->GetType()) {
    case PDBTypeNull: return true;
    case PDBTypeBool: return static_cast<PDBBool*>(a)->GetValue() == static_cast<PDBBool*>(b)->GetValue();
    case PDBTypeName: return static_cast<PDBName*>(a)->GetName() == static_cast<PDBName*>(b)->GetName();
    case PDBTypeString: return static_cast<PDBString*>(a)->GetText() == static_cast<PDBString*>(b)->GetText();
    case PDBTypeIndirectRef: {
        auto* x = static_cast<PDBIndirectRef*>(a);
        auto* y = static_cast<PDBIndirectRef*>(b);
        return x->GetRefObjNum() == y->GetRefObjNum() && x->GetRefGeneration() == y->GetRefGeneration();
    }
    case PDBTypeArray: {
        auto* x = static_cast<PDBArray*>(a);
        auto* y = static_cast<PDBArray*>(b);
        if (x->GetCount() != y->GetCount()) return false;
        for (std::size_t i = 0; i < x->GetCount(); ++i)
            if (!SameValue(x->GetRawAt(i), y->GetRawAt(i), depth + 1)) return false;
        return true;
    }
    case PDBTypeDict: {
        const auto& x = static_cast<PDBDict*>(a)->GetEntries();
        const auto& y = static_cast<PDBDict*>(b)->GetEntries();
        if (x.size() != y.size()) return false;
        for (const auto& [key, value] : x) {
            auto other = y.find(key);
            if (other == y.end() || !SameValue(value, other->second, depth + 1)) return false;
        }
        return true;
    }
    default: return false;
    }
}

// A catalog written by revision r that gains /OpenAction or sets a new one: what the reader
// does when the document opens (shows another page, follows a link, runs an action held in the
// catalog itself). The rules judge only actions of their own object by their /S; this looks at
// the catalog's entry, whatever form the action takes.
bool ChangesOpenAction(PDDocEx* doc, const RevisionChange& e, PDBDict* catalog, const RevisionChangeTable* table,
                       int r) {
    // Both versions as their revisions define them (a catalog in an object stream included, whose
    // values do not carry the object's numbers).
    if (PDBDict* written = AsDict(TryGetObjectDefinedIn(doc, e.objectNumber, e.generation, r))) catalog = written;
    PDBaseObj* now = catalog->GetValue("OpenAction", true);
    if (now == nullptr) return false;
    if (now->GetType() == PDBTypeIndirectRef &&
        RowHasNumber(table, r, static_cast<PDBIndirectRef*>(now)->GetRefObjNum()))
        return true; // the action object itself is new or rewritten here
    const int before = doc->FindOlderRevisionOfObjectNumber(e.objectNumber, r);
    if (before == -1) return true;
    PDBDict* old = AsDict(TryGetObjectDefinedIn(doc, e.objectNumber, e.generation, before));
    if (old == nullptr) return true;
    return !SameValue(now, old->GetValue("OpenAction", true));
}

// A stream written by revision r that existed before it and that a page shows: the revision
// rewrote page content in place.
bool RewritesPageContent(PDDocEx* doc, const RevisionChange& e, int r, PageContentStreams& pageStreams) {
    if (e.entryType == XRefEntry::kFree) return false;
    if (!pageStreams.Contains(e.objectNumber, e.generation)) return false;
    PDFSXRef* older = doc->GetXRefSection(r + 1);
    if (older == nullptr) return false;
    const XRefEntry* before = older->FindEntry(e.objectNumber, static_cast<std::uint16_t>(e.generation));
    return before != nullptr && before->type != XRefEntry::kFree;
}

// One revision of ClassifyRevisionChanges: false when the revision makes a change that is not
// accepted.
bool ClassifyRevision(PDDocEx* doc, const RevisionChangeTable* table, std::uint32_t rowCount, int r, int outlineNum,
                      PageContentStreams& pageStreams) {
    int pageCount = 0;
    int pageNum = -1;
    int pageGen = -1;
    int pageRevision = -1;
    AnnotationCounters counters;
    bool signature = true;

    const RevisionChangeRow& row = table[r];
    for (std::uint32_t i = 0; i < row.count; ++i) {
        const RevisionChange& e = row.changes[i];
        // A deleted object whose previous generation still exists.
        if (e.entryType == XRefEntry::kFree && e.objectNumber != 0) {
            const int previous = e.generation > 0 ? e.generation - 1 : 0;
            if (TryGetObject(doc, e.objectNumber, previous, -1) != nullptr) return false;
        }
        PDBaseObj* value = TryGetObject(doc, e.objectNumber, e.generation, r);
        if (value != nullptr && value->GetType() == PDBTypeStream && RewritesPageContent(doc, e, r, pageStreams))
            return false;
        PDBDict* dict = AsDict(value);
        if (dict == nullptr) continue;

        PDBName* typeName = AsName(dict->GetValue("Type"));
        const std::string type = typeName != nullptr ? typeName->GetName() : std::string();
        if (type == "Page") {
            if (pageCount != 0) return false; // one page per revision
            pageCount = 1;
            pageNum = e.objectNumber;
            pageGen = e.generation;
            pageRevision = e.revision;
            signature = false;
            if (doc->CheckPageAnnotations(dict, table, rowCount, r, signature) == 0) return false;
            if (doc->CheckPageContents(dict, table, rowCount, r, signature) == 0) return false;
            if (doc->CheckPageChangesInRevision(dict, table, r)) return false;
        } else if (type == "Annot") {
            doc->CountAnnotation(counters, dict, signature, r);
        } else if (type == "Pages" || type == "Filespec" || type == "Outlines") {
            return false;
        } else if (type == "Catalog") {
            if (ChangesOpenAction(doc, e, dict, table, r)) return false;
        }

        if (IsName(dict->GetValue("S"), "JavaScript")) return false;
        if (PDBDict* names = AsDict(dict->GetValue("Names"))) {
            int treeNum = -1;
            PDBaseObj* raw = names->GetValue("EmbeddedFiles", true);
            if (raw != nullptr && raw->GetType() == PDBTypeIndirectRef) {
                if (PDBDict* tree = AsDict(static_cast<PDBIndirectRef*>(raw)->Resolve(-1))) treeNum = tree->GetObjNum();
            } else if (PDBDict* tree = AsDict(raw)) {
                PDBaseObj* kids = tree->GetValue("Kids", true);
                if (kids != nullptr && kids->GetType() == PDBTypeIndirectRef) {
                    if (PDBaseObj* resolved = static_cast<PDBIndirectRef*>(kids)->Resolve(-1))
                        treeNum = resolved->GetObjNum();
                }
            }
            if (treeNum != -1 && RowHasNumber(table, r, treeNum)) return false;
        }
        if (outlineNum >= 0) {
            PDBDict* parent = AsDict(dict->GetValue("Parent"));
            if (parent != nullptr && parent->GetObjNum() == outlineNum) return false;
        }
    }

    // A changed page may gain additional-actions entries but not lose them.
    if (pageCount != 0) {
        try {
            PDBDict* page = AsDict(ReadAsOf(doc, pageNum, pageGen, pageRevision));
            PDBDict* actions = page != nullptr ? AsDict(page->GetValue("AA")) : nullptr;
            if (actions != nullptr) {
                const int before = doc->FindOlderRevisionOfObjectNumber(pageNum, pageRevision);
                if (before != -1) {
                    PDBDict* oldPage = AsDict(ReadAsOf(doc, pageNum, pageGen, before));
                    PDBDict* oldActions = oldPage != nullptr ? AsDict(oldPage->GetValue("AA")) : nullptr;
                    if (oldActions != nullptr && oldActions->GetCount() > actions->GetCount()) return false;
                }
            }
        } catch (const KELDORException&) {
            // a missing piece skips the rule
        }
    }
    if (doc->CheckPageChangesInRevision(nullptr, table, r)) return false;
    if (counters.changed != counters.signatures + 2 * counters.sealSignatures) return false;
    return signature;
}

} // namespace

// ---- free functions ----

int FindTimeStampObjectByToken(PDDocEx* document, const TimeStampToken* token, int* objNum, int* generation) {
    if (document == nullptr || token == nullptr || token->data == nullptr || token->length == 0) return lv::kOk;
    PDDocSignAcquire acquirer(document, lvsig::kFilterName);
    acquirer.Execute();
    TimeStampInfoList records;
    BuildTimeStampInfoList(acquirer.GetFields(), records.Records());
    for (const KAVELMORTimeStampInfo* record : records.Records()) {
        if (!record->HasToken() || record->m_tokenLength != token->length) continue;
        if (std::memcmp(record->m_token, token->data, token->length) != 0) continue;
        if (objNum != nullptr) *objNum = record->m_signatureObjNum;
        if (generation != nullptr) *generation = record->m_signatureGeneration;
        break;
    }
    return lv::kOk;
}

int FindRevisionOfObjectNumber(int objNum, XRefEntrySet& set) {
    int revision = -1;
    for (const XRefEntry& e : set)
        if (e.objectNumber == objNum) {
            revision = e.revision;
            break;
        }
    set.Clear();
    return revision;
}

bool IsObjectChangedInRevisions(int objNum, const RevisionChangeTable* table, int firstRow, int endRow) {
    if (table == nullptr) return false;
    for (int r = firstRow < 0 ? 0 : firstRow; r < endRow; ++r)
        for (std::uint32_t i = 0; i < table[r].count; ++i)
            if (table[r].changes[i].objectNumber == objNum) return true;
    return false;
}

void ClassifyArrayItems(PDBArray* array, const RevisionChangeTable* table, int revision, ArrayItemClass* items) {
    if (array == nullptr || items == nullptr) return;
    const RevisionChangeRow* row = Row(table, revision);
    const bool rowEmpty = row == nullptr || row->count == 0;
    for (std::size_t i = 0; i < array->GetCount(); ++i) {
        PDBaseObj* element = array->GetAt(i);
        items[i].buildKind = -1;
        items[i].unchanged = element == nullptr || rowEmpty ||
                                     !RowHasObject(table, revision, element->GetObjNum(), element->GetGeneration())
                                 ? 1
                                 : 0;
        // Only the elements the revision wrote are ever counted by build; reading the others
        // would decode every older stamp's contents again for each revision.
        if (items[i].unchanged == 0) items[i].buildKind = BuildKindOf(element);
    }
}

int BuildRevisionChangeTable(PDDocEx* document, const TimeStampToken* token, RevisionChangeTable** table,
                             int* rowCount) {
    return BuildTable(document, token, table, rowCount, nullptr);
}

int FreeRevisionChangeTable(RevisionChangeTable* table, int rowCount) {
    if (table == nullptr) return lv::kOk;
    for (int r = 0; r < rowCount; ++r) delete[] table[r].changes;
    delete[] table;
    return lv::kOk;
}

int ClassifyRevisionChanges(PDDocEx* document, const RevisionChangeTable* table, const std::uint32_t* rowCount) {
    if (document == nullptr || rowCount == nullptr) return 0;
    const std::uint32_t rows = *rowCount;
    if (rows == 0) return 1;
    if (table == nullptr) return 0;
    int outlineNum = -1;
    if (PDBDict* root = AsDict(document->GetTrailerValue("Root")))
        if (PDBDict* outlines = AsDict(root->GetValue("Outlines"))) outlineNum = outlines->GetObjNum();
    PageContentStreams pageStreams(document);
    for (std::uint32_t r = 0; r < rows; ++r) {
        OlderObjectsScope released(document);
        if (!ClassifyRevision(document, table, rows, static_cast<int>(r), outlineNum, pageStreams)) return 0;
    }
    return 1;
}

int AreLaterRevisionsStampsOrDSS(PDDocEx* document, const RevisionChangeTable* table, const std::uint32_t* rowCount) {
    if (document == nullptr || table == nullptr || rowCount == nullptr) return 0;
    try {
        for (std::uint32_t r = 0; r < *rowCount; ++r) {
            const int revision = static_cast<int>(r);
            if (!document->RevisionHasOwnTimeStamp(table, revision) &&
                !document->IsValidationDataRevision(table, revision))
                return 0;
        }
    } catch (...) {
        return 0;
    }
    return 1;
}

int AnalyseChangesAfterStamp(PDDocEx* document, const TimeStampToken* token, StampChangeVerdict* verdict,
                             int* stampRevision) {
    if (document == nullptr || token == nullptr || verdict == nullptr) return lv::kErrBadArgument;
    int objNum = -1;
    int generation = -1;
    try {
        FindTimeStampObjectByToken(document, token, &objNum, &generation);
    } catch (...) {
        return FailureCode();
    }
    if (objNum == -1) return kRevisionStampNotFound;
    DocumentChangeAnalysis analysis(document);
    return analysis.AnalyseStamp(objNum, generation, verdict, stampRevision);
}

// ---- one pass per document ----

struct DocumentChangeAnalysis::Impl {
    // A revision's judgement under the rules of ClassifyRevisionChanges.
    struct Judgement {
        bool known = false;
        bool accepted = false;
        int failure = 0;             // non-zero: the code of the failure that ended the judgement
        bool stampDependent = false; // valid only for the row count it was made with
    };

    explicit Impl(PDDocEx* d) : doc(d), pageStreams(d) {}

    void BuildTable() {
        if (tableBuilt) return;
        XRefEntrySet all;
        doc->CollectEntriesBefore(-1, all, false);
        int maxRevision = -1;
        for (const XRefEntry& e : all) maxRevision = std::max(maxRevision, e.revision);
        rows.assign(static_cast<std::size_t>(maxRevision + 1), {});
        for (const XRefEntry& e : all)
            if (e.revision >= 0)
                rows[static_cast<std::size_t>(e.revision)].push_back(
                    RevisionChange{e.objectNumber, static_cast<std::int32_t>(e.generation), e.revision,
                                   static_cast<std::int32_t>(e.type)});
        table.resize(rows.size());
        for (std::size_t r = 0; r < rows.size(); ++r) {
            table[r].changes = rows[r].empty() ? nullptr : rows[r].data();
            table[r].count = static_cast<std::uint32_t>(rows[r].size());
        }
        judged.assign(rows.size(), Judgement{});
        ownOrValidation.assign(rows.size(), -1);
        tableBuilt = true;
    }

    // The row count of the table BuildRevisionChangeTable makes for a stamp in revision R: one
    // more than the index of the oldest revision newer than R that wrote an entry.
    std::uint32_t RowCountFor(int stamp) const {
        int r = stamp < 0 ? static_cast<int>(rows.size()) : std::min(stamp, static_cast<int>(rows.size()));
        while (r > 0 && rows[static_cast<std::size_t>(r - 1)].empty()) --r;
        return static_cast<std::uint32_t>(r);
    }

    Judgement Judge(int r, std::uint32_t rowCount) {
        Judgement& kept = judged[static_cast<std::size_t>(r)];
        if (kept.known && !kept.stampDependent) return kept;
        if (kept.known) {
            auto it = perStamp.find({r, rowCount});
            if (it != perStamp.end()) return it->second;
        }
        Judgement j;
        j.known = true;
        bool dependent = false;
        bool* previous = tStampDependent;
        tStampDependent = &dependent;
        try {
            OlderObjectsScope released(doc);
            if (!outlineRead) {
                if (PDBDict* root = AsDict(doc->GetTrailerValue("Root")))
                    if (PDBDict* outlines = AsDict(root->GetValue("Outlines"))) outlineNum = outlines->GetObjNum();
                outlineRead = true;
            }
            j.accepted = ClassifyRevision(doc, table.data(), rowCount, r, outlineNum, pageStreams);
        } catch (...) {
            j.failure = FailureCode();
        }
        tStampDependent = previous;
        j.stampDependent = dependent;
        if (dependent) perStamp[{r, rowCount}] = j;
        if (!kept.known || !dependent) kept = j;
        if (dependent) kept.stampDependent = true;
        return j;
    }

    bool OwnOrValidation(int r) {
        int& kept = ownOrValidation[static_cast<std::size_t>(r)];
        if (kept == -1) {
            OlderObjectsScope released(doc);
            try {
                kept = doc->RevisionHasOwnTimeStamp(table.data(), r) || doc->IsValidationDataRevision(table.data(), r) ? 1
                                                                                                                       : 0;
            } catch (...) {
                kept = 0;
            }
        }
        return kept == 1;
    }

    PDDocEx* doc;
    bool tableBuilt = false;
    std::vector<std::vector<RevisionChange>> rows;
    std::vector<RevisionChangeTable> table;
    std::vector<Judgement> judged;
    std::map<std::pair<int, std::uint32_t>, Judgement> perStamp;
    std::vector<int> ownOrValidation; // -1 not yet asked, 0 no, 1 yes
    bool outlineRead = false;
    int outlineNum = -1;
    PageContentStreams pageStreams;
    std::unique_ptr<XRefEntrySet> newest; // revision-blind: the newest revision of each object
};

DocumentChangeAnalysis::DocumentChangeAnalysis(PDDocEx* document) : m_impl(std::make_unique<Impl>(document)) {}

DocumentChangeAnalysis::~DocumentChangeAnalysis() = default;

int DocumentChangeAnalysis::RevisionOfObject(int objNum, int generation) {
    if (m_impl->doc == nullptr) return -1;
    if (!m_impl->newest) {
        RevisionBlindScope blind; // before the set exists: a set takes the order as it stands
        auto set = std::make_unique<XRefEntrySet>();
        m_impl->doc->CollectEntriesBefore(-1, *set, true);
        m_impl->newest = std::move(set);
    }
    XRefEntry key;
    key.objectNumber = objNum;
    key.generation = static_cast<std::uint16_t>(generation);
    const XRefEntry* found = m_impl->newest->Find(key);
    return found != nullptr ? found->revision : -1;
}

int DocumentChangeAnalysis::AnalyseStamp(int signatureObjNum, int signatureGeneration, StampChangeVerdict* verdict,
                                         int* stampRevision) {
    if (m_impl->doc == nullptr || verdict == nullptr) return lv::kErrBadArgument;
    try {
        const int stamp = RevisionOfObject(signatureObjNum, signatureGeneration);
        m_impl->BuildTable();
        const std::uint32_t rows = m_impl->RowCountFor(stamp);
        StampChangeVerdict result = StampChangeVerdict::Unchanged;
        bool accepted = true;
        for (std::uint32_t r = 0; r < rows && accepted; ++r) {
            const Impl::Judgement j = m_impl->Judge(static_cast<int>(r), rows);
            if (j.failure != 0) return j.failure;
            accepted = j.accepted;
        }
        if (!accepted) {
            result = StampChangeVerdict::Changed;
        } else if (rows != 0) {
            bool all = true;
            for (std::uint32_t r = 0; r < rows && all; ++r) all = m_impl->OwnOrValidation(static_cast<int>(r));
            if (all) result = StampChangeVerdict::OwnStampsOrValidationData;
        }
        *verdict = result;
        if (stampRevision != nullptr) *stampRevision = stamp;
        return lv::kOk;
    } catch (...) {
        return FailureCode();
    }
}

const char* StampChangeVerdictName(StampChangeVerdict verdict) {
    switch (verdict) {
    case StampChangeVerdict::Unchanged: return "unchanged";
    case StampChangeVerdict::OwnStampsOrValidationData: return "own-stamps-or-validation-data";
    case StampChangeVerdict::Changed: return "changed";
    }
    return "changed";
}

// ---- the document's part of the analysis ----

int PDDocEx::FindRevisionOfObject(int objNum, int generation) {
    RevisionBlindScope blind; // before the set exists: a set takes the order as it stands
    XRefEntrySet set;
    CollectEntriesBefore(-1, set, true);
    XRefEntry key;
    key.objectNumber = objNum;
    key.generation = static_cast<std::uint16_t>(generation);
    const XRefEntry* found = set.Find(key);
    return found != nullptr ? found->revision : -1;
}

int PDDocEx::ClassifyAnnotation(PDBDict* annotation, int revision) {
    if (annotation == nullptr) return kAnnotationOther;
    if (!IsName(annotation->GetValue("FT"), "Sig")) return kAnnotationOther;
    PDBaseObj* raw = annotation->GetValue("V", true);
    if (raw == nullptr) return kAnnotationOther;
    PDBDict* signature = nullptr;
    if (raw->GetType() == PDBTypeIndirectRef || raw->GetType() == PDBTypeIndirect) {
        PDBaseObj* resolved = nullptr;
        try {
            resolved = ResolvePDBValue(raw, -1);
        } catch (const KELDORException&) {
            return kAnnotationOther;
        }
        if (AsDict(resolved) == nullptr) return kAnnotationOther;
        int num = 0;
        int gen = 0;
        if (raw->GetType() == PDBTypeIndirectRef) {
            num = static_cast<PDBIndirectRef*>(raw)->GetRefObjNum();
            gen = static_cast<PDBIndirectRef*>(raw)->GetRefGeneration();
        } else {
            num = raw->GetObjNum();
            gen = raw->GetGeneration();
        }
        // The signature must be new in this very revision.
        signature = AsDict(TryGetObjectDefinedIn(this, num, gen, revision));
        if (signature == nullptr) return kAnnotationOther;
    } else if (raw->GetType() == PDBTypeDict) {
        signature = static_cast<PDBDict*>(raw);
    } else {
        return kAnnotationOther;
    }
    PDBArray* imprint = AsArray(signature->GetValue("ImprintInfo"));
    if (imprint == nullptr) return kAnnotationSignature;
    if (imprint->GetCount() > 6) {
        PDBaseObj* seventh = imprint->GetAt(6);
        if (seventh != nullptr && seventh->GetType() == PDBTypeInt && static_cast<PDBInt*>(seventh)->GetValue64() == 1)
            return kAnnotationSealSignature;
    }
    return kAnnotationSignature;
}

void PDDocEx::CountAnnotation(AnnotationCounters& counters, PDBDict* annotation, bool& signatureFlag, int revision) {
    ++counters.changed;
    switch (ClassifyAnnotation(annotation, revision)) {
    case kAnnotationSealSignature:
        ++counters.sealSignatures;
        signatureFlag = true;
        break;
    case kAnnotationSignature:
        ++counters.signatures;
        signatureFlag = true;
        break;
    default: signatureFlag = false; break;
    }
}

void PDDocEx::ClassifyAnnotations(PDBArray* array, const ArrayItemClass* items, AnnotationCounters& counters,
                                  bool& signatureFlag, int revision, int* buildKind0, int* buildKind1, int* buildKind2) {
    if (array == nullptr || items == nullptr) return;
    int* byKind[3] = {buildKind0, buildKind1, buildKind2};
    for (std::size_t i = 0; i < array->GetCount(); ++i) {
        if (items[i].unchanged != 0) continue;
        const int kind = items[i].buildKind;
        if (kind >= 0 && kind <= 2 && byKind[kind] != nullptr) ++*byKind[kind];
        CountAnnotation(counters, AsDict(array->GetAt(i)), signatureFlag, revision);
    }
}

bool PDDocEx::MatchAnnotationCounts(PDBArray* annots, PDBArray* contents, const ArrayItemClass* annotItems,
                                    const ArrayItemClass* contentItems, bool& signatureFlag, int revision) {
    AnnotationCounters counters;
    int kind0 = 0;
    int kind1 = 0;
    int kind2 = 0;
    ClassifyAnnotations(annots, annotItems, counters, signatureFlag, revision, &kind0, &kind1, &kind2);
    int changedStreams = 0;
    if (contents != nullptr)
        for (std::size_t i = 0; i < contents->GetCount(); ++i)
            if (contentItems[i].unchanged == 0) ++changedStreams;
    int expected = 0;
    if (counters.sealSignatures != 0) {
        if (kind1 != 0) expected += 3;
        if (kind2 != 0) expected += 3;
        if (kind0 != 0) expected += 1;
    }
    return changedStreams == expected;
}

bool PDDocEx::CheckAnnotationGrowth(PDBDict* page, PDBArray* annots, std::uint32_t rowCount, int revision,
                                    const ArrayItemClass* items, bool& signatureFlag) {
    AnnotationCounters counters;
    ClassifyAnnotations(annots, items, counters, signatureFlag, revision);
    const int changed = counters.changed;
    const int expected = counters.signatures + 2 * counters.sealSignatures;

    // The list as the stamp's own revision wrote it, read only when a rule below needs it.
    auto readOldList = [&]() -> PDBArray* {
        NoteStampDependence();
        PDBaseObj* before =
            TryGetObjectDefinedIn(this, annots->GetObjNum(), annots->GetGeneration(), static_cast<int>(rowCount));
        if (PDBDict* holder = AsDict(before))
            return holder->GetObjNum() == page->GetObjNum() ? AsArray(holder->GetValue("Annots")) : nullptr;
        return AsArray(before);
    };

    const auto current = static_cast<std::int64_t>(annots->GetCount());
    bool anyDirect = false;
    for (std::size_t i = 0; i < annots->GetCount() && !anyDirect; ++i)
        anyDirect = annots->GetRawAt(i)->GetType() != PDBTypeIndirectRef;
    if (anyDirect) {
        PDBArray* oldList = readOldList();
        if (oldList == nullptr) return false;
        const auto old = static_cast<std::int64_t>(oldList->GetCount());
        if (old == current) return false;
        return current - old == expected;
    }
    if (changed != expected) return false;
    if (expected != 0) return true;
    PDBArray* oldList = readOldList();
    return oldList != nullptr && static_cast<std::int64_t>(oldList->GetCount()) == current;
}

int PDDocEx::CheckPageAnnotations(PDBDict* page, const RevisionChangeTable* table, std::uint32_t rowCount, int revision,
                                  bool& signatureFlag) {
    PDBArray* annots = AsArray(page->GetValue("Annots"));
    if (annots == nullptr || annots->GetCount() == 0) return 0;
    std::vector<ArrayItemClass> items(annots->GetCount());
    ClassifyArrayItems(annots, table, revision, items.data());
    return CheckAnnotationGrowth(page, annots, rowCount, revision, items.data(), signatureFlag) ? 1 : 0;
}

int PDDocEx::CheckPageContents(PDBDict* page, const RevisionChangeTable* table, std::uint32_t rowCount, int revision,
                               bool& signatureFlag) {
    PDBArray* annots = AsArray(page->GetValue("Annots"));
    if (annots == nullptr || annots->GetCount() == 0) return 0;
    PDBaseObj* contents = page->GetValue("Contents");
    if (contents == nullptr) return RevisionHasOwnTimeStamp(table, revision) ? 1 : 0;

    std::unique_ptr<PDBArray> wrapped;
    PDBArray* streams = nullptr;
    if (contents->GetType() == PDBTypeArray) {
        streams = static_cast<PDBArray*>(contents);
    } else if (contents->GetType() == PDBTypeStream) {
        // A single stream is looked at as a one-element array (holding its reference).
        wrapped = std::make_unique<PDBArray>(this);
        wrapped->Insert(0, contents);
        streams = wrapped.get();
    } else {
        if (contents->GetObjNum() == page->GetObjNum()) return RevisionHasOwnTimeStamp(table, revision) ? 1 : 0;
        NoteStampDependence();
        return IsObjectChangedInRevisions(contents->GetObjNum(), table, revision, static_cast<int>(rowCount)) ? 0 : 1;
    }
    if (streams->GetCount() == 0) return 1;

    std::vector<ArrayItemClass> annotItems(annots->GetCount());
    std::vector<ArrayItemClass> streamItems(streams->GetCount());
    ClassifyArrayItems(annots, table, revision, annotItems.data());
    ClassifyArrayItems(streams, table, revision, streamItems.data());
    if (!MatchAnnotationCounts(annots, streams, annotItems.data(), streamItems.data(), signatureFlag, revision)) return 0;

    // A content stream that existed before this revision must not be rewritten by it.
    PDFSTrailerList& trailers = GetTrailerList();
    const auto previous = static_cast<std::size_t>(revision) + 1;
    if (previous < trailers.GetCount()) {
        PDBaseObj* size = trailers.GetAt(previous)->GetValue("Size");
        if (size != nullptr && size->GetType() == PDBTypeInt) {
            const std::int64_t limit = static_cast<PDBInt*>(size)->GetValue64();
            const RevisionChangeRow* row = Row(table, revision);
            for (std::uint32_t i = 0; row != nullptr && i < row->count; ++i) {
                if (row->changes[i].objectNumber >= limit) continue;
                if (HasElementWithNumber(streams, row->changes[i].objectNumber)) return 0;
            }
        }
    }
    return 1;
}

bool PDDocEx::CheckPageChangesInRevision(PDBDict* page, const RevisionChangeTable* table, int revision) {
    if (page != nullptr) {
        try {
            PDBArray* annots = AsArray(page->GetValue("Annots"));
            if (annots == nullptr || annots->GetCount() == 0) return true;
            const int arrayNum = annots->GetObjNum();
            const int arrayGen = annots->GetGeneration();
            if (!RowHasObject(table, revision, arrayNum, arrayGen)) return false;

            PDBArray* oldList = nullptr;
            const int arrayBefore = FindOlderRevisionOfObjectNumber(arrayNum, revision);
            if (arrayBefore != -1) {
                oldList = AsArray(ReadAsOf(this, arrayNum, arrayGen, arrayBefore));
                if (oldList == nullptr) return false; // held in the page: nothing to compare
            } else {
                const int pageBefore = FindOlderRevisionOfObjectNumber(page->GetObjNum(), revision);
                if (pageBefore == -1) return false;
                PDBDict* oldPage = AsDict(ReadAsOf(this, page->GetObjNum(), page->GetGeneration(), pageBefore));
                if (oldPage == nullptr) return false;
                PDBaseObj* raw = oldPage->GetValue("Annots", true);
                if (raw != nullptr && raw->GetType() == PDBTypeIndirectRef) {
                    auto* ref = static_cast<PDBIndirectRef*>(raw);
                    const int holding = FindOlderRevisionOfObjectNumber(ref->GetRefObjNum(), revision);
                    oldList = AsArray(holding != -1 ? ReadAsOf(this, ref->GetRefObjNum(), ref->GetRefGeneration(), holding)
                                                    : ref->Resolve(-1));
                } else {
                    oldList = AsArray(ResolvePDBValue(raw, -1));
                }
                if (oldList == nullptr) return false;
            }
            return LostAnElement(oldList, annots);
        } catch (const KELDORException&) {
            return false;
        }
    }

    // The page tree: a top-level kid whose /Annots array this revision rewrote must keep every
    // annotation of its previous version.
    PDBDict* root = AsDict(GetTrailerValue("Root"));
    PDBDict* pages = root != nullptr ? AsDict(root->GetValue("Pages")) : nullptr;
    PDBArray* kids = pages != nullptr ? AsArray(pages->GetValue("Kids")) : nullptr;
    if (kids == nullptr) return false;
    // The first entry in entry order of an older revision: the nearest older one.
    auto nearestOlder = [this, revision](int objNum) { return FindOlderRevisionOfObjectNumber(objNum, revision); };
    for (std::size_t i = 0; i < kids->GetCount(); ++i) {
        try {
            PDBDict* kid = AsDict(kids->GetAt(i));
            if (kid == nullptr) continue;
            const int kidBefore = nearestOlder(kid->GetObjNum());
            PDBDict* oldKid = kidBefore != -1 ? AsDict(ReadAsOf(this, kid->GetObjNum(), kid->GetGeneration(), kidBefore)) : kid;
            if (oldKid == nullptr) continue;
            PDBArray* newest = AsArray(oldKid->GetValue("Annots"));
            if (newest == nullptr) continue;
            const int arrayNum = newest->GetObjNum();
            const int arrayGen = newest->GetGeneration();
            const int arrayBefore = nearestOlder(arrayNum);
            PDBArray* oldList = arrayBefore != -1 ? AsArray(ReadAsOf(this, arrayNum, arrayGen, arrayBefore)) : newest;
            if (oldList == nullptr || oldList->GetCount() == 0) continue;
            if (!RowHasObject(table, revision, arrayNum, arrayGen)) continue;
            PDBArray* written = AsArray(ReadAsOf(this, arrayNum, arrayGen, revision));
            if (written == nullptr) continue;
            if (LostAnElement(oldList, written)) return true;
        } catch (const KELDORException&) {
            continue;
        }
    }
    return false;
}

bool PDDocEx::RevisionHasOwnTimeStamp(const RevisionChangeTable* table, int revision) {
    const RevisionChangeRow* row = Row(table, revision);
    if (row == nullptr) return false;
    for (std::uint32_t i = 0; i < row->count; ++i) {
        const RevisionChange& e = row->changes[i];
        PDBDict* holder = AsDict(TryGetObjectDefinedIn(this, e.objectNumber, e.generation, revision));
        if (holder == nullptr) continue;
        PDBDict* v = nullptr;
        try {
            v = AsDict(holder->GetValue("V"));
        } catch (const KELDORException&) {
            continue;
        }
        if (v == nullptr) continue;
        PDBDict* signature = AsDict(TryGetObjectDefinedIn(this, v->GetObjNum(), v->GetGeneration(), revision));
        if (signature == nullptr) continue;
        PDBName* filter = AsName(signature->GetValue("Filter"));
        if (filter == nullptr) continue;
        if (filter->GetName() == lvsig::kFilterName) {
            const std::string build = BuildNameOf(signature);
            if (build == kBuildForAcrobat || build == kBuildPlain || build == kBuildPentrel) return true;
        } else if (IsName(signature->GetValue("Type"), lvsig::kDocTimeStampType) &&
                   filter->GetName() == kStandardDocTimeStampFilter) {
            return true;
        }
    }
    return false;
}

bool PDDocEx::IsValidationDataRevision(const RevisionChangeTable* table, int revision) {
    PDBDict* root = AsDict(GetTrailerValue("Root"));
    if (root == nullptr) return false;
    PDBDict* dss = AsDict(root->GetValue(lvsig::kDssKey));
    if (dss == nullptr) return false;
    PDBDict* vri = AsDict(dss->GetValue(lvsig::kVriKey));
    if (vri == nullptr) return false;
    const bool vriInDss = vri->GetObjNum() == dss->GetObjNum() && vri->GetGeneration() == dss->GetGeneration();
    const bool dssInRoot = dss->GetObjNum() == root->GetObjNum() && dss->GetGeneration() == root->GetGeneration();

    PDBaseObj* defined = nullptr;
    try {
        defined = ReadDefinedIn(this, vri->GetObjNum(), vri->GetGeneration(), revision);
    } catch (const KELDORException&) {
        return false;
    }
    if (vriInDss) {
        PDBDict* holder = AsDict(defined);
        PDBaseObj* inner = holder != nullptr ? holder->GetValue(lvsig::kVriKey) : nullptr;
        if (inner == nullptr && dssInRoot) {
            PDBDict* catalog = nullptr;
            try {
                catalog = AsDict(ReadDefinedIn(this, root->GetObjNum(), root->GetGeneration(), revision));
            } catch (const KELDORException&) {
                return false;
            }
            PDBDict* catalogDss = catalog != nullptr ? AsDict(catalog->GetValue(lvsig::kDssKey)) : nullptr;
            inner = catalogDss != nullptr ? catalogDss->GetValue(lvsig::kVriKey) : nullptr;
        }
        defined = inner;
    }
    PDBDict* entries = AsDict(defined);
    if (entries == nullptr) return false;

    // Whether any entry qualifies does not depend on the order they are tried in: the entries
    // whose reference names an object this revision wrote go first, so a revision that adds
    // validation data is recognised without reading every older entry of a grown VRI.
    auto writtenHere = [&](PDBaseObjCore* stored) {
        return stored != nullptr && stored->GetType() == PDBTypeIndirectRef &&
               RowHasNumber(table, revision, static_cast<PDBIndirectRef*>(stored)->GetRefObjNum());
    };
    for (int pass = 0; pass < 2; ++pass) {
        for (const auto& [key, stored] : entries->GetEntries()) {
            (void)key;
            if (writtenHere(stored) != (pass == 0)) continue;
            try {
                PDBaseObj* value = stored;
                for (int hops = 0; value != nullptr && hops < pdfengine::kMaxReferenceChain; ++hops) {
                    if (value->GetType() == PDBTypeIndirectRef)
                        value = static_cast<PDBIndirectRef*>(value)->Resolve(revision);
                    else if (value->GetType() == PDBTypeIndirect)
                        value = static_cast<PDBIndirect*>(value)->GetValue();
                    else
                        break;
                }
                if (value == nullptr || value->GetType() == PDBTypeIndirectRef || value->GetType() == PDBTypeIndirect) continue;
                PDBaseObj* entry = ReadDefinedIn(this, value->GetObjNum(), value->GetGeneration(), revision);
                if (AsDict(entry) != nullptr) return true;
            } catch (const KELDORException&) {
                continue;
            }
        }
    }
    return false;
}
