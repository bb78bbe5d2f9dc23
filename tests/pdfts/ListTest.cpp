// Time-stamp lists over documents made by the stamped-PDF maker: own stamps, document time stamps
// of the library and of another signer, a document security store between two stamps, and
// qpdf-encrypted copies.
#include "QpdfFixtures.h"
#include "StampedPdfMaker.h"
#include "TempDir.h"
#include "TestPki.h"
#include "ToolProcess.h"
#include "TsaResponder.h"
#include "keldor.h"
#include "keldorpdf.h"
#include "LocalAuthority.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Authority = lvtest::LocalAuthority;

// Returns a reference, so a change made to the responder's signer or options here would reach the
// tests that run later; the tests of this suite leave both alone.
Authority& SharedAuthority() { return lvtest::SharedLocalAuthority(); }

// The seal array set here comes back in the list entries: counted from 0, elements 0 to 5 are
// kind, background, x, y, unit and mode, element 9 is the date format and element 12 the time
// format. Changing a value means changing the expectations of the list tests and of the lvpdf
// output.
lvtest::StampOptions Stamp(const std::string& name, lvtest::StampKind kind = lvtest::StampKind::Token) {
    lvtest::StampOptions o;
    o.fieldName = name;
    o.kind = kind;
    // An invisible seal: kind 1, opaque, position (100, 200), unit 1, mode 2, formats 9 and 3.
    o.imprintInfo = "[1 1 100 200 1 2 0 0 0 9 0 0 3 0 0 0 0]";
    return o;
}

// A file on disk opened for reading through the exports, closed at the end.
class Opened {
public:
    // gtest's fatal assertions cannot be used in a constructor, so a failed open is recorded but
    // does not stop the test; Get() may then answer null.
    Opened(const std::string& path) { EXPECT_EQ(KELDORPDFDocOpenFile(path.c_str(), DocumentOpenRead, &m_doc), 1); }
    // Runs at the end of the test body, also when an ASSERT leaves it early, so a failing test
    // still closes its file.
    ~Opened() {
        if (m_doc != nullptr) {
            EXPECT_EQ(KELDORPDFDocClose(m_doc), 1);
        }
    }
    // The handle stays owned by this object: a caller puts it into a request but does not close
    // it.
    KELDORPDFDocument* Get() const { return m_doc; }

private:
    // Starts as null so that the destructor can tell a failed open, where there is nothing to
    // close.
    KELDORPDFDocument* m_doc = nullptr;
};

// The token's own message imprint.
std::vector<std::uint8_t> ImprintOf(const lvtest::Bytes& token) {
    // The struct's data pointer is not const, hence the cast. It borrows the bytes of token, which
    // must live until the call below returns.
    TimeStampToken t{const_cast<std::uint8_t*>(token.data()), static_cast<std::uint32_t>(token.size())};
    KELDORTimeStampInfo info{};
    // The struct carries its own size, which is filled in before the call.
    info.size = sizeof info;
    EXPECT_EQ(KELDORGetTimeStampInfoEx(&t, &info), 1);
    // Copied out of the local info, so the result can be compared after the function has returned.
    return std::vector<std::uint8_t>(info.digest, info.digest + info.digestLength);
}

// Copies the digest so that two records can be compared by value, length included; a record of
// length 0 gives an empty vector.
std::vector<std::uint8_t> DigestOf(const DigestRecord& d) {
    return std::vector<std::uint8_t>(d.digest, d.digest + d.length);
}

// Works for the entry types with tokenLength, status and next. The head is a struct of the
// caller's and exists even for an empty list, so it cannot simply be counted.
template <typename Entry>
int Count(const Entry& head) {
    // A zero head stands for no stamp. A stamp whose token could not be read still has a status,
    // for example 2500 with tokenLength 0, and counts as one.
    int n = head.tokenLength != 0 || head.status != 0 ? 1 : 0;
    for (const Entry* e = head.next; e != nullptr; e = e->next)
        ++n;
    return n;
}

class Lists : public testing::Test {
protected:
    // The verify target is a setting of the library, not of a document. A test that sets 0 would
    // otherwise leave it for the next one, and the test for another signer's stamp expects target
    // 1 at its start.
    void TearDown() override { KELDORPDFSetVerifyTarget(1); }
    // A member of the fixture outlives the locals of a test body, so an Opened has closed its file
    // before the directory object is destroyed.
    lvtest::TempDir dir;
};

// Each AddStamp makes one stamp, and the list must give them in that order: the first in the
// caller's head, the second behind next.
TEST_F(Lists, OwnStampAndDocumentTimeStampInFileOrder) {
    lvtest::StampedPdfMaker maker(SharedAuthority().responder);
    const lvtest::MadeStamp own = maker.AddStamp(Stamp("Own"));
    const lvtest::MadeStamp docTs = maker.AddStamp(Stamp("Doc", lvtest::StampKind::DocTimeStamp));
    const std::string path = dir.File("stamped.pdf");
    ASSERT_TRUE(maker.WriteTo(path));
    Opened doc(path);
    PDFDocumentRequestEx3 request{doc.Get(), nullptr};
    TimeStampListEntry head{};
    ASSERT_EQ(KELDORPDFGetTimeStampListEx2(&request, &head), 1);
    // Fatal, because the next line dereferences the pointer.
    ASSERT_NE(head.next, nullptr);
    const TimeStampListEntry& second = *head.next;
    EXPECT_EQ(second.next, nullptr);

    // Listing does not verify: 2500 is the status that lvpdf prints as "not verified".
    EXPECT_EQ(head.status, 2500);
    // Whole vectors are compared, so the listed length has to be right as well as the bytes.
    EXPECT_EQ(std::vector<std::uint8_t>(head.token, head.token + head.tokenLength), own.token);
    EXPECT_EQ(head.timeZoneId, 1);
    // From here to the time format the values are those of the array in Stamp().
    EXPECT_EQ(head.sealKind, 1);
    EXPECT_EQ(head.sealBackground, 1);
    EXPECT_EQ(head.positionX, 100);
    EXPECT_EQ(head.positionY, 200);
    EXPECT_EQ(head.positionUnit, 1);
    EXPECT_EQ(head.positionMode, 2);
    EXPECT_EQ(head.dateFormat, 9);
    EXPECT_EQ(head.timeFormat, 3);
    EXPECT_EQ(head.pageIndex, 0);
    // The object identifier of SHA-256.
    EXPECT_STREQ(head.documentDigest.oid, "2.16.840.1.101.3.4.2.1");
    // The digest listed for the document equals the imprint inside the token, so it is the digest
    // the authority put its time to.
    EXPECT_EQ(DigestOf(head.documentDigest), ImprintOf(own.token));

    EXPECT_EQ(second.status, 2500);
    EXPECT_EQ(std::vector<std::uint8_t>(second.token, second.token + second.tokenLength), docTs.token);
    EXPECT_EQ(second.sealKind, 1);
    // Stamp() passes the same array for this kind, yet a document time stamp's entry shows
    // position 0 and date format 0, not 100 and 9.
    EXPECT_EQ(second.positionX, 0);
    EXPECT_EQ(second.dateFormat, 0);
    EXPECT_EQ(DigestOf(second.documentDigest), ImprintOf(docTs.token));
    // Freeing releases the chained entries and also resets the caller's own head, as the two null
    // checks after it show.
    EXPECT_EQ(KELDORPDFFreeTimeStampListEx(&head), 1);
    EXPECT_EQ(head.next, nullptr);
    EXPECT_EQ(head.token, nullptr);
}

TEST_F(Lists, TheOlderFormCarriesTheSameEntries) {
    lvtest::StampedPdfMaker maker(SharedAuthority().responder);
    const lvtest::MadeStamp a = maker.AddStamp(Stamp("A"));
    const lvtest::MadeStamp b = maker.AddStamp(Stamp("B"));
    const std::string path = dir.File("stamped.pdf");
    ASSERT_TRUE(maker.WriteTo(path));
    Opened doc(path);
    // The older request and entry are types of their own, so the list goes through the older
    // export and is released with the matching free function.
    PDFDocumentRequest request{doc.Get(), nullptr};
    TimeStampListEntryV1 head{};
    ASSERT_EQ(KELDORPDFGetTimeStampList(&request, &head), 1);
    ASSERT_NE(head.next, nullptr);
    EXPECT_EQ(std::vector<std::uint8_t>(head.token, head.token + head.tokenLength), a.token);
    EXPECT_EQ(std::vector<std::uint8_t>(head.next->token, head.next->token + head.next->tokenLength), b.token);
    // The second entry is checked for its seal as well, so the values must be carried over for
    // chained entries and not just for the head.
    EXPECT_EQ(head.next->positionY, 200);
    EXPECT_EQ(head.next->timeFormat, 3);
    EXPECT_EQ(KELDORPDFFreeTimeStampList(&head), 1);
}

TEST_F(Lists, ADocumentWithoutStampsGives3200AndAZeroHead) {
    const std::string path = dir.File("plain.pdf");
    ASSERT_TRUE(lvtest::WriteFileText(path, lvtest::MakeBasePdf(1)));
    Opened doc(path);
    PDFDocumentRequestEx3 request{doc.Get(), nullptr};
    TimeStampListEntry head;
    // The head is filled with 0x5A first. With a zeroed head the comparison below would pass even
    // if the export never wrote to it.
    std::memset(&head, 0x5A, sizeof head);
    EXPECT_EQ(KELDORPDFGetTimeStampListEx2(&request, &head), 3200);
    const TimeStampListEntry zero{};
    EXPECT_EQ(std::memcmp(&head, &zero, sizeof head), 0);
    // A head left by a failed call can be freed like any other.
    EXPECT_EQ(KELDORPDFFreeTimeStampListEx(&head), 1);
}

TEST_F(Lists, AnotherSignersDocumentTimeStampOnlyUnderTargetZero) {
    lvtest::StampedPdfMaker maker(SharedAuthority().responder);
    lvtest::StampOptions foreign = Stamp("Foreign", lvtest::StampKind::DocTimeStamp);
    // Another filter name and no build name make this a stamp of a different signer, though the
    // token comes from the same responder.
    foreign.filter = "Adobe.PPKLite";
    foreign.buildName.clear();
    const lvtest::MadeStamp made = maker.AddStamp(foreign);
    const std::string path = dir.File("foreign.pdf");
    ASSERT_TRUE(maker.WriteTo(path));
    Opened doc(path);
    PDFDocumentRequestEx3 request{doc.Get(), nullptr};
    TimeStampListEntry head{};
    // Under target 1 the stamp is passed over, and the document counts as one without stamps: the
    // same 3200 as for a plain file.
    EXPECT_EQ(KELDORPDFGetTimeStampListEx2(&request, &head), 3200);
    ASSERT_EQ(KELDORPDFSetVerifyTarget(0), 1);
    // The request and the handle are unchanged; the new target alone brings the stamp into the
    // list.
    ASSERT_EQ(KELDORPDFGetTimeStampListEx2(&request, &head), 1);
    EXPECT_EQ(head.next, nullptr);
    EXPECT_EQ(head.sealKind, 1);
    EXPECT_EQ(std::vector<std::uint8_t>(head.token, head.token + head.tokenLength), made.token);
    EXPECT_EQ(DigestOf(head.documentDigest), ImprintOf(made.token));
    EXPECT_EQ(KELDORPDFFreeTimeStampListEx(&head), 1);
}

TEST_F(Lists, ADocumentTimeStampAfterASecurityStoreExtendsTheEarlierStamp) {
    lvtest::StampedPdfOptions options;
    // With this option the store's entry is found for the first stamp, which is what head.material
    // below depends on.
    options.vriKeyOverContents = true;
    lvtest::StampedPdfMaker maker(SharedAuthority().responder, options);
    // The order matters: the store has to lie between the two stamps. The next test shows that a
    // later document time stamp without a store before it extends nothing.
    maker.AddStamp(Stamp("First"));
    const lvtest::Bytes cert = SharedAuthority().tsa.Der();
    const lvtest::Bytes crl = SharedAuthority().pki.MakeCrl(SharedAuthority().root);
    maker.AddValidationData(cert, crl);
    maker.AddStamp(Stamp("Extension", lvtest::StampKind::DocTimeStamp));
    const std::string path = dir.File("extended.pdf");
    ASSERT_TRUE(maker.WriteTo(path));
    Opened doc(path);
    PDFDocumentRequestEx3 request{doc.Get(), nullptr};

    TimeStampVRIEntryEx head{};
    ASSERT_EQ(KELDORPDFGetTimeStampsWithVRIEx(&request, &head), 1);
    ASSERT_NE(head.next, nullptr);
    // Fatal, because the counts and the certificate below are read through this pointer.
    ASSERT_NE(head.material, nullptr);
    EXPECT_EQ(head.material->certificateCount, 1u);
    EXPECT_EQ(head.material->crlCount, 1u);
    // The stored certificate comes back byte for byte as the DER handed to AddValidationData.
    EXPECT_EQ(lvtest::Bytes(head.material->certificates[0]->data,
                            head.material->certificates[0]->data + head.material->certificates[0]->length),
              cert);
    EXPECT_EQ(head.material->certificates[0]->format, 2u);
    EXPECT_EQ(head.material->tu[0], '2'); // the signing time without its "D:"
    EXPECT_EQ(head.extensionStamp, 0u);
    // The store was written before the extension stamp and holds material for the earlier stamp
    // alone, so this entry has none but carries the mark.
    EXPECT_EQ(head.next->material, nullptr);
    EXPECT_EQ(head.next->extensionStamp, 1u);
    EXPECT_EQ(KELDORPDFFreeTimeStampsWithVRIEx(&head), 1);
    // Freeing clears the material pointer of the head as well, so nothing is left pointing at
    // released memory.
    EXPECT_EQ(head.material, nullptr);

    // The form without Ex has its own entry type and free function; here it is enough that it
    // finds the material too.
    TimeStampVRIEntry plain{};
    ASSERT_EQ(KELDORPDFGetTimeStampsWithVRI(&request, &plain), 1);
    EXPECT_NE(plain.material, nullptr);
    EXPECT_EQ(KELDORPDFFreeTimeStampsWithVRI(&plain), 1);
}

TEST_F(Lists, WithoutASecurityStoreNoMaterialAndNoMarks) {
    lvtest::StampedPdfMaker maker(SharedAuthority().responder);
    maker.AddStamp(Stamp("First"));
    maker.AddStamp(Stamp("Later", lvtest::StampKind::DocTimeStamp));
    const std::string path = dir.File("two.pdf");
    ASSERT_TRUE(maker.WriteTo(path));
    Opened doc(path);
    PDFDocumentRequestEx3 request{doc.Get(), nullptr};
    TimeStampVRIEntryEx head{};
    ASSERT_EQ(KELDORPDFGetTimeStampsWithVRIEx(&request, &head), 1);
    EXPECT_EQ(Count(head), 2);
    EXPECT_EQ(head.material, nullptr);
    EXPECT_EQ(head.next->material, nullptr);
    // Coming after another stamp is not enough for the mark: without a security store between them
    // it stays 0.
    EXPECT_EQ(head.next->extensionStamp, 0u);
    EXPECT_EQ(KELDORPDFFreeTimeStampsWithVRIEx(&head), 1);
}

TEST_F(Lists, FromMemoryAsFromAFile) {
    lvtest::StampedPdfMaker maker(SharedAuthority().responder);
    const lvtest::MadeStamp made = maker.AddStamp(Stamp("Own"));
    // This buffer is declared before the handle and lives past the close, so the document can be
    // read again from it at any point of the test.
    std::string bytes = maker.Pdf();
    KELDORPDFDocument* doc = nullptr;
    ASSERT_EQ(KELDORPDFDocOpenMemory(reinterpret_cast<std::uint8_t*>(bytes.data()),
                                     static_cast<std::uint32_t>(bytes.size()), DocumentOpenRead, &doc),
              1);
    PDFDocumentRequestEx3 request{doc, nullptr};
    TimeStampListEntry head{};
    ASSERT_EQ(KELDORPDFGetTimeStampListEx2(&request, &head), 1);
    EXPECT_EQ(DigestOf(head.documentDigest), ImprintOf(made.token));
    // A second operation on the same handle reads the document again.
    TimeStampListEntry again{};
    // Each call fills a list of its own, and the first one stays valid beside it; hence the two
    // frees below.
    ASSERT_EQ(KELDORPDFGetTimeStampListEx2(&request, &again), 1);
    EXPECT_EQ(DigestOf(again.documentDigest), ImprintOf(made.token));
    EXPECT_EQ(KELDORPDFFreeTimeStampListEx(&head), 1);
    EXPECT_EQ(KELDORPDFFreeTimeStampListEx(&again), 1);
    EXPECT_EQ(KELDORPDFDocClose(doc), 1);
}

TEST_F(Lists, ADocumentTimeStampWhoseContentsIsNoDerElementFailsWith2508) {
    lvtest::StampedPdfMaker maker(SharedAuthority().responder);
    maker.AddStamp(Stamp("Doc", lvtest::StampKind::DocTimeStamp));
    std::string bytes = maker.Pdf();
    // A document time stamp's contents begin directly with the token, whose first byte 0x30 opens
    // a DER SEQUENCE.
    const std::size_t at = bytes.find("/Contents <30");
    ASSERT_NE(at, std::string::npos);
    // The text up to and including the angle bracket is 11 characters long, so at + 12 is the
    // second digit: 30 becomes 31. One character replaces another, so the offsets in the file
    // still hold.
    bytes[at + 12] = '1'; // 0x31: a SET, not a SEQUENCE
    const std::string path = dir.File("bad.pdf");
    ASSERT_TRUE(lvtest::WriteFileText(path, bytes));
    Opened doc(path);
    PDFDocumentRequestEx3 request{doc.Get(), nullptr};
    TimeStampListEntry head{};
    EXPECT_EQ(KELDORPDFGetTimeStampListEx2(&request, &head), 2508);
    // The list call failed, and its head can still be passed to the free function.
    EXPECT_EQ(KELDORPDFFreeTimeStampListEx(&head), 1);
}

TEST_F(Lists, AnInHouseLengthPastTheContentsGivesNoToken) {
    lvtest::StampedPdfMaker maker(SharedAuthority().responder);
    maker.AddStamp(Stamp("Own"));
    std::string bytes = maker.Pdf();
    // An own stamp's contents begin with a header instead of the token: two 32-bit little-endian
    // numbers, here 2 and 0, written as 16 digits.
    const std::size_t at = bytes.find("/Contents <0200000000000000");
    ASSERT_NE(at, std::string::npos);
    // 11 characters of text and 16 digits of header lead to offset 27, where the length stands.
    // FFFFFF7F read as little-endian is 0x7FFFFFFF, or 2147483647. Eight digits replace eight, so
    // the file keeps its size.
    bytes.replace(at + 27, 8, "FFFFFF7F"); // a length far beyond the decoded bytes
    const std::string path = dir.File("long.pdf");
    ASSERT_TRUE(lvtest::WriteFileText(path, bytes));
    Opened doc(path);
    PDFDocumentRequestEx3 request{doc.Get(), nullptr};
    TimeStampListEntry head{};
    // The bad length costs the entry its token but does not make the call fail, unlike the damaged
    // document time stamp with its 2508.
    ASSERT_EQ(KELDORPDFGetTimeStampListEx2(&request, &head), 1);
    EXPECT_EQ(head.token, nullptr);
    EXPECT_EQ(head.tokenLength, 0u);
    EXPECT_EQ(head.status, 2500);
    // Without a token no document digest is given either.
    EXPECT_EQ(head.documentDigest.length, 0u);
    EXPECT_EQ(KELDORPDFFreeTimeStampListEx(&head), 1);
}

// The command-line driver prints one block per stamp from the same list.
TEST_F(Lists, LvpdfListPrintsEveryStamp) {
    lvtest::StampedPdfOptions options;
    options.vriKeyOverContents = true;
    lvtest::StampedPdfMaker maker(SharedAuthority().responder, options);
    // The token is kept because the expected output below contains its length.
    const lvtest::MadeStamp own = maker.AddStamp(Stamp("First"));
    maker.AddValidationData(SharedAuthority().tsa.Der(), SharedAuthority().pki.MakeCrl(SharedAuthority().root));
    maker.AddStamp(Stamp("Extension", lvtest::StampKind::DocTimeStamp));
    const std::string path = dir.File("extended.pdf");
    ASSERT_TRUE(maker.WriteTo(path));
    std::string output;
    ASSERT_EQ(
        lvtest::RunShell(lvtest::ShellQuote(lvtest::BuildTool("lvpdf")) + " list " + lvtest::ShellQuote(path), output),
        0)
        << output;
    // The seal line repeats the array of Stamp(), for example x=100 and date-format=9. The text
    // stops at "time=", so the time printed after it is not compared.
    const std::string first =
        "stamp 1\n  status: 2500 (not verified)\n  token-length: " + std::to_string(own.token.size()) +
        "\n  digest-algorithm: sha256\n  zone: 1 0\n"
        "  seal: kind=1 background=1 page=0 x=100 y=200 unit=1 mode=2 date-format=9 time-format=3\n"
        "  vri: certificates=1 crls=1 time=";
    EXPECT_NE(output.find(first), std::string::npos) << output;
    EXPECT_NE(output.find("stamp 2\n"), std::string::npos) << output;
    EXPECT_NE(output.find("  vri: none\n  extension: 1\n"), std::string::npos) << output;
    // Two blocks were found above; this makes sure that there is no third.
    EXPECT_EQ(output.find("stamp 3"), std::string::npos) << output;

    // qpdf encrypts the /Contents of the copy (see EncryptedLists): an own stamp is still listed,
    // a document time stamp's contents are then no DER element (2508).
    lvtest::StampedPdfMaker single(SharedAuthority().responder);
    single.AddStamp(Stamp("Only"));
    const std::string one = dir.File("one.pdf");
    ASSERT_TRUE(single.WriteTo(one));
    const std::string encrypted = dir.File("encrypted.pdf");
    ASSERT_TRUE(lvtest::QpdfEncrypt(one, encrypted, lvtest::QpdfCrypt::R6, "user", "owner"));
    const std::string tool = lvtest::ShellQuote(lvtest::BuildTool("lvpdf")) + " list " + lvtest::ShellQuote(encrypted);
    // A wrong password ends the command with exit code 1, and the message carries the library's
    // code in brackets.
    EXPECT_EQ(lvtest::RunShell(tool + " --user wrong", output), 1);
    EXPECT_NE(output.find("the password is not accepted"), std::string::npos) << output;
    EXPECT_NE(output.find("[3453]"), std::string::npos) << output;
    // The owner password alone is enough; no user password is given.
    EXPECT_EQ(lvtest::RunShell(tool + " --owner owner", output), 0);
    EXPECT_NE(output.find("stamp 1\n  status: 2500 (not verified)\n"), std::string::npos) << output;
    EXPECT_EQ(output.find("stamp 2"), std::string::npos) << output;
}

// Runs once for each kind of encryption that AllQpdfCrypts() names. It does not use the Lists
// fixture, so the test makes its own directory.
class EncryptedLists : public testing::TestWithParam<lvtest::QpdfCrypt> {};

// qpdf encrypts every string it writes, a signature's /Contents too, while the engine (like every
// signer) keeps a signature's hexadecimal /Contents in the clear: the copies' tokens cannot be
// recovered, but their stamps are found and listed with the right passwords only.
TEST_P(EncryptedLists, ListWithTheRightPasswords) {
    lvtest::TempDir dir;
    lvtest::StampedPdfMaker maker(SharedAuthority().responder);
    maker.AddStamp(Stamp("First"));
    maker.AddStamp(Stamp("Second"));
    const std::string plain = dir.File("plain.pdf");
    const std::string encrypted = dir.File("encrypted.pdf");
    ASSERT_TRUE(maker.WriteTo(plain));
    ASSERT_TRUE(lvtest::QpdfEncrypt(plain, encrypted, GetParam(), "user", "owner"));
    Opened doc(encrypted);
    PDFPasswordsEx3 passwords{};
    // The request points at passwords, so later changes to that struct take effect on the next
    // call without building the request anew.
    PDFDocumentRequestEx3 request{doc.Get(), &passwords};
    TimeStampListEntry head{};
    // Empty passwords do not open the copy, and they give the same code as a wrong one.
    EXPECT_EQ(KELDORPDFGetTimeStampListEx2(&request, &head), 3453);
    std::memcpy(passwords.userPassword, "wrong", 5);
    passwords.userPasswordLength = 5;
    EXPECT_EQ(KELDORPDFGetTimeStampListEx2(&request, &head), 3453);
    std::memcpy(passwords.userPassword, "user", 4);
    // The length field decides how much is read. The buffer still holds the last letter of "wrong"
    // behind "user", and a length of 4 leaves it out.
    passwords.userPasswordLength = 4;
    ASSERT_EQ(KELDORPDFGetTimeStampListEx2(&request, &head), 1);
    EXPECT_EQ(Count(head), 2);
    EXPECT_EQ(head.status, 2500);
    EXPECT_EQ(KELDORPDFFreeTimeStampListEx(&head), 1);
    // Clears the user password, which would open the document by itself and hide a fault in the
    // owner's.
    passwords = PDFPasswordsEx3{};
    std::memcpy(passwords.ownerPassword, "owner", 5);
    passwords.ownerPasswordLength = 5;
    ASSERT_EQ(KELDORPDFGetTimeStampListEx2(&request, &head), 1);
    EXPECT_EQ(Count(head), 2);
    EXPECT_EQ(KELDORPDFFreeTimeStampListEx(&head), 1);
}

INSTANTIATE_TEST_SUITE_P(Qpdf, EncryptedLists, testing::ValuesIn(lvtest::AllQpdfCrypts()),
                         [](const testing::TestParamInfo<lvtest::QpdfCrypt>& info) {
                             // Names each case after its encryption, so a failure tells which kind
                             // of copy it concerns.
                             return std::string(lvtest::QpdfCryptName(info.param));
                         });

} // namespace
