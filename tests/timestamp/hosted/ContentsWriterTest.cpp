// The contents writer patching a saved, stamped file through the digital-signature component.
#include "AcrobatDocumentInfo.h"
#include "DocumentQueries.h"
#include "HostedDocument.h"
#include "LocalAuthority.h"
#include "PDFStampDocumentCreator.h"
#include "QpdfFixtures.h"
#include "StampedPdfMaker.h"
#include "TPDFTime.h"
#include "TempDir.h"
#include "UiBroker.h"
#include "VESKO3161TimeStamp.h"
#include "HostSlots.h"

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <ostream>

namespace {

// The hole has 8192 digits, which is 4096 bytes, and 12 of them go to the header in front of the
// token. A token therefore fits up to 4084 bytes.
struct TokenCase {
    std::size_t length;
    bool fits;
};
// GoogleTest finds this function by argument-dependent lookup, so it must stay in the namespace of
// TokenCase. Without it a failing case would be shown as raw bytes.
void PrintTo(const TokenCase& c, std::ostream* os) { *os << c.length << "-byte token"; }

std::string UpperHex(const std::vector<std::uint8_t>& b) {
    std::string h = lvtest::Hex(b.data(), b.size());
    for (char& c : h)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return h;
}

// The fixture prepares everything the creator takes: an open stamped document, its record, the
// field, the ranges, the entry for the hole and the field's layout. The tests then only supply a
// token and compare the file with before_.
class ContentsWriter : public ::testing::TestWithParam<TokenCase> {
protected:
    void SetUp() override {
        lvtest::StampedPdfMaker maker(lvtest::SharedLocalAuthority().responder);
        made_ = maker.AddStamp({});
        ASSERT_TRUE(maker.WriteTo(path_));
        // The bytes are kept before the host opens the file, as the reference for what a write may
        // change.
        before_ = lvtest::ReadFileBytes(path_);
        hosted_ = std::make_unique<lvtest::HostedDocument>(path_);
        ASSERT_TRUE(hosted_->Opened());
        record_ = hosted_->Record();
        ASSERT_NE(record_, nullptr);
        record_->GetEnvironment().GetSealFace().SetVisible(false);
        ranges_.SetFromPairs(made_.byteRange.data(), made_.byteRange.size());
        // The host's entry of "Contents": from "<" (counted from the header) to ">".
        contents_.position = made_.byteRange[2] + made_.byteRange[3];
        // The third range starts just after ">", so the difference includes both brackets: 8192
        // digits and 2 brackets give 8194.
        contents_.length = made_.byteRange[4] - contents_.position;
        field_ = host::Call<host::cos::kDocGetObjByNum>(lvhost::DocCosDoc(hosted_->Doc()), made_.widget, 0);
        ASSERT_EQ(lvts::GetSignatureFieldLayout(hosted_->Doc(), hosted_->Record()->QueryPasswords(), made_.widget, 0,
                                                layout_),
                  1);
    }
    // The order of these members matters. path_ is built from dir_, so dir_ must come first, and
    // hosted_ is destroyed before dir_, so the document is let go before its directory.
    lvtest::TempDir dir_;
    std::string path_ = dir_.File("stamped.pdf");
    std::string before_;
    lvtest::MadeStamp made_;
    std::unique_ptr<lvtest::HostedDocument> hosted_;
    AcrobatDocumentInfo* record_ = nullptr;
    LVByteRangeArray ranges_;
    lvhost::FileWriteRecord contents_{};
    host::CosObj field_;
    SigFieldFileInfo layout_;
};

TEST_P(ContentsWriter, WritesUpperCaseDigitsPaddedWithZeroOrRefusesATokenLargerThanTheHole) {
    const TokenCase& c = GetParam();
    std::vector<std::uint8_t> token(c.length);
    // The bytes begin A0, A7, AE, so even the one-byte token contains a letter and shows whether
    // the digits are in upper case.
    for (std::size_t i = 0; i < token.size(); ++i)
        token[i] = static_cast<std::uint8_t>(i * 7 + 0xA0);
    VESKO3161TimeStamp stamp;
    stamp.SetToken(token.data(), static_cast<std::int64_t>(token.size()));
    stamp.m_stampTime = 1740830400; // 2025-03-01 12:00:00 UTC
    stamp.m_zoneOffsetMinutes = 0;
    // Messages from earlier work are dropped, so an alert found below can only come from this
    // write.
    lvui::ClearTranscript();

    PDFStampDocumentCreator creator(hosted_->Doc(), record_, &stamp, field_, &contents_, &ranges_, &layout_);
    EXPECT_EQ(creator.WriteSignature(), c.fits);

    const std::string after = lvtest::ReadFileBytes(path_);
    ASSERT_EQ(after.size(), before_.size()); // nothing grows or moves
    // A refusal has two parts: the file stays the same to the last byte, and the user is told why.
    if (!c.fits) {
        EXPECT_EQ(after, before_);
        bool alerted = false;
        for (const lvui::Entry& e : lvui::Transcript())
            alerted = alerted || e.text.find("does not fit") != std::string::npos;
        EXPECT_TRUE(alerted);
        return;
    }
    const std::size_t at = static_cast<std::size_t>(contents_.position);
    ASSERT_EQ(after[at], '<');
    const std::string digits = after.substr(at + 1, 8192);
    char lengthHex[9];
    // The token length is written as four bytes, lowest first: 3000 is 0x0BB8 and becomes
    // B80B0000. The two high bytes can be fixed at zero because lengths that fit are at most 4084.
    std::snprintf(lengthHex, sizeof lengthHex, "%02X%02X%02X%02X", static_cast<unsigned>(c.length & 0xFF),
                  static_cast<unsigned>((c.length >> 8) & 0xFF), 0u, 0u);
    const std::string expected = "0200000000000000" + std::string(lengthHex) + UpperHex(token);
    EXPECT_EQ(digits.substr(0, expected.size()), expected);
    // The search starts behind the token, where only padding may follow. For 4084 bytes the header
    // and token take 24 + 8168 = 8192 digits, so nothing is left to search and the result is npos
    // as well.
    EXPECT_EQ(digits.find_first_not_of('0', expected.size()), std::string::npos);
    EXPECT_EQ(after[at + 1 + 8192], '>');
    // The stamp time went into the "M" hole after the first range.
    const std::size_t m = static_cast<std::size_t>(made_.byteRange[1]);
    EXPECT_EQ(after.substr(m, 19), "(D:20250301120000Z)");
    // Outside the two holes the file is as it was.
    EXPECT_EQ(after.substr(0, m), before_.substr(0, m));
    EXPECT_EQ(after.substr(at + 8194), before_.substr(at + 8194));
    std::string output;
    EXPECT_EQ(lvtest::RunQpdf({"--check", path_}, &output), 0) << output;
}

// 4084 and 4085 lie on either side of the limit: with the 12 header bytes they need 4096 and 4097
// bytes. A change to the header or the hole width moves this pair.
INSTANTIATE_TEST_SUITE_P(Tokens, ContentsWriter,
                         ::testing::Values(TokenCase{1, true}, TokenCase{3000, true}, TokenCase{4084, true},
                                           TokenCase{4085, false}, TokenCase{9000, false}),
                         [](const ::testing::TestParamInfo<TokenCase>& info) {
                             // The names must be unique and made of letters, digits and
                             // underscores, so the outcome and the length are simply joined, as in
                             // Fits3000.
                             return std::string(info.param.fits ? "Fits" : "Refused") +
                                    std::to_string(info.param.length);
                         });

TEST(ContentsWriterHost, PatchesGoThroughTheHostsOwnDigitalSignatureTable) {
    lvtest::TempDir dir;
    const std::string path = dir.File("doc.pdf");
    ASSERT_TRUE(lvtest::WriteFileText(path, lvtest::MakeBasePdf(1)));
    lvtest::HostedDocument hosted(path);
    ASSERT_TRUE(hosted.Opened());
    const host::Table* table = host::FindTable("DigSigHFT", 1);
    ASSERT_NE(table, nullptr);
    // The signing and registration slots exist only in the host's table.
    ASSERT_GT(table->slotCount, static_cast<std::size_t>(host::digsig::kWriteBytes));
    EXPECT_NE(table->slots[host::digsig::kRegisterHandler], nullptr);
    EXPECT_NE(table->slots[host::digsig::kSignField], nullptr);
    EXPECT_NE(table->slots[host::digsig::kWriteBytes], nullptr);
}

TEST(ContentsWriterHost, AFieldWithoutASignatureDictionaryFailsWithAnAlertAndWritesNothing) {
    lvtest::TempDir dir;
    lvtest::StampedPdfMaker maker(lvtest::SharedLocalAuthority().responder);
    lvtest::MadeStamp made = maker.AddStamp({});
    const std::string path = dir.File("s.pdf");
    ASSERT_TRUE(maker.WriteTo(path));
    const std::string before = lvtest::ReadFileBytes(path);
    lvtest::HostedDocument hosted(path);
    ASSERT_TRUE(hosted.Opened());
    // A page object is passed where the field belongs. It exists in the document but holds no
    // signature dictionary.
    host::CosObj page = host::Call<host::cos::kDocGetObjByNum>(lvhost::DocCosDoc(hosted.Doc()), maker.PageNumber(0), 0);
    // Ten bytes would easily fit the hole, so the failure can't be due to the token's size.
    std::vector<std::uint8_t> token(10, 1);
    VESKO3161TimeStamp stamp;
    stamp.SetToken(token.data(), 10);
    LVByteRangeArray ranges;
    ranges.SetFromPairs(made.byteRange.data(), made.byteRange.size());
    // The position and width are those of the real hole, which leaves the wrong field and its
    // empty layout as the reasons to fail.
    lvhost::FileWriteRecord contents{host::CosObj{}, made.byteRange[2] + made.byteRange[3], 8194};
    SigFieldFileInfo layout;
    PDFStampDocumentCreator creator(hosted.Doc(), hosted.Record(), &stamp, page, &contents, &ranges, &layout);
    lvui::ClearTranscript();
    EXPECT_FALSE(creator.WriteSignature());
    EXPECT_EQ(lvtest::ReadFileBytes(path), before);
    EXPECT_FALSE(lvui::Transcript().empty());
}

} // namespace
