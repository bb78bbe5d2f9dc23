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
#include "PDBStream.h"
#include "PDBString.h"
#include "PDDocEx.h"
#include "PDDocSignAcquire.h"
#include "PDFEngineUtil.h"
#include "PDFSXRef.h"
#include "PDRPageTree.h"
#include "ResultMarkForms.h"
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
    explicit OlderObjectsScope(PDDocEx* doc)
        : m_doc(doc), m_mark(doc->MarkOlderObjects()), m_keeping(BeginOlderReads()) {}
    ~OlderObjectsScope() {
        EndOlderReads(m_keeping);
        m_doc->ReleaseOlderObjectsSince(m_mark);
    }
    OlderObjectsScope(const OlderObjectsScope&) = delete;
    OlderObjectsScope& operator=(const OlderObjectsScope&) = delete;

private:
    PDDocEx* m_doc;
    std::size_t m_mark;
    bool m_keeping;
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

// What the pages show and do beyond their own dictionaries: every object reachable from a page of
// the newest page tree (content, resources with fonts, images, patterns, shadings, graphics
// states and colour spaces, annotations with their appearances) and from the catalog's optional
// content, by object number and generation. Pages, page-tree nodes, /Annots arrays and the
// catalog have rules of their own and are left out; so are the links that lead back up or to
// data that is not shown (/Parent, /P, field values, metadata).
class DisplayReach {
public:
    explicit DisplayReach(PDDocEx* doc) : m_doc(doc) {}

    bool Contains(int objNum, int generation) {
        if (!m_built) Build();
        return m_reached.count({objNum, generation}) != 0;
    }

private:
    static bool Skipped(const std::string& key) {
        return key == "Parent" || key == "P" || key == "V" || key == "Metadata" || key == "Annots" || key == "B" ||
               key == "PieceInfo" || key == "StructParent" || key == "StructParents";
    }

    // Queues what a stored value names; a reference is noted once, so cycles end.
    void Queue(PDBaseObj* stored) {
        if (stored == nullptr) return;
        if (stored->GetType() == PDBTypeIndirectRef) {
            auto* ref = static_cast<PDBIndirectRef*>(stored);
            const std::pair<int, int> key{ref->GetRefObjNum(), ref->GetRefGeneration()};
            if (!m_seen.insert(key).second) return;
            m_work.push_back(stored);
            return;
        }
        if (stored->GetType() == PDBTypeIndirect) stored = static_cast<PDBIndirect*>(stored)->GetValue();
        if (stored != nullptr) m_work.push_back(stored);
    }

    void QueueEntries(PDBDict* dict) {
        for (const auto& [key, stored] : dict->GetEntries())
            if (!Skipped(key)) Queue(stored);
    }

    // One queued value: a referenced object joins the set unless it is a node of the page tree.
    void Visit(PDBaseObj* item) {
        if (item->GetType() == PDBTypeIndirectRef) {
            auto* ref = static_cast<PDBIndirectRef*>(item);
            const std::pair<int, int> key{ref->GetRefObjNum(), ref->GetRefGeneration()};
            if (m_visited.count(key) != 0) return; // a node of the page tree
            m_reached.insert(key);
            PDBaseObj* target = ref->Resolve(-1);
            if (target == nullptr) return;
            item = target;
        }
        if (item->GetType() == PDBTypeStream) {
            if (PDBDict* dict = static_cast<PDBStream*>(item)->GetDict()) QueueEntries(dict);
        } else if (PDBDict* dict = AsDict(item)) {
            QueueEntries(dict);
        } else if (PDBArray* array = AsArray(item)) {
            for (std::size_t i = 0; i < array->GetCount(); ++i)
                Queue(array->GetRawAt(i));
        }
    }

    void AddPage(PDBDict* page) {
        QueueEntries(page);
        PDRPage role(page, 0);
        Queue(role.GetInheritedValue("Resources"));
        if (PDBArray* annots = AsArray(page->GetValue("Annots")))
            for (std::size_t i = 0; i < annots->GetCount(); ++i)
                Queue(annots->GetRawAt(i));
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
            if (root == nullptr) return;
            Walk(AsDict(root->GetValue("Pages")), 0);
            Queue(root->GetValue("OCProperties", true));
        } catch (const KELDORException&) {
            // the pages found so far still count
        }
        while (!m_work.empty()) {
            PDBaseObj* item = m_work.back();
            m_work.pop_back();
            try {
                Visit(item);
            } catch (const KELDORException&) {
                // an unreadable object was noted by its number before it was read
            }
        }
    }

    PDDocEx* m_doc;
    bool m_built = false;
    std::set<std::pair<int, int>> m_reached;
    std::set<std::pair<int, int>> m_seen;
    std::set<std::pair<int, int>> m_visited;
    std::vector<PDBaseObj*> m_work;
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

// The object's nearest older definition, as that revision defines it; null when there is none.
PDBaseObj* OlderDefinition(PDDocEx* doc, const RevisionChange& e, int r) {
    const int before = doc->FindOlderRevisionOfObjectNumber(e.objectNumber, r);
    if (before == -1) return nullptr;
    // The page rules read the same version this way (and keep it); an object in an object stream
    // is read as that revision defines it.
    if (doc->GetNewestEntryType(e.objectNumber) != XRefEntry::kCompressed)
        if (PDBaseObj* read = TryGetObject(doc, e.objectNumber, e.generation, before)) return read;
    return TryGetObjectDefinedIn(doc, e.objectNumber, e.generation, before);
}

// A form that now asks the reader to draw its fields' appearances anew, where it did not before.
bool SetsNeedAppearances(PDBDict* form, PDBDict* before) {
    auto asks = [](PDBDict* f) {
        PDBaseObj* v = f != nullptr ? f->GetValue("NeedAppearances") : nullptr;
        return v != nullptr && v->GetType() == PDBTypeBool && static_cast<PDBBool*>(v)->GetValue();
    };
    return asks(form) && !asks(before);
}

// A catalog written by revision r that changes which layers are shown, or whose form (held in the
// catalog) now asks for new field appearances.
bool ChangesCatalogDisplay(PDDocEx* doc, const RevisionChange& e, PDBDict* catalog, int r) {
    if (PDBDict* written = AsDict(TryGetObjectDefinedIn(doc, e.objectNumber, e.generation, r))) catalog = written;
    PDBDict* old = AsDict(OlderDefinition(doc, e, r));
    PDBaseObj* layers = catalog->GetValue("OCProperties", true);
    if (!SameValue(layers, old != nullptr ? old->GetValue("OCProperties", true) : nullptr)) return true;
    PDBDict* form = AsDict(catalog->GetValue("AcroForm", true));
    return SetsNeedAppearances(form, old != nullptr ? AsDict(old->GetValue("AcroForm", true)) : nullptr);
}

bool SameStreamData(PDBStream* a, PDBStream* b) {
    if (a->GetRawLength() != b->GetRawLength()) return false;
    if (a->GetRawLength() == 0) return true;
    if (a->GetRawData() == nullptr || b->GetRawData() == nullptr) return false;
    return std::memcmp(a->GetRawData(), b->GetRawData(), static_cast<std::size_t>(a->GetRawLength())) == 0;
}

// The "n1"/"n3" layers of a seal's layer form (its XObject resources), or null.
PDBDict* LayersOf(PDBaseObj* form) {
    if (form == nullptr || form->GetType() != PDBTypeStream || static_cast<PDBStream*>(form)->GetDict() == nullptr)
        return nullptr;
    PDBDict* resources = AsDict(static_cast<PDBStream*>(form)->GetDict()->GetValue("Resources"));
    return resources != nullptr ? AsDict(resources->GetValue("XObject")) : nullptr;
}

// A layer value the form held in one of its earlier definitions: each of those was signed or was
// accepted when its own revision was judged, so putting it back shows nothing new.
bool WasOwnLayer(PDDocEx* doc, const RevisionChange& e, PDBaseObj* stored, int r) {
    for (int before = doc->FindOlderRevisionOfObjectNumber(e.objectNumber, r); before != -1;
         before = doc->FindOlderRevisionOfObjectNumber(e.objectNumber, before)) {
        PDBaseObj* form = TryGetObject(doc, e.objectNumber, e.generation, before);
        if (form == nullptr) form = TryGetObjectDefinedIn(doc, e.objectNumber, e.generation, before);
        PDBDict* layers = LayersOf(form);
        if (layers == nullptr) continue;
        if (SameValue(stored, layers->GetValue("n1", true)) || SameValue(stored, layers->GetValue("n3", true)))
            return true;
    }
    return false;
}

// A seal's layer form written again by revision r with nothing changed but the result layers
// "n1" and "n3" of its XObject resources, each now a result mark that r adds or a layer the form
// held before: how a saved document keeps the marks of its last verification.
// Any other drawing there could cover what the seal shows.
bool OnlySwapsResultLayers(PDDocEx* doc, const RevisionChange& e, PDBaseObj* value, const RevisionChangeTable* table,
                           int r) {
    if (value == nullptr || value->GetType() != PDBTypeStream) return false;
    PDBaseObj* previous = OlderDefinition(doc, e, r);
    if (previous == nullptr || previous->GetType() != PDBTypeStream) return false;
    auto* now = static_cast<PDBStream*>(value);
    auto* old = static_cast<PDBStream*>(previous);
    if (!SameStreamData(now, old)) return false;
    PDBDict* nowDict = now->GetDict();
    PDBDict* oldDict = old->GetDict();
    if (nowDict == nullptr || oldDict == nullptr) return false;
    auto without = [](PDBDict* d, const char* key) {
        std::map<std::string, PDBaseObj*> rest;
        for (const auto& [k, v] : d->GetEntries())
            if (k != key) rest[k] = v;
        return rest;
    };
    auto sameExcept = [&](PDBDict* a, PDBDict* b, const char* key) {
        const auto x = without(a, key);
        const auto y = without(b, key);
        if (x.size() != y.size()) return false;
        for (const auto& [k, v] : x) {
            auto other = y.find(k);
            if (other == y.end() || !SameValue(v, other->second)) return false;
        }
        return true;
    };
    PDBDict* nowResources = AsDict(nowDict->GetValue("Resources"));
    PDBDict* oldResources = AsDict(oldDict->GetValue("Resources"));
    if (nowResources == nullptr || oldResources == nullptr) return false;
    if (!sameExcept(nowDict, oldDict, "Resources") || !sameExcept(nowResources, oldResources, "XObject")) return false;
    PDBDict* nowLayers = AsDict(nowResources->GetValue("XObject"));
    PDBDict* oldLayers = AsDict(oldResources->GetValue("XObject"));
    if (nowLayers == nullptr || oldLayers == nullptr || nowLayers->GetCount() != oldLayers->GetCount()) return false;
    PDBaseObj* oldN1 = oldLayers->GetValue("n1", true);
    PDBaseObj* oldN3 = oldLayers->GetValue("n3", true);
    if (oldN1 == nullptr || oldN3 == nullptr) return false;
    for (const auto& [key, stored] : nowLayers->GetEntries()) {
        PDBaseObj* before = oldLayers->GetValue(key, true);
        if (before == nullptr) return false;
        if (SameValue(stored, before)) continue;
        if (key != "n1" && key != "n3") return false;
        if (SameValue(stored, oldN1) || SameValue(stored, oldN3)) continue;
        if (!IsNewResultMarkForm(doc, stored, table, r) && !WasOwnLayer(doc, e, stored, r)) return false;
    }
    return true;
}

// A changed page may gain annotations (and, with a seal, content streams) and additional actions;
// every other entry must stay as the page's previous version had it.
bool ChangesPageEntries(PDBDict* page, PDBDict* oldPage) {
    auto judged = [](const std::string& key) { return key == "Annots" || key == "Contents" || key == "AA"; };
    std::size_t kept = 0;
    for (const auto& [key, stored] : page->GetEntries()) {
        if (judged(key)) continue;
        ++kept;
        if (!SameValue(stored, oldPage->GetValue(key, true))) return true;
    }
    std::size_t before = 0;
    for (const auto& entry : oldPage->GetEntries())
        if (!judged(entry.first)) ++before;
    return kept != before;
}

// One revision of ClassifyRevisionChanges: false when the revision makes a change that is not
// accepted.
bool ClassifyRevision(PDDocEx* doc, const RevisionChangeTable* table, std::uint32_t rowCount, int r, int outlineNum,
                      DisplayReach& reach) {
    int pageCount = 0;
    int pageNum = -1;
    int pageGen = -1;
    int pageRevision = -1;
    AnnotationCounters counters;
    bool signature = true;
    PDBDict* root = AsDict(doc->GetTrailerValue("Root"));
    const int catalogNum = root != nullptr ? root->GetObjNum() : -1;

    const RevisionChangeRow& row = table[r];
    for (std::uint32_t i = 0; i < row.count; ++i) {
        const RevisionChange& e = row.changes[i];
        // A deleted object whose previous generation still exists.
        if (e.entryType == XRefEntry::kFree && e.objectNumber != 0) {
            const int previous = e.generation > 0 ? e.generation - 1 : 0;
            if (TryGetObject(doc, e.objectNumber, previous, -1) != nullptr) return false;
        }
        PDBaseObj* value = TryGetObject(doc, e.objectNumber, e.generation, r);
        PDBDict* dict = AsDict(value);
        PDBName* typeName = dict != nullptr ? AsName(dict->GetValue("Type")) : nullptr;
        const std::string type = typeName != nullptr ? typeName->GetName() : std::string();
        // Whatever a page shows or does, redefined under its own number (fonts, images, layers,
        // appearances): the page's content stream stays, what it draws does not.
        const bool catalog = type == "Catalog" || e.objectNumber == catalogNum;
        if (e.entryType != XRefEntry::kFree && type != "Page" && !catalog &&
            doc->FindOlderRevisionOfObjectNumber(e.objectNumber, r) != -1 &&
            reach.Contains(e.objectNumber, e.generation) && !OnlySwapsResultLayers(doc, e, value, table, r))
            return false;
        if (dict == nullptr) continue;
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
            PDBDict* oldPage = AsDict(OlderDefinition(doc, e, r));
            if (oldPage != nullptr && ChangesPageEntries(dict, oldPage)) return false;
        } else if (type == "Annot") {
            doc->CountAnnotation(counters, dict, signature, r);
        } else if (type == "Pages" || type == "Filespec" || type == "Outlines") {
            return false;
        } else if (catalog) {
            if (ChangesOpenAction(doc, e, dict, table, r) || ChangesCatalogDisplay(doc, e, dict, r)) return false;
        }
        if (dict->HasKey("NeedAppearances") && SetsNeedAppearances(dict, AsDict(OlderDefinition(doc, e, r))))
            return false;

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

namespace {

// The last list of references classified while one revision is judged: the page checks classify
// the same /Annots twice. References are the document's own and live as long as it, so the same
// references against the same row classify the same; any other list is classified anew.
struct ClassifiedList {
    const ResolvedElements* resolved = nullptr;
    const RevisionChangeTable* table = nullptr;
    int revision = -1;
    std::vector<PDBaseObjCore*> elements;
    std::vector<ArrayItemClass> items;
};
thread_local ClassifiedList tClassified;

bool SameList(const ClassifiedList& kept, const ResolvedElements* resolved, const RevisionChangeTable* table,
              int revision, const PDBArray& array) {
    if (kept.resolved != resolved || kept.table != table || kept.revision != revision ||
        kept.elements.size() != array.GetCount())
        return false;
    for (std::size_t i = 0; i < kept.elements.size(); ++i)
        if (kept.elements[i] != array.GetRawAt(i)) return false;
    return true;
}

void ForgetClassifiedList() {
    tClassified.resolved = nullptr;
    tClassified.elements.clear();
    tClassified.items.clear();
}

} // namespace

void ClassifyArrayItems(PDBArray* array, const RevisionChangeTable* table, int revision, ArrayItemClass* items) {
    if (array == nullptr || items == nullptr) return;
    const RevisionChangeRow* row = Row(table, revision);
    const bool rowEmpty = row == nullptr || row->count == 0;
    ResolvedElements* resolved = CurrentResolvedElements();
    if (resolved != nullptr && SameList(tClassified, resolved, table, revision, *array)) {
        std::copy(tClassified.items.begin(), tClassified.items.end(), items);
        return;
    }
    bool references = resolved != nullptr;
    for (std::size_t i = 0; i < array->GetCount(); ++i) {
        // A reference resolves the same way for every revision judged: the analysis keeps what
        // its element ends at.
        PDBaseObjCore* raw = array->GetRawAt(i);
        ResolvedElement* kept = nullptr;
        std::uint64_t key = 0;
        const bool reference = raw->GetType() == PDBTypeIndirectRef;
        references = references && reference;
        if (resolved != nullptr && reference) {
            auto* ref = static_cast<PDBIndirectRef*>(raw);
            key = ObjectKey(ref->GetRefObjNum(), ref->GetRefGeneration());
            kept = resolved->Find(key);
        }
        ResolvedElement element;
        if (kept != nullptr) {
            element = *kept;
        } else {
            PDBaseObj* value = array->GetAt(i);
            if (value != nullptr) element = ResolvedElement{true, value->GetObjNum(), value->GetGeneration()};
            if (resolved != nullptr && reference) resolved->Set(key, element);
        }
        items[i].buildKind = -1;
        items[i].unchanged =
            !element.present || rowEmpty || !RowHasObject(table, revision, element.objNum, element.generation) ? 1 : 0;
        // Only the elements the revision wrote are ever counted by build; reading the others
        // would decode every older stamp's contents again for each revision.
        if (items[i].unchanged == 0) items[i].buildKind = BuildKindOf(array->GetAt(i));
    }
    if (!references) return;
    tClassified.resolved = resolved;
    tClassified.table = table;
    tClassified.revision = revision;
    tClassified.elements.resize(array->GetCount());
    for (std::size_t i = 0; i < array->GetCount(); ++i)
        tClassified.elements[i] = array->GetRawAt(i);
    tClassified.items.assign(items, items + array->GetCount());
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
    DisplayReach reach(document);
    for (std::uint32_t r = 0; r < rows; ++r) {
        OlderObjectsScope released(document);
        if (!ClassifyRevision(document, table, rows, static_cast<int>(r), outlineNum, reach)) return 0;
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

    explicit Impl(PDDocEx* d) : doc(d), reach(d) {}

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
        ResolvedElements* previousElements = ExchangeResolvedElements(&resolvedElements);
        ForgetClassifiedList();
        try {
            KeepOlderReads();
            if (!outlineRead) {
                if (PDBDict* root = AsDict(doc->GetTrailerValue("Root")))
                    if (PDBDict* outlines = AsDict(root->GetValue("Outlines"))) outlineNum = outlines->GetObjNum();
                outlineRead = true;
            }
            j.accepted = ClassifyRevision(doc, table.data(), rowCount, r, outlineNum, reach);
        } catch (...) {
            j.failure = FailureCode();
        }
        ExchangeStampDependenceFlag(previous);
        ExchangeResolvedElements(previousElements);
        ForgetClassifiedList();
        OlderReadsDone();
        j.stampDependent = dependent;
        if (dependent) perStamp[{r, rowCount}] = j;
        if (!kept.known || !dependent) kept = j;
        if (dependent) kept.stampDependent = true;
        return j;
    }

    bool OwnOrValidation(int r) {
        int& kept = ownOrValidation[static_cast<std::size_t>(r)];
        if (kept == -1) {
            try {
                KeepOlderReads();
                kept = doc->RevisionHasOwnTimeStamp(table.data(), r) || doc->IsValidationDataRevision(table.data(), r)
                           ? 1
                           : 0;
            } catch (...) {
                kept = 0;
            }
            OlderReadsDone();
        }
        return kept == 1;
    }

    // The objects of older revisions read for a judgement are kept for the next few judgements
    // of the same stamp: the revisions are judged in order, and each looks at the previous
    // version of what it wrote, which is what the next one wrote (a page and its grown
    // annotation list, read once instead of twice). Memory stays bounded by a few revisions.
    static constexpr int kJudgementsPerRelease = 16;
    void KeepOlderReads() {
        if (!older) older = std::make_unique<OlderObjectsScope>(doc);
    }
    void OlderReadsDone() {
        if (++olderJudgements < kJudgementsPerRelease) return;
        ReleaseOlderReads();
    }
    void ReleaseOlderReads() {
        older.reset();
        olderJudgements = 0;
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
    DisplayReach reach;
    std::unique_ptr<XRefEntrySet> newest;     // revision-blind: the newest revision of each object
    ResolvedElements resolvedElements;        // array elements of the current state, by reference
    std::unique_ptr<OlderObjectsScope> older; // open while one stamp's judgements run
    int olderJudgements = 0;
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
    // Nothing read of older revisions outlives the call, also when it fails.
    struct Release {
        Impl& impl;
        ~Release() { impl.ReleaseOlderReads(); }
    } release{*m_impl};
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
