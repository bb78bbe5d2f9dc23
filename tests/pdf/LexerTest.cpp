// The file lexer (PDFContext) and the token reader (PDFTokenizer).
#include "PDFContext.h"
#include "PDFEngineUtil.h"
#include "PdfTestUtil.h"
#include "RandomInput.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Feeds small byte strings to the two PDF readers and checks the value read, the position
// afterwards and the text of the error raised. The fixture opens a document for the current
// profile and loads its first window, so the context tests start with bytes ready to read. The
// tokenizer tests work on memory, or on a file window through TokensThroughAWindow, and AllTokens
// turns the tokens into a list that can be compared. The last two tests need no document and try
// the character helpers byte by byte.
class LexerBothProfiles : public ::testing::TestWithParam<PDFEngineProfile> {
protected:
    // The returned pointer owns the document, so a context or file taken from it may be used only
    // while it lives.
    std::unique_ptr<PdfTestDocument> Open(const std::string& bytes) {
        auto doc = std::make_unique<PdfTestDocument>(bytes, GetParam());
        // Loads up to 1,280 bytes from the start of the file; the tests that place data at a
        // window's edge count from this size.
        doc->GetFile()->Fill(1280, 0, 0);
        return doc;
    }
};

TEST_P(LexerBothProfiles, ShortNumbersTakeNineteenDigitsAndRefuseTheTwentieth) {
    auto doc = Open("-1234567890123456789 x");
    // The sign is part of the returned text but not of the length: 20 characters come back and 19
    // is reported.
    int length = 0;
    EXPECT_STREQ(doc->GetContext()->ReadNumberText(&length, true), "-1234567890123456789");
    EXPECT_EQ(length, 19);
    EXPECT_EQ(doc->GetFile()->Peek(), 'x') << "white-space after the number is skipped";

    // The limit holds whether the twentieth digit is followed by white-space, by a delimiter or by
    // still more digits.
    for (const char* twenty : {"12345678901234567890 ", "12345678901234567890]", "123456789012345678901234"}) {
        auto d = Open(twenty);
        EXPECT_EQ(CatchKeldor([&] { d->GetContext()->ReadNumberText(nullptr, false); }).text, "too long digit")
            << twenty;
    }
}

TEST_P(LexerBothProfiles, LongNumbersTake1023DigitsAndRefuse1024) {
    // Even the longer input, with its 1,024 digits and a space, fits in the loaded window, so the
    // digit limit is what gets tested and not a reload.
    auto ok = Open(std::string(1023, '7') + " ");
    int length = 0;
    EXPECT_EQ(std::string(ok->GetContext()->ReadLongNumberText(&length, false)), std::string(1023, '7'));
    EXPECT_EQ(length, 1023);
    auto tooLong = Open(std::string(1024, '7') + " ");
    EXPECT_EQ(CatchKeldor([&] { tooLong->GetContext()->ReadLongNumberText(nullptr, false); }).text, "too long digit");
}

TEST_P(LexerBothProfiles, NumberConversionsRefuseOverflowInsteadOfWrapping) {
    // Signed and unsigned results share one column as raw 64-bit patterns. An empty error means
    // the read must succeed; otherwise the bits are not looked at.
    struct Case {
        const char* text;
        bool isSigned;
        std::uint64_t bits;
        const char* error;
    };
    // An unsigned read of -5 gives 2^64 - 5, while -9999999999999999999 is refused, its magnitude
    // being above 2^63. Nineteen nines still fit an unsigned value but not a signed one. A lone
    // sign, or a byte that starts no number, yields 0 without an error.
    const Case cases[] = {
        {"-5 ", false, 0xFFFFFFFFFFFFFFFBull, ""},
        {"9999999999999999999 ", false, 9999999999999999999ull, ""},
        {"9223372036854775807 ", true, 0x7FFFFFFFFFFFFFFFull, ""},
        {"-9223372036854775808 ", true, 0x8000000000000000ull, ""},
        {"9223372036854775808 ", true, 0, "A overflow occured."},
        {"-9223372036854775809 ", true, 0, "An underflow occured."},
        {"-9999999999999999999 ", false, 0, "An underflow occured."},
        {"+ ", true, 0, ""},
        {"x", true, 0, ""},
    };
    for (const Case& c : cases) {
        auto doc = Open(c.text);
        std::uint64_t got = 0;
        Caught caught = CatchKeldor([&] {
            // The cast keeps the bit pattern, so the smallest signed value appears as
            // 0x8000000000000000.
            got = c.isSigned ? static_cast<std::uint64_t>(doc->GetContext()->ReadInt64(nullptr, true))
                             : doc->GetContext()->ReadUInt64(nullptr, true);
        });
        EXPECT_EQ(caught.text, c.error) << c.text;
        // After an error the variable still holds its starting 0, which says nothing about the
        // read.
        if (caught.text.empty()) {
            EXPECT_EQ(got, c.bits) << c.text;
        }
    }
}

TEST_P(LexerBothProfiles, SkipWhitespaceStepsOverCommentsAndStopsAtTheEnd) {
    auto doc = Open("% a comment\r\n  12");
    EXPECT_EQ(doc->GetContext()->SkipWhitespace(), '1');
    // The comment takes 11 bytes, its line end 2 and the spaces 2, so the 1 stands at offset 15
    // and has been seen but not consumed.
    EXPECT_EQ(doc->GetFile()->Tell(), 15);
    // White-space alone, a comment that runs into the end and a bare percent sign must all finish
    // at the end of input instead of waiting for a line end.
    for (const char* tail : {"   \n\t ", "  % comment without a line end", "%"}) {
        auto d = Open(tail);
        EXPECT_EQ(d->GetContext()->SkipWhitespace(), -1) << tail;
        EXPECT_TRUE(d->GetContext()->IsEOF());
    }
}

TEST_P(LexerBothProfiles, KeywordsAndLookingAt) {
    auto doc = Open("obj  <<>> xref");
    PDFContext* ctx = doc->GetContext();
    EXPECT_TRUE(ctx->LookingAt("obj"));
    EXPECT_EQ(doc->GetFile()->Tell(), 0) << "LookingAt consumes nothing";
    ctx->ExpectKeyword("obj");
    // Matching the keyword also skips the two spaces behind it, which leaves the reader at offset
    // 5.
    EXPECT_EQ(doc->GetFile()->Peek(), '<');
    // The first two bytes agree and the third does not, so a partial match is refused as well.
    EXPECT_EQ(CatchKeldor([&] { ctx->ExpectKeyword("<<x"); }).text, "bad token.");
    EXPECT_TRUE(ctx->FindInWindow("xref"));
    // The reader is placed on the first byte of the found text, not behind it.
    EXPECT_EQ(doc->GetFile()->Tell(), 10);
    EXPECT_FALSE(ctx->FindInWindow("startxref"));
    EXPECT_EQ(doc->GetFile()->Tell(), 10) << "a miss moves nothing";
    // Input that ends inside the keyword counts as a mismatch: a quiet false from LookingAt, an
    // error from ExpectKeyword.
    auto end = Open("ob");
    EXPECT_FALSE(end->GetContext()->LookingAt("obj"));
    EXPECT_EQ(CatchKeldor([&] { end->GetContext()->ExpectKeyword("obj"); }).text, "bad token.");
}

TEST_P(LexerBothProfiles, DetectObjectTypeTable) {
    // Two integers make a reference only when R follows, so "12 0 obj", "12 0]" and "12 0" are
    // plain integers. Mixed white-space as in "12\r\n0\tR" still gives a reference, but the row
    // with an empty line and a comment before R gives an integer. A decimal point at either end
    // makes a real, and a cut-off word such as "nul" has no type.
    const std::pair<const char*, int> cases[] = {
        {"12 0 R", PDBTypeIndirectRef},
        {"12 0 obj", PDBTypeInt},
        {"12 0]", PDBTypeInt},
        {"12 0", PDBTypeInt},
        {"-.5", PDBTypeReal},
        {"+3", PDBTypeInt},
        {"3.", PDBTypeReal},
        {".5", PDBTypeReal},
        {"endobj", PDBTypeEndObj},
        {">>", PDBTypeNone},
        {"/Name", PDBTypeName},
        {"<<", PDBTypeDict},
        {"<41>", PDBTypeString},
        {"(x)", PDBTypeString},
        {"[1]", PDBTypeArray},
        {"null", PDBTypeNull},
        {"true", PDBTypeBool},
        {"false", PDBTypeBool},
        {"nul", PDBTypeNone},
        {"12\n\n0 % c\nR", PDBTypeInt},
        {"12\r\n0\tR", PDBTypeIndirectRef},
        {"", PDBTypeNone},
        {"}", PDBTypeNone},
    };
    for (const auto& [text, type] : cases) {
        auto doc = Open(text);
        EXPECT_EQ(doc->GetContext()->DetectObjectType(), type) << "'" << text << "'";
        // Detection only looks ahead, so the caller can go on to parse the same object from its
        // first byte.
        EXPECT_EQ(doc->GetFile()->Tell(), 0) << text;
    }
}

TEST_P(LexerBothProfiles, DetectObjectTypeReloadsNearTheWindowEnd) {
    // The file is 1,281 bytes long, so the first window ends after "12 0 " and the R is the one
    // byte outside it.
    std::string bytes(1275, ' ');
    bytes += "12 0 R";
    auto doc = Open(bytes);
    doc->GetFile()->Seek(1275, 0);
    // Confirms the set-up: five bytes are left, and judged by those alone the object would be an
    // integer, as "12 0" is in the table above.
    EXPECT_EQ(doc->GetFile()->Remaining(), 5u);
    EXPECT_EQ(doc->GetContext()->DetectObjectType(), PDBTypeIndirectRef);
}

// Each fixture test runs once per profile, and the profile's name becomes part of the test's name.
INSTANTIATE_TEST_SUITE_P(Profiles, LexerBothProfiles,
                         ::testing::Values(PDFEngineProfile::PlugIn, PDFEngineProfile::Library),
                         [](const auto& info) { return std::string(ProfileName(info.param)); });

// A delimiter's kind is its own character, so its text is left empty; only regular runs carry
// text, copied here so that reading the next token cannot change it.
std::vector<std::pair<int, std::string>> AllTokens(PDFTokenizer& t) {
    std::vector<std::pair<int, std::string>> out;
    for (int k = t.NextToken(); k != PDFTokenizer::kEnd; k = t.NextToken())
        out.emplace_back(k, k == PDFTokenizer::kRegular
                                ? std::string(t.GetToken(), static_cast<std::size_t>(t.GetTokenLength()))
                                : "");
    return out;
}

TEST(PDFTokenizer, CutsTokensAndDelimiters) {
    using V = std::vector<std::pair<int, std::string>>;
    PDFTokenizer a(nullptr, "/Type/XRef", 10);
    // The literal -2 also pins the value of kRegular: with another value, AllTokens would leave
    // these texts empty.
    EXPECT_EQ(AllTokens(a), (V{{'/', ""}, {-2, "Type"}, {'/', ""}, {-2, "XRef"}}));
    PDFTokenizer b(nullptr, "<<", 2);
    // Doubled brackets arrive as two separate tokens; taking them as a pair is what MatchKeyword
    // is for.
    EXPECT_EQ(AllTokens(b), (V{{'<', ""}, {'<', ""}}));
    std::string commented = "% comment line\r\n(";
    PDFTokenizer c(nullptr, commented.data(), commented.size());
    EXPECT_EQ(c.NextToken(), '(');
    std::string longRun(300, 'k');
    PDFTokenizer d(nullptr, longRun.data(), longRun.size());
    V tokens = AllTokens(d);
    // A regular token holds at most 256 bytes, so a run of 300 comes back as 256 and then 44.
    // Nothing is lost, but one long word is seen as two tokens.
    ASSERT_EQ(tokens.size(), 2u);
    EXPECT_EQ(tokens[0].second.size(), 256u);
    EXPECT_EQ(tokens[1].second.size(), 44u);
    PDFTokenizer e(nullptr, "   ", 3);
    EXPECT_EQ(e.NextToken(), PDFTokenizer::kEnd);
    // Comments end at CR, LF or CR LF, or with the input; a reference may hold one.
    const struct {
        std::string text;
        V tokens;
    } comments[] = {
        {"%a\rb", V{{-2, "b"}}},
        {"%a\r\nb %c\n\nd", V{{-2, "b"}, {-2, "d"}}},
        {"%only", V{}},
        {"1 %c\n 0 R", V{{-2, "1"}, {-2, "0"}, {-2, "R"}}},
    };
    for (const auto& c : comments) {
        PDFTokenizer t(nullptr, c.text.data(), c.text.size());
        EXPECT_EQ(AllTokens(t), c.tokens) << c.text;
    }
}

TEST(PDFTokenizer, TokenEqualsMatchesPrefixesOfTheText) {
    // The token may be shorter than the text it is compared with: "nu" passes against "null" while
    // "nulls" does not. Code that needs the whole word has to check the token's length too.
    for (const auto& [token, expected] :
         {std::pair<const char*, bool>{"null", true}, {"nu", true}, {"nulls", false}, {"nil", false}}) {
        PDFTokenizer t(nullptr, token, std::strlen(token));
        // There is no current token to compare until one has been read.
        t.NextToken();
        EXPECT_EQ(t.TokenEquals("null"), expected) << token;
    }
    PDFTokenizer t(nullptr, "x", 1);
    EXPECT_EQ(CatchKeldor([&] { t.TokenEquals(nullptr); }).text, "str is NULL.");
}

TEST(PDFTokenizer, MatchKeywordConsumesOnlyOnAMatch) {
    PDFTokenizer yes(nullptr, "  >>x", 5);
    EXPECT_TRUE(yes.MatchKeyword(">>"));
    // Two spaces and the two matched bytes are consumed, so the x is still unread.
    EXPECT_EQ(yes.GetInput()->Tell(), 4);
    PDFTokenizer no(nullptr, " >]", 3);
    EXPECT_FALSE(no.MatchKeyword(">>"));
    // The skipped space is given back as well, so the caller can try something else from the same
    // place.
    EXPECT_EQ(no.GetInput()->Tell(), 0);
    PDFTokenizer shortInput(nullptr, ">", 1);
    EXPECT_FALSE(shortInput.MatchKeyword(">>"));
    EXPECT_EQ(shortInput.GetInput()->Tell(), 0);
    // Comments and every white-space byte before the text; a miss goes back to where it began.
    struct Case {
        std::string bytes;
        bool match;
        std::int64_t end;
    };
    // The first row states its length because it begins with a NUL byte: six white-space bytes and
    // ">>" make 8. In the third, the first comment and its line end take 4 bytes, the space 1, the
    // second comment with its CR 3 and the match 2, which ends at 10.
    const Case cases[] = {
        {std::string("\0\t\n\f\r >>", 8), true, 8},
        {" %c\n>>/A", true, 6},
        {"%c\r\n %d\r>> ", true, 10},
        {" %c\n]", false, 0},
        {"  >", false, 0},
        {"", false, 0},
        {"%c", false, 0},
    };
    for (const Case& c : cases) {
        PDFTokenizer t(nullptr, c.bytes.data(), c.bytes.size());
        EXPECT_EQ(t.MatchKeyword(">>"), c.match) << c.bytes;
        EXPECT_EQ(t.GetInput()->Tell(), c.end) << c.bytes;
        // A second tokenizer over the same bytes tests the skipping alone, which keeps its
        // progress where a failed match goes back. For "  >" it stops at 2, while the match above
        // ends at 0.
        PDFTokenizer skip(nullptr, c.bytes.data(), c.bytes.size());
        skip.SkipWhitespace();
        // This search finds the right place only because no comment in the table contains one of
        // these three characters; a new row has to keep to that.
        const std::size_t stop = c.bytes.find_first_of(">]/");
        EXPECT_EQ(skip.GetInput()->Tell(), static_cast<std::int64_t>(stop == std::string::npos ? c.bytes.size() : stop))
            << c.bytes;
    }
}

TEST(PDFTokenizer, NeedsItsInput) {
    // With neither a document nor a buffer there is nothing to read from, and a null buffer is
    // refused even when a length comes with it.
    EXPECT_EQ(CatchKeldor([] { PDFTokenizer t(nullptr); }).text, "cant initialize PDFTokenizer.");
    EXPECT_EQ(CatchKeldor([] { PDFTokenizer t(nullptr, nullptr, 3); }).text, "cant initialize PDFTokenizer.");
}

// The tokens of bytes read through a file window of 1,280 bytes, for each profile.
std::vector<std::vector<std::pair<int, std::string>>> TokensThroughAWindow(const std::string& bytes) {
    // Holds one token list per profile, so callers loop over the result and expect the same from
    // each.
    std::vector<std::vector<std::pair<int, std::string>>> out;
    for (PDFEngineProfile p : {PDFEngineProfile::PlugIn, PDFEngineProfile::Library}) {
        PdfTestDocument doc(bytes, p);
        // Loaded before the tokenizer is built, so that the first window's end falls at a known
        // offset.
        doc.GetFile()->Fill(1280, 0, 0);
        PDFTokenizer t(&doc);
        out.push_back(AllTokens(t));
    }
    return out;
}

TEST(PDFTokenizer, FileBackedInputReadsAcrossWindows) {
    // The names add up to 3,490 bytes, more than two windows, so some tokens lie near or across a
    // window's end.
    std::string bytes;
    for (int i = 0; i < 600; ++i)
        bytes += "/N" + std::to_string(i) + " ";
    for (const auto& tokens : TokensThroughAWindow(bytes)) {
        // Each name gives a slash and a run, so 600 names make 1,200 tokens and the last one is
        // N599.
        ASSERT_EQ(tokens.size(), 1200u);
        EXPECT_EQ(tokens[1199].second, "N599");
    }
}

TEST(PDFTokenizer, RunsAndCommentsAcrossAWindowEndComeBackWhole) {
    // The window ends inside the white space, the comment and the long run.
    const std::string bytes = std::string(1270, ' ') + "% a comment over the end\n" + std::string(300, 'k') + " /End";
    // Offset 1,280 falls ten bytes into the comment, and the long run starts at 1,295. A reload
    // that forgot it was inside a comment would return the comment's words as tokens.
    for (const auto& tokens : TokensThroughAWindow(bytes)) {
        // The four are the two pieces of the long run, the slash and the name.
        ASSERT_EQ(tokens.size(), 4u);
        EXPECT_EQ(tokens[0].second, std::string(256, 'k'));
        EXPECT_EQ(tokens[1].second, std::string(44, 'k'));
        EXPECT_EQ(tokens[3].second, "End");
    }
}

} // namespace

// Every value a reader may ask about, the end of input (-1) and past a byte included: white-space
// is NUL, TAB, LF, FF, CR and SPACE, the delimiters are % ( ) / < > [ ] { }, nothing is both.
TEST(CharacterClasses, WhitespaceAndDelimitersAreExactlyTheSyntaxSets) {
    // The length is needed because the text starts with a NUL byte, which would otherwise end it
    // at once.
    const std::string whitespace("\0\t\n\f\r ", 6);
    const std::string delimiters = "%()/<>[]{}";
    for (int c = -2; c <= 257; ++c) {
        // Without this guard 256 would be cast to 0 and expected to count as white-space, being
        // taken for NUL.
        const bool byte = c >= 0 && c < 256;
        const char ch = static_cast<char>(c);
        EXPECT_EQ(pdfengine::IsPdfWhitespace(c), byte && whitespace.find(ch) != std::string::npos) << c;
        EXPECT_EQ(pdfengine::IsPdfDelimiter(c), byte && delimiters.find(ch) != std::string::npos) << c;
    }
}

// The cross-reference line's eight-digit step takes a run only when every byte of it is a decimal
// digit, whatever byte stands at whichever place, and then gives its decimal value.
TEST(CharacterClasses, EightDigitsTakeOnlyDecimalDigits) {
    for (int at = 0; at < 8; ++at)
        for (int c = 0; c < 256; ++c) {
            // The other seven bytes stay decimal digits, so the replaced one alone decides the
            // result. All eight places with all 256 values make 2,048 runs.
            std::uint8_t run[8] = {'3', '1', '4', '1', '5', '9', '2', '6'};
            run[at] = static_cast<std::uint8_t>(c);
            // No expected value equals 7, so a call that reports success without writing its
            // result is caught.
            std::uint64_t value = 7;
            const bool digit = c >= '0' && c <= '9';
            ASSERT_EQ(pdfengine::EightDigits(run, value), digit) << "byte " << c << " at " << at;
            // After a refusal the value is not examined, so nothing is promised about what it
            // holds.
            if (!digit) continue;
            // Worked out one digit at a time as an independent reference: a 9 in the first place
            // gives 91415926.
            std::uint64_t expected = 0;
            for (std::uint8_t b : run)
                expected = expected * 10 + static_cast<std::uint64_t>(b - '0');
            ASSERT_EQ(value, expected) << "byte " << c << " at " << at;
        }
    std::uint64_t value = 0;
    const std::uint8_t nines[8] = {'9', '9', '9', '9', '9', '9', '9', '9'};
    ASSERT_TRUE(pdfengine::EightDigits(nines, value));
    EXPECT_EQ(value, 99999999u);
    const std::uint8_t zeros[8] = {'0', '0', '0', '0', '0', '0', '0', '0'};
    // The variable still holds 99999999 from the previous call, so a 0 afterwards proves that the
    // result was written.
    ASSERT_TRUE(pdfengine::EightDigits(zeros, value));
    EXPECT_EQ(value, 0u);
}
