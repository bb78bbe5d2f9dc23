// Document queries over the saved file (in-house reader) and the library client (the real
// libkeldorpdfnd.so through its face), with the record's passwords and the scripted user.
#include "AcrobatDocumentInfo.h"
#include "DocumentQueries.h"
#include "HostCalls.h"
#include "HostedDocument.h"
#include "LVException.h"
#include "LVPDFTools.h"
#include "LocalAuthority.h"
#include "PDFLibraryClient.h"
#include "QpdfFixtures.h"
#include "StampedPdfMaker.h"
#include "TempDir.h"
#include "UiBroker.h"

#include <gtest/gtest.h>

namespace {

// Each test starts from a plain one-page file in its own folder and opens it, or an encrypted or
// stamped copy, through the host.
class Queries : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(lvtest::WriteFileText(base_, lvtest::MakeBasePdf(1))); }
    std::string Encrypted(lvtest::QpdfCrypt kind) {
        std::string out = dir_.File(std::string("enc_") + lvtest::QpdfCryptName(kind) + ".pdf");
        // An EXPECT is used because the ASSERT macros return without a value and so do not compile
        // in a function that returns a string. The fixed passwords "user" and "owner" are the ones
        // the tests below rely on.
        EXPECT_TRUE(lvtest::QpdfEncrypt(base_, out, kind, "user", "owner"));
        return out;
    }
    // The record learns the host's security records, as the signature plug-in does when it tracks a document.
    static void ShowSecurity(host::PDDoc doc, AcrobatDocumentInfo* record) {
        void* current = host::Call<host::pdmodel::kDocGetSecurityData>(doc);
        record->SetCurrentSecurityData(current);
        record->SetNewSecurityData(current);
        // The block is freed once both setters have had it, so the record cannot count on this
        // pointer later.
        host::Call<host::support::kFree>(current);
    }
    // The object number of the first page's content stream as the host sees it (qpdf renumbers
    // the objects of the files it encrypts).
    static int ContentsNumber(host::PDDoc doc) {
        host::PDPage page = host::Call<host::pdmodel::kDocAcquirePage>(doc, 0);
        host::CosObj cos = host::Call<host::pdmodel::kPageGetCos>(page);
        // The number is read while the page is still held; the page is released only afterwards.
        const int n = lvhost::ObjNum(lvhost::DictGet(cos, "Contents"));
        host::Call<host::pdmodel::kPageRelease>(page);
        return n;
    }
    lvtest::TempDir dir_;
    std::string base_ = dir_.File("base.pdf");
};

TEST_F(Queries, AnUnencryptedDocumentAnswersEveryQueryAndTheLibraryAgreesWithTheReader) {
    lvtest::HostedDocument hosted(base_);
    ASSERT_TRUE(hosted.Opened());
    EXPECT_EQ(lvts::GetFileSecurityRevision(hosted.Doc()), 0);
    // Starting from -1 shows that the 0 was written by the call and is not a leftover.
    int keyLength = -1;
    lvts::GetFileEncryptionKey(hosted.Doc(), hosted.Record()->QueryPasswords(), &keyLength);
    EXPECT_EQ(keyLength, 0);
    const int stream = ContentsNumber(hosted.Doc());
    std::uint64_t offset = 0;
    ASSERT_EQ(lvts::GetStreamOffsetFromFile(hosted.Doc(), PDFPasswords{}, stream, 0, offset), 1);
    // The same offset is asked for in three ways, and the file's own bytes settle it: the content
    // stream's data begins with the text operator BT.
    EXPECT_EQ(offset, lvts::GetStreamDataOffset(hosted.Doc(), stream, 0));
    EXPECT_EQ(lvtest::ReadFileBytes(base_).substr(offset, 2), "BT");
    EXPECT_EQ(lvts::GetStreamOffsetInFile(hosted.Doc(), stream, 0), offset);
    int length = 0;
    EXPECT_EQ(lvts::GetStreamLength(hosted.Doc(), hosted.Record()->QueryPasswords(), stream, 0, length), 1);
    EXPECT_GT(length, 0);
    EXPECT_EQ(lvts::GetStreamLength(hosted.Doc(), hosted.Record()->QueryPasswords(), 4, 0, length),
              lv::kStatusTokenAltered); // a page, no stream
    // No /SigFlags: the library's 3200, the record untouched.
    SigFieldFileInfo info;
    // 77 and -5 are marks that no answer here would produce; finding them again proves that the
    // failed query wrote nothing.
    info.sigDictNumber = 77;
    int field = -5;
    EXPECT_EQ(lvts::GetLatestSigFieldInfoFromFile(hosted.Doc(), PDFPasswords{}, info, field), 3200);
    EXPECT_EQ(info.sigDictNumber, 77u);
    EXPECT_EQ(field, -5);
    int code = 0;
    EXPECT_TRUE(lvts::CanParseDocument(hosted.Doc(), code));
    EXPECT_EQ(code, 1);
}

TEST_F(Queries, TheNewestSignatureFieldIsDescribedAlikeByTheLibraryAndTheReader) {
    lvtest::StampedPdfMaker maker(lvtest::SharedLocalAuthority().responder);
    lvtest::MadeStamp made = maker.AddStamp({});
    const std::string path = dir_.File("stamped.pdf");
    ASSERT_TRUE(maker.WriteTo(path));
    lvtest::HostedDocument hosted(path);
    ASSERT_TRUE(hosted.Opened());
    // The library is asked for the newest field without being told its number, while the reader
    // further down is given the widget's number. Equal offsets mean that both found the same
    // signature dictionary.
    SigFieldFileInfo fromLibrary;
    int field = 0;
    ASSERT_EQ(lvts::GetLatestSigFieldInfoFromFile(hosted.Doc(), PDFPasswords{}, fromLibrary, field), 1);
    EXPECT_EQ(field, made.widget);
    EXPECT_EQ(fromLibrary.sigDictNumber, static_cast<std::uint32_t>(made.signature));
    SigFieldFileInfo fromReader;
    ASSERT_EQ(
        lvts::GetSignatureFieldLayout(hosted.Doc(), hosted.Record()->QueryPasswords(), made.widget, 0, fromReader), 1);
    EXPECT_EQ(fromReader.sigDictNumber, fromLibrary.sigDictNumber);
    EXPECT_EQ(fromReader.contentsOffset, fromLibrary.contentsOffset);
    EXPECT_EQ(fromReader.mOffset, fromLibrary.mOffset);
    EXPECT_EQ(fromReader.doc, hosted.Doc());
    std::string contents;
    ASSERT_EQ(lvts::GetSignatureContents(hosted.Doc(), hosted.Record()->QueryPasswords(), made.widget, 0, contents), 1);
    // Two digits stand for one byte, so 8192 digits are room for 4096 bytes.
    EXPECT_EQ(contents.size(), 8192u); // the hex string's digits as written
    // The wrapper maps the host's number of the field to the library's.
    host::CosObj cos = host::Call<host::cos::kDocGetObjByNum>(lvhost::DocCosDoc(hosted.Doc()), made.widget, 0);
    SigFieldFileInfo mapped;
    EXPECT_EQ(lvts::GetLatestSignatureFieldInfo(hosted.Doc(), cos, mapped), 1);
    EXPECT_EQ(hosted.Record()->MapFieldObjectNumber(static_cast<std::uint32_t>(made.widget)), made.widget);
    EXPECT_EQ(mapped.sigDictNumber, fromLibrary.sigDictNumber);
}

TEST_F(Queries, AFileTheLibraryCannotOpenRaisesMinusOne) {
    lvtest::HostedDocument hosted(base_);
    ASSERT_TRUE(hosted.Opened());
    std::filesystem::remove(base_); // the host keeps its handle; the library finds no file
    try {
        // The call must leave by the exception. If it returns, the next line records a failure, so
        // a silent success cannot pass.
        lvts::GetFileSecurityRevision(hosted.Doc());
        ADD_FAILURE() << "no exception";
    } catch (const LVException& e) {
        EXPECT_EQ(e.GetCode(), -1);
    }
}

TEST_F(Queries, AnAes256DocumentWithOnlyItsOwnerPasswordCachedOpensOnTheRetry) {
    const std::string path = Encrypted(lvtest::QpdfCrypt::R6);
    // The user password goes to the host's prompt only. The record does not learn it, which is why
    // the record has no user password further down.
    lvtest::HostedDocument hosted(path, "user");
    ASSERT_TRUE(hosted.Opened());
    AcrobatDocumentInfo* record = hosted.Record();
    ShowSecurity(hosted.Doc(), record);
    ASSERT_EQ(record->CurrentCryptMethod(), 7);
    EXPECT_EQ(lvts::GetFileSecurityRevision(hosted.Doc()), 6);
    // StorePassword checks what it is given: 0 for a refused password, 1 for an accepted one.
    EXPECT_EQ(record->StorePassword("wrong", 5), 0);
    ASSERT_EQ(record->StorePassword("owner", 5), 1);
    int n = 32;
    char buffer[32];
    EXPECT_FALSE(record->GetUserPassword(buffer, n)); // needed, none cached: the first open fails
    int length = 0;
    const int stream = ContentsNumber(hosted.Doc());
    // The query succeeds although no user password is cached, so the owner password alone must
    // have opened the file.
    EXPECT_EQ(lvts::GetStreamLength(hosted.Doc(), hosted.Record()->QueryPasswords(), stream, 0, length), 1);
    EXPECT_GT(length, 0);
    EXPECT_NE(lvts::GetStreamOffsetInFile(hosted.Doc(), stream, 0), 0u);
}

TEST_F(Queries, AnRc4DocumentCachesTheUserPasswordTheOwnerPasswordUnlocks) {
    const std::string path = Encrypted(lvtest::QpdfCrypt::R3);
    lvtest::HostedDocument hosted(path, "user");
    ASSERT_TRUE(hosted.Opened());
    AcrobatDocumentInfo* record = hosted.Record();
    ShowSecurity(hosted.Doc(), record);
    EXPECT_EQ(lvts::GetFileSecurityRevision(hosted.Doc()), 3);
    // The host has the document open by now, but the record has not been given a password yet, so
    // the query below ends in 3453.
    EXPECT_FALSE(record->IsOpenPasswordKnown());
    try {
        int length = 0;
        lvts::GetStreamLength(hosted.Doc(), hosted.Record()->QueryPasswords(), ContentsNumber(hosted.Doc()), 0, length);
        ADD_FAILURE() << "no exception";
    } catch (const LVException& e) {
        EXPECT_EQ(e.GetCode(), 3453);
    }
    // In the RC4 schemes the file stores the padded user password encrypted under a key made from
    // the owner password, so the owner password is enough to recover it. AES-256 files have no
    // such way back, which is why the test above finds no user password.
    ASSERT_EQ(record->StorePassword("owner", 5), 1);
    char user[32];
    int n = sizeof user;
    ASSERT_TRUE(record->GetUserPassword(user, n));
    EXPECT_EQ(n, 32); // the padded user password the owner password unlocks
    EXPECT_TRUE(record->IsOpenPasswordKnown());
    // The query that threw above now succeeds, and the stored password is the only thing that
    // changed in between.
    int length = 0;
    EXPECT_EQ(
        lvts::GetStreamLength(hosted.Doc(), hosted.Record()->QueryPasswords(), ContentsNumber(hosted.Doc()), 0, length),
        1);
}

TEST_F(Queries, APasswordRefusedTwiceIsAskedForAgainUntilTheOwnerPasswordComes) {
    const std::string path = Encrypted(lvtest::QpdfCrypt::R4Aes);
    lvtest::HostedDocument hosted(path, "user");
    ASSERT_TRUE(hosted.Opened());
    // The count below goes over the whole transcript, so entries from opening the document have to
    // go first.
    lvui::ClearTranscript();
    // The lines are used up in order: a password for the prompt, then button 1 for the message
    // containing "incorrect". "user" is refused although it opens the file, so this request
    // accepts the owner password only.
    for (const char* line :
         {"password nope", "answer 1|incorrect", "password user", "answer 1|incorrect", "password owner"})
        ASSERT_TRUE(hosted.Session().Run(line)) << line;
    char typed[128] = {};
    EXPECT_EQ(LVPDFTools::RequestDocumentPassword(hosted.Doc(), typed), 1);
    EXPECT_STREQ(typed, "owner");
    int refused = 0;
    for (const lvui::Entry& e : lvui::Transcript())
        if (e.text == "The password is incorrect. Please re-enter the password.") ++refused;
    // One message for "nope" and one for "user"; the accepted "owner" adds none.
    EXPECT_EQ(refused, 2);
    // Nothing more scripted: the next prompt is cancelled.
    EXPECT_EQ(LVPDFTools::RequestDocumentPassword(hosted.Doc(), typed), 2);
}

TEST_F(Queries, APasswordAcceptedForAFileThatIsNoPdf) {
    lvtest::HostedDocument hosted(base_);
    ASSERT_TRUE(hosted.Opened());
    EXPECT_TRUE(lvts::IsPasswordAccepted(hosted.Doc(), "x", 1)); // no encryption: any password
    EXPECT_TRUE(lvts::IsUserPassword(hosted.Doc(), "", 0));
}

} // namespace
