// The collector over documents stamped by the testkit's responder in the system's layout.
#include "DocTimeStamp.h"
#include "DocumentQueries.h"
#include "HostedDocument.h"
#include "LocalAuthority.h"
#include "PDFStampDocumentManagerV2.h"
#include "StampedPdfMaker.h"
#include "TempDir.h"
#include "VESKO3161TimeStamp.h"

#include <gtest/gtest.h>

#include <openssl/sha.h>

#include <cctype>

namespace {

// The key under test is compared as text in upper case, so the digits are raised here, whatever
// case lvtest::Hex returns.
std::string UpperHexSha1(const lvtest::Bytes& b) {
    unsigned char d[SHA_DIGEST_LENGTH];
    SHA1(b.data(), b.size(), d);
    std::string h = lvtest::Hex(d, sizeof d);
    for (char& c : h)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return h;
}

// Each Write takes a new number from files_, so a test can save several documents in one directory
// without overwriting an earlier one.
class Collector : public ::testing::Test {
protected:
    std::string Write(const lvtest::StampedPdfMaker& maker) {
        std::string path = dir_.File("doc" + std::to_string(++files_) + ".pdf");
        // EXPECT_TRUE rather than ASSERT_TRUE, because the fatal form returns without a value and
        // can't be used in a function that returns a string. After a failed write the path still
        // goes back to the caller.
        EXPECT_TRUE(maker.WriteTo(path));
        return path;
    }
    lvtest::TempDir dir_;
    int files_ = 0;
};

TEST_F(Collector, FindsOwnStampsAndDocumentTimeStampsAndSkipsOtherFiltersAndEmptyFields) {
    lvtest::StampedPdfMaker maker(lvtest::SharedLocalAuthority().responder);
    lvtest::MadeStamp token = maker.AddStamp({});
    lvtest::StampOptions dts;
    dts.fieldName = "Archive";
    dts.kind = lvtest::StampKind::DocTimeStamp;
    lvtest::MadeStamp doc = maker.AddStamp(dts);
    lvtest::StampOptions other;
    other.fieldName = "Other";
    other.filter = "Other.Signer";
    lvtest::MadeStamp foreign = maker.AddStamp(other);
    // The number is taken before the update, since it is needed twice: as the new object's own
    // number and as a reference in "/Fields".
    const int empty = maker.NextObjectNumber();
    // The form dictionary is replaced as a whole, so its "/Fields" must name the three stamped
    // widgets again beside the new one. The new field has no "/V", which is what makes it an
    // unsigned field.
    maker.AddRawUpdate(
        {{empty, "<< /FT /Sig /T (Empty) /Type /Annot /Subtype /Widget /Rect [0 0 0 0] >>"},
         {maker.AcroFormNumber(), "<< /Fields [" + std::to_string(token.widget) + " 0 R " + std::to_string(doc.widget) +
                                      " 0 R " + std::to_string(foreign.widget) + " 0 R " + std::to_string(empty) +
                                      " 0 R] /SigFlags 3 >>"}});
    lvtest::HostedDocument hosted(Write(maker));
    ASSERT_TRUE(hosted.Opened());

    // The list starts with one element, so finding it empty afterwards shows that the collector
    // clears it and doesn't merely leave it alone.
    std::vector<PDFTimeStampInfo> legacy(1);
    TimeStampArrayEx stamps;
    // The return value is not the number of stamps: for these four fields it is 3, while the array
    // receives 2. Code that walks the array must use GetCount().
    EXPECT_EQ(CollectDocumentTimeStamps(hosted.Doc(), legacy, &stamps), 3);
    EXPECT_TRUE(legacy.empty());
    ASSERT_EQ(stamps.GetCount(), 2);

    auto* first = dynamic_cast<VESKO3161TimeStamp*>(stamps.Get(0));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetIndex(), 0);
    EXPECT_STREQ(first->GetFieldName().GetString(), "Stamp");
    // The lengths must match before the bytes are compared: std::equal reads as many bytes from
    // GetToken() as the expected token has, and would run past the end of a shorter one.
    ASSERT_EQ(first->GetTokenLength(), static_cast<std::int64_t>(token.token.size()));
    EXPECT_TRUE(std::equal(token.token.begin(), token.token.end(), first->GetToken()));
    // byteRange is a flat list of offset and length pairs, so it has twice as many numbers as
    // there are ranges. Element 2 is therefore the offset of the second range.
    ASSERT_EQ(first->GetByteRanges().size(), token.byteRange.size() / 2);
    EXPECT_EQ(first->GetByteRanges()[1].GetOffset(), token.byteRange[2]);

    auto* second = dynamic_cast<DocTimeStamp*>(stamps.Get(1));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->GetIndex(), 1);
    EXPECT_EQ(second->GetFormatVersionMajor(), 3);
    ASSERT_EQ(second->GetTokenLength(), static_cast<std::int64_t>(doc.token.size()));
    EXPECT_TRUE(std::equal(doc.token.begin(), doc.token.end(), second->GetToken()));
}

TEST_F(Collector, AStampWithValidationDataHasItsEntryCertificatesAndARealKey) {
    lvtest::LocalAuthority& ca = lvtest::SharedLocalAuthority();
    lvtest::StampedPdfOptions options;
    options.vriKeyOverContents = true; // the plug-ins' key: the whole decoded "/Contents"
    lvtest::StampedPdfMaker maker(ca.responder, options);
    lvtest::MadeStamp token = maker.AddStamp({});
    // The signer certificate and the revocation list checked at the end come from this call. It
    // follows AddStamp, because the entry belongs to a stamp that is already in the file.
    maker.AddValidationData(ca.tsa.Der(), ca.pki.MakeCrl(ca.root));
    lvtest::HostedDocument hosted(Write(maker));
    ASSERT_TRUE(hosted.Opened());

    std::vector<PDFTimeStampInfo> legacy;
    TimeStampArrayEx stamps;
    CollectDocumentTimeStamps(hosted.Doc(), legacy, &stamps);
    ASSERT_EQ(stamps.GetCount(), 1);
    auto* stamp = dynamic_cast<VESKO3161TimeStamp*>(stamps.Get(0));
    ASSERT_NE(stamp, nullptr);
    // The key is read from the saved file through the host, at the header offset the queries find.
    CString key;
    ASSERT_EQ(stamp->ComputeVRIKey(key, hosted.Doc(), lvts::GetPDFHeaderOffset(hosted.Doc())), 1);
    const std::string& pdf = maker.Pdf();
    // The second range ends where "/Contents" begins, so its offset plus its length is the
    // position of "<", and one more is the first digit.
    const std::size_t from = static_cast<std::size_t>(token.byteRange[2] + token.byteRange[3]) + 1;
    const std::string digits = pdf.substr(from, pdf.find('>', from) - from);
    lvtest::Bytes contents;
    // Two digits make one byte, and the zeros that fill the rest of the hole are decoded too: the
    // key covers the whole string, not just the token. The bound i + 1 keeps a last single digit
    // from being read as a pair.
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2)
        contents.push_back(static_cast<std::uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
    EXPECT_EQ(std::string(key.GetString()), UpperHexSha1(contents));
    EXPECT_TRUE(stamp->HasVRIEntry());
    ASSERT_NE(stamp->GetSignerCertificate(), nullptr);
    lvtest::Bytes der = ca.tsa.Der();
    ASSERT_EQ(stamp->GetSignerCertificate()->length, der.size());
    EXPECT_TRUE(std::equal(der.begin(), der.end(), stamp->GetSignerCertificate()->data));
    ASSERT_NE(stamp->GetRevocationLists(), nullptr);
    EXPECT_GT(stamp->GetRevocationLists()[0].length, 0u);
}

TEST_F(Collector, ARangeArrayWithARealOrNoRangesGivesAPlaceholder) {
    lvtest::StampedPdfMaker maker(lvtest::SharedLocalAuthority().responder);
    lvtest::MadeStamp token = maker.AddStamp({});
    // The signature dictionary rewritten with a real number among its ranges.
    maker.AddRawUpdate({{token.signature,
                         "<< /Type /Sig /Filter /lumi_VESKO.KAVELMOR /ByteRange [0 10.5 20 30] "
                         "/Contents <00> >>"}});
    lvtest::HostedDocument hosted(Write(maker));
    ASSERT_TRUE(hosted.Opened());
    std::vector<PDFTimeStampInfo> legacy;
    TimeStampArrayEx stamps;
    // The damaged signature is still counted and still takes its place in the array, but as a
    // stamp without ranges or token. Callers must expect such an entry and check the token length
    // before they read the token.
    EXPECT_EQ(CollectDocumentTimeStamps(hosted.Doc(), legacy, &stamps), 1);
    ASSERT_EQ(stamps.GetCount(), 1);
    auto* placeholder = dynamic_cast<DocTimeStamp*>(stamps.Get(0));
    ASSERT_NE(placeholder, nullptr);
    EXPECT_TRUE(placeholder->GetByteRanges().empty());
    EXPECT_EQ(placeholder->GetTokenLength(), 0);
}

TEST(ChainOrder, LeafRootIntermediateBecomeRootIntermediateLeaf) {
    lvtest::TempDir dir;
    lvtest::TestPki pki(dir.Path());
    const lvtest::TestCert& root = pki.AddRoot("root");
    lvtest::CertOptions ca;
    ca.isCa = true;
    const lvtest::TestCert& mid = pki.AddCert("mid", root, ca);
    const lvtest::TestCert& leaf = pki.AddCert("leaf", mid, lvtest::CertOptions{});
    // This order tells sorting from simpler changes: left alone it starts with the leaf, and
    // reversed it would be intermediate, root, leaf. Neither matches the expected root,
    // intermediate, leaf.
    std::vector<std::vector<std::uint8_t>> certs{leaf.Der(), root.Der(), mid.Der()};
    OrderCertificateChain(certs);
    EXPECT_EQ(certs[0], root.Der());
    EXPECT_EQ(certs[1], mid.Der());
    EXPECT_EQ(certs[2], leaf.Der());
}

} // namespace
