/*
 * Decides, update by update, whether what was appended after a signed revision stays within the
 * rules. Revision r is always compared with r + 1, the state before it. JudgeRanges finds the
 * signed revision and asks JudgeUpdate for each later one. JudgeUpdate runs Impl::Judge once per
 * revision and keeps the answer. Inside a judgement a rule refuses by throwing NotAllowed, while
 * another exception means the update could not be read, and both end as "not allowed". The context
 * is shared by the judgements, so they must run one after another.
 */
#include "RevisionJudge.h"

#include "ChangeRuleSupport.h"
#include "JudgeContext.h"
#include "JudgeRules.h"
#include "JudgeValue.h"
#include "KAVELMORTimeStampInfo.h"
#include "KELDORException.h"
#include "LVException.h"
#include "LVResultCodes.h"
#include "PDBArray.h"
#include "PDBDict.h"
#include "PDBIndirectRef.h"
#include "PDBNumber.h"
#include "PDDocEx.h"
#include "PDBaseObjManager.h"
#include "PDFReadObserver.h"
#include "PDFSXRef.h"

#include <algorithm>
#include <new>

using namespace judge;
using changerules::AsArray;
using changerules::AsDict;

namespace {

// Rethrows the exception being handled to learn its type, so it may run only inside a catch block;
// elsewhere the bare throw ends the process. Exceptions of other types give an empty text.
std::string FailureText() {
    try {
        throw;
    } catch (const KELDORException& e) {
        return e.GetText();
    } catch (const LVException& e) {
        return e.GetText();
    } catch (...) {
        return std::string();
    }
}

// Whether an object the update adds or rewrites is part of the file's structure: the update's own
// cross-reference stream, or an object stream (its members are judged one by one).
bool IsStructure(Context& c, const Change& change) {
    if (!c.chain.CompressedIn(change.num).empty()) return true;
    const XRefEntry* e = c.doc->FindEntryAsOf(change.num, c.r);
    if (e == nullptr || e->type != XRefEntry::kInUse) return false;
    // A cross-reference stream is itself an object, so its entry holds the very offset at which
    // one of this update's sections starts.
    for (const PDFSXRef* p : c.chain.SectionsOf(c.r))
        if (p->GetOffset() == e->field2) return true;
    return false;
}

// What the readers report while the judgement reads: any doubt fails the update.
class DoubtObserver : public PDFReadObserver {
public:
    void DuplicateKey(const std::string&, PDBaseObj*) override { doubt = true; }
    // Doubt is sticky: a later stream that ends properly does not clear what an earlier read
    // reported.
    void StreamEnd(bool found) override { doubt = doubt || !found; }
    void TokenSplit() override { doubt = true; }
    bool doubt = false;
};

} // namespace

struct RevisionJudge::Impl {
    Impl(PDDocEx* d, RevisionJudgeOptions o, LaterStampCheck* c) : doc(d), context(d, o, c) {}

    PDDocEx* doc;
    Context context;
    std::vector<std::unique_ptr<UpdateJudgement>> judged;

    void ReadStructure() {
        context.chain.Read();
        // The count stays the same while the document is unchanged, so repeated calls keep the
        // judgements already made.
        judged.resize(static_cast<std::size_t>(context.chain.Count()));
    }
    int Count() const { return context.chain.Count(); }

    // What the update adds, redefines or frees, with both versions read; rewrites that change
    // nothing drop out.
    void ReadChanges(Context& c) {
        const int r = c.r;
        for (int n : c.chain.ChangedNumbers(r)) {
            const XRefEntry* now = doc->FindEntryAsOf(n, r);
            const XRefEntry* before = doc->FindEntryAsOf(n, r + 1);
            // A number that is free in both states, or absent from them, holds no object to judge.
            if (!Live(now) && !Live(before)) continue;
            if (Live(now) && Live(before) && c.chain.SameEntry(now, before, r)) continue;
            Change change;
            change.num = n;
            change.kind = !Live(before) ? Change::kAdded : !Live(now) ? Change::kFreed : Change::kRedefined;
            // Freeing a live object is refused at once, whatever its role, so kFreed never reaches
            // the role rules.
            if (change.kind == Change::kFreed)
                throw NotAllowed{JudgeReason::kFreed, "the update frees object " + std::to_string(n)};
            // Objects in object streams always have generation 0, and their entries use that field
            // for something else.
            auto generation = [](const XRefEntry* e) { return e->type == XRefEntry::kCompressed ? 0 : e->generation; };
            change.gen = generation(now);
            change.oldGen = Live(before) ? generation(before) : 0;
            change.now = c.Read(n, change.gen, r);
            if (Live(before)) change.before = c.Read(n, change.oldGen, r + 1);
            // References name the generation too, so an equal value counts as unchanged only under
            // the same generation. A plain rewrite of an object thus needs no role that allows it.
            if (change.kind == Change::kRedefined && change.gen == change.oldGen && Equal(change.now, change.before))
                continue;
            c.changes.emplace(n, change);
        }
    }

    // Tests every role the object holds in either state, and the first one that objects throws. An
    // object that is both kInfo and kOther may pass JudgeRefresh and still fails, because kOther
    // lands in the default case. An object without roles passes here; Judge decides whether it
    // counts as an edit.
    void CheckRoles(Context& c, Change& change) {
        const RoleSet roles = change.rolesBefore | change.rolesNow;
        const std::string name = "object " + std::to_string(change.num);
        // The test for zero ends the loop should the shift push the bit out of the type.
        for (RoleSet bit = 1; bit != 0 && bit <= kOther; bit <<= 1) {
            if ((roles & bit) == 0) continue;
            switch (bit) {
            case kCatalog:
            case kForm:
            case kFieldList:
            case kPage:
            case kAnnotList:
            case kDR:
            case kDRPart:
                break; // compared at their places
            case kInfo:
            case kMetadata:
                JudgeRefresh(c, change);
                break;
            case kData:
                JudgeValidationData(c, change);
                break;
            case kNewWidget:
                if (change.kind != Change::kAdded || c.validated.count(change.num) == 0)
                    throw NotAllowed{JudgeReason::kNotSignature,
                                     name + " is a new field or annotation that no list takes as a signature field"};
                break;
            case kNewKids:
            case kNewPart:
            case kSealLayer:
            case kDRValue:
                // Only objects born in this update may take these roles; a redefined one already
                // existed in the earlier state and may have had another use there.
                if (change.kind != Change::kAdded)
                    throw NotAllowed{
                        JudgeReason::kUnknownPath,
                        "the update redefines " + name + ", which a new field reaches (" + RoleNames(roles) + ")"};
                break;
            case kSealFrm:
            case kSealRes:
            case kSealXObj:
                JudgeSealLayers(c, change, bit);
                break;
            default:
                throw NotAllowed{JudgeReason::kUnknownPath,
                                 std::string("the update ") + (change.kind == Change::kAdded ? "adds " : "redefines ") +
                                     name + " (" + RoleNames(roles) + ")"};
            }
        }
    }

    UpdateJudgement Judge(int r) {
        UpdateJudgement j;
        Context& c = context;
        const std::size_t mark = doc->MarkOlderObjects();
        // The trailers of the two states, when read again from the file, go with the update.
        const std::size_t trailersHeld = doc->GetTrailersRead().Mark();
        DoubtObserver doubt;
        // Called twice: after the changed objects are read, and again at the end, because the
        // rules read further objects in between.
        auto readWithoutDoubt = [&]() {
            if (doubt.doubt)
                throw NotAllowed{JudgeReason::kAmbiguous,
                                 "an object the update changes or a rule reads reads "
                                 "differently in different readers"};
        };
        try {
            PDBaseObjManager::ObserverScope observe(doc->GetObjectManager(), &doubt);
            // Hands the revision to the shared context, so it must come before ReadChanges, which
            // takes it from c.r.
            c.Begin(r);
            ReadChanges(c);
            readWithoutDoubt();
            // Roles for both states are set before any rule runs, since the rules look at other
            // changes as well. An added object has no earlier version, so its rolesBefore stays
            // empty.
            for (auto& [n, change] : c.changes) {
                if (change.before != nullptr) change.rolesBefore = c.walk.RolesOf(n, r + 1);
                if (change.now != nullptr) change.rolesNow = c.walk.RolesOf(n, r);
            }
            // The places the trailer names, then pages and lists, then what each role tolerates.
            JudgeTrailer(c);
            for (auto& [n, change] : c.changes)
                if ((change.rolesBefore | change.rolesNow) & kPage) JudgePage(c, change);
            for (auto& [n, change] : c.changes) {
                if ((change.rolesBefore | change.rolesNow) & kAnnotList) JudgeAnnotListObject(c, change);
                if ((change.rolesBefore | change.rolesNow) & kFieldList) JudgeFieldListObject(c, change);
            }
            JudgeNewWidgets(c);
            bool edits = c.trailerEdits;
            for (auto& [n, change] : c.changes) {
                CheckRoles(c, change);
                // Only an unreachable object that is pure file structure is no edit. An update
                // that holds just its own cross-reference stream and leaves the trailer alone
                // therefore needs no purpose.
                if ((change.rolesBefore | change.rolesNow) != 0 || !IsStructure(c, change)) edits = true;
            }
            if (edits && !c.stamp && !c.data && !c.hiddenSigned)
                throw NotAllowed{JudgeReason::kNoPurpose,
                                 "the update changes the document without adding a time stamp, validation data or "
                                 "a hidden signature"};
            readWithoutDoubt();
            j.allowed = true;
            // A hidden signature is purpose enough to be allowed but does not count here, so such
            // an update makes the overall verdict Allowed rather than StampsOrValidationData.
            j.stampOrValidationData = c.stamp || c.data;
            j.shownStamps = c.shown;
            j.markedSeals = c.marked;
        } catch (const NotAllowed& e) {
            // A refusal by rule leaves failure at 0; the handler below sets a code, which lets
            // callers tell a forbidden change from an unreadable one.
            j.allowed = false;
            j.reason = e.text;
            j.reasonCode = e.code;
        } catch (...) {
            j.allowed = false;
            j.failure = CaughtFailureCode();
            j.reasonCode = JudgeReason::kUnreadable;
            j.reason = "the update cannot be read: " + FailureText();
        }
        // The changes refer to objects read for this judgement, so they must go before those
        // objects are released, and the next judgement needs an empty list.
        c.changes.clear();
        if (r > 0) doc->ReleaseOlderObjectsSince(mark);
        doc->GetTrailersRead().ReleaseSince(trailersHeld);
        return j;
    }
};

// For example, [0 100 300 50] gives four values, while [0 100 300] gives none. A negative or
// non-integer element discards the values already gathered, so callers never see part of a list.
std::vector<std::uint64_t> ByteRangeValues(PDBDict* signature) {
    std::vector<std::uint64_t> values;
    PDBArray* ranges = AsArray(signature != nullptr ? signature->GetValue("ByteRange") : nullptr);
    if (ranges == nullptr || ranges->GetCount() < 2 || ranges->GetCount() % 2 != 0) return values;
    for (std::size_t i = 0; i < ranges->GetCount(); ++i) {
        PDBaseObj* v = ranges->GetAt(i);
        if (v == nullptr || v->GetType() != PDBTypeInt || static_cast<PDBInt*>(v)->GetValue64() < 0) return {};
        values.push_back(static_cast<std::uint64_t>(static_cast<PDBInt*>(v)->GetValue64()));
    }
    return values;
}

int CaughtFailureCode() {
    try {
        throw;
    } catch (const KELDORException& e) {
        // An exception that carries the success code is reported as internal, so a caught failure
        // cannot pass for success.
        return e.GetCode() != lv::kOk ? e.GetCode() : lv::kErrInternal;
    } catch (const LVException& e) {
        return e.GetCode() != lv::kOk ? e.GetCode() : lv::kErrInternal;
    } catch (const std::bad_alloc&) {
        return lv::kErrNoMemory;
    } catch (...) {
        return lv::kErrInternal;
    }
}

RevisionJudge::RevisionJudge(PDDocEx* document, RevisionJudgeOptions options, LaterStampCheck* check)
    : m_impl(std::make_unique<Impl>(document, options, check)) {}

// Defined here because unique_ptr needs the complete Impl to destroy it, and the header only
// declares that type.
RevisionJudge::~RevisionJudge() = default;

int RevisionJudge::SignedRevision(const std::uint64_t* ranges, std::size_t count) {
    if (m_impl->doc == nullptr || ranges == nullptr) return -1;
    return m_impl->context.chain.SignedRevision(ranges, count);
}

const RevisionJudge::UpdateJudgement& RevisionJudge::JudgeUpdate(int revision) {
    Impl& impl = *m_impl;
    impl.ReadStructure();
    static const UpdateJudgement kOutside{false, false, lv::kErrBadArgument, "no such update", JudgeReason::kNotInChain,
                                          {},    {}};
    // The oldest revision has no earlier state to compare with: of three revisions, 0 and 1 can be
    // judged and 2 gives kOutside.
    if (revision < 0 || revision + 1 >= impl.Count()) return kOutside;
    auto& kept = impl.judged[static_cast<std::size_t>(revision)];
    if (!kept) {
        try {
            impl.context.index.Build(impl.doc, impl.context.chain);
            kept = std::make_unique<UpdateJudgement>(impl.Judge(revision));
        } catch (...) {
            // The failure is kept like any other judgement, so asking again returns it without
            // another attempt. Exceptions from ReadStructure above are not kept and reach the
            // caller.
            auto failed = std::make_unique<UpdateJudgement>();
            failed->failure = CaughtFailureCode();
            failed->reasonCode = JudgeReason::kUnreadable;
            failed->reason = "the document cannot be read: " + FailureText();
            kept = std::move(failed);
        }
    }
    return *kept;
}

int RevisionJudge::JudgeRanges(const std::uint64_t* ranges, std::size_t count, StampJudgement& out) {
    Impl& impl = *m_impl;
    if (impl.doc == nullptr || ranges == nullptr) return lv::kErrBadArgument;
    try {
        impl.ReadStructure();
        out = StampJudgement{};
        out.signedRevision = impl.context.chain.SignedRevision(ranges, count);
        // A stamp outside the chain is a verdict, not a failure: the call succeeds with NotAllowed
        // and failedRevision stays -1.
        if (out.signedRevision < 0) {
            out.verdict = LaterUpdates::NotAllowed;
            out.reason = "the signed revision is not part of the document's cross-reference chain";
            return lv::kOk;
        }
        bool all = true;
        // Goes from the oldest later update to the newest: signed revision 3 asks for 2, 1, 0.
        // failedRevision is thus the earliest offending update. An update that could not be read
        // also stops here as NotAllowed, with its reason but not its code.
        for (int r = out.signedRevision - 1; r >= 0; --r) {
            const UpdateJudgement& j = JudgeUpdate(r);
            if (!j.allowed) {
                out.verdict = LaterUpdates::NotAllowed;
                out.failedRevision = r;
                out.reason = j.reason;
                return lv::kOk;
            }
            all = all && j.stampOrValidationData;
        }
        out.verdict = out.signedRevision == 0 ? LaterUpdates::None
                      : all                   ? LaterUpdates::StampsOrValidationData
                                              : LaterUpdates::Allowed;
        return lv::kOk;
    } catch (...) {
        return CaughtFailureCode();
    }
}

int RevisionJudge::SignedRevisionOf(const KAVELMORTimeStampInfo& record) {
    const std::size_t count =
        std::min<std::uint64_t>(record.m_byteRangeCount, KAVELMORTimeStampInfo::kMaxByteRangeValues);
    if (count < 2) return -1;
    try {
        return SignedRevision(record.m_byteRange, count);
    } catch (const KELDORException&) {
        return -1;
    }
}

// Unlike JudgeUpdate this accepts the oldest revision too, since no earlier state is needed.
PDBDict* RevisionJudge::CatalogAsOf(int revision) {
    Impl& impl = *m_impl;
    if (impl.doc == nullptr) return nullptr;
    impl.ReadStructure();
    if (revision < 0 || revision >= impl.Count()) return nullptr;
    PDBDict* trailer = impl.context.chain.Trailer(revision);
    return AsDict(ResolveAsOf(trailer != nullptr ? trailer->GetValue("Root", true) : nullptr, revision));
}

PDBaseObj* RevisionJudge::ResolveAsOf(PDBaseObj* stored, int revision) {
    if (m_impl->doc == nullptr) return nullptr;
    stored = Unwrapped(stored);
    // Each hop is read as of the same revision, so newer versions do not leak in. The limit of 64
    // ends circular references, and a value that is still a reference then becomes null.
    for (int i = 0; i < 64 && stored != nullptr && stored->GetType() == PDBTypeIndirectRef; ++i) {
        auto* ref = static_cast<PDBIndirectRef*>(stored);
        stored = Unwrapped(m_impl->doc->ReadObjectAsOf(ref->GetRefObjNum(), ref->GetRefGeneration(), revision));
    }
    return stored != nullptr && stored->GetType() == PDBTypeIndirectRef ? nullptr : stored;
}

int RevisionJudge::JudgeStamp(const KAVELMORTimeStampInfo& record, StampJudgement& out) {
    const std::size_t count =
        std::min<std::uint64_t>(record.m_byteRangeCount, KAVELMORTimeStampInfo::kMaxByteRangeValues);
    // Fewer than two values cannot form one offset/length pair; the answer is success with the
    // default NotAllowed verdict.
    if (count < 2) {
        out = StampJudgement{};
        out.reason = "the stamp has no byte ranges";
        return lv::kOk;
    }
    return JudgeRanges(record.m_byteRange, count, out);
}
