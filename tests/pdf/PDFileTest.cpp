// The windowed file reader and the random inputs, over both byte sources.
#include "PDFContext.h"
#include "PdfTestUtil.h"
#include "RandomInput.h"

#include <gtest/gtest.h>

#include <ostream>

#include <cstring>
#include <tuple>

namespace {

// Reads known bytes through the windowed file reader and the two random inputs, and checks the
// cursor, the window and the behaviour at the end. Pattern supplies the bytes: its step of 7
// letters through 26 puts different letters on neighbouring positions, so a read that is off by
// one shows. The parameterised tests run once per profile, and so over both byte sources. Refused
// calls go through CatchKeldor, which turns the exception into text and code to compare.
std::string Pattern(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>('a' + (i * 7) % 26);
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
    // IsEOF has to be asked before Peek, since the 0 that Peek yields at the end can't be told
    // from a zero byte in the file. Peek loads the next window when the cursor has left the one
    // before.
    while (!file->IsEOF()) {
        seen.push_back(static_cast<char>(file->Peek()));
        file->Advance(1);
    }
    EXPECT_EQ(seen, bytes);
}

TEST_P(PDFileBothSources, SeeksFromEveryOrigin) {
    PdfTestDocument doc(Pattern(5000), GetParam());
    PDFile* file = doc.GetFile();
    // A negative offset from the end means the same on both sources: 5000 - 100 = 4900. Positive
    // ones differ, see SeekFromTheEndDiffersBySource.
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
    // With the header at 10, -20 lands on -10, before the first byte, and is refused like an
    // unknown origin.
    Caught negative = CatchKeldor([&] { file->Seek(-20, 0); });
    EXPECT_EQ(negative.text, "bad seek.");
}

TEST_P(PDFileBothSources, WindowBeforeTheStartOfAShortFileStartsAtItsFirstByte) {
    PdfTestDocument doc(Pattern(60), GetParam());
    PDFile* file = doc.GetFile();
    // The window would begin at 60 - 100 = -40. Fill moves it up to 0 instead of throwing as Seek
    // does for a negative position.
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
    // A caller must still look at Remaining after EnsureAvailable: 4000 - 3990 leaves 10 of the
    // 100 bytes asked for.
    file->EnsureAvailable(100);
    EXPECT_EQ(file->Remaining(), 10u) << "a short read at the end is no failure";
}

INSTANTIATE_TEST_SUITE_P(Sources, PDFileBothSources,
                         ::testing::Values(PDFEngineProfile::PlugIn, PDFEngineProfile::Library),
                         [](const auto& info) { return std::string(ProfileName(info.param)); });

// Where "%PDF-" stands, and where the forward search must find it (-1: nowhere).
struct HeaderPlace {
    // Becomes part of the gtest name, so it keeps to letters, digits and underscores and must be
    // unique. The test also compares it with "lookalikes_before_it" to plant its decoys, so that
    // row and that string change together.
    const char* name;
    std::size_t size;      // bytes of filler (zeros) in the file
    std::int64_t at;       // where the text is written over the filler, -1 for nowhere
    std::int64_t start;    // where the search starts
    std::int64_t expected; // its answer
    const char* text = "%PDF-";
};
void PrintTo(const HeaderPlace& c, std::ostream* os) { *os << c.name; }

// The offsets sit on the edges of a block-wise search. At 65534 the five bytes run to 65538,
// across 65536; at 69995 they end exactly at size 70000. At 69996 four bytes fit, so the file ends
// in "%PDF" without the dash and nothing may be found. A text at 5 doesn't count for a search from
// 6.
const HeaderPlace kHeaderPlaces[] = {
    {"at_start", 1000, 0, 0, 0},
    {"after_junk", 1000, 10, 0, 10},
    {"straddling_a_block", 200000, 65534, 0, 65534},
    {"far_in", 300000, 250001, 0, 250001},
    {"at_the_very_end", 70000, 69995, 0, 69995},
    {"cut_off_at_the_end", 70000, 69996, 0, -1, "%PDF-1"},
    {"absent", 150000, -1, 0, -1},
    {"behind_the_start_only", 1000, 5, 6, -1},
    {"lookalikes_before_it", 100000, 80000, 0, 80000, "%PDF-"},
};

class SeekForward : public ::testing::TestWithParam<std::tuple<HeaderPlace, PDFEngineProfile>> {};

TEST_P(SeekForward, FindsTheFirstOccurrenceAtOrAfterTheCursorOrEndsAtTheEnd) {
    const HeaderPlace& c = std::get<0>(GetParam());
    std::string bytes(c.size, '\0');
    // Decoys start 7 bytes apart, by turns with a new '%' inside a partial match, where a search
    // that restarts wrongly would slip, and with a wrong fifth byte. The last begins at 79989 and
    // ends before 80000, so the real text stays whole.
    if (std::string(c.name) == "lookalikes_before_it")
        for (std::size_t i = 0; i + 5 < 80000; i += 7)
            bytes.replace(i, 5, i % 2 ? "%PDF " : "%PD%P");
    if (c.at >= 0) {
        // Clipped to the room left, because replace would otherwise lengthen the string: 70000 -
        // 69996 = 4 of the 6 characters are written and the size stays 70000.
        const std::size_t n = std::min<std::size_t>(std::strlen(c.text), c.size - static_cast<std::size_t>(c.at));
        bytes.replace(static_cast<std::size_t>(c.at), n, c.text, n);
    }
    PdfTestDocument doc(bytes, std::get<1>(GetParam()));
    PDFile* file = doc.GetFile();
    file->Fill(1280, c.start, 0);
    EXPECT_EQ(file->SeekForward("%PDF-", 5), c.expected);
    if (c.expected >= 0) {
        EXPECT_EQ(file->Tell(), c.expected);
        EXPECT_EQ(file->Peek(), '%');
        EXPECT_GE(file->Remaining(), 5u);
    } else {
        EXPECT_TRUE(file->IsEOF()) << "a failed search leaves the cursor at the end";
    }
}

INSTANTIATE_TEST_SUITE_P(Places, SeekForward,
                         ::testing::Combine(::testing::ValuesIn(kHeaderPlaces),
                                            ::testing::Values(PDFEngineProfile::PlugIn, PDFEngineProfile::Library)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    ProfileName(std::get<1>(info.param));
                         });

TEST(PDFile, SeekFromTheEndDiffersBySource) {
    PdfTestDocument host(Pattern(5000), PDFEngineProfile::PlugIn);
    host.GetFile()->Seek(100, 2);
    EXPECT_EQ(host.GetFile()->Tell(), 4900) << "host file: size - |offset|";
    PdfTestDocument memory(Pattern(5000), PDFEngineProfile::Library);
    memory.GetFile()->Seek(100, 2);
    EXPECT_EQ(memory.GetFile()->Tell(), 5100) << "seekable file: size + offset";
    EXPECT_TRUE(memory.GetFile()->IsEOF());
}

// A stream source that grows while it is read (an update appended behind the reader): what was
// the end before is not the end afterwards, and the bytes added are read, through small loads that
// learn the end from a short read and through a large one that measures the file first.
TEST(PDFile, AStreamThatGrowsBehindTheReaderIsReadToItsNewEnd) {
    const std::string first = Pattern(3000);
    const std::string added = "appended after the first walk";
    for (const std::size_t large : {std::size_t{0}, std::size_t{100000}}) {
        CMemFile stream;
        stream.Write(first.data(), static_cast<UINT>(first.size()));
        PDFile file(&stream, 1280);
        file.Fill(1280, 2990, 0);
        file.Advance(10);
        EXPECT_TRUE(file.IsEOF());
        // Reaching the end and peeking there first gives the reader the chance to remember 3000 as
        // the size, which the second Fill must not rely on.
        EXPECT_EQ(file.Peek(), 0);
        stream.Write(added.data(), static_cast<UINT>(added.size()));
        file.Fill(large != 0 ? large : 1280, 2990, 0);
        EXPECT_EQ(file.GetLoadedCount(), 10 + added.size());
        std::string seen;
        while (!file.IsEOF()) {
            seen += static_cast<char>(file.Peek());
            file.Advance(1);
        }
        EXPECT_EQ(seen, first.substr(2990) + added);
    }
}

TEST(PDFile, NullFileIsRefused) {
    Caught c = CatchKeldor([] { PDFile file(static_cast<host::FileHandle>(nullptr), 1280); });
    EXPECT_EQ(c.text, "cant init PDFile.");
    EXPECT_EQ(c.code, 1000);
    Caught d = CatchKeldor([] { PDFile file(static_cast<CFile*>(nullptr), 1280); });
    EXPECT_EQ(d.text, "cant init PDFile.");
}

// A borrowed buffer is read where it lies, with the same bounds as a copy.
TEST(BufferRandomInput, ReadsABorrowedBufferInPlace) {
    const std::string bytes = "abcde";
    BufferRandomInput input(bytes.data(), bytes.size(), BufferRandomInput::Borrowed{});
    EXPECT_EQ(input.GetData(), reinterpret_cast<const std::uint8_t*>(bytes.data()));
    EXPECT_EQ(input.GetBufferLength(), 5);
    input.LoadWindow(2, 3, 0);
    EXPECT_EQ(input.Peek(), 'd');
    EXPECT_EQ(input.GetAvailable(), 2u);
    EXPECT_EQ(CatchKeldor([&] { input.Seek(6, 0); }).text, "Could not read from over EOF.");
    // Position 5, just past the last byte, is a legal place to stand; 6 is not, and neither is a
    // step on from 5.
    input.Seek(5, 0);
    EXPECT_TRUE(input.AtEnd());
    EXPECT_EQ(CatchKeldor([&] { input.Advance(); }).text, "Data pointer is Length over.");
}

TEST(BufferRandomInput, WalksAndRefusesReadsPastItsEnd) {
    BufferRandomInput input("abcde", 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_FALSE(input.AtEnd());
        input.Advance();
    }
    EXPECT_TRUE(input.AtEnd());
    EXPECT_EQ(CatchKeldor([&] { input.Advance(); }).text, "Data pointer is Length over.");
    // Offset 3 plus 3 bytes would need 6 of 5, and a window that doesn't fit is refused whole
    // rather than shortened as PDFile does.
    EXPECT_EQ(CatchKeldor([&] { input.LoadWindow(3, 3, 0); }).text, "Could not read from over EOF.");
    input.LoadWindow(2, 3, 0);
    EXPECT_EQ(input.Tell(), 3);
    EXPECT_EQ(input.Peek(), 'd');
    input.LoadWindow(1, -1, 2);
    EXPECT_EQ(input.Peek(), 'e');
    // Origin 1 counts from the cursor, which the load before left on 4: 4 - 2 = 2, the 'c'.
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
    // ReturnTo takes an absolute position, as Tell gives it. Counted from the header, 4 would land
    // on 8, the '-'.
    input.ReturnTo(4);
    EXPECT_EQ(input.Peek(), '%');
    EXPECT_EQ(input.GetBufferLength(), 0);
}

} // namespace
