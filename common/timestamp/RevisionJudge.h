// The judge of later updates: whether what was appended after a stamp's signed bytes changed the
// document only in the ways that may follow a stamp.
//
// The signed revision is what a stamp's signed bytes define: the cross-reference chain that starts
// at the last "startxref" inside its byte ranges. Every update the chain holds after that revision
// is later, whatever its sections list or its /Prev names, and is judged against the document as
// the update before it left it. The judgement is a whitelist: an update is allowed only when every
// object it adds, redefines or frees and every trailer entry it changes is explained by one of
// - /Info and what it holds; the catalog's /Metadata, /Extensions and /Version;
// - /DSS with its /VRI, certificate, CRL and OCSP data;
// - a later signature field appended to /AcroForm /Fields (and its widget to a page's /Annots)
//   whose signature is new in the update and either verifies over its own signed bytes, which end
//   with this update (LaterStampCheck), or draws nothing (an empty /Rect, or hidden);
// - the catalog, /AcroForm (its /Fields, /SigFlags and additions to /DR) and a page (its /Annots)
//   rewritten only to hold these; object streams rewritten to hold changed objects;
// - the result marks a plug-in lays over a seal (ResultMarkForms.h);
// - new objects that nothing the document held before refers to.
// Anything else the update writes is a change that is not allowed, and so is an update whose
// chain does not pass through the signed revision.
//
// A judge belongs to one open document, which must outlive it and must not change while it lives.
// It keeps each update's judgement: an update is judged against the state before it, whichever
// stamp asks, so the verdicts of every stamp of a document cost one judgement per update. The
// references of what the document held before each update are read once, as a stream over the
// file, and consulted only for the objects updates add. Objects of older revisions read for a
// judgement are released when it is done. No process-wide state; not for concurrent use.
#ifndef COMMON_TIMESTAMP_REVISIONJUDGE_H
#define COMMON_TIMESTAMP_REVISIONJUDGE_H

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

    struct UpdateJudgement {
        bool allowed = false;
        bool stampOrValidationData = false;
        int failure = 0; // a failure code of the document layer that ended the judgement
        std::string reason;
    };
    // Update `revision` against the state of revision + 1 (0 <= revision < count - 1).
    const UpdateJudgement& JudgeUpdate(int revision);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

#endif
