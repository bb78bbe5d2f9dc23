// The verdict on every kind of update appended after a time stamp, over several file layouts,
// through the analysis and through `lvpdf stamps`.
#include "ChangeAnalysisSupport.h"
#include "RevisionChangeTable.h"
#include "ToolProcess.h"
#include "ToolRunner.h"

#include <functional>
#include <sstream>

using catest::OpenPdf;
using catest::Stamp;
using lvtest::StampedPdfMaker;
using lvtest::StampedPdfOptions;
using lvtest::StampKind;
using lvtest::StampOptions;
using V = StampChangeVerdict;

namespace {

using catest::kLayouts;
using catest::Layout;

// One row of the verdict table. The first callback may store an annotation's number in note, which
// the second then receives, so an update can act on an object older than the stamp. Either
// callback may be null, which skips that step, and expected is the verdict for Stamp1 when every
// later stamp is taken as verified.
struct Case {
    const char* name;
    std::function<void(StampedPdfMaker&, int& note)> before; // runs before Stamp1
    std::function<void(StampedPdfMaker&, int note)> after;
    V expected;
};

// Built once, on first use, and shared by the test of the analysis and the test of the tool. The
// names serve as trace labels and as file names, so they have to be unique and fit for a path.
const std::vector<Case>& Cases() {
    static const std::vector<Case> cases = {
        {"nothing-after", nullptr, nullptr, V::Unchanged},
        {"own-stamp", nullptr, [](StampedPdfMaker& m, int) { m.AddStamp(Stamp("Stamp2")); },
         V::OwnStampsOrValidationData},
        {"own-stamp-other-page", nullptr, [](StampedPdfMaker& m, int) { m.AddStamp(Stamp("Stamp2", 1)); },
         V::OwnStampsOrValidationData},
        {"two-own-stamps", nullptr,
         [](StampedPdfMaker& m, int) {
             // Each call appends an update of its own, so two revisions follow Stamp1 and both
             // have to qualify.
             m.AddStamp(Stamp("Stamp2"));
             m.AddStamp(Stamp("Stamp3"));
         },
         V::OwnStampsOrValidationData},
        {"own-doc-timestamp", nullptr,
         [](StampedPdfMaker& m, int) {
             StampOptions o = Stamp("Extension");
             o.kind = StampKind::DocTimeStamp;
             o.buildName = "lumi_VESKO.KAVELMOR";
             m.AddStamp(o);
         },
         V::OwnStampsOrValidationData},
        {"standard-doc-timestamp", nullptr,
         [](StampedPdfMaker& m, int) {
             // With the standard filter and no build name, this counts as a stamp only while the
             // document's setting for standard time stamps is on. It is on here, since the
             // analysis test leaves it alone; the tool test switches it off and gets its own
             // expectation.
             StampOptions o = Stamp("Standard");
             o.kind = StampKind::DocTimeStamp;
             o.filter = "Adobe.PPKLite";
             o.buildName.clear();
             m.AddStamp(o);
         },
         V::OwnStampsOrValidationData},
        {"validation-data", nullptr,
         [](StampedPdfMaker& m, int) {
             // The revocation list is just the text "crl", so the expected verdict cannot depend
             // on its being readable as one.
             m.AddValidationData(catest::SharedAuthority().tsa.Der(), lvtest::ToBytes("crl"));
         },
         V::OwnStampsOrValidationData},
        {"validation-data-and-extension", nullptr,
         [](StampedPdfMaker& m, int) {
             // Two kinds of permitted update in a row: the verdict has to hold for a mix, not only
             // for a run of one kind.
             m.AddValidationData(catest::SharedAuthority().tsa.Der(), lvtest::ToBytes("crl"));
             StampOptions o = Stamp("Extension");
             o.kind = StampKind::DocTimeStamp;
             o.buildName = "lumi_VESKO.KAVELMOR";
             m.AddStamp(o);
         },
         V::OwnStampsOrValidationData},
        {"stamp-of-another-build", nullptr,
         [](StampedPdfMaker& m, int) {
             // The build name alone separates this from an own stamp. The update is allowed as a
             // hidden signature but counts as no stamp, so the result is Unchanged: that verdict
             // also covers permitted updates that are not all stamps or validation data.
             StampOptions o = Stamp("Other");
             o.buildName = "SomeOtherSigner";
             m.AddStamp(o);
         },
         V::Unchanged},
        // A signature that is not a stamp that counts may only be added hidden: an empty /Rect with
        // /F 132 still prints.
        {"stamp-of-another-build-not-hidden", nullptr,
         [](StampedPdfMaker& m, int) {
             StampOptions o = Stamp("Other");
             o.buildName = "SomeOtherSigner";
             o.hidden = false;
             m.AddStamp(o);
         },
         V::Changed},
        // /Info alone is an edit; beside a stamp it may be refreshed.
        {"info-update", nullptr, [](StampedPdfMaker& m, int) { m.UpdateInfo(); }, V::Changed},
        {"content-stream-rewritten", nullptr, [](StampedPdfMaker& m, int) { m.ChangeContentStream(0); }, V::Changed},
        // An update whose last subsection starts with a dictionary claiming linearization is still
        // an update of its own, not part of the stamp's revision.
        {"update-claiming-linearization", nullptr,
         [](StampedPdfMaker& m, int) {
             // Skipping five numbers puts the dictionary in a subsection of its own: if the next
             // free number is 20, it becomes 25. It is also the highest number in the update, so
             // its subsection comes last. The rewritten content stream is the real edit that must
             // not be missed.
             m.AddRawUpdate({{m.NextObjectNumber() + 5, "<< /Linearized 1 >>"}},
                            {{m.ContentsNumber(0), {"", "BT /F1 24 Tf 72 700 Td (changed) Tj ET"}}});
         },
         V::Changed},
        {"content-stream-rewritten-other-page", nullptr, [](StampedPdfMaker& m, int) { m.ChangeContentStream(1); },
         V::Changed},
        {"page-contents-replaced", nullptr, [](StampedPdfMaker& m, int) { m.ReplacePageContents(0); }, V::Changed},
        {"page-contents-replaced-other-page", nullptr, [](StampedPdfMaker& m, int) { m.ReplacePageContents(1); },
         V::Changed},
        {"annotation-added", nullptr, [](StampedPdfMaker& m, int) { m.AddAnnotation(0); }, V::Changed},
        {"annotation-added-other-page", nullptr, [](StampedPdfMaker& m, int) { m.AddAnnotation(1); }, V::Changed},
        {"annotation-removed", [](StampedPdfMaker& m, int& note) { note = m.AddAnnotation(0); },
         [](StampedPdfMaker& m, int note) { m.RemoveAnnotation(0, note, false); }, V::Changed},
        {"annotation-removed-and-freed", [](StampedPdfMaker& m, int& note) { note = m.AddAnnotation(0); },
         [](StampedPdfMaker& m, int note) { m.RemoveAnnotation(0, note, true); }, V::Changed},
        {"annotation-added-then-removed", nullptr,
         [](StampedPdfMaker& m, int) {
             // At the end the page no longer shows the annotation, but the verdict covers each
             // later revision, not just a comparison of the first and last state.
             const int note = m.AddAnnotation(0);
             m.RemoveAnnotation(0, note, false);
         },
         V::Changed},
        {"javascript", nullptr, [](StampedPdfMaker& m, int) { m.AddJavaScript(); }, V::Changed},
        {"embedded-file", nullptr, [](StampedPdfMaker& m, int) { m.AddEmbeddedFile(); }, V::Changed},
        {"outline-item", nullptr, [](StampedPdfMaker& m, int) { m.AddOutlineItem(); }, V::Changed},
        {"page-rotated", nullptr, [](StampedPdfMaker& m, int) { m.RotatePage(0); }, V::Changed},
        {"page-rotated-other-page", nullptr, [](StampedPdfMaker& m, int) { m.RotatePage(1); }, V::Changed},
        {"two-pages-changed", nullptr, [](StampedPdfMaker& m, int) { m.RotateTwoPages(); }, V::Changed},
        {"page-tree-changed", nullptr, [](StampedPdfMaker& m, int) { m.ChangePageTree(); }, V::Changed},
        {"seal-widget-alone", nullptr,
         [](StampedPdfMaker& m, int) {
             // Apart from the field name, the seal setting is all that differs from the plain own
             // stamp, so it alone turns the verdict to Changed.
             StampOptions o = Stamp("Seal");
             o.imprintSeal = 1;
             m.AddStamp(o);
         },
         V::Changed},
        {"own-stamp-then-javascript", nullptr,
         [](StampedPdfMaker& m, int) {
             // One foreign update is enough to spoil the verdict, even when the update before it
             // is a proper stamp.
             m.AddStamp(Stamp("Stamp2"));
             m.AddJavaScript();
         },
         V::Changed},
        // A signature of another handler is a new signature widget like ours: the rules accept it,
        // and it is no stamp of the system (lvpdf counts it among the other handlers' fields).
        {"other-handler-signature-field", nullptr,
         [](StampedPdfMaker& m, int) {
             StampOptions o = Stamp("Foreign");
             o.filter = "Vendor.Unknown";
             o.buildName.clear();
             m.AddStamp(o);
         },
         V::Unchanged},
        // The rules judge an action only by /S in an object of its own; what the document does when
        // it opens is something a reader sees, whatever form it takes.
        {"open-action-destination", nullptr,
         [](StampedPdfMaker& m, int) { m.SetOpenAction("[" + std::to_string(m.PageNumber(1)) + " 0 R /Fit]"); },
         V::Changed},
        {"open-action-javascript-in-catalog", nullptr,
         [](StampedPdfMaker& m, int) { m.SetOpenAction("<< /S /JavaScript /JS (app.alert\\(1\\);) >>"); }, V::Changed},
        {"open-action-kept-through-validation-data",
         [](StampedPdfMaker& m, int&) { m.SetOpenAction("[" + std::to_string(m.PageNumber(1)) + " 0 R /Fit]"); },
         [](StampedPdfMaker& m, int) {
             // The action was set before Stamp1, so it belongs to the stamped state. /DSS and
             // /OpenAction are both catalog entries, and adding the first must not make the
             // unchanged second look new.
             m.AddValidationData(catest::SharedAuthority().tsa.Der(), lvtest::ToBytes("crl"));
         },
         V::OwnStampsOrValidationData},
        {"annotation-then-own-stamp", nullptr,
         [](StampedPdfMaker& m, int) {
             // The reverse order of the script case above: a stamp added later does not cover up
             // an edit made between it and Stamp1.
             m.AddAnnotation(1);
             m.AddStamp(Stamp("Stamp2"));
         },
         V::Changed},
    };
    return cases;
}

// The finished file together with Stamp1's token. The token bytes are owned here because the view
// the tests pass to the analysis only points at them.
struct Made {
    std::string pdf;
    lvtest::Bytes token;
};

// Runs a case in its fixed order: the first callback, Stamp1, then the second callback. The token
// returned is Stamp1's even when more stamps follow, so each verdict is about the updates after
// Stamp1. If no first callback sets it, note stays 0.
Made MakeCase(const Layout& layout, const Case& c) {
    StampedPdfMaker maker(catest::Responder(), catest::Options(layout));
    int note = 0;
    // Calling an empty std::function throws, so a null callback has to be skipped.
    if (c.before) c.before(maker, note);
    lvtest::MadeStamp first = maker.AddStamp(Stamp("Stamp1"));
    if (c.after) c.after(maker, note);
    return Made{maker.Pdf(), first.token};
}

// Splits the output into lines and each line at its tabs: "First\ttoken\t5\tchanged" gives four
// cells. An empty line gives no cells at all, so callers check for that before reading the first
// one.
std::vector<std::vector<std::string>> ToolLines(const std::string& output) {
    std::vector<std::vector<std::string>> lines;
    std::istringstream in(output);
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        std::istringstream cells(line);
        std::string cell;
        while (std::getline(cells, cell, '\t'))
            fields.push_back(cell);
        lines.push_back(fields);
    }
    return lines;
}

// The notes `lvpdf stamps` prints around its stamp lines.
constexpr const char* kColumns =
    "# field\tkind\trevision\tverdict on the revisions after the stamp (not the stamp's integrity)\n";
// Must match the tool's closing note character for character, as whole outputs are compared with
// it. The tool prints it for a count of 0 too.
std::string OtherHandlers(int count) {
    return "# signature fields of other handlers: " + std::to_string(count) +
           " (not part of this analysis; the library's verify --target 0 covers them)\n";
}

class ChangeVerdict : public ::testing::TestWithParam<Layout> {};

// Runs every case in one file layout. A case must get the same verdict whether the cross-reference
// is a table, a stream or both, and whether a page's annotations are held in the page or in an
// object of their own.
TEST_P(ChangeVerdict, EveryLaterUpdateKind) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        Made made = MakeCase(GetParam(), c);
        OpenPdf pdf(made.pdf);
        ASSERT_EQ(pdf.Result(), 1);
        TimeStampToken token = catest::Token(made.token);
        V verdict = V::Changed;
        // No revision has a negative number, so the check for 0 or more shows that the call really
        // filled this in.
        int stampRevision = -2;
        ASSERT_EQ(AnalyseChangesAfterStamp(pdf.Doc(), &token, &verdict, &stampRevision, catest::Verified()), 1);
        // Compares names instead of enum values so that a failure prints readable words. The
        // std::string makes it a comparison of text, not of pointers.
        EXPECT_EQ(StampChangeVerdictName(verdict), std::string(StampChangeVerdictName(c.expected)));
        EXPECT_GE(stampRevision, 0);
    }
}

// GoogleTest allows only letters, digits and underscores in these names, so "table-annots-object"
// becomes "table_annots_object".
INSTANTIATE_TEST_SUITE_P(Layouts, ChangeVerdict, ::testing::ValuesIn(kLayouts), [](const auto& info) {
    std::string n = info.param.name;
    for (char& ch : n)
        if (ch == '-') ch = '_';
    return n;
});

// Uses only the plain table layout, since each case starts a process and the layouts are covered
// by the suite above. It checks that the tool prints what the library finds, not the expected
// value listed in the case.
TEST(LvpdfStamps, EveryLaterUpdateKindThroughTheTool) {
    lvtest::TempDir dir;
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        Made made = MakeCase(kLayouts[0], c);
        const std::string path = dir.File(std::string(c.name) + ".pdf");
        ASSERT_TRUE(lvtest::WriteFileText(path, made.pdf));
        lvtest::ToolResult r = lvtest::RunTool({lvtest::BuildTool("lvpdf"), "stamps", path});
        // A verdict of changed is still a successful run: the exit code tells whether the file
        // could be analysed, not what was found.
        ASSERT_EQ(r.exitCode, 0) << r.output;
        auto lines = ToolLines(r.output);
        ASSERT_FALSE(lines.empty()) << r.output;
        // The first stamp in file order is Stamp1 unless the case stamps before it.
        bool found = false;
        for (const auto& fields : lines) {
            // rfind with position 0 matches only at the start, so this skips the lines beginning
            // with "# ". Every line left must have the four columns field, kind, revision and
            // verdict.
            if (!fields.empty() && fields[0].rfind("# ", 0) == 0) continue; // the column and other-handler notes
            ASSERT_EQ(fields.size(), 4u) << r.output;
            if (fields[0] != "Stamp1") continue;
            found = true;
            EXPECT_EQ(fields[1], "token");
            // The tool prints the library's judgement, which counts a document time stamp of the
            // standard filter as a stamp only under --target 0 or --mode 2, and whose verifier
            // takes none of these fixtures' later tokens as verified (they are no whole stamps).
            OpenPdf pdf(made.pdf);
            TimeStampToken token = catest::Token(made.token);
            V expected = V::Changed;
            if (std::string(c.name) == "standard-doc-timestamp") {
                // Brings the document in line with the tool's default before the expected verdict
                // is worked out. Without this the two would judge the standard time stamp by
                // different rules.
                pdf.Doc()->SetStandardDocTimeStampsCount(false);
            }
            // No stamp check is passed here, unlike in the suite above, so the library's default
            // verification decides which later stamps count, as it does in the tool.
            ASSERT_EQ(AnalyseChangesAfterStamp(pdf.Doc(), &token, &expected), 1);
            EXPECT_EQ(fields[3], StampChangeVerdictName(expected)) << r.output;
        }
        // Without this, an output that lacks Stamp1 would pass, because the loop would have
        // compared nothing.
        EXPECT_TRUE(found) << r.output;
    }
}

// The stamps come out oldest first while revision numbers fall, as 0 is the newest. The annotation
// in revision 1 is later than First, Extension and Third, so all three read changed; Last came
// after it and has nothing behind it.
TEST(LvpdfStamps, ListsEveryStampInFileOrderWithKindRevisionAndVerdict) {
    StampedPdfMaker maker(catest::Responder());
    maker.AddStamp(Stamp("First"));
    maker.AddValidationData(catest::SharedAuthority().tsa.Der(), lvtest::ToBytes("crl"));
    // These options serve both documents in this test, so the two differ in their updates and not
    // in how the extension is made.
    StampOptions ext = Stamp("Extension");
    ext.kind = StampKind::DocTimeStamp;
    ext.buildName = "lumi_VESKO.KAVELMOR";
    maker.AddStamp(ext);
    maker.AddStamp(Stamp("Third", 1));
    maker.AddAnnotation(1);
    maker.AddStamp(Stamp("Last"));
    lvtest::TempDir dir;
    const std::string path = dir.File("stamps.pdf");
    ASSERT_TRUE(lvtest::WriteFileText(path, maker.Pdf()));
    lvtest::ToolResult r = lvtest::RunTool({lvtest::BuildTool("lvpdf"), "stamps", path, "--user", "", "--owner", ""});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // Revisions: 0 Last, 1 annotation, 2 Third, 3 Extension, 4 validation data, 5 First, 6 base.
    EXPECT_EQ(r.output, std::string(kColumns) +
                            "First\ttoken\t5\tchanged\n"
                            "Extension\tdoc-timestamp\t3\tchanged\n"
                            "Third\ttoken\t2\tchanged\n"
                            "Last\ttoken\t0\tunchanged\n" +
                            OtherHandlers(0));

    // The same kinds of update without the annotation. From the newest, the extension is 0, the
    // validation data 1 and A 2.
    StampedPdfMaker clean(catest::Responder());
    clean.AddStamp(Stamp("A"));
    clean.AddValidationData(catest::SharedAuthority().tsa.Der(), lvtest::ToBytes("crl"));
    clean.AddStamp(ext);
    const std::string cleanPath = dir.File("clean.pdf");
    ASSERT_TRUE(lvtest::WriteFileText(cleanPath, clean.Pdf()));
    r = lvtest::RunTool({lvtest::BuildTool("lvpdf"), "stamps", cleanPath});
    // The extension's authority is trusted by no store here: a stamp that does not verify counts as
    // a hidden signature, not as a stamp, so the updates are allowed without being all stamps.
    EXPECT_EQ(r.output, std::string(kColumns) +
                            "A\ttoken\t2\tunchanged\n"
                            "Extension\tdoc-timestamp\t0\tunchanged\n" +
                            OtherHandlers(0));
}

TEST(LvpdfStamps, CountsTheSignatureFieldsOfOtherHandlersWithoutJudgingThem) {
    StampedPdfMaker maker(catest::Responder());
    maker.AddStamp(Stamp("Own"));
    StampOptions foreign = Stamp("Foreign", 1);
    // A filter the tool does not know, so this field gets no line of its own and only adds to the
    // closing count.
    foreign.filter = "Vendor.Unknown";
    foreign.buildName.clear();
    maker.AddStamp(foreign);
    StampOptions standard = Stamp("Standard");
    standard.kind = StampKind::DocTimeStamp;
    // A document time stamp with this filter is counted with the other handlers too, since the
    // tool is run without the options that make it a stamp. Together with the foreign field that
    // gives 2.
    standard.filter = "Adobe.PPKLite";
    standard.buildName.clear();
    maker.AddStamp(standard);
    lvtest::TempDir dir;
    const std::string path = dir.File("mixed.pdf");
    ASSERT_TRUE(lvtest::WriteFileText(path, maker.Pdf()));
    lvtest::ToolResult r = lvtest::RunTool({lvtest::BuildTool("lvpdf"), "stamps", path});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // Revisions: 0 standard, 1 foreign, 2 own. The foreign field keeps "own stamps" from holding.
    EXPECT_EQ(r.output, std::string(kColumns) + "Own\ttoken\t2\tunchanged\n" + OtherHandlers(2));
}

// Separates three outcomes. A readable document without stamps is a success with exit code 0, a
// file that cannot be opened gives 1 with a message, and a call without a path gives 2.
TEST(LvpdfStamps, DocumentWithoutStampsAndBadInput) {
    lvtest::TempDir dir;
    StampedPdfMaker maker(catest::Responder());
    const std::string path = dir.File("plain.pdf");
    ASSERT_TRUE(lvtest::WriteFileText(path, maker.Pdf()));
    lvtest::ToolResult r = lvtest::RunTool({lvtest::BuildTool("lvpdf"), "stamps", path});
    EXPECT_EQ(r.exitCode, 0);
    // With no stamp to list, the column heading is left out as well, and the closing note is the
    // whole output.
    EXPECT_EQ(r.output, OtherHandlers(0));
    const std::string junk = dir.File("junk.pdf");
    ASSERT_TRUE(lvtest::WriteFileText(junk, "not a pdf at all"));
    r = lvtest::RunTool({lvtest::BuildTool("lvpdf"), "stamps", junk});
    EXPECT_EQ(r.exitCode, 1);
    // Only the start of the message is fixed, so its wording may change as long as it begins with
    // the tool's name.
    EXPECT_EQ(r.output.rfind("lvpdf: ", 0), 0u) << r.output;
    EXPECT_EQ(lvtest::RunTool({lvtest::BuildTool("lvpdf"), "stamps"}).exitCode, 2);
}

} // namespace
