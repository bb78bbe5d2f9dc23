// Signing and validating through the digital-signature table with the test plug-in's handler
// ("Test.Sig"): the host's save records where the entry objects land, the handler writes into
// the saved file in place, and outside readers accept what was written.
#include "Acrohost.h"
#include "HostAbi.h"
#include "HostSlots.h"
#include "HostState.h"
#include "PluginSessionTest.h"

#include "QpdfFixtures.h"
#include "TempDir.h"
#include "UiBroker.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>

namespace {

using namespace host;

// Collects the texts of one kind of transcript entry in the order they were recorded. The result
// is a copy, so it has to be taken again after further commands.
std::vector<std::string> Texts(const std::string& kind) {
    std::vector<std::string> out;
    for (const lvui::Entry& e : lvui::Transcript())
        if (e.kind == kind) out.push_back(e.text);
    return out;
}
// Compares whole entries, not parts of them: "TestDigSig state 3" does not match a longer text
// that begins that way.
bool Has(const std::vector<std::string>& v, const std::string& s) {
    return std::find(v.begin(), v.end(), s) != v.end();
}

void Dispatch(void*, unsigned, unsigned long, long) {}

// Where the handler was told the entries are: "entries A B C D header H".
struct Entries {
    // An offset of -1 means that no "entries" event was seen, as a real position is never
    // negative.
    std::int64_t rangeAt = -1, rangeLen = 0, contentsAt = -1, contentsLen = 0, header = 0;
};
// Reads the numbers from the handler's event. There is no break, so with several signings in the
// transcript the last one counts.
Entries ReadEntries() {
    Entries e;
    for (const std::string& t : Texts("Event")) {
        if (t.rfind("TestDigSig entries ", 0) != 0) continue;
        // 19 is the length of "TestDigSig entries ". What remains is four numbers, the word
        // "header", which goes into word, and the last number.
        std::istringstream in(t.substr(19));
        std::string word;
        in >> e.rangeAt >> e.rangeLen >> e.contentsAt >> e.contentsLen >> word >> e.header;
    }
    return e;
}

// Starts a session with the test plug-in and writes a one-page PDF. Tests that sign plain_ itself
// can change it, so they read its bytes first when they need to compare.
class SignTest : public PluginSessionTest {
protected:
    void SetUp() override {
        StartSession(&Dispatch);
        plain_ = dir_.File("plain.pdf");
        ASSERT_TRUE(lvtest::WriteFileText(plain_, lvtest::MakeBasePdf(1)));
    }
    ::testing::AssertionResult Run(std::initializer_list<std::string> lines) {
        // Stops at the first line that fails, as later lines depend on earlier ones, and reports
        // that line with the session's failures and the transcript.
        for (const std::string& l : lines)
            if (!session_->Run(l))
                return ::testing::AssertionFailure()
                       << l << ": " << ::testing::PrintToString(session_->Failures()) << "\n"
                       << ::testing::PrintToString(acrohost::TranscriptLines());
        return ::testing::AssertionSuccess();
    }
    // Tells the test handler how to behave at the next signing, so it must be called before the
    // press. In these tests begin is 0 to abort, 1 to save in place and 2 to save under a name the
    // user gives.
    void Options(std::int32_t begin, std::int32_t overlong, std::int32_t visible, std::int32_t protect) {
        // The options live in a table the plug-in itself registers, reached by name through the
        // core table. Slot 2 is cast to its signature by hand, so the four 32-bit arguments must
        // match the plug-in's function.
        auto get = Slot<core::kGetHFT>();
        const Table* t = get(AtomFromString("TestSigHFT"), 1);
        ASSERT_NE(t, nullptr);
        reinterpret_cast<void (*)(std::int32_t, std::int32_t, std::int32_t, std::int32_t)>(t->slots[2])(
            begin, overlong, visible, protect);
    }
    // The exit code is added to the output, so a failed check never gives the empty string that
    // stands for success, even if qpdf printed nothing.
    std::string Check(const std::string& path) {
        std::string out;
        int rc = lvtest::RunQpdf({"--check", path}, &out);
        return rc == 0 ? std::string() : out + " (exit " + std::to_string(rc) + ")";
    }

    std::string plain_;
};

// The kinds of file a signature is appended to.
enum class Source { Table, XRefStream, JunkBeforeHeader, R2Rc4, R3Rc4, R4Rc4, R4Aes, R6Aes256 };
const char* SourceName(Source s) {
    switch (s) {
    case Source::Table:
        return "Table";
    case Source::XRefStream:
        return "XRefStream";
    case Source::JunkBeforeHeader:
        return "JunkBeforeHeader";
    case Source::R2Rc4:
        return "R2Rc4";
    case Source::R3Rc4:
        return "R3Rc4";
    case Source::R4Rc4:
        return "R4Rc4";
    case Source::R4Aes:
        return "R4Aes";
    case Source::R6Aes256:
        return "R6Aes256";
    }
    // Reached only by a value outside the enumerators, since every listed one returns from the
    // switch.
    return "?";
}
void PrintTo(Source s, std::ostream* os) { *os << SourceName(s); }
class SignSourceTest : public SignTest, public ::testing::WithParamInterface<Source> {
protected:
    // Builds the file to be signed from plain_. The Table case hands back plain_ itself; the
    // others write source.pdf. The encrypted ones have an empty user password, so the session can
    // open them without being given one.
    std::string Make() {
        std::string out = dir_.File("source.pdf");
        switch (GetParam()) {
        case Source::Table:
            return plain_;
        case Source::XRefStream:
            EXPECT_EQ(lvtest::RunQpdf({"--object-streams=generate", plain_, out}), 0);
            return out;
        case Source::JunkBeforeHeader:
            // The junk is 22 characters and a newline, which is where the header offset of 23 in
            // the test comes from.
            EXPECT_TRUE(lvtest::WriteFileText(out, "JUNK BEFORE THE HEADER\n" + lvtest::ReadFileText(plain_)));
            return out;
        case Source::R2Rc4:
            EXPECT_TRUE(lvtest::QpdfEncrypt(plain_, out, lvtest::QpdfCrypt::R2, "", "owner"));
            return out;
        case Source::R4Rc4:
            EXPECT_TRUE(lvtest::QpdfEncrypt(plain_, out, lvtest::QpdfCrypt::R4Rc4, "", "owner"));
            return out;
        case Source::R3Rc4:
            EXPECT_TRUE(lvtest::QpdfEncrypt(plain_, out, lvtest::QpdfCrypt::R3, "", "owner"));
            return out;
        case Source::R4Aes:
            EXPECT_TRUE(lvtest::QpdfEncrypt(plain_, out, lvtest::QpdfCrypt::R4Aes, "", "owner"));
            return out;
        case Source::R6Aes256:
            EXPECT_TRUE(lvtest::QpdfEncrypt(plain_, out, lvtest::QpdfCrypt::R6, "", "owner"));
            return out;
        }
        return out;
    }
};

TEST_P(SignSourceTest, EntryOffsetsPointAtTheirTextAndTheSignatureValidates) {
    std::string pdf = Make();
    // Read before anything opens the file, because signing changes it in place and these bytes are
    // needed for the comparison afterwards.
    std::string before = lvtest::ReadFileText(pdf);
    ASSERT_TRUE(Run({"open " + pdf}));
    // A new stream goes into the same update, encrypted like the document's own.
    PDDoc doc = Call<view::kDocGetPDDoc>(session_->Active());
    // The stream exists only in memory until signing saves the document, so finding it after the
    // reopen shows that the save wrote it.
    doc->qpdf->getRoot().replaceKey("/LVData", doc->qpdf->newStream("stream data (kept)"));
    ASSERT_TRUE(Run({"press test:Sign"}));
    std::vector<std::string> ev = Texts("Event");
    ASSERT_TRUE(Has(ev, "TestDigSig sign done")) << ::testing::PrintToString(ev);
    EXPECT_TRUE(Has(ev, "TestDigSig BeginSign 200x50"));

    std::string after = lvtest::ReadFileText(pdf);
    Entries e = ReadEntries();
    // Offsets count from the PDF header, not from the start of the file. With junk in front, 23
    // must be added to index the raw bytes, as the substr calls below do.
    EXPECT_EQ(e.header, GetParam() == Source::JunkBeforeHeader ? 23 : 0);
    // The earlier revision is the new file's first bytes, untouched.
    ASSERT_GT(after.size(), before.size());
    EXPECT_EQ(after.compare(0, before.size(), before), 0);
    // /ByteRange from "[" (rewritten in place, blank-padded to its length), /Contents from "<" to ">".
    std::string range =
        after.substr(static_cast<std::size_t>(e.header + e.rangeAt), static_cast<std::size_t>(e.rangeLen));
    // The first range starts at 0, and after the bracket only blanks may follow. A shorter array
    // must not shift the bytes after it, or the recorded offsets would no longer fit.
    EXPECT_TRUE(std::regex_match(range, std::regex(R"(\[0 \d+ \d+ \d+\] *)"))) << range;
    std::string contents =
        after.substr(static_cast<std::size_t>(e.header + e.contentsAt), static_cast<std::size_t>(e.contentsLen));
    // The 32-byte placeholder's hole is as long as its encryption: under AES the IV and the
    // padding longer (a viewer's hole for the handler's wider digits).
    const bool aes = GetParam() == Source::R4Aes || GetParam() == Source::R6Aes256;
    // Each byte takes two hex digits, and the brackets add 2: 32 * 2 + 2 = 66. RC4 keeps the
    // length. AES adds a 16-byte IV and a full 16-byte padding block, so 64 * 2 + 2 = 130.
    ASSERT_EQ(contents.size(), aes ? 130u : 66u);
    EXPECT_EQ(contents.front(), '<');
    EXPECT_EQ(contents.back(), '>');
    // 58 wrote the checksum right after "<"; the rest of the placeholder stays.
    EXPECT_TRUE(std::regex_match(contents, std::regex(R"(<[0-9a-f]{16}0+>)"))) << contents;
    // The pattern above would also accept sixteen zeros, an untouched placeholder. This makes sure
    // that a checksum was really written.
    EXPECT_NE(contents.substr(1, 16), std::string(16, '0'));
    EXPECT_EQ(Check(pdf), "");

    ASSERT_TRUE(Run({"press test:Verify"}));
    // The earlier list was copied before the verification ran and cannot hold its events.
    ev = Texts("Event");
    EXPECT_TRUE(Has(ev, "TestDigSig Validate fromHost 1 valid")) << ::testing::PrintToString(ev);
    EXPECT_TRUE(Has(ev, "TestDigSig state 3"));

    // Reopened from disk, another reader's view: the field is signed and still validates.
    ASSERT_TRUE(Run({"close", "open " + pdf}));
    EXPECT_TRUE(Has(Texts("Event"), "TestDigSig handler OpenDoc"));
    // "state 3" is already in the transcript from the first verification and would satisfy the
    // next check without a second one.
    lvui::ClearTranscript();
    ASSERT_TRUE(Run({"press test:Verify"}));
    EXPECT_TRUE(Has(Texts("Event"), "TestDigSig state 3"));
    // The field's name and the stream, encrypted by the host with the document's key, read back.
    EXPECT_TRUE(Run({"unsign Sig1"}));
    // The document was closed and opened again, so the pointer fetched before signing belongs to
    // the closed one and must not be used.
    doc = Call<view::kDocGetPDDoc>(session_->Active());
    auto data = doc->qpdf->getRoot().getKey("/LVData").getStreamData();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data->getBuffer()), data->getSize()), "stream data (kept)");
}
INSTANTIATE_TEST_SUITE_P(Sources, SignSourceTest,
                         ::testing::Values(Source::Table, Source::XRefStream, Source::JunkBeforeHeader, Source::R2Rc4,
                                           Source::R3Rc4, Source::R4Rc4, Source::R4Aes, Source::R6Aes256),
                         [](const auto& info) { return std::string(SourceName(info.param)); });

// The handler never filled its signature: the prepared file is taken away and the user's file
// stays byte for byte.
TEST_F(SignTest, AByteRangeLongerThanItsPlaceIsRefusedAndTheFileIsLeftAsItWas) {
    // The second option makes the handler offer a /ByteRange that does not fit the space reserved
    // for it.
    Options(1, 1, 1, 0);
    const std::string before = lvtest::ReadFileText(plain_);
    ASSERT_TRUE(Run({"open " + plain_, "press test:Sign"}));
    std::vector<std::string> ev = Texts("Event");
    ASSERT_TRUE(Has(ev, "TestDigSig 56 refused " + std::to_string(kErrBadParameter))) << ::testing::PrintToString(ev);
    EXPECT_EQ(lvtest::ReadFileText(plain_), before);
    // The prepared copy is written beside the user's file under this name. Leaving it behind would
    // litter the user's folder after a refused signing.
    EXPECT_FALSE(std::filesystem::exists(plain_ + ".acrohost-sign.tmp"));
}

TEST_F(SignTest, BeginSignZeroAbortsWithoutSaving) {
    Options(0, 0, 1, 0);
    std::string before = lvtest::ReadFileText(plain_);
    ASSERT_TRUE(Run({"open " + plain_, "press test:Sign"}));
    EXPECT_TRUE(Has(Texts("Event"), "TestDigSig sign not done"));
    // Two things show that nothing was saved: no "Saved" entry was recorded, and the file's bytes
    // are the same.
    EXPECT_TRUE(Texts("Saved").empty());
    EXPECT_EQ(lvtest::ReadFileText(plain_), before);
}

TEST_F(SignTest, BeginSignTwoSavesWhereTheUserSaysAndLeavesTheSourceAlone) {
    Options(2, 0, 1, 0);
    std::string before = lvtest::ReadFileText(plain_);
    std::string target = dir_.File("signed copy.pdf");
    // The answer to the Save As question is queued before the press, because the question comes up
    // while the press is still running.
    ASSERT_TRUE(Run({"open " + plain_, "answer TEXT 1 " + target + "|Save As", "press test:Sign"}));
    EXPECT_TRUE(Has(Texts("Event"), "TestDigSig sign done"));
    EXPECT_EQ(lvtest::ReadFileText(plain_), before);
    EXPECT_EQ(Check(target), "");
    // Nothing is opened between signing and verifying, so the session's active document must by
    // now be the signed one.
    ASSERT_TRUE(Run({"press test:Verify"}));
    EXPECT_TRUE(Has(Texts("Event"), "TestDigSig state 3"));
}

TEST_F(SignTest, NewStandardSecurityGivesAFullEncryptedSaveThatOpensWithTheEmptyPassword) {
    Options(1, 0, 1, 1);
    ASSERT_TRUE(Run({"open " + plain_, "press test:Sign"}));
    ASSERT_TRUE(Has(Texts("Event"), "TestDigSig sign done")) << ::testing::PrintToString(Texts("Event"));
    EXPECT_EQ(Check(plain_), "");
    lvtest::QpdfEncryptValues v;
    // Reading the values with an empty password shows that the new encryption does not keep a
    // reader from opening the file.
    ASSERT_TRUE(lvtest::QpdfReadEncryptValues(plain_, "", v));
    EXPECT_EQ(v.r, 3);
    // 2901: print (both qualities), copy, fill forms and accessibility; no changes, annotations or assembly.
    std::string shown;
    lvtest::RunQpdf({"--show-encryption", plain_}, &shown);
    // Each permission is looked for separately, so a failure names the one that differs and shows
    // qpdf's whole listing.
    for (const char* line :
         {"extract for accessibility: allowed", "extract for any purpose: allowed", "print low resolution: allowed",
          "print high resolution: allowed", "modify document assembly: not allowed", "modify forms: allowed",
          "modify annotations: not allowed", "modify other: not allowed"})
        EXPECT_NE(shown.find(line), std::string::npos) << line << "\n" << shown;
    Entries e = ReadEntries();
    std::string after = lvtest::ReadFileText(plain_);
    // A full save writes the file anew, so there is no earlier revision to compare. What still has
    // to hold is that the recorded offsets land on the brackets. No header offset is added, as
    // nothing precedes the header here.
    EXPECT_EQ(after[static_cast<std::size_t>(e.rangeAt)], '[');
    EXPECT_EQ(after[static_cast<std::size_t>(e.contentsAt)], '<');
    EXPECT_EQ(after[static_cast<std::size_t>(e.contentsAt + e.contentsLen - 1)], '>');
    ASSERT_TRUE(Run({"press test:Verify"}));
    EXPECT_TRUE(Has(Texts("Event"), "TestDigSig state 3"));
}

TEST_F(SignTest, HandlerSlotsFollowTheDocumentsLife) {
    ASSERT_TRUE(Run({"open " + plain_, "press test:Sign", "close"}));
    std::vector<std::string> ev = Texts("Event");
    EXPECT_TRUE(Has(ev, "TestDigSig handler OpenDoc"));
    EXPECT_TRUE(Has(ev, "TestDigSig handler MarkActiveDoc"));
    EXPECT_TRUE(Has(ev, "TestDigSig handler CloseDoc"));
    // Drops the events of the first opening, so the InitMark found below can only come from
    // opening the signed file.
    lvui::ClearTranscript();
    ASSERT_TRUE(Run({"open " + plain_}));
    ev = Texts("Event");
    // The event ends with a value that differs from run to run, so it is found by its beginning
    // and kept for the comparison below.
    auto mark =
        std::find_if(ev.begin(), ev.end(), [](auto& s) { return s.rfind("TestDigSig handler InitMark ", 0) == 0; });
    ASSERT_NE(mark, ev.end()) << ::testing::PrintToString(ev);
    ASSERT_TRUE(Run({"unsign Sig1"}));
    // 28 is the length of "TestDigSig handler InitMark ", so substr leaves just the value. Forget
    // must name the same one, which ties the release to the mark made at opening.
    EXPECT_TRUE(Has(Texts("Event"), "TestDigSig handler Forget " + mark->substr(28)));
    EXPECT_FALSE(session_->Run("unsign Sig1")); // no longer signed
}

} // namespace
