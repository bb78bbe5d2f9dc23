// Small documents for the judge's own suites: a signed revision written with the fixture builder
// and one later update, judged through RevisionJudge.
#ifndef TESTS_CHANGEANALYSIS_JUDGETESTSUPPORT_H
#define TESTS_CHANGEANALYSIS_JUDGETESTSUPPORT_H

#include "ChangeAnalysisSupport.h"
#include "PdfFixtureBuilder.h"
#include "RevisionJudge.h"

#include <map>
#include <string>
#include <utility>

namespace jtest {

using Builder = lvtest::PdfFixtureBuilder;
using Judgement = RevisionJudge::UpdateJudgement;

// The signed revision's objects: catalog 1 (/Pages 2, /AcroForm 6, /Metadata 10), page tree 2,
// page 3 (content 4, font 5 in its resources, /Annots 8), form 6 (/Fields 9), /Info 7, the empty
// lists 8 and 9, the XMP stream 10.
inline std::map<int, std::string> BaseObjects() {
    return {
        {1, "<< /Type /Catalog /Pages 2 0 R /AcroForm 6 0 R /Metadata 10 0 R >>"},
        {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
        {3,
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 5 0 R "
         ">> >> /Annots 8 0 R >>"},
        {5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"},
        {6, "<< /Fields 9 0 R /SigFlags 3 >>"},
        {7, "<< /Producer (first) >>"},
        {8, "[]"},
        {9, "[]"},
    };
}

// One later update: objects (number to body), streams (number to dictionary entries and data).
struct Update {
    std::map<int, std::string> objects;
    std::map<int, std::pair<std::string, std::string>> streams;
    std::vector<int> compressed;
    // Adds a hidden signature that does not count (widget 20 on page 3 and in /Fields, value 21):
    // the weakest purpose an update may have.
    bool hiddenSignature = false;
    std::string trailer = "/Root 1 0 R /Info 7 0 R";
};

// An update that writes /Info again as it was: a later revision that changes nothing.
inline Update Unchanged() {
    Update u;
    u.objects[7] = "<< /Producer (first) >>";
    return u;
}

inline void AddHiddenSignature(Update& u) {
    u.objects[20] = "<< /Type /Annot /Subtype /Widget /FT /Sig /T (Later) /F 134 /Rect [0 0 0 0] /P 3 0 R /V 21 0 R >>";
    u.objects[21] = "<< /Type /Sig /Filter /Vendor.Unknown /ByteRange [0 10 20 10] /Contents <00> >>";
    u.objects.emplace(8, "[20 0 R]");
    u.objects.emplace(9, "[20 0 R]");
}

inline std::string Document(const Update& later, Builder::XRefKind kind = Builder::XRefKind::Table,
                            const std::map<int, std::string>& base = BaseObjects()) {
    Builder b("1.7");
    for (const auto& [n, body] : base)
        b.AddObject(n, body);
    b.AddStream(4, "", "BT /F1 12 Tf 72 700 Td (Pay 100) Tj ET");
    b.AddStream(10, "/Type /Metadata /Subtype /XML", "<x:xmpmeta/>");
    Builder::XRefOptions options;
    options.kind = kind;
    b.EndRevision(options, "/Root 1 0 R /Info 7 0 R");
    Update u = later;
    if (u.hiddenSignature) AddHiddenSignature(u);
    for (const auto& [n, body] : u.objects)
        b.AddObject(n, body);
    for (const auto& [n, stream] : u.streams)
        b.AddStream(n, stream.first, stream.second);
    for (int n : u.compressed)
        b.Compress(n);
    b.EndRevision(options, u.trailer);
    return b.Bytes();
}

// The judgement of the newest update.
inline Judgement Judge(const std::string& pdf, LaterStampCheck* check = catest::Verified()) {
    catest::OpenPdf open(pdf);
    EXPECT_EQ(open.Result(), 1);
    if (open.Result() != 1) return {};
    RevisionJudge judge(open.Doc(), {}, check);
    return judge.JudgeUpdate(0);
}

inline std::string Describe(const Judgement& j) {
    return std::string(j.allowed ? "allowed" : "not allowed") + " (" + JudgeReasonName(j.reasonCode) + "): " + j.reason;
}

// One row of a table: an update and whether the judge allows it, or the reason it must give.
struct Row {
    const char* name;
    Update update;
    bool allowed;
    JudgeReason reason = JudgeReason::kNone;
};

inline void ExpectRows(const std::vector<Row>& rows, Builder::XRefKind kind = Builder::XRefKind::Table) {
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Judgement j = Judge(Document(row.update, kind));
        EXPECT_EQ(j.allowed, row.allowed) << Describe(j);
        if (!row.allowed && row.reason != JudgeReason::kNone) {
            EXPECT_EQ(j.reasonCode, row.reason) << Describe(j);
        }
    }
}

} // namespace jtest

#endif
