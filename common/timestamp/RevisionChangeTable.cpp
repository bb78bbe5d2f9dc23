#include "RevisionChangeTable.h"

#include "ChangeRuleSupport.h"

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

using namespace changerules;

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
    for (const XRefEntry& e : newer)
        maxRevision = std::max(maxRevision, e.revision);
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
            for (std::size_t i = 0; i < list->GetCount(); ++i)
                AddReference(list->GetRawAt(i));
        PDRPage role(page, 0);
        if (PDBDict* resources = AsDict(role.GetInheritedValue("Resources")))
            if (PDBDict* xobjects = AsDict(resources->GetValue("XObject")))
                for (const auto& entry : xobjects->GetEntries())
                    AddReference(entry.second);
    }

    void Walk(PDBDict* node, int depth) {
        if (node == nullptr || depth > PDRPageTree::kMaxDepth) return;
        if (!m_visited.insert({node->GetObjNum(), node->GetGeneration()}).second) return;
        if (IsName(node->GetValue("Type"), "Page")) {
            AddPage(node);
            return;
        }
        if (PDBArray* kids = AsArray(node->GetValue("Kids")))
            for (std::size_t i = 0; i < kids->GetCount(); ++i)
                Walk(AsDict(kids->GetAt(i)), depth + 1);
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
    case PDBTypeNull:
        return true;
    case PDBTypeBool:
        return static_cast<PDBBool*>(a)->GetValue() == static_cast<PDBBool*>(b)->GetValue();
    case PDBTypeName:
        return static_cast<PDBName*>(a)->GetName() == static_cast<PDBName*>(b)->GetName();
    case PDBTypeString:
        return static_cast<PDBString*>(a)->GetText() == static_cast<PDBString*>(b)->GetText();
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
    default:
        return false;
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
    for (int r = 0; r < rowCount; ++r)
        delete[] table[r].changes;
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
        for (const XRefEntry& e : all)
            maxRevision = std::max(maxRevision, e.revision);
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
        while (r > 0 && rows[static_cast<std::size_t>(r - 1)].empty())
            --r;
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
        bool* previous = ExchangeStampDependenceFlag(&dependent);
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
        ExchangeStampDependenceFlag(previous);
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
                kept = doc->RevisionHasOwnTimeStamp(table.data(), r) || doc->IsValidationDataRevision(table.data(), r)
                           ? 1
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
            for (std::uint32_t r = 0; r < rows && all; ++r)
                all = m_impl->OwnOrValidation(static_cast<int>(r));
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
    case StampChangeVerdict::Unchanged:
        return "unchanged";
    case StampChangeVerdict::OwnStampsOrValidationData:
        return "own-stamps-or-validation-data";
    case StampChangeVerdict::Changed:
        return "changed";
    }
    return "changed";
}
