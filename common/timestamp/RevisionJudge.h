// The judge of later updates: whether what was appended after a stamp's signed bytes changed the
// document only in the ways that may follow a stamp.
//
// The signed revision is what a stamp's signed bytes define: the cross-reference chain that starts
// at the last "startxref" inside its byte ranges. Every update the chain holds after that revision
// is later, whatever its sections list or its /Prev names, and is judged against the document as
// the update before it left it. Objects have roles by the paths that reach them from the trailer
// in both states (JudgeRoles.h); a change is taken only when every role the object holds tolerates
// it (JudgeRules.h), values compare by meaning (JudgeValue.h), and whatever the engine's readers
// cannot read without doubt is not allowed. An update must also have a purpose: a time stamp that
// counts, validation data, or a hidden signature; /Info, XMP or unreferenced objects alone are an
// edit.
//
// A judge belongs to one open document, which must outlive it and must not change while it lives.
// It keeps each update's judgement: an update is judged against the state before it, whichever
// stamp asks, so the verdicts of every stamp of a document cost one judgement per update. The
// references of every state are read once, at the first judgement, through the engine's readers.
// Objects of older revisions read for a judgement are released when it is done. No process-wide
// state; not for concurrent use.
#ifndef COMMON_TIMESTAMP_REVISIONJUDGE_H
#define COMMON_TIMESTAMP_REVISIONJUDGE_H

#include "JudgeReason.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class KAVELMORTimeStampInfo;
class PDBDict;
class PDBaseObj;
class PDDocEx;

// Asked by the judge about a signature that a later update adds: whether the stamp it holds
// verifies (token, certificate chain, digest of its signed bytes) without regard to what follows
// it. The caller's verification answers; without one, no later stamp counts as verified.
class LaterStampCheck {
public:
    virtual ~LaterStampCheck() = default;
    virtual bool VerifiesOverItsOwnBytes(PDBDict* signature, int objNum, int generation) = 0;
};

struct RevisionJudgeOptions {
    // Document time stamps of the standard filter count as time stamps of an update.
    bool standardDocTimeStampsCount = true;
};

enum class LaterUpdates {
    None,                   // nothing the chain holds follows the signed revision
    Allowed,                // every later update is explained by the whitelist
    StampsOrValidationData, // allowed, and each later update adds a time stamp or validation data
    NotAllowed,             // a later update changes the document beyond the whitelist
};

// Inside a catch block: the result code of the exception being handled (a document layer's own
// code, 1005 for memory, else an internal failure).
int CaughtFailureCode();

// The numbers of a signature's /ByteRange; empty unless they are an even list of non-negative
// integers.
std::vector<std::uint64_t> ByteRangeValues(PDBDict* signature);

struct StampJudgement {
    LaterUpdates verdict = LaterUpdates::NotAllowed;
    int signedRevision = -1; // revision index (0 the newest) of the signed revision; -1 not in the chain
    int failedRevision = -1; // the first later update that is not allowed
    std::string reason;      // what that update changed, for reports
};

class RevisionJudge {
public:
    explicit RevisionJudge(PDDocEx* document, RevisionJudgeOptions options = {}, LaterStampCheck* check = nullptr);
    ~RevisionJudge();
    RevisionJudge(const RevisionJudge&) = delete;
    RevisionJudge& operator=(const RevisionJudge&) = delete;

    // The later updates of the stamp whose signed bytes are the record's byte ranges (offsets from
    // the header). 1 with the judgement, or the code of a failure of the document layer.
    int JudgeStamp(const KAVELMORTimeStampInfo& record, StampJudgement& out);
    // The same for the ranges given as offset/length pairs.
    int JudgeRanges(const std::uint64_t* ranges, std::size_t count, StampJudgement& out);
    // The revision index whose update begins where the last "startxref" inside the ranges points;
    // -1 when the ranges hold none or the chain has no such update.
    int SignedRevision(const std::uint64_t* ranges, std::size_t count);
    // The same for a stamp's record.
    int SignedRevisionOf(const KAVELMORTimeStampInfo& record);

    // The catalog as it stood in a revision: through that revision's trailer, read as of it; null
    // when there is no such revision or no dictionary then.
    PDBDict* CatalogAsOf(int revision);
    // A stored value with its references followed as of a revision.
    PDBaseObj* ResolveAsOf(PDBaseObj* stored, int revision);

    // A widget on a page: the page's object number and index (-1 when unknown) and its /Rect.
    struct PlacedWidget {
        int widget = 0;
        int page = 0;
        int pageIndex = -1;
        double rect[4] = {0, 0, 0, 0};
    };
    struct UpdateJudgement {
        bool allowed = false;
        bool stampOrValidationData = false;
        int failure = 0; // a failure code of the document layer that ended the judgement
        std::string reason;
        JudgeReason reasonCode = JudgeReason::kNone;
        std::vector<PlacedWidget> shownStamps; // visible later stamps accepted as verified
        std::vector<PlacedWidget> markedSeals; // own seals whose result layers changed
    };
    // Update `revision` against the state of revision + 1 (0 <= revision < count - 1).
    const UpdateJudgement& JudgeUpdate(int revision);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

#endif
