// The per-document record's state rules and the host tools that read a document, inside the host.
#include "AcrobatDocumentInfo.h"
#include "DocTimeStamp.h"
#include "DocumentQueries.h"
#include "HostCalls.h"
#include "HostedDocument.h"
#include "LVPDFTools.h"
#include "LocalAuthority.h"
#include "QpdfFixtures.h"
#include "StampedPdfMaker.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// Each test starts with a fresh one-page document without stamps. record_ comes from hosted_ and
// must not be used after it is gone.
class DocumentRecord : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(lvtest::WriteFileText(path_, lvtest::MakeBasePdf(1)));
        hosted_ = std::make_unique<lvtest::HostedDocument>(path_);
        ASSERT_TRUE(hosted_->Opened());
        record_ = hosted_->Record();
        ASSERT_NE(record_, nullptr);
    }
    // This asks about the host's document, not the record, so the tests can tell the remembered
    // state from the flag the host really has.
    bool NeedsSave() const { return LVPDFTools::DocumentNeedsSave(hosted_->Doc()); }
    lvtest::TempDir dir_;
    // path_ needs dir_ to be built first, and hosted_, declared later, is destroyed before the
    // directory.
    std::string path_ = dir_.File("doc.pdf");
    std::unique_ptr<lvtest::HostedDocument> hosted_;
    AcrobatDocumentInfo* record_ = nullptr;
};

TEST_F(DocumentRecord, TheBusyCountNeverDropsBelowZeroAndGuardsTheDirtyFlag) {
    // The call returns the count after the change. A release without a matching start leaves it at
    // 0, so a later start still gives 1.
    EXPECT_EQ(record_->ChangeBusyCount(false), 0);
    EXPECT_EQ(record_->ChangeBusyCount(true), 1);
    record_->SetWasDirty(true); // ignored while busy
    EXPECT_FALSE(record_->WasDirty());
    EXPECT_FALSE(record_->WasEverDirty());
    EXPECT_EQ(record_->ChangeBusyCount(false), 0);
    // The same call that was ignored above now takes effect, since the count is back at 0.
    // WasEverDirty is set along with it and, unlike WasDirty, survives the clearing below.
    record_->SetWasDirty(true);
    EXPECT_TRUE(record_->WasDirty());
    EXPECT_TRUE(record_->WasEverDirty());
    record_->ChangeBusyCount(true);
    record_->SetWasDirty(false); // clearing is taken even while busy
    EXPECT_FALSE(record_->WasDirty());
    EXPECT_TRUE(record_->WasEverDirty());
}

TEST_F(DocumentRecord, RestoreDirtyStateSetsTheHostsNeedsSaveFlagUnlessASignatureIsPrepared) {
    // The document must start without the flag, or the first restore would prove nothing.
    ASSERT_FALSE(NeedsSave());
    record_->SetWasDirty(true);
    record_->RestoreDirtyState();
    EXPECT_TRUE(NeedsSave());
    record_->SetWasDirty(false);
    record_->SetFlags(AcrobatDocumentInfo::kSignaturePrepared);
    // The remembered state is now clean while the host's flag is still set, so a restore that went
    // ahead would clear it. The result is 1 although nothing is changed, so it doesn't tell a
    // caller whether the flag was touched.
    EXPECT_EQ(record_->RestoreDirtyState(), 1);
    EXPECT_TRUE(NeedsSave()); // left alone while bit 4 is set
    record_->ClearFlags(AcrobatDocumentInfo::kSignaturePrepared);
    // Once the flag is gone, the same remembered state is applied and the host's flag is cleared.
    record_->RestoreDirtyState();
    EXPECT_FALSE(NeedsSave());
    EXPECT_TRUE(record_->TestFlags(AcrobatDocumentInfo::kSignaturePrepared | 1) == false);
}

TEST_F(DocumentRecord, FlagsMapsPasswordsAndTheFieldName) {
    record_->SetFlags(32);
    EXPECT_TRUE(record_->TestFlag32NotFlag4());
    // The test asks for 32 without 4, so setting 4 turns the answer to false.
    record_->SetFlags(4);
    EXPECT_FALSE(record_->TestFlag32NotFlag4());
    record_->AddStreamObjectNumber(12, 40);
    // A second entry for the same number replaces the first, so 12 now leads to 41. A number
    // without an entry, such as 13, comes back as it is, so callers need no separate check.
    record_->AddStreamObjectNumber(12, 41);
    EXPECT_EQ(record_->MapStreamObjectNumber(12), 41);
    EXPECT_EQ(record_->MapStreamObjectNumber(13), 13);
    EXPECT_EQ(record_->MapFieldObjectNumber(7), 7);
    char buffer[32];
    // The length goes in as the size of the buffer and comes back as the length of the password,
    // here 0. It must be set again before the buffer is offered at full size.
    int length = 32;
    EXPECT_TRUE(record_->GetUserPassword(buffer, length)); // no user password needed
    EXPECT_EQ(length, 0);
    EXPECT_FALSE(record_->GetOwnerPassword(buffer, length));
    // A longer name is cut without an error: of 70 characters 55 remain.
    record_->SetNewFieldName(std::string(70, 'F').c_str());
    EXPECT_EQ(std::string(record_->GetNewFieldName()).size(), 55u);
    EXPECT_FALSE(record_->WillBeEncrypted());
    // Read-only protection alone is enough for the document to count as one that will be
    // encrypted, without kWillBeEncrypted being set.
    record_->GetEnvironment().SetReadOnly(true);
    EXPECT_TRUE(record_->WillBeEncrypted());
    record_->GetEnvironment().SetReadOnly(false);
}

// The user password is asked for only when one is set: a document protected by an owner password
// alone opens with the empty one, so nothing is missing.
TEST(DocumentRecordPasswords, OnlyADocumentWithAUserPasswordNeedsOne) {
    // The owner password is the same in both rounds, so any difference in the results comes from
    // the user password.
    for (const char* user : {"", "user"}) {
        SCOPED_TRACE(user);
        lvtest::TempDir dir;
        const std::string plain = dir.File("plain.pdf");
        ASSERT_TRUE(lvtest::WriteFileText(plain, lvtest::MakeBasePdf(1)));
        const std::string path = dir.File("protected.pdf");
        ASSERT_TRUE(lvtest::QpdfEncrypt(plain, path, lvtest::QpdfCrypt::R3, user, "owner"));
        lvtest::HostedDocument hosted(path, user);
        ASSERT_TRUE(hosted.Opened());
        AcrobatDocumentInfo* record = hosted.Record();
        void* next = host::Call<host::pdmodel::kDocNewSecurityData>(hosted.Doc());
        record->SetNewSecurityData(next);
        // The block comes from the host and goes back through the host's own free. The record is
        // asked only after that, so its answers must not depend on this block.
        host::Call<host::support::kFree>(next);
        char buffer[32];
        int length = sizeof buffer;
        const bool needed = *user != '\0';
        // Success with length 0 means that no password is required, and false means that one is
        // required but not known. Callers must not take an empty result for a failure.
        EXPECT_EQ(record->GetUserPassword(buffer, length), !needed);
        EXPECT_EQ(record->IsOpenPasswordKnown(), !needed);
        if (!needed) {
            EXPECT_EQ(length, 0);
        }
    }
}

// Stamps with indexes 0.. and the given VRI entries, in the record's list.
void FillStamps(AcrobatDocumentInfo& record, std::initializer_list<bool> vri) {
    TimeStampArrayEx list;
    int i = 0;
    for (bool has : vri) {
        DocTimeStamp s;
        s.SetIndex(i);
        s.SetHasVRIEntry(has);
        list.Add(s);
        // The index is set on the element in the list too, so it holds whatever Add does with the
        // index of the stamp it was given.
        list.Get(i)->SetIndex(i);
        ++i;
    }
    record.SetTimeStamps(list);
    // Copies leave out the verification results: set them on the record's own stamps.
    for (int k = 0; k < record.GetTimeStamps().GetCount(); ++k) {
        record.GetTimeStamps().Get(k)->SetIndex(k);
        // Each stamp gets its own status, 100 plus its index, so a test can see which stamp a
        // selected one came from and that its verification result came along.
        dynamic_cast<DocTimeStamp*>(record.GetTimeStamps().Get(k))->m_verifyResult.status = 100 + k;
    }
}

TEST_F(DocumentRecord, TheLongTermSelectionOfALastStampWithValidationDataHoldsItTwice) {
    FillStamps(*record_, {false, false, true});
    // The caller owns the returned list, so it goes straight into a unique_ptr.
    std::unique_ptr<TimeStampArrayEx> list(record_->SelectLongTermTimeStamps());
    ASSERT_NE(list, nullptr);
    // Only stamp 2 qualifies, yet the list has two entries, both with index 2. Code that uses the
    // list can't take its count as a number of different stamps.
    ASSERT_EQ(list->GetCount(), 2);
    EXPECT_EQ(list->Get(0)->GetIndex(), 2);
    EXPECT_EQ(list->Get(1)->GetIndex(), 2);
    // Status 102 belongs to stamp 2: the selection carries the verification results over, which a
    // plain copy leaves out.
    EXPECT_EQ(dynamic_cast<DocTimeStamp*>(list->Get(0))->m_verifyResult.status, 102);
    FillStamps(*record_, {false, false});
    // Without any validation data the result is null, not an empty list, so callers must check the
    // pointer first.
    EXPECT_EQ(record_->SelectLongTermTimeStamps(), nullptr);
}

TEST_F(DocumentRecord, TheExtensionChainOfAStampNotExtendedIsThatStampAlone) {
    FillStamps(*record_, {true, true, true});
    // All three stamps have validation data, but the selection starts at index 1 and takes in
    // neither neighbour. Status 101 confirms that it is this stamp with its result.
    std::unique_ptr<TimeStampArrayEx> list(record_->SelectTimeStamps(1, 3));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->GetCount(), 1);
    EXPECT_EQ(list->Get(0)->GetIndex(), 1);
    EXPECT_EQ(dynamic_cast<DocTimeStamp*>(list->Get(0))->m_verifyResult.status, 101);
}

// ---- host tools over real documents ----

TEST(HostTools, SignedFieldsAndTheSignaturesFlagOfAStampedDocument) {
    lvtest::TempDir dir;
    lvtest::StampedPdfMaker maker(lvtest::SharedLocalAuthority().responder);
    lvtest::MadeStamp a = maker.AddStamp({});
    lvtest::StampOptions second;
    second.fieldName = "Second";
    lvtest::MadeStamp b = maker.AddStamp(second);
    const int empty = maker.NextObjectNumber();
    // The new form dictionary lists all three fields, one of them without a value, so counting
    // fields instead of signatures would give 3.
    maker.AddRawUpdate(
        {{empty, "<< /FT /Sig /T (Empty) /Type /Annot /Subtype /Widget /Rect [0 0 0 0] >>"},
         {maker.AcroFormNumber(), "<< /Fields [" + std::to_string(a.widget) + " 0 R " + std::to_string(b.widget) +
                                      " 0 R " + std::to_string(empty) + " 0 R] /SigFlags 3 >>"}});
    // The upper-case extension shows that the check on the file name ignores case, since the path
    // is expected to be found below.
    const std::string path = dir.File("Signed.PDF");
    ASSERT_TRUE(maker.WriteTo(path));
    lvtest::HostedDocument hosted(path);
    ASSERT_TRUE(hosted.Opened());
    EXPECT_EQ(LVPDFTools::CountSignedFields(hosted.Doc()), 2);
    EXPECT_TRUE(LVPDFTools::HasSignaturesFlag(hosted.Doc()));
    CString windows;
    ASSERT_TRUE(LVPDFTools::GetDocumentFilePath(hosted.Doc(), windows));
    EXPECT_EQ(std::string(windows.GetString()), std::string(LVPDFTools::ToWindowsPath(path.c_str()).GetString()));
    // The comparison above uses the same conversion for the expected value, so this separately
    // makes sure that no forward slash is left.
    EXPECT_EQ(std::string(windows.GetString()).find('/'), std::string::npos);
}

TEST(HostTools, AFileNotNamedPdfOrTmpHasNoPathAndNoSigFlagsIsNoSignatureFlag) {
    lvtest::TempDir dir;
    // The extension starts with "pdf" but goes on, so a check that only looked at its beginning
    // would wrongly accept the file.
    const std::string path = dir.File("report.pdfx");
    ASSERT_TRUE(lvtest::WriteFileText(path, lvtest::MakeBasePdf(1)));
    lvtest::HostedDocument hosted(path);
    ASSERT_TRUE(hosted.Opened());
    CString out;
    EXPECT_FALSE(LVPDFTools::GetDocumentFilePath(hosted.Doc(), out));
    EXPECT_FALSE(LVPDFTools::HasSignaturesFlag(hosted.Doc()));
    EXPECT_EQ(LVPDFTools::CountSignedFields(hosted.Doc()), 0);
    EXPECT_TRUE(LVPDFTools::HasNoSecurity(hosted.Doc()));
    // The file itself stays unprotected. The flag on the record is enough to change the answer, so
    // HasNoSecurity also takes account of protection still to come.
    hosted.Record()->SetFlags(AcrobatDocumentInfo::kWillBeEncrypted);
    EXPECT_FALSE(LVPDFTools::HasNoSecurity(hosted.Doc()));
    // Without a document the request is granted, so a true result doesn't prove that there was a
    // document to ask about.
    EXPECT_TRUE(LVPDFTools::RequestPermission(nullptr, 1, 2, 3));
}

} // namespace
