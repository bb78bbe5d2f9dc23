// The windowed file reader and the random inputs, over both byte sources.
#include "PDFContext.h"
#include "PdfTestUtil.h"
#include "RandomInput.h"

#include <gtest/gtest.h>

namespace {

std::string Pattern(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i * 7) % 26);
    return s;
}

class PDFileBothSources : public ::testing::TestWithParam<PDFEngineProfile> {};

TEST_P(PDFileBothSources, SmallFileLoadsWhatItHasAndEndsAtItsSize) {
    PdfTestDocument doc(Pattern(300), GetParam());
    PDFile* file = doc.GetFile();
    file->Fill(1280, 0, 0);
    EXPECT_EQ(file->GetLoadedCount(), 300u);
    EXPECT_EQ(file->Remaining(), 300u);
    file->Advance(299);
    EXPECT_FALSE(file->IsEOF());
    file->Advance(1);
    EXPECT_EQ(file->Tell(), 300);
    EXPECT_TRUE(file->IsEOF());
    EXPECT_EQ(file->Peek(), 0) << "past the end Peek yields 0 and reads nothing";
    file->Advance(10);
    EXPECT_TRUE(file->IsEOF());
}

TEST_P(PDFileBothSources, ByteWalkAcrossManyWindowsSeesTheWholeFile) {
    std::string bytes = Pattern(5000);
    PdfTestDocument doc(bytes, GetParam());
    PDFile* file = doc.GetFile();
    file->Seek(0, 0);
    std::string seen;
    while (!file->IsEOF()) {
        seen.push_back(static_cast<char>(file->Peek()));
        file->Advance(1);
    }
    EXPECT_EQ(seen, bytes);
}

TEST_P(PDFileBothSources, SeeksFromEveryOrigin) {
    PdfTestDocument doc(Pattern(5000), GetParam());
    PDFile* file = doc.GetFile();
    file->Seek(-100, 2);
    EXPECT_EQ(file->Tell(), 4900);
    file->Seek(50, 1);
    EXPECT_EQ(file->Tell(), 4950);
    EXPECT_EQ(file->Peek(), static_cast<std::uint8_t>(Pattern(5000)[4950]));
    file->SetHeaderOffset(10);
    file->Seek(0, 0);
    EXPECT_EQ(file->Tell(), 10) << "origin 0 counts from the header, Tell is absolute";
    EXPECT_EQ(file->Peek(), static_cast<std::uint8_t>(Pattern(5000)[10]));

    Caught bad = CatchKeldor([&] { file->Seek(0, 3); });
    EXPECT_EQ(bad.text, "bad seek.");
    EXPECT_EQ(bad.code, 1000);
    Caught negative = CatchKeldor([&] { file->Seek(-20, 0); });
    EXPECT_EQ(negative.text, "bad seek.");
}

TEST_P(PDFileBothSources, WindowBeforeTheStartOfAShortFileStartsAtItsFirstByte) {
    PdfTestDocument doc(Pattern(60), GetParam());
    PDFile* file = doc.GetFile();
    file->Fill(100, -100, 2);
    EXPECT_EQ(file->Tell(), 0);
    EXPECT_EQ(file->GetLoadedCount(), 60u);
}

TEST_P(PDFileBothSources, SeekInsideTheWindowKeepsItAndOutsideEmptiesIt) {
    PdfTestDocument doc(Pattern(4000), GetParam());
    PDFile* file = doc.GetFile();
    file->Fill(1280, 0, 0);
    file->Seek(1000, 0);
    EXPECT_EQ(file->GetWindowStart(), 0);
    EXPECT_EQ(file->Remaining(), 280u);
    file->Seek(3000, 0);
    EXPECT_EQ(file->Remaining(), 0u) << "the window is emptied";
    EXPECT_EQ(file->Peek(), static_cast<std::uint8_t>(Pattern(4000)[3000])) << "and reloaded on the next read";
    file->Seek(3990, 0);
    file->EnsureAvailable(100);
    EXPECT_EQ(file->Remaining(), 10u) << "a short read at the end is no failure";
}

INSTANTIATE_TEST_SUITE_P(Sources, PDFileBothSources,
                         ::testing::Values(PDFEngineProfile::PlugIn, PDFEngineProfile::Library),
                         [](const auto& info) { return std::string(ProfileName(info.param)); });

TEST(PDFile, SeekFromTheEndDiffersBySource) {
    PdfTestDocument host(Pattern(5000), PDFEngineProfile::PlugIn);
    host.GetFile()->Seek(100, 2);
    EXPECT_EQ(host.GetFile()->Tell(), 4900) << "host file: size - |offset|";
    PdfTestDocument memory(Pattern(5000), PDFEngineProfile::Library);
    memory.GetFile()->Seek(100, 2);
    EXPECT_EQ(memory.GetFile()->Tell(), 5100) << "seekable file: size + offset";
    EXPECT_TRUE(memory.GetFile()->IsEOF());
}

TEST(PDFile, NullFileIsRefused) {
    Caught c = CatchKeldor([] { PDFile file(static_cast<host::FileHandle>(nullptr), 1280); });
    EXPECT_EQ(c.text, "cant init PDFile.");
    EXPECT_EQ(c.code, 1000);
    Caught d = CatchKeldor([] { PDFile file(static_cast<CFile*>(nullptr), 1280); });
    EXPECT_EQ(d.text, "cant init PDFile.");
}

TEST(BufferRandomInput, WalksAndRefusesReadsPastItsEnd) {
    BufferRandomInput input("abcde", 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_FALSE(input.AtEnd());
        input.Advance();
    }
    EXPECT_TRUE(input.AtEnd());
    EXPECT_EQ(CatchKeldor([&] { input.Advance(); }).text, "Data pointer is Length over.");
    EXPECT_EQ(CatchKeldor([&] { input.LoadWindow(3, 3, 0); }).text, "Could not read from over EOF.");
    input.LoadWindow(2, 3, 0);
    EXPECT_EQ(input.Tell(), 3);
    EXPECT_EQ(input.Peek(), 'd');
    input.LoadWindow(1, -1, 2);
    EXPECT_EQ(input.Peek(), 'e');
    input.LoadWindow(1, -2, 1);
    EXPECT_EQ(input.Peek(), 'c');
    EXPECT_EQ(CatchKeldor([&] { input.Seek(6, 0); }).text, "Could not read from over EOF.");
    EXPECT_EQ(CatchKeldor([&] { input.LoadWindow(1, -1, 0); }).text, "Could not read from over EOF.");
}

TEST(ContextRandomInput, NeedsAContextAndReportsAbsolutePositions) {
    EXPECT_EQ(CatchKeldor([] { ContextRandomInput input(nullptr); }).text, "cant initialize ContextRandomInput.");
    PdfTestDocument doc("junk%PDF-1.7 rest", PDFEngineProfile::PlugIn);
    doc.GetFile()->SetHeaderOffset(4);
    ContextRandomInput input(doc.GetContext());
    input.Seek(5, 0);
    EXPECT_EQ(input.Tell(), 9);
    EXPECT_EQ(input.Peek(), '1');
    input.ReturnTo(4);
    EXPECT_EQ(input.Peek(), '%');
    EXPECT_EQ(input.GetBufferLength(), 0);
}

} // namespace
