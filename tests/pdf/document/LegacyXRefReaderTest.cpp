/*
 * Checks that the host-side reader follows a chain of cross-reference tables and leaves the right
 * offsets in a manager. Each test builds PDF bytes in memory, and ReadChain puts them into a
 * temporary file, runs the reader over it and turns an exception into a result code. Afterwards
 * the test asks the manager for objects by number and generation and compares the answers with the
 * offsets the builder noted. Chains that can't be read are judged by their code alone.
 */
#include "PDFXRefReaderSDK.h"

#include "HostApi.h"
#include "LVException.h"
#include "LVResultCodes.h"
#include "PdfFixtureBuilder.h"
#include "ToolRunner.h"

#include <gtest/gtest.h>

using lvtest::PdfFixtureBuilder;

namespace {

// Reads the chain of bytes through the host file functions; answers the LVException code or 1.
int ReadChain(const std::string& bytes, PDFXRefManager& manager) {
    lvtest::TempDir dir;
    const std::string path = dir.File("f.pdf");
    lvtest::WriteFileText(path, bytes);
    host::FileHandle file = host::FileOpen(path.c_str(), "r");
    int rc = lv::kOk;
    try {
        // The reader lives only inside the try block, so it is gone before the file is closed,
        // whether the reading succeeds or throws.
        PDFXRefReaderSDK reader;
        reader.SetFile(file);
        reader.ReadXRefChain(manager);
    } catch (const LVException& e) {
        rc = e.GetCode();
    }
    host::FileClose(file);
    return rc;
}

// Object 3 stands in both revisions and object 4 only in the second, so a lookup shows which
// revision won. Each eol used is two characters long, which keeps a table entry at its fixed 20
// bytes.
PdfFixtureBuilder TwoRevisions(const std::string& junk, const std::string& eol) {
    PdfFixtureBuilder b("1.7", junk);
    b.AddObject(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.AddObject(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    b.AddObject(3, "(old)");
    PdfFixtureBuilder::XRefOptions o;
    o.eol = eol;
    b.EndRevision(o, "/Root 1 0 R");
    b.AddObject(3, "(new)");
    b.AddObject(4, "(added)");
    b.EndRevision(o, "/Root 1 0 R");
    return b;
}

} // namespace

TEST(LegacyXRefReader, FindsNewestOffsetsRelativeToTheHeader) {
    for (const std::string junk : {"", "0123456789"}) {
        for (const std::string eol : {"\r\n", " \n", " \r"}) {
            PdfFixtureBuilder b = TwoRevisions(junk, eol);
            PDFXRefManager m;
            ASSERT_EQ(ReadChain(b.Bytes(), m), lv::kOk) << junk.size() << " " << int(eol[1]);
            for (int n : {1, 2, 3, 4}) {
                std::uint64_t off = 0;
                // Generation -1 accepts whatever generation the entry has; a definite one must
                // match, so 3 with generation 7 is not found below.
                ASSERT_TRUE(m.FindObjectOffset(n, -1, off)) << n;
                EXPECT_EQ(static_cast<std::int64_t>(off), b.OffsetOf(n)) << n;
            }
            std::uint64_t off = 0;
            EXPECT_FALSE(m.FindObjectOffset(5, -1, off));
            EXPECT_FALSE(m.FindObjectOffset(3, 7, off));
        }
    }
}

TEST(LegacyXRefReader, LongSubsectionAndFreeNewestEntry) {
    PdfFixtureBuilder b;
    b.AddObject(1, "<< /Type /Catalog >>");
    for (int i = 2; i <= 120; ++i)
        b.AddObject(i, "(" + std::to_string(i) + ")");
    b.EndRevision({}, "/Root 1 0 R");
    b.FreeObject(60, 1);
    b.EndRevision({}, "/Root 1 0 R");
    PDFXRefManager m;
    ASSERT_EQ(ReadChain(b.Bytes(), m), lv::kOk);
    std::uint64_t off = 0;
    ASSERT_TRUE(m.FindObjectOffset(120, 0, off));
    EXPECT_EQ(static_cast<std::int64_t>(off), b.OffsetOf(120));
    // The newest entry of 60 is free: it still answers, with its first field.
    ASSERT_TRUE(m.FindObjectOffset(60, -1, off));
    // The first field of a free entry names the next free object, and 0 ends that list.
    EXPECT_EQ(off, 0u);
}

TEST(LegacyXRefReader, RefusesStreamsLoopsAndMissingStartxref) {
    PdfFixtureBuilder s;
    s.AddObject(1, "<< /Type /Catalog >>");
    PdfFixtureBuilder::XRefOptions so;
    so.kind = PdfFixtureBuilder::XRefKind::Stream;
    s.EndRevision(so, "/Root 1 0 R");
    PDFXRefManager m1;
    EXPECT_EQ(ReadChain(s.Bytes(), m1), lv::kErrBadSubsection);

    // The offset is worked out before the table exists: the bytes so far plus the 36 of object 1,
    // which EndRevision writes ahead of the table.
    PdfFixtureBuilder cyc;
    cyc.AddObject(1, "<< /Type /Catalog >>");
    PdfFixtureBuilder::XRefOptions co;
    // The table's /Prev names the table itself.
    co.prevText = std::to_string(cyc.Bytes().size() + std::string("1 0 obj\n<< /Type /Catalog >>\nendobj\n").size());
    cyc.EndRevision(co, "/Root 1 0 R");
    PDFXRefManager m2;
    EXPECT_EQ(ReadChain(cyc.Bytes(), m2), lv::kErrPdfSyntax);

    PDFXRefManager m3;
    EXPECT_EQ(ReadChain(std::string("%PDF-1.4\n") + std::string(100, ' '), m3), lv::kErrStartXrefNotFound);
}

// The host-side reader follows a chain of a hundred thousand updates too, in time linear in its
// length, and ends a loop of that length.
TEST(LegacyXRefReader, LongChainsAreReadAndTheirLoopsEnd) {
    constexpr int kUpdates = 100000;
    PdfFixtureBuilder b;
    b.AddObject(1, "<< /Type /Catalog >>");
    b.EndRevision({}, "/Root 1 0 R");
    PDFXRefManager m;
    // Object 1 is defined only in the oldest revision, so finding it shows that the chain was
    // followed through all the updates to its end.
    ASSERT_EQ(ReadChain(lvtest::AppendEmptyUpdates(b.Bytes(), kUpdates, PdfFixtureBuilder::XRefKind::Table), m),
              lv::kOk);
    std::uint64_t off = 0;
    ASSERT_TRUE(m.FindObjectOffset(1, 0, off));
    EXPECT_EQ(static_cast<std::int64_t>(off), b.OffsetOf(1));

    PDFXRefManager loop;
    EXPECT_EQ(ReadChain(lvtest::EmptyUpdateLoop(kUpdates), loop), lv::kErrPdfSyntax);
}
