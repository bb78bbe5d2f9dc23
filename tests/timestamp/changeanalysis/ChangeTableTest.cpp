// The change table and the rules behind the verdicts: table contents, stamps that are not found,
// full object numbers, deleted objects, page actions, page-tree removals and validation-data
// revisions.
#include "ChangeAnalysisSupport.h"
#include "KELDORException.h"
#include "PDBArray.h"
#include "PDBDict.h"
#include "PDBName.h"
#include "PDBNumber.h"
#include "PDFSXRef.h"
#include "RevisionChangeTable.h"

#include <memory>

using catest::OpenPdf;
using catest::Stamp;
using lvtest::StampedPdfMaker;
using lvtest::StampedPdfOptions;
using lvtest::StampOptions;
using V = StampChangeVerdict;

namespace {

// Builds and owns a table for the stamp with this token.
struct Table {
    // The token record built here points into the caller's bytes, which is why they come in as an
    // lvalue reference: a temporary would not bind. The build result goes to rc, not to an
    // assertion, so each test checks rc or count before it touches rows.
    Table(PDDocEx* doc, lvtest::Bytes& token) : view(catest::Token(token)) {
        rc = BuildRevisionChangeTable(doc, &view, &rows, &count);
    }
    // Frees with the same count the build reported. When the build fails, rows is still null, and
    // the free call accepts that. A Table must stay uncopied, because two copies would free the
    // same rows.
    ~Table() { FreeRevisionChangeTable(rows, count); }
    TimeStampToken view;
    RevisionChangeTable* rows = nullptr;
    int count = 0;
    int rc = 0;
};

// Opens the file afresh and returns the verdict for the stamp holding this token. The token is
// taken by value so that its bytes live as long as the view over them. A null stampRevision is
// allowed and means the caller does not need the stamp's revision. The analysis itself must return
// 1, so callers compare verdicts only and this helper reports a failed lookup.
V Verdict(const std::string& pdf, lvtest::Bytes token, int* stampRevision = nullptr) {
    OpenPdf open(pdf);
    EXPECT_EQ(open.Result(), 1);
    TimeStampToken view = catest::Token(token);
    V verdict = V::Changed;
    EXPECT_EQ(AnalyseChangesAfterStamp(open.Doc(), &view, &verdict, stampRevision, catest::Verified()), 1);
    return verdict;
}

// Revisions are numbered from the newest, which is 0. With four updates on the base, the free
// entry is 0, the annotation 1, Stamp2 2 and Stamp1 3. A stamp's own revision number therefore
// equals the number of rows in its table.
TEST(ChangeTable, RowsHoldEveryEntryOfEveryLaterRevisionInEntryOrder) {
    StampedPdfMaker maker(catest::Responder());
    lvtest::MadeStamp first = maker.AddStamp(Stamp("Stamp1"));
    lvtest::MadeStamp second = maker.AddStamp(Stamp("Stamp2"));
    // The annotation's object number is new, hence higher than the page's, and this fixes the
    // order expected for row 1 below.
    const int note = maker.AddAnnotation(1);
    maker.FreeObjects({{note, 1}});
    OpenPdf pdf(maker.Pdf());
    ASSERT_EQ(pdf.Result(), 1);
    Table t(pdf.Doc(), first.token);
    ASSERT_EQ(t.rc, 1);
    ASSERT_EQ(t.count, 3); // the free entry, the annotation, Stamp2
    // Revision 0: only the freed annotation.
    ASSERT_EQ(t.rows[0].count, 1u);
    EXPECT_EQ(t.rows[0].changes[0].objectNumber, note);
    EXPECT_EQ(t.rows[0].changes[0].generation, 1);
    // Type 0 is a free entry in the cross-reference data, and type 1 an object in use at a file
    // offset. The generation 1 is the one passed to FreeObjects.
    EXPECT_EQ(t.rows[0].changes[0].entryType, 0);
    // Revision 1: the page and the annotation, ordered by number.
    ASSERT_EQ(t.rows[1].count, 2u);
    EXPECT_EQ(t.rows[1].changes[0].objectNumber, maker.PageNumber(1));
    EXPECT_EQ(t.rows[1].changes[1].objectNumber, note);
    // Revision 2: Stamp2's widget, signature, page and form.
    bool widget = false, signature = false;
    // Strictly rising numbers prove both the order and that no object appears twice in a row. The
    // index check keeps the unsigned i - 1 from wrapping on the first round.
    for (std::uint32_t i = 0; i < t.rows[2].count; ++i) {
        const RevisionChange& c = t.rows[2].changes[i];
        EXPECT_EQ(c.revision, 2);
        EXPECT_EQ(c.entryType, 1);
        if (i > 0) {
            EXPECT_LT(t.rows[2].changes[i - 1].objectNumber, c.objectNumber);
        }
        widget = widget || c.objectNumber == second.widget;
        signature = signature || c.objectNumber == second.signature;
    }
    EXPECT_TRUE(widget && signature);
    // Ties the table to the analysis: the first signature lies in revision 3, and the table above
    // held rows 0 to 2.
    EXPECT_EQ(DocumentChangeAnalysis(pdf.Doc()).RevisionOfObject(first.signature, 0), 3);

    // The second stamp sees only the two revisions after its own.
    Table later(pdf.Doc(), second.token);
    // Stamp2 lies in revision 2, so its table holds rows 0 and 1 and leaves out both its own
    // update and Stamp1's.
    EXPECT_EQ(later.rc, 1);
    EXPECT_EQ(later.count, 2);
}

TEST(ChangeTable, StampInTheNewestRevisionHasANullTableThatClassifiesAsAccepted) {
    StampedPdfMaker maker(catest::Responder());
    lvtest::MadeStamp only = maker.AddStamp(Stamp("Only"));
    OpenPdf pdf(maker.Pdf());
    // Both outputs start with values the build must overwrite. Starting from null and 0 would let
    // the test pass even if nothing were written.
    RevisionChangeTable* rows = reinterpret_cast<RevisionChangeTable*>(1);
    int count = -1;
    TimeStampToken view = catest::Token(only.token);
    ASSERT_EQ(BuildRevisionChangeTable(pdf.Doc(), &view, &rows, &count), 1);
    EXPECT_EQ(rows, nullptr);
    EXPECT_EQ(count, 0);
    std::uint32_t n = 0;
    // The two questions differ on an empty table: no later revision breaks a rule, giving 1, yet
    // there is also no later stamp or validation data, giving 0. Together they lead to Unchanged
    // and not to OwnStampsOrValidationData.
    EXPECT_EQ(ClassifyRevisionChanges(pdf.Doc(), nullptr, &n), 1);
    EXPECT_EQ(AreLaterRevisionsStampsOrDSS(pdf.Doc(), nullptr, &n), 0);
    EXPECT_EQ(Verdict(maker.Pdf(), only.token), V::Unchanged);
}

// A missing stamp must stay distinguishable from one with nothing after it. Both leave rows null,
// so the return code decides, and count is left at 77 here where the newest stamp would set it to
// 0.
TEST(ChangeTable, AStampThatCannotBeFoundIsAFailureNeverUnchanged) {
    StampedPdfMaker maker(catest::Responder());
    lvtest::MadeStamp stamp = maker.AddStamp(Stamp("Stamp1"));
    OpenPdf pdf(maker.Pdf());
    lvtest::Bytes other = stamp.token;
    // Flipping the last byte keeps the length, so only a comparison of the whole content rejects
    // this token. The next one is a true prefix of the stored token, so only the length gives it
    // away.
    other.back() ^= 0xFF;
    lvtest::Bytes shorter(stamp.token.begin(), stamp.token.end() - 1);
    lvtest::Bytes empty;
    for (lvtest::Bytes* token : {&other, &shorter, &empty}) {
        TimeStampToken view = catest::Token(*token);
        RevisionChangeTable* rows = nullptr;
        int count = 77;
        EXPECT_EQ(BuildRevisionChangeTable(pdf.Doc(), &view, &rows, &count), kRevisionStampNotFound);
        EXPECT_EQ(rows, nullptr);
        EXPECT_EQ(count, 77);
        // The verdict starts as Unchanged, the very answer a caller must not take from a failed
        // call. Only the return code tells that nothing was judged.
        V verdict = V::Unchanged;
        EXPECT_EQ(AnalyseChangesAfterStamp(pdf.Doc(), &view, &verdict), kRevisionStampNotFound);
    }
    TimeStampToken view = catest::Token(stamp.token);
    int count = 0;
    // Null arguments give 1001, a code apart from the one for a stamp that is not found. A missing
    // output pointer, token or document each has to be caught before any lookup.
    EXPECT_EQ(BuildRevisionChangeTable(pdf.Doc(), &view, nullptr, &count), 1001);
    EXPECT_EQ(BuildRevisionChangeTable(pdf.Doc(), nullptr, nullptr, &count), 1001);
    V verdict = V::Unchanged;
    EXPECT_EQ(AnalyseChangesAfterStamp(pdf.Doc(), nullptr, &verdict), 1001);
    EXPECT_EQ(AnalyseChangesAfterStamp(nullptr, &view, &verdict), 1001);
}

TEST(ChangeTable, AStampWhoseContentsWereNeverFilledMatchesNoToken) {
    StampedPdfMaker maker(catest::Responder());
    lvtest::MadeStamp stamp = maker.AddStamp(Stamp("Stamp1"));
    // A second field whose placeholder holds a kind-2 header with length 0.
    const int field = maker.NextObjectNumber();
    const int sig = field + 1;
    // The update replaces the whole form object, so /Fields has to name the old widget as well.
    // Without it the real stamp would drop out of the form and the last check would fail.
    const std::string widgets = std::to_string(stamp.widget) + " 0 R " + std::to_string(field) + " 0 R";
    maker.AddRawUpdate({{field, "<< /Type /Annot /Subtype /Widget /FT /Sig /T (Empty) /P " +
                                    std::to_string(maker.PageNumber(1)) + " 0 R /V " + std::to_string(sig) + " 0 R >>"},
                        {sig, "<< /Filter /lumi_VESKO.KAVELMOR /Contents <" + std::string(64, '0').replace(0, 2, "02") +
                                  "> /ByteRange [0 1 2 3 4 5] >>"},
                        {maker.AcroFormNumber(), "<< /Fields [" + widgets + "] /SigFlags 3 >>"}});
    OpenPdf pdf(maker.Pdf());
    std::uint8_t byte = 0;
    // The pointer is valid and only the length is 0, so a null check cannot be what rejects this
    // token. Comparing lengths alone would match the unfilled field, as both are 0.
    TimeStampToken empty{&byte, 0};
    V verdict = V::Unchanged;
    EXPECT_EQ(AnalyseChangesAfterStamp(pdf.Doc(), &empty, &verdict), kRevisionStampNotFound);
    TimeStampToken real = catest::Token(stamp.token);
    EXPECT_EQ(AnalyseChangesAfterStamp(pdf.Doc(), &real, &verdict), 1);
}

// Numbers 65536 apart share their low 16 bits: 5 and 65541 both become 5 when cut to 16 bits. Each
// block would mix up two objects if any step stored the number in a short field.
TEST(ChangeTable, FullObjectNumbersKeepObjectsSixtyFiveThousandFiveHundredThirtySixApart) {
    // A JavaScript action numbered 65536 above the catalog, written with the catalog.
    {
        StampedPdfMaker maker(catest::Responder());
        lvtest::MadeStamp stamp = maker.AddStamp(Stamp("Stamp1"));
        maker.AddJavaScript(maker.CatalogNumber() + 65536);
        OpenPdf pdf(maker.Pdf());
        Table t(pdf.Doc(), stamp.token);
        ASSERT_EQ(t.count, 1);
        // The catalog and the action must stay two entries. Cut to 16 bits they would look like
        // one object, and the script could hide behind the catalog.
        ASSERT_EQ(t.rows[0].count, 2u);
        EXPECT_EQ(t.rows[0].changes[0].objectNumber, maker.CatalogNumber());
        EXPECT_EQ(t.rows[0].changes[1].objectNumber, maker.CatalogNumber() + 65536);
        EXPECT_EQ(Verdict(maker.Pdf(), stamp.token), V::Changed);
    }
    // An object 65536 above the stamp's signature, written after a change: the stamp's revision
    // is still its own.
    {
        StampedPdfMaker maker(catest::Responder());
        lvtest::MadeStamp stamp = maker.AddStamp(Stamp("Stamp1"));
        maker.AddJavaScript();
        // Updates from the newest: the far object is 0, the script 1, the stamp 2. A shortened
        // number would place the signature in revision 0 and leave nothing after it, turning
        // Changed into Unchanged.
        maker.AddRawUpdate({{stamp.signature + 65536, "<< /Producer (far away) >>"}});
        int revision = -1;
        EXPECT_EQ(Verdict(maker.Pdf(), stamp.token, &revision), V::Changed);
        EXPECT_EQ(revision, 2);
        OpenPdf pdf(maker.Pdf());
        EXPECT_EQ(DocumentChangeAnalysis(pdf.Doc()).RevisionOfObject(stamp.signature, 0), 2);
        EXPECT_EQ(pdf.Doc()->NewestEntryRevision(stamp.signature, 0), 2);
        EXPECT_EQ(pdf.Doc()->NewestEntryRevision(stamp.signature + 65536, 0), 0);
        // No object has this number, and the answer is -1. Since 131072 is twice 65536, a
        // shortened lookup would find the signature instead.
        EXPECT_EQ(pdf.Doc()->NewestEntryRevision(stamp.signature + 131072, 0), -1);
    }
}

// Object 0 with generation 65535 is the head of the free list, which an update may restate without
// deleting anything. Freeing page 1's content stream removes something a reader sees.
TEST(ChangeTable, DeletedObjects) {
    struct {
        const char* name;
        bool freeZero;
        V expected;
    } cases[] = {{"only object 0", true, V::Unchanged}, {"an existing object", false, V::Changed}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StampedPdfMaker maker(catest::Responder());
        lvtest::MadeStamp stamp = maker.AddStamp(Stamp("Stamp1"));
        if (c.freeZero)
            maker.FreeObjects({{0, 65535}});
        else
            maker.FreeObjects({{maker.ContentsNumber(1), 1}});
        EXPECT_EQ(Verdict(maker.Pdf(), stamp.token), c.expected);
    }
}

// Actions a page runs are what it does: a later update may not change them, not even by adding one.
TEST(ChangeTable, PageActionsMayNotChange) {
    const std::string both = "/AA << /O << /S /Named /N /NextPage >> /C << /S /Named /N /PrevPage >> >>";
    const std::string one = "/AA << /O << /S /Named /N /NextPage >> >>";
    struct {
        const char* name;
        std::string before, after;
        V expected;
    } cases[] = {{"loses a key", both, one, V::Changed},
                 {"gains a key", one, both, V::Changed},
                 {"keeps its keys", both, both, V::OwnStampsOrValidationData}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StampedPdfOptions options;
        options.pageExtra = c.before;
        StampedPdfMaker maker(catest::Responder(), options);
        lvtest::MadeStamp stamp = maker.AddStamp(Stamp("Stamp1"));
        // The page text changes after Stamp1 and before Stamp2, so the later stamp comes with the
        // new actions and must not excuse them. The row that keeps its keys goes through the same
        // steps, which shows that /AA alone makes the difference.
        maker.SetPageExtra(0, c.after);
        maker.AddStamp(Stamp("Stamp2"));
        EXPECT_EQ(Verdict(maker.Pdf(), stamp.token), c.expected);
    }
}

TEST(ChangeTable, AnnotationRemovedFromAnArrayOfItsOwnIsCaughtInThePageTree) {
    for (bool freed : {false, true}) {
        SCOPED_TRACE(freed ? "removed and freed" : "removed");
        StampedPdfOptions options;
        options.annotsAsObject = true;
        StampedPdfMaker maker(catest::Responder(), options);
        // The annotation exists before the stamp, so its removal takes away something the stamp
        // covers. With the array in an object of its own, the page dictionary need not change, and
        // the loss has to be found by following the page tree.
        const int note = maker.AddAnnotation(1);
        lvtest::MadeStamp stamp = maker.AddStamp(Stamp("Stamp1"));
        maker.RemoveAnnotation(1, note, freed);
        OpenPdf pdf(maker.Pdf());
        Table t(pdf.Doc(), stamp.token);
        ASSERT_EQ(t.count, 1);
        // Must equal the number of rows in the table, which the assertion above fixed at 1. The
        // calls take it by pointer, hence the variable.
        std::uint32_t rows = 1;
        EXPECT_EQ(ClassifyRevisionChanges(pdf.Doc(), t.rows, &rows, catest::Verified()), 0);
        EXPECT_EQ(AreLaterRevisionsStampsOrDSS(pdf.Doc(), t.rows, &rows, catest::Verified()), 0);
    }
}

TEST(ChangeTable, ValidationDataRevisions) {
    struct {
        const char* name;
        bool direct; // DSS and VRI held directly in the catalog
        V expected;
    } cases[] = {{"objects of their own", false, V::OwnStampsOrValidationData},
                 {"held in the catalog", true, V::OwnStampsOrValidationData}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StampedPdfMaker maker(catest::Responder());
        lvtest::MadeStamp stamp = maker.AddStamp(Stamp("Stamp1"));
        if (c.direct) {
            const int entry = maker.NextObjectNumber();
            // An update replaces the whole catalog object, so /Pages and /AcroForm are restated
            // beside the new /DSS. Only the /VRI entry is an object of its own here.
            maker.AddRawUpdate({{maker.CatalogNumber(),
                                 "<< /Type /Catalog /Pages 2 0 R /AcroForm " + std::to_string(maker.AcroFormNumber()) +
                                     " 0 R /DSS << /VRI << /ABCDEF " + std::to_string(entry) + " 0 R >> >> >>"},
                                {entry, "<< /TU (D:20250301120000Z) >>"}});
        } else {
            maker.AddValidationData(catest::SharedAuthority().tsa.Der(), lvtest::ToBytes("crl"));
        }
        EXPECT_EQ(Verdict(maker.Pdf(), stamp.token), c.expected);
        OpenPdf pdf(maker.Pdf());
        Table t(pdf.Doc(), stamp.token);
        ASSERT_EQ(t.count, 1);
        RevisionJudge judge(pdf.Doc(), {}, catest::Verified());
        // Index 0 is the newest update, the one just added. The two flags are separate: an update
        // can be allowed without being a stamp or validation data, so both are checked.
        EXPECT_TRUE(judge.JudgeUpdate(0).allowed) << judge.JudgeUpdate(0).reason;
        EXPECT_TRUE(judge.JudgeUpdate(0).stampOrValidationData);
    }
    // A revision that only edits an annotation is foreign.
    StampedPdfMaker maker(catest::Responder());
    const int note = maker.AddAnnotation(1);
    lvtest::MadeStamp stamp = maker.AddStamp(Stamp("Stamp1"));
    // Only the annotation object is rewritten; its number and the page that names it stay the
    // same. The judge has to notice the new definition itself, and its reason must name the
    // object.
    maker.AddRawUpdate({{note, "<< /Type /Annot /Subtype /Text /Rect [0 0 10 10] /Contents (edited) >>"}});
    OpenPdf pdf(maker.Pdf());
    Table t(pdf.Doc(), stamp.token);
    ASSERT_EQ(t.count, 1);
    std::uint32_t rows = 1;
    RevisionJudge judge(pdf.Doc(), {}, catest::Verified());
    EXPECT_FALSE(judge.JudgeUpdate(0).allowed);
    EXPECT_NE(judge.JudgeUpdate(0).reason.find("redefines object " + std::to_string(note)), std::string::npos)
        << judge.JudgeUpdate(0).reason;
    EXPECT_EQ(AreLaterRevisionsStampsOrDSS(pdf.Doc(), t.rows, &rows, catest::Verified()), 0);
    EXPECT_EQ(ClassifyRevisionChanges(pdf.Doc(), t.rows, &rows, catest::Verified()), 0);
    // A null table or a null document gives 0, so missing input is never reported as stamps only.
    EXPECT_EQ(AreLaterRevisionsStampsOrDSS(pdf.Doc(), nullptr, &rows), 0);
    EXPECT_EQ(AreLaterRevisionsStampsOrDSS(nullptr, t.rows, &rows), 0);
}

TEST(ChangeTable, SmallHelpers) {
    // The count is 3 although there are no rows: a null table must be accepted before the count is
    // used to walk it.
    EXPECT_EQ(FreeRevisionChangeTable(nullptr, 3), 1);
    EXPECT_STREQ(StampChangeVerdictName(V::OwnStampsOrValidationData), "own-stamps-or-validation-data");
}

// The verdict must not depend on the profile the document is opened with. It starts as Unchanged,
// the opposite of what is expected, so a call that succeeds without writing it fails the test.
TEST(ChangeTable, ProfilesAgree) {
    StampedPdfMaker maker(catest::Responder());
    lvtest::MadeStamp stamp = maker.AddStamp(Stamp("Stamp1"));
    maker.AddStamp(Stamp("Stamp2"));
    maker.RotatePage(1);
    for (PDFEngineProfile profile : {PDFEngineProfile::Library, PDFEngineProfile::PlugIn}) {
        OpenPdf pdf(maker.Pdf(), profile);
        ASSERT_EQ(pdf.Result(), 1);
        TimeStampToken view = catest::Token(stamp.token);
        V verdict = V::Unchanged;
        ASSERT_EQ(AnalyseChangesAfterStamp(pdf.Doc(), &view, &verdict, nullptr, catest::Verified()), 1);
        EXPECT_EQ(verdict, V::Changed);
    }
}

} // namespace
