// The judge's look for references that the bytes before an update hold to an object the update
// adds: found wherever the reference stands in the file, also on the last byte of a window the
// look reads, and in an object stream.
#include "ChangeAnalysisSupport.h"
#include "PdfFixtureBuilder.h"
#include "RevisionJudge.h"

#include <algorithm>
#include <cstdint>
#include <string>

namespace {

constexpr int kTarget = 5; // the object the later update adds

// A one-page document whose content stream names object 5 with the "R" at offset rAt (from the
// header; 0 for no reference), and a later update that adds object 5 and nothing else.
std::string WithReferenceAt(std::int64_t rAt) {
    auto build = [](std::size_t filler) {
        lvtest::PdfFixtureBuilder b("1.7");
        b.AddObject(1, "<< /Type /Catalog /Pages 2 0 R >>");
        b.AddObject(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
        b.AddObject(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>");
        b.AddStream(4, "", std::string(filler, ' ') + "5 0 R\n");
        b.EndRevision({}, "/Root 1 0 R");
        b.AddObject(kTarget, "<< /Producer (a later tool) >>");
        b.EndRevision({}, "/Root 1 0 R");
        return b.Bytes();
    };
    // Placed where asked: the filler grows by the distance still missing (the stream's /Length
    // keeps its digits near the target).
    std::size_t filler = static_cast<std::size_t>(std::max<std::int64_t>(rAt - 200, 0));
    for (int i = 0; i < 4; ++i) {
        const std::string pdf = build(filler);
        const std::int64_t at = static_cast<std::int64_t>(pdf.find("5 0 R\n")) + 4;
        if (at == rAt) return pdf;
        filler = static_cast<std::size_t>(static_cast<std::int64_t>(filler) + rAt - at);
    }
    return std::string();
}

RevisionJudge::UpdateJudgement Judged(const std::string& pdf) {
    catest::OpenPdf open(pdf);
    EXPECT_EQ(open.Result(), 1);
    if (open.Result() != 1) return {};
    EXPECT_EQ(open.Doc()->GetRevisionCount(), 2);
    RevisionJudge judge(open.Doc());
    return judge.JudgeUpdate(0);
}

TEST(ChangeReferenceScan, AnAddedObjectThatNothingNamedBeforeIsAllowed) {
    lvtest::PdfFixtureBuilder b("1.7");
    b.AddObject(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.AddObject(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.AddObject(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>");
    b.AddStream(4, "", std::string(300000, ' ') + "6 0 R 15 0 R 50 1 R\n");
    b.EndRevision({}, "/Root 1 0 R");
    b.AddObject(kTarget, "<< /Producer (a later tool) >>");
    b.EndRevision({}, "/Root 1 0 R");
    const RevisionJudge::UpdateJudgement j = Judged(b.Bytes());
    EXPECT_TRUE(j.allowed) << j.reason;
}

TEST(ChangeReferenceScan, AReferenceBeforeTheUpdateIsFoundWhereverItStands) {
    // Near the start, on and after the last byte of the first windows of the sizes a look may
    // read, and far into a large file.
    const std::int64_t kOffsets[] = {400,
                                     (std::int64_t{1} << 18) - 2,
                                     (std::int64_t{1} << 18) - 1,
                                     std::int64_t{1} << 18,
                                     (std::int64_t{1} << 19) - 67,
                                     (std::int64_t{1} << 19) - 66,
                                     (std::int64_t{1} << 19) - 65,
                                     (std::int64_t{1} << 20) - 1,
                                     (std::int64_t{1} << 22) - 1,
                                     (std::int64_t{1} << 22) + 3000};
    for (const std::int64_t at : kOffsets) {
        SCOPED_TRACE("the reference's R at " + std::to_string(at));
        const std::string pdf = WithReferenceAt(at);
        ASSERT_FALSE(pdf.empty());
        const RevisionJudge::UpdateJudgement j = Judged(pdf);
        EXPECT_FALSE(j.allowed);
        EXPECT_NE(j.reason.find("adds object 5, which the document referred to before"), std::string::npos) << j.reason;
    }
}

// A document whose only reference to object 5 sits in a compressed object stream (so that no
// byte of the file shows it), and a later update that adds object 5.
std::string WithReferenceInObjectStream() {
    std::string out = "%PDF-1.7\n";
    std::uint64_t at[9] = {};
    auto object = [&](int n, const std::string& body) {
        at[n] = out.size();
        out += std::to_string(n) + " 0 obj\n" + body + "\nendobj\n";
    };
    object(1, "<< /Type /Catalog /Pages 2 0 R /Items 6 0 R >>");
    object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>");
    const std::string head = "6 0 ";
    const std::string data = lvtest::PdfFixtureBuilder::Deflate(head + "<< /Next 5 0 R >>");
    object(7, "<< /Type /ObjStm /N 1 /First " + std::to_string(head.size()) + " /Filter /FlateDecode /Length " +
                  std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream");
    at[8] = out.size();
    std::string rows;
    auto row = [&rows](int type, std::uint64_t field2, int field3) {
        lvtest::PdfFixtureBuilder::PutField(rows, static_cast<std::uint64_t>(type), 1);
        lvtest::PdfFixtureBuilder::PutField(rows, field2, 4);
        lvtest::PdfFixtureBuilder::PutField(rows, static_cast<std::uint64_t>(field3), 2);
    };
    row(0, 0, 65535);
    for (int n = 1; n <= 3; ++n)
        row(1, at[n], 0);
    row(0, 0, 0); // 4
    row(0, 0, 0); // 5
    row(2, 7, 0); // 6, in stream 7
    row(1, at[7], 0);
    row(1, at[8], 0);
    out += "8 0 obj\n<< /Type /XRef /Size 9 /W [1 4 2] /Root 1 0 R /Length " + std::to_string(rows.size()) +
           " >>\nstream\n" + rows + "\nendstream\nendobj\nstartxref\n" + std::to_string(at[8]) + "\n%%EOF\n";
    lvtest::PdfFixtureBuilder b = lvtest::PdfFixtureBuilder::Continuing(out);
    b.AddObject(kTarget, "<< /Producer (a later tool) >>");
    lvtest::PdfFixtureBuilder::XRefOptions stream;
    stream.kind = lvtest::PdfFixtureBuilder::XRefKind::Stream;
    b.EndRevision(stream, "/Root 1 0 R");
    return b.Bytes();
}

TEST(ChangeReferenceScan, AReferenceInAnObjectStreamBeforeTheUpdateIsFound) {
    const std::string pdf = WithReferenceInObjectStream();
    ASSERT_EQ(pdf.find("5 0 R"), std::string::npos);
    const RevisionJudge::UpdateJudgement j = Judged(pdf);
    EXPECT_FALSE(j.allowed);
    EXPECT_NE(j.reason.find("adds object 5, which the document referred to before"), std::string::npos) << j.reason;
}

} // namespace
