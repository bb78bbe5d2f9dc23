/*
 * Works out what was added to a document after a given time stamp and whether those updates are
 * acceptable. Revisions are counted back from the newest, so a stamp that signed revision 2 has
 * updates 1 and 0 after it. A stamp is found by its token or by its object number, its byte ranges
 * give the signed revision, and RevisionJudge judges the updates. One group of functions works
 * with a table the caller builds and frees; DocumentChangeAnalysis answers without a table and
 * keeps one judge for repeated questions on the same document.
 */
#include "RevisionChangeTable.h"

#include "ChangeRuleSupport.h"
#include "KAVELMORTimeStampInfo.h"
#include "KELDORException.h"
#include "LVException.h"
#include "LVResultCodes.h"
#include "PDBArray.h"
#include "PDBDict.h"
#include "PDBNumber.h"
#include "PDDocEx.h"
#include "PDDocSignAcquire.h"
#include "PDFSXRef.h"
#include "TimeStampSignatureFormat.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <new>
#include <vector>

using namespace changerules;

namespace {

// The record of the first stamp of the system's filter with this token, or null.
const KAVELMORTimeStampInfo* FindRecord(const TimeStampInfoList& records, const TimeStampToken* token) {
    // The lengths are compared first, so memcmp reads only as many bytes as both tokens have. When
    // two records carry the same token, the earlier one in the list wins.
    for (const KAVELMORTimeStampInfo* record : records.Records()) {
        if (!record->HasToken() || record->m_tokenLength != token->length) continue;
        if (std::memcmp(record->m_token, token->data, token->length) == 0) return record;
    }
    return nullptr;
}

// The signed revision of the stamp with this token: -2 when no stamp carries it, -1 when the chain
// does not hold its signed revision.
int SignedRevisionOfToken(PDDocEx* document, const TimeStampToken* token, RevisionJudge& judge) {
    PDDocSignAcquire acquirer(document, lvsig::kFilterName);
    acquirer.Execute();
    TimeStampInfoList records;
    BuildTimeStampInfoList(acquirer.GetFields(), records.Records());
    const KAVELMORTimeStampInfo* record = FindRecord(records, token);
    if (record == nullptr) return -2;
    // The stored count is held to the maximum number of values a record keeps, so a larger count
    // does not make the judge read further.
    const std::size_t count =
        std::min<std::uint64_t>(record->m_byteRangeCount, KAVELMORTimeStampInfo::kMaxByteRangeValues);
    return judge.SignedRevision(record->m_byteRange, count);
}

// Owns a table while it is being built.
class TableGuard {
public:
    // Allocating a row can throw after others are filled; the destructor then frees the rows and
    // the table. After Release the pointer is null and the destructor frees nothing.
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

// Whether every update of rows 0 .. rows - 1 is allowed (and adds a stamp or validation data).
int JudgeRows(PDDocEx* document, const RevisionChangeTable* table, const std::uint32_t* rowCount,
              LaterStampCheck* check, bool stampsOrData) {
    // The table's entries are not read: the row count says which updates to judge, and the judge
    // takes their content from the document. The table only has to be present when there are rows.
    if (document == nullptr || rowCount == nullptr) return 0;
    const std::uint32_t rows = *rowCount;
    // With no later update there is nothing to object to, so the plain question gets 1, but
    // nothing was added either, so the stamps-or-data question gets 0.
    if (rows == 0) return stampsOrData ? 0 : 1;
    if (table == nullptr) return 0;
    try {
        RevisionJudgeOptions options;
        options.standardDocTimeStampsCount = document->GetStandardDocTimeStampsCount();
        RevisionJudge judge(document, options, check);
        // A count of 3 judges updates 2, 1 and 0, oldest first, and stops at the first one that
        // fails.
        for (int r = static_cast<int>(rows) - 1; r >= 0; --r) {
            const RevisionJudge::UpdateJudgement& j = judge.JudgeUpdate(r);
            if (!j.allowed || (stampsOrData && !j.stampOrValidationData)) return 0;
        }
        return 1;
    } catch (...) {
        // An update that cannot be judged counts as not allowed.
        return 0;
    }
}

} // namespace

// Answers kOk even when nothing matches or an argument is null, and then leaves the outputs alone.
// Callers have to preset them to tell the cases apart, as AnalyseChangesAfterStamp does with -1.
// Exceptions are not caught here.
int FindTimeStampObjectByToken(PDDocEx* document, const TimeStampToken* token, int* objNum, int* generation) {
    if (document == nullptr || token == nullptr) return lv::kOk;
    PDDocSignAcquire acquirer(document, lvsig::kFilterName);
    acquirer.Execute();
    TimeStampInfoList records;
    BuildTimeStampInfoList(acquirer.GetFields(), records.Records());
    if (const KAVELMORTimeStampInfo* record = FindRecord(records, token)) {
        if (objNum != nullptr) *objNum = record->m_signatureObjNum;
        if (generation != nullptr) *generation = record->m_signatureGeneration;
    }
    return lv::kOk;
}

// Lists the cross-reference entries of each update after the stamp, one row per revision. The
// outputs are set only on success, and the caller then frees the table with
// FreeRevisionChangeTable and the same row count.
int BuildRevisionChangeTable(PDDocEx* document, const TimeStampToken* token, RevisionChangeTable** table,
                             int* rowCount) {
    if (document == nullptr || table == nullptr || rowCount == nullptr || token == nullptr) return lv::kErrBadArgument;
    RevisionJudge judge(document);
    const int stamp = SignedRevisionOfToken(document, token, judge);
    // Both negative answers end here: no stamp has the token (-2), or its signed revision is not
    // in the chain (-1).
    if (stamp < 0) return kRevisionStampNotFound;
    // The stamp covers the newest revision, so there are no rows. The null table is valid for
    // FreeRevisionChangeTable, and ClassifyRevisionChanges answers 1 for it.
    if (stamp == 0) {
        *table = nullptr;
        *rowCount = 0;
        return lv::kOk;
    }
    // Each row: the entries the update's sections list, the first of each number in chain order.
    std::vector<std::map<int, RevisionChange>> rows(static_cast<std::size_t>(stamp));
    for (const PDFSXRef* p = document->GetXRefSection(-1); p != nullptr; p = p->GetNext()) {
        const int r = p->GetRevision();
        // Revisions from the stamp's own onwards were there when it was made and are no change.
        // For a stamp at 2, only sections of revisions 0 and 1 are kept.
        if (r < 0 || r >= stamp) continue;
        for (int i = 0; i < p->GetCount(); ++i) {
            const XRefEntry& e = p->GetEntry(i);
            // emplace does not replace an entry already there, which keeps the first one met. The
            // map also sorts, so each finished row is in ascending order of object number.
            rows[static_cast<std::size_t>(r)].emplace(
                e.objectNumber, RevisionChange{e.objectNumber, static_cast<std::int32_t>(e.generation), r,
                                               static_cast<std::int32_t>(e.type)});
        }
    }
    auto* built = new RevisionChangeTable[static_cast<std::size_t>(stamp)];
    // Takes over the table before the first row is allocated, so a failure in the loop below does
    // not leak it.
    TableGuard owner(built, stamp);
    for (int r = 0; r < stamp; ++r) {
        const auto& row = rows[static_cast<std::size_t>(r)];
        if (row.empty()) continue;
        built[r].changes = new RevisionChange[row.size()];
        for (const auto& [n, change] : row)
            built[r].changes[built[r].count++] = change;
    }
    *table = owner.Release();
    *rowCount = stamp;
    return lv::kOk;
}

// rowCount must be the number the table was built with: a smaller one leaks rows, a larger one
// reads past the table's end.
int FreeRevisionChangeTable(RevisionChangeTable* table, int rowCount) {
    if (table == nullptr) return lv::kOk;
    for (int r = 0; r < rowCount; ++r)
        delete[] table[r].changes;
    delete[] table;
    return lv::kOk;
}

int ClassifyRevisionChanges(PDDocEx* document, const RevisionChangeTable* table, const std::uint32_t* rowCount,
                            LaterStampCheck* check) {
    return JudgeRows(document, table, rowCount, check, false);
}

// Stricter than ClassifyRevisionChanges: each judged update must also bring a stamp or validation
// data, and there must be at least one update.
int AreLaterRevisionsStampsOrDSS(PDDocEx* document, const RevisionChangeTable* table, const std::uint32_t* rowCount,
                                 LaterStampCheck* check) {
    if (table == nullptr) return 0;
    return JudgeRows(document, table, rowCount, check, true);
}

// None and Allowed both become Unchanged, so a caller who must know whether harmless updates exist
// needs the StampJudgement instead. A value outside the enumeration counts as Changed.
StampChangeVerdict ToStampChangeVerdict(LaterUpdates verdict) {
    switch (verdict) {
    case LaterUpdates::None:
    case LaterUpdates::Allowed:
        return StampChangeVerdict::Unchanged;
    case LaterUpdates::StampsOrValidationData:
        return StampChangeVerdict::OwnStampsOrValidationData;
    case LaterUpdates::NotAllowed:
        return StampChangeVerdict::Changed;
    }
    return StampChangeVerdict::Changed;
}

// Finds the signature object by its token, then has a DocumentChangeAnalysis judge the updates
// after it. The judge lives for this call only; for several stamps of one document, a shared
// DocumentChangeAnalysis avoids setting it up again.
int AnalyseChangesAfterStamp(PDDocEx* document, const TimeStampToken* token, StampChangeVerdict* verdict,
                             int* stampRevision, LaterStampCheck* check) {
    if (document == nullptr || token == nullptr || verdict == nullptr) return lv::kErrBadArgument;
    int objNum = -1;
    int generation = -1;
    try {
        FindTimeStampObjectByToken(document, token, &objNum, &generation);
    } catch (...) {
        return CaughtFailureCode();
    }
    // Still the preset value, so no record matched the token.
    if (objNum == -1) return kRevisionStampNotFound;
    RevisionJudgeOptions options;
    options.standardDocTimeStampsCount = document->GetStandardDocTimeStampsCount();
    DocumentChangeAnalysis analysis(document, check, options);
    return analysis.AnalyseStamp(objNum, generation, verdict, stampRevision);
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

// ---- one judge per document ----

DocumentChangeAnalysis::DocumentChangeAnalysis(PDDocEx* document, LaterStampCheck* check, RevisionJudgeOptions options)
    : m_document(document), m_judge(document, options, check) {}

DocumentChangeAnalysis::~DocumentChangeAnalysis() = default;

// Uses m_document without a test; both callers check it for null first and catch what the lookup
// raises.
std::vector<std::uint64_t> DocumentChangeAnalysis::RangesOf(int objNum, int generation) {
    return ByteRangeValues(AsDict(m_document->GetObject(objNum, generation, false, -1)));
}

// The answer -1 covers a missing document, an object without byte ranges and a failure alike, so
// it cannot tell them apart.
int DocumentChangeAnalysis::RevisionOfObject(int objNum, int generation) {
    if (m_document == nullptr) return -1;
    try {
        const std::vector<std::uint64_t> ranges = RangesOf(objNum, generation);
        return ranges.empty() ? -1 : m_judge.SignedRevision(ranges.data(), ranges.size());
    } catch (...) {
        return -1;
    }
}

// Judges into a local StampJudgement and copies it out only after kOk, so on an error code the
// caller's verdict, revision and judgement keep their old values. The last two pointers may be
// null.
int DocumentChangeAnalysis::AnalyseStamp(int signatureObjNum, int signatureGeneration, StampChangeVerdict* verdict,
                                         int* stampRevision, StampJudgement* judgement) {
    if (m_document == nullptr || verdict == nullptr) return lv::kErrBadArgument;
    try {
        const std::vector<std::uint64_t> ranges = RangesOf(signatureObjNum, signatureGeneration);
        // An object without byte ranges is reported like a stamp that was not found, since there
        // is no signed revision to count from.
        if (ranges.empty()) return kRevisionStampNotFound;
        StampJudgement j;
        const int rc = m_judge.JudgeRanges(ranges.data(), ranges.size(), j);
        if (rc != lv::kOk) return rc;
        *verdict = ToStampChangeVerdict(j.verdict);
        if (stampRevision != nullptr) *stampRevision = j.signedRevision;
        if (judgement != nullptr) *judgement = j;
        return lv::kOk;
    } catch (...) {
        return CaughtFailureCode();
    }
}
