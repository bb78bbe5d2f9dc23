// The contents writer on encrypted documents: a stamped file encrypted by qpdf, opened by the
// host, patched through the host's digital-signature table; qpdf then reads the date back with
// its own keys.
#include "AcrobatDocumentInfo.h"
#include "DocumentQueries.h"
#include "HostedDocument.h"
#include "LocalAuthority.h"
#include "PDFStampDocumentCreator.h"
#include "QpdfFixtures.h"
#include "StampedPdfMaker.h"
#include "TempDir.h"
#include "UiBroker.h"
#include "VESKO3161TimeStamp.h"
#include "HostSlots.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>

namespace {

struct CryptCase {
    lvtest::QpdfCrypt kind;
    std::size_t digits; // of "Contents"
};
void PrintTo(const CryptCase& c, std::ostream* os) { *os << lvtest::QpdfCryptName(c.kind); }

// The end (one past ">") of the string that starts at `at` ("<" or "(").
std::size_t StringEnd(const std::string& bytes, std::size_t at) {
    const char close = bytes[at] == '<' ? '>' : ')';
    return bytes.find(close, at) + 1;
}

std::vector<std::uint8_t> SecurityRecord(host::PDDoc doc) {
    auto* rec = static_cast<std::uint8_t*>(host::Call<host::pdmodel::kDocGetSecurityData>(doc));
    std::vector<std::uint8_t> out(rec, rec + host::kSecurityRecordSize);
    host::Call<host::support::kFree>(rec);
    return out;
}

class EncryptedContentsWriter : public ::testing::TestWithParam<CryptCase> {
protected:
    // A stamped file encrypted by qpdf (empty open password), opened by the host; the record set
    // up as the signature handler does. qpdf's encrypted "Contents" is as wide as the writer's
    // hole: 8192 digits under RC4, 8256 under AES (IV and padding).
    void Open(lvtest::QpdfCrypt kind) {
        lvtest::StampedPdfMaker maker(lvtest::SharedLocalAuthority().responder);
        maker.AddStamp({});
        const std::string plain = dir_.File("plain.pdf");
        ASSERT_TRUE(maker.WriteTo(plain));
        ASSERT_TRUE(lvtest::QpdfEncrypt(plain, path_, kind, "", "0wner"));
        hosted_ = std::make_unique<lvtest::HostedDocument>(path_);
        ASSERT_TRUE(hosted_->Opened());
        record_ = hosted_->Record();
        record_->GetEnvironment().GetSealFace().SetVisible(false);
        security_ = SecurityRecord(hosted_->Doc());
        std::uint32_t keyBytes = 0;
        std::memcpy(&keyBytes, security_.data() + host::kSecurityOffsetKeyBytes, 4);
        record_->SetKeyLength(static_cast<int>(keyBytes));
        record_->SetFlags(AcrobatDocumentInfo::kWillBeEncrypted);
        record_->SetCurrentSecurityData(security_.data());

        struct Found {
            host::CosObj field;
            bool any = false;
        } found;
        lvhost::EnumSignatureFields(
            hosted_->Doc(),
            [](host::PDDoc, host::CosObj f, void* data) {
                auto* out = static_cast<Found*>(data);
                out->field = f;
                out->any = true;
                return false;
            },
            &found);
        ASSERT_TRUE(found.any);
        field_ = found.field;
        ASSERT_EQ(lvts::GetSignatureFieldLayout(hosted_->Doc(), hosted_->Record()->QueryPasswords(),
                                                lvhost::ObjNum(field_), lvhost::ObjGen(field_), layout_),
                  1);
        before_ = lvtest::ReadFileText(path_);
        mAt_ = static_cast<std::size_t>(layout_.mOffset);
        contentsAt_ = static_cast<std::size_t>(layout_.contentsOffset);
        ASSERT_EQ(before_[mAt_], '<'); // qpdf writes the encrypted date as a hex string
        ASSERT_EQ(before_[contentsAt_], '<');
        const std::size_t mEnd = StringEnd(before_, mAt_), contentsEnd = StringEnd(before_, contentsAt_);
        const std::int64_t pairs[6] = {0,
                                       static_cast<std::int64_t>(mAt_),
                                       static_cast<std::int64_t>(mEnd),
                                       static_cast<std::int64_t>(contentsAt_ - mEnd),
                                       static_cast<std::int64_t>(contentsEnd),
                                       static_cast<std::int64_t>(before_.size() - contentsEnd)};
        ranges_.SetFromPairs(pairs, 6);
        contents_.position = static_cast<std::int64_t>(contentsAt_);
        contents_.length = static_cast<std::int64_t>(contentsEnd - contentsAt_);
    }
    bool Write() {
        std::vector<std::uint8_t> token(3000);
        for (std::size_t i = 0; i < token.size(); ++i)
            token[i] = static_cast<std::uint8_t>(i * 13 + 5);
        VESKO3161TimeStamp stamp;
        stamp.SetToken(token.data(), static_cast<std::int64_t>(token.size()));
        stamp.m_stampTime = 1740830400; // 2025-03-01 12:00:00 UTC
        stamp.m_zoneOffsetMinutes = 0;
        PDFStampDocumentCreator creator(hosted_->Doc(), record_, &stamp, field_, &contents_, &ranges_, &layout_);
        return creator.WriteSignature();
    }
    // The digits written into "Contents": header, 3000 token bytes, then "0" up to `digits`.
    void ExpectContents(const std::string& after, std::size_t digits) {
        const std::string written = after.substr(contentsAt_ + 1, digits);
        EXPECT_EQ(written.substr(0, 24), "0200000000000000B80B0000");
        EXPECT_EQ(written.find_first_not_of("0123456789ABCDEF"), std::string::npos);
        EXPECT_EQ(written.find_first_not_of('0', 24 + 6000), std::string::npos);
        EXPECT_EQ(written.substr(24 + 5998, 2), "50"); // the token's last byte
    }
    lvtest::TempDir dir_;
    std::string path_ = dir_.File("encrypted.pdf");
    std::unique_ptr<lvtest::HostedDocument> hosted_;
    AcrobatDocumentInfo* record_ = nullptr;
    std::vector<std::uint8_t> security_;
    host::CosObj field_;
    SigFieldFileInfo layout_;
    LVByteRangeArray ranges_;
    lvhost::FileWriteRecord contents_{};
    std::string before_;
    std::size_t mAt_ = 0, contentsAt_ = 0;
};

TEST_P(EncryptedContentsWriter, WritesPlainDigitsAndADateQpdfDecrypts) {
    const CryptCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(Open(c.kind));
    ASSERT_EQ(contents_.length, static_cast<std::int64_t>(c.digits) + 2);
    ASSERT_TRUE(Write());
    const std::string after = lvtest::ReadFileText(path_);
    ASSERT_EQ(after.size(), before_.size());
    ExpectContents(after, c.digits);
    EXPECT_EQ(after[contentsAt_ + 1 + c.digits], '>');
    // The date went in encrypted with the signature dictionary's key: qpdf reads it back.
    EXPECT_EQ(after.substr(mAt_, 3).find("(D:"), std::string::npos);
    const std::string shown = lvtest::QpdfShowObject(path_, std::to_string(layout_.sigDictNumber));
    EXPECT_NE(shown.find("/M (D:20250301120000Z)"), std::string::npos) << shown;
    std::string output;
    EXPECT_EQ(lvtest::RunQpdf({"--check", path_}, &output), 0) << output;
}

INSTANTIATE_TEST_SUITE_P(Qpdf, EncryptedContentsWriter,
                         ::testing::Values(CryptCase{lvtest::QpdfCrypt::R2, 8192},
                                           CryptCase{lvtest::QpdfCrypt::R3, 8192},
                                           CryptCase{lvtest::QpdfCrypt::R4Rc4, 8192},
                                           CryptCase{lvtest::QpdfCrypt::R4Aes, 8256},
                                           CryptCase{lvtest::QpdfCrypt::R6, 8256}),
                         [](const ::testing::TestParamInfo<CryptCase>& info) {
                             return std::string(lvtest::QpdfCryptName(info.param.kind));
                         });

class EncryptedContentsWriterPlain : public EncryptedContentsWriter {};

TEST_F(EncryptedContentsWriterPlain, AesWithPlainStringsWrites8192DigitsAndAnUnencryptedDate) {
    ASSERT_NO_FATAL_FAILURE(Open(lvtest::QpdfCrypt::R4Aes));
    security_[host::kSecurityOffsetPlainStrings] = 1;
    record_->SetCurrentSecurityData(security_.data());
    ASSERT_TRUE(Write());
    const std::string after = lvtest::ReadFileText(path_);
    ASSERT_EQ(after.size(), before_.size());
    ExpectContents(after, 8192);
    EXPECT_EQ(after.substr(mAt_, 19), "(D:20250301120000Z)");
    // The hole's last 64 digits stay as they were.
    EXPECT_EQ(after.substr(contentsAt_ + 8193, 65), before_.substr(contentsAt_ + 8193, 65));
}

TEST_F(EncryptedContentsWriterPlain, AnAesHoleOfRc4WidthIsRefusedAndNothingIsWritten) {
    ASSERT_NO_FATAL_FAILURE(Open(lvtest::QpdfCrypt::R4Aes));
    contents_.length = 8194; // the host reserved RC4's width
    lvui::ClearTranscript();
    EXPECT_FALSE(Write());
    EXPECT_EQ(lvtest::ReadFileText(path_), before_);
}

// Read-only protection without a security snapshot: the handler's own RC4 (revision 2 for a 40-bit
// key, else 3) keys the date, so readers decrypt it; before, the date was refused for want of a key.
TEST_F(EncryptedContentsWriterPlain, ReadOnlyWithoutASnapshotWritesTheDateUnderTheProtectionsRc4) {
    const std::pair<lvtest::QpdfCrypt, int> cases[] = {{lvtest::QpdfCrypt::R2, 5}, {lvtest::QpdfCrypt::R3, 16}};
    for (auto [kind, keyLength] : cases) {
        SCOPED_TRACE(lvtest::QpdfCryptName(kind));
        hosted_.reset();
        ASSERT_NO_FATAL_FAILURE(Open(kind));
        record_->ClearFlags(AcrobatDocumentInfo::kWillBeEncrypted);
        record_->SetCurrentSecurityData(nullptr);
        record_->SetNewSecurityData(nullptr);
        record_->SetKeyLength(keyLength);
        record_->GetEnvironment().SetReadOnly(true);
        ASSERT_TRUE(Write());
        const std::string after = lvtest::ReadFileText(path_);
        ASSERT_EQ(after.size(), before_.size());
        ExpectContents(after, 8192);
        const std::string shown = lvtest::QpdfShowObject(path_, std::to_string(layout_.sigDictNumber));
        EXPECT_NE(shown.find("/M (D:20250301120000Z)"), std::string::npos) << shown;
    }
}

} // namespace
