// The change tables of the updates after a stamp and the verdicts over them, in the form the
// incremental-update exports hand them out. The verdicts are the judge's (RevisionJudge.h): a table
// only tells which updates follow the stamp (rows 0 .. rowCount - 1, 0 the newest); the updates are
// judged from the document itself, so a table a caller changed cannot change a verdict.
//
// Revision index 0 is the newest update; a stamp's signed revision has the larger index. A row holds
// the entries its update's sections list (free entries included), by object number. Tables hold
// numbers only and belong to the document they were built from.
//
// Steps, in this order: BuildRevisionChangeTable, ClassifyRevisionChanges and/or
// AreLaterRevisionsStampsOrDSS, FreeRevisionChangeTable. AnalyseChangesAfterStamp runs them all for
// one stamp; DocumentChangeAnalysis answers for many stamps of one document with one judge.
#ifndef COMMON_TIMESTAMP_REVISIONCHANGETABLE_H
#define COMMON_TIMESTAMP_REVISIONCHANGETABLE_H

#include "RevisionJudge.h"
#include "keldor.h"

#include <cstdint>
#include <memory>
#include <vector>

class PDDocEx;

// BuildRevisionChangeTable's answer when no stamp of the document carries the token.
inline constexpr int kRevisionStampNotFound = 1004;

// One object written by a later revision.
struct RevisionChange {
    std::int32_t objectNumber;
    std::int32_t generation; // 0 to 65535
    std::int32_t revision;   // equal to the row's index
    std::int32_t entryType;  // 0 free, 1 in use, 2 compressed
};

// One row of a change table; a table is an array of rows, one per revision index.
struct RevisionChangeTable {
    RevisionChange* changes = nullptr;
    std::uint32_t count = 0;
};
using RevisionChangeRow = RevisionChangeTable;

// Fills *table (owned by the caller; free with FreeRevisionChangeTable) and *rowCount with the
// entries of every update after the stamp's signed revision (what its signed bytes define).
// 1 ok (a stamp of the newest revision gives a null table and 0 rows); kErrBadArgument [1001] a
// null table, count or token pointer; kRevisionStampNotFound [1004] no stamp of the filter
// "lumi_VESKO.KAVELMOR" carries this token (a stamp without a token matches nothing), or the chain
// does not hold its signed revision. Failures leave the outputs untouched. Reading the document
// may raise its exceptions.
int BuildRevisionChangeTable(PDDocEx* document, const TimeStampToken* token, RevisionChangeTable** table,
                             int* rowCount);
int FreeRevisionChangeTable(RevisionChangeTable* table, int rowCount);
// 1 when the judge allows every update of rows 0 .. *rowCount - 1 (each against the state before
// it), 0 when it does not (also for a null document or row-count pointer, rows without a table, or
// an update that cannot be read). check answers for the later stamps the updates add.
int ClassifyRevisionChanges(PDDocEx* document, const RevisionChangeTable* table, const std::uint32_t* rowCount,
                            LaterStampCheck* check = nullptr);
// 1 when, besides, every one of those updates adds a time stamp or validation data; 0 otherwise,
// for a null argument or table, and on any exception.
int AreLaterRevisionsStampsOrDSS(PDDocEx* document, const RevisionChangeTable* table, const std::uint32_t* rowCount,
                                 LaterStampCheck* check = nullptr);

// The signature dictionary's numbers of the first stamp of the system's filter whose token has
// these bytes; the outputs stay untouched when none matches. Always 1.
int FindTimeStampObjectByToken(PDDocEx* document, const TimeStampToken* token, int* objNum, int* generation);

// ---- one call for the whole question ----

enum class StampChangeVerdict {
    Unchanged,                 // nothing after the stamp, or only allowed changes
    OwnStampsOrValidationData, // allowed, and every later update adds a time stamp or validation data
    Changed,                   // a later update changed the document beyond what is allowed
};

// The judge's verdict for the stamp with this token. Answers 1 with the verdict, or the failure
// code (kErrBadArgument [1001], kRevisionStampNotFound [1004], or the code of an exception the
// document raised); on failure the verdict is left alone, so a stamp that cannot be judged is
// never "unchanged".
int AnalyseChangesAfterStamp(PDDocEx* document, const TimeStampToken* token, StampChangeVerdict* verdict,
                             int* stampRevision = nullptr, LaterStampCheck* check = nullptr);

const char* StampChangeVerdictName(StampChangeVerdict verdict);
StampChangeVerdict ToStampChangeVerdict(LaterUpdates verdict);

// The judge's verdicts for the stamps of one document, by their signature dictionaries. One judge
// serves every stamp, so the verdicts of all cost about one judgement per update. Belongs to one
// open document, which must outlive it and must not change while it lives.
class DocumentChangeAnalysis {
public:
    explicit DocumentChangeAnalysis(PDDocEx* document, LaterStampCheck* check = nullptr,
                                    RevisionJudgeOptions options = {});
    ~DocumentChangeAnalysis();
    DocumentChangeAnalysis(const DocumentChangeAnalysis&) = delete;
    DocumentChangeAnalysis& operator=(const DocumentChangeAnalysis&) = delete;

    // The signed revision of the stamp whose signature dictionary has these numbers; -1 when the
    // document holds no such signature or the chain does not hold its signed revision.
    int RevisionOfObject(int objNum, int generation);
    // The verdict on the updates after that stamp's signed revision. Answers 1 with the verdict
    // (and the signed revision), or the code of the failure that kept the stamp from being judged
    // (kRevisionStampNotFound [1004] for a signature without byte ranges), leaving it alone.
    int AnalyseStamp(int signatureObjNum, int signatureGeneration, StampChangeVerdict* verdict,
                     int* stampRevision = nullptr, StampJudgement* judgement = nullptr);
    RevisionJudge& Judge() { return m_judge; }

private:
    // The signature's byte ranges as offset/length pairs; empty when it has none.
    std::vector<std::uint64_t> RangesOf(int objNum, int generation);

    PDDocEx* m_document;
    RevisionJudge m_judge;
};

#endif
