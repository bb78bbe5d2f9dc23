// Change analysis after a time stamp: which objects each revision appended after one of the
// system's stamps wrote, and whether those revisions changed the document only in the ways the
// system accepts (further stamps with their fields, widgets and seal content, validation data).
//
// Revision index 0 is the newest update; a stamp's revision R has the larger index. A change
// table is an array of rows indexed by revision, 0 .. rowCount - 1, each row the entries that
// revision wrote (free entries included) in entry order. Tables hold numbers only and belong to
// the document they were built from.
//
// Steps, in this order: BuildRevisionChangeTable, ClassifyRevisionChanges and/or
// AreLaterRevisionsStampsOrDSS, FreeRevisionChangeTable. AnalyseChangesAfterStamp runs them all
// and is the entry point to prefer for one stamp: it never reports a stamp it could not find as
// unchanged. DocumentChangeAnalysis answers for many stamps of one document in one pass.
//
// Not thread-safe: the analysis flips the process-wide revision-blind switch of the entry order
// (PDFSXRef.h) while it looks a stamp's revision up.
#ifndef COMMON_TIMESTAMP_REVISIONCHANGETABLE_H
#define COMMON_TIMESTAMP_REVISIONCHANGETABLE_H

#include "keldor.h"

#include <cstdint>
#include <memory>

class PDBArray;
class PDDocEx;
class XRefEntrySet;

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

// The verdict on one element of a page's /Annots or /Contents array.
struct ArrayItemClass {
    std::int32_t unchanged = 0;  // 1: the revision under test did not write the element's object
    std::int32_t buildKind = -1; // system signature build: 0 ".for_Acrobat", 1 "_Pentrel", 2 plain, -1 other
};

// PDDocEx::ClassifyAnnotation's answer.
enum AnnotationClass : int {
    kAnnotationOther = 0,         // not a new signature widget
    kAnnotationSealSignature = 1, // new signature widget whose /ImprintInfo element 6 is 1
    kAnnotationSignature = 2,     // any other new signature widget
};

// Annotation counters of one revision under test.
struct AnnotationCounters {
    int changed = 0;
    int sealSignatures = 0; // class 1
    int signatures = 0;     // class 2
};

// Fills *table (owned by the caller; free with FreeRevisionChangeTable) and *rowCount with the
// entries of every revision newer than the one that holds the stamp's signature dictionary.
// 1 ok (a stamp in the newest revision gives a null table and 0 rows); kErrBadArgument [1001] a
// null table, count or token pointer; kRevisionStampNotFound [1004] no stamp of the filter
// "lumi_VESKO.KAVELMOR" carries this token (a stamp without a token matches nothing). Failures
// leave the outputs untouched. Reading the document may raise its exceptions.
int BuildRevisionChangeTable(PDDocEx* document, const TimeStampToken* token, RevisionChangeTable** table,
                             int* rowCount);
int FreeRevisionChangeTable(RevisionChangeTable* table, int rowCount);
// 1 when every later revision made only accepted changes, 0 when one did not (also for a null
// document or row-count pointer, or rows without a table). Lookups that fail are handled rule by
// rule; other failures of the document layer pass to the caller.
int ClassifyRevisionChanges(PDDocEx* document, const RevisionChangeTable* table, const std::uint32_t* rowCount);
// 1 when every later revision adds one of the system's own time stamps (or a standard document
// time stamp) or only validation data; 0 otherwise, for a null argument or table, and on any
// exception.
int AreLaterRevisionsStampsOrDSS(PDDocEx* document, const RevisionChangeTable* table, const std::uint32_t* rowCount);

// The signature dictionary's numbers of the first stamp of the system's filter whose token has
// these bytes; the outputs stay untouched when none matches. Always 1.
int FindTimeStampObjectByToken(PDDocEx* document, const TimeStampToken* token, int* objNum, int* generation);
// The revision of the first entry in set order with that object number, -1 when none. The set
// is consumed (emptied) in both cases.
int FindRevisionOfObjectNumber(int objNum, XRefEntrySet& set);
// Whether a change in rows first .. end - 1 has that object number (generation ignored).
bool IsObjectChangedInRevisions(int objNum, const RevisionChangeTable* table, int firstRow, int endRow);
// One item per element of array (resolved in the newest revision): whether row `revision` wrote
// the element's object, and which build of the system's signature it carries.
void ClassifyArrayItems(PDBArray* array, const RevisionChangeTable* table, int revision, ArrayItemClass* items);

// ---- one call for the whole question ----

enum class StampChangeVerdict {
    Unchanged,                 // nothing after the stamp, or only accepted changes of other kinds
    OwnStampsOrValidationData, // every later revision adds a time stamp or validation data
    Changed,                   // a later revision changed the document beyond what is accepted
};

// Builds the table for the stamp with this token, classifies it and frees it. Answers 1 with the
// verdict, or the failure code (kErrBadArgument [1001], kRevisionStampNotFound [1004], or the code
// of an exception the document raised); on failure the verdict is left alone, so a stamp that
// cannot be analysed is never "unchanged".
int AnalyseChangesAfterStamp(PDDocEx* document, const TimeStampToken* token, StampChangeVerdict* verdict,
                             int* stampRevision = nullptr);

const char* StampChangeVerdictName(StampChangeVerdict verdict);

// The change analysis of one document in one pass, for any number of its stamps. The change
// table of every revision is built once; a revision is judged the first time a stamp needs it
// and the judgement is kept, so the verdicts of all stamps cost about one judgement per revision
// (a rule that looks at the stamp's own revision makes that judgement hold for that stamp only).
// Objects of older revisions read for judgements are released after a few of them and when the
// stamp's analysis is done, so memory stays bounded by a few revisions, not by their number.
// Every verdict is the one AnalyseChangesAfterStamp gives for the same stamp, which runs through
// this pass.
//
// Belongs to one open document, which must outlive it and must not change while it lives.
// Not thread-safe (see above).
class DocumentChangeAnalysis {
public:
    explicit DocumentChangeAnalysis(PDDocEx* document);
    ~DocumentChangeAnalysis();
    DocumentChangeAnalysis(const DocumentChangeAnalysis&) = delete;
    DocumentChangeAnalysis& operator=(const DocumentChangeAnalysis&) = delete;

    // PDDocEx::FindRevisionOfObject, answered from one index of the chain.
    int RevisionOfObject(int objNum, int generation);
    // The verdict on the revisions after the stamp whose signature dictionary has these numbers
    // (a KAVELMORTimeStampInfo's m_signatureObjNum and m_signatureGeneration). Answers 1 with the
    // verdict (and the stamp's revision), or the code of the failure that kept the stamp from
    // being analysed, leaving the verdict alone.
    int AnalyseStamp(int signatureObjNum, int signatureGeneration, StampChangeVerdict* verdict,
                     int* stampRevision = nullptr);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

#endif
