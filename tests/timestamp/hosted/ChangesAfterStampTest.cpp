// Whether a document was changed after a stamp, read from the saved file through the host.
#include "DocTimeStamp.h"
#include "DocumentQueries.h"
#include "HostedDocument.h"
#include "LocalAuthority.h"
#include "PDFStampDocumentManagerV2.h"
#include "StampedPdfMaker.h"
#include "TempDir.h"
#include "TestNames.h"

#include <gtest/gtest.h>

#include <openssl/sha.h>

#include <cctype>
#include <functional>
#include <ostream>

namespace {

// Builds stamped PDFs in memory, saves them to a temporary directory and opens them through the
// host, so the answers come from the file as written. The parameterised test adds one stamp,
// applies a later update, and asks whether the document was modified and whether it holds foreign
// revisions. A further test asks about a stamp the document does not contain. The last one looks
// up validation data by stamp key and checks which later stamp carries it.
struct LaterUpdate {
    const char* name;
    // May be empty, which stands for no later update; the test checks this before calling it.
    std::function<void(lvtest::StampedPdfMaker&)> apply;
    // The two flags are the expected answers of IsDocumentModifiedAfterStamp and
    // HasForeignRevisionsAfterStamp, in that order.
    bool modified;
    bool foreign;
};
// GoogleTest finds this by argument lookup and prints the case's name in place of the struct's raw
// bytes.
void PrintTo(const LaterUpdate& u, std::ostream* os) { *os << u.name; }

class ChangesAfterStamp : public ::testing::TestWithParam<LaterUpdate> {};

TEST_P(ChangesAfterStamp, AreJudgedFromTheSavedFile) {
    const LaterUpdate& u = GetParam();
    lvtest::LocalAuthority& ca = lvtest::SharedLocalAuthority();
    lvtest::StampedPdfMaker maker(ca.responder);
    maker.AddStamp({});
    if (u.apply) u.apply(maker);
    // Locals are destroyed in reverse order, so the hosted document goes before the directory that
    // holds its file.
    lvtest::TempDir dir;
    const std::string path = dir.File("doc.pdf");
    ASSERT_TRUE(maker.WriteTo(path));
    lvtest::HostedDocument hosted(path);
    ASSERT_TRUE(hosted.Opened());
    std::vector<PDFTimeStampInfo> legacy;
    TimeStampArrayEx stamps;
    CollectDocumentTimeStamps(hosted.Doc(), legacy, &stamps);
    // A case may add a second stamp, so the count is only bounded from below; the stamp under test
    // is the one at index 0.
    ASSERT_GE(stamps.GetCount(), 1);
    EXPECT_EQ(lvts::IsDocumentModifiedAfterStamp(hosted.Doc(), hosted.Record()->QueryPasswords(), *stamps.Get(0)),
              u.modified);
    EXPECT_EQ(lvts::HasForeignRevisionsAfterStamp(hosted.Doc(), hosted.Record()->QueryPasswords(), *stamps.Get(0)),
              u.foreign);
}

// The two answers are separate: validation data gives false and false, a second stamp false and
// true, rewritten content true and true. A foreign revision is therefore not by itself a
// modification.
INSTANTIATE_TEST_SUITE_P(
    Updates, ChangesAfterStamp,
    ::testing::Values(LaterUpdate{"Nothing", nullptr, false, false},
                      LaterUpdate{"ValidationData",
                                  [](lvtest::StampedPdfMaker& m) {
                                      lvtest::LocalAuthority& ca = lvtest::SharedLocalAuthority();
                                      m.AddValidationData(ca.tsa.Der(), ca.pki.MakeCrl(ca.root));
                                  },
                                  false, false},
                      LaterUpdate{"AnotherStamp",
                                  [](lvtest::StampedPdfMaker& m) {
                                      lvtest::StampOptions o;
                                      // Fields with the same full name are one field in PDF, so
                                      // the second stamp gets a name of its own.
                                      o.fieldName = "Second";
                                      m.AddStamp(o);
                                  },
                                  // Allowed, but its token is trusted by no store here: a stamp
                                  // that does not verify is no stamp of the update.
                                  false, true},
                      LaterUpdate{"ContentRewritten", [](lvtest::StampedPdfMaker& m) { m.ChangeContentStream(0); },
                                  true, true}),
    [](const ::testing::TestParamInfo<LaterUpdate>& info) { return lvtest::TestNamePart(info.param.name); });

TEST(ChangesAfterStampUnknown, AStampTheDocumentDoesNotHoldCountsAsModified) {
    lvtest::StampedPdfMaker maker(lvtest::SharedLocalAuthority().responder);
    maker.AddStamp({});
    lvtest::TempDir dir;
    const std::string path = dir.File("doc.pdf");
    ASSERT_TRUE(maker.WriteTo(path));
    lvtest::HostedDocument hosted(path);
    ASSERT_TRUE(hosted.Opened());
    DocTimeStamp stranger;
    // These bytes are not the token the maker put in the file, so the lookup finds no stamp to
    // judge from and the cautious answer is expected.
    const std::uint8_t token[] = {0x30, 0x03, 0x02, 0x01, 0x00};
    stranger.SetToken(token, sizeof token);
    EXPECT_TRUE(lvts::IsDocumentModifiedAfterStamp(hosted.Doc(), hosted.Record()->QueryPasswords(), stranger));
}

} // namespace

namespace {

// Gives the form in which a PDF's VRI dictionary names its entries: the SHA-1 of the signature
// contents as 40 upper-case hex digits.
std::string UpperSha1Hex(const lvtest::Bytes& b) {
    unsigned char d[20];
    SHA1(b.data(), b.size(), d);
    std::string h = lvtest::Hex(d, sizeof d);
    for (char& c : h)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return h;
}

// The order of the three additions matters: the validation data must follow the first stamp it
// serves and come before the archive stamp that covers it.
TEST(StampValidationInfo, ADocumentTimeStampAfterValidationDataCarriesTheEarlierStampsEntry) {
    lvtest::LocalAuthority& ca = lvtest::SharedLocalAuthority();
    lvtest::StampedPdfMaker maker(ca.responder);
    lvtest::MadeStamp first = maker.AddStamp({});
    maker.AddValidationData(ca.tsa.Der(), ca.pki.MakeCrl(ca.root));
    lvtest::StampOptions archive;
    archive.fieldName = "Archive";
    archive.kind = lvtest::StampKind::DocTimeStamp;
    lvtest::MadeStamp second = maker.AddStamp(archive);
    lvtest::TempDir dir;
    const std::string path = dir.File("doc.pdf");
    ASSERT_TRUE(maker.WriteTo(path));
    lvtest::HostedDocument hosted(path);
    ASSERT_TRUE(hosted.Opened());

    // Entry 0 has the first stamp's real key, entry 1 a key that matches nothing, so one call
    // shows both outcomes.
    lvts::StampValidationMap map;
    map[0].vriKey = UpperSha1Hex(first.token);
    map[1].vriKey = "NOT-A-KEY";
    EXPECT_EQ(lvts::LoadStampValidationInfo(hosted.Doc(), hosted.Record()->QueryPasswords(), map), 1);
    // Indexes count from 0, so 1 is the archive stamp, the one added after the validation data.
    EXPECT_EQ(map[0].carrierIndex, 1);
    KELDORTimeStampInfo info{};
    info.size = sizeof info;
    // The token only points into second.token, which must stay alive and unchanged during the
    // call.
    TimeStampToken token{second.token.data(), static_cast<std::uint32_t>(second.token.size())};
    ASSERT_EQ(KELDORGetTimeStampInfoEx(&token, &info), KELDOR_OK);
    // The expected time is read from the archive stamp's own token, so the entry must report its
    // carrier's time and not that of the first stamp.
    EXPECT_EQ(map[0].time, std::string(info.genTime));
    EXPECT_FALSE(map[0].extension);
    // An unmatched key is marked as an extension and has carrier index -1, so callers must check
    // the index before using it to pick a stamp.
    EXPECT_TRUE(map[1].extension);
    EXPECT_EQ(map[1].carrierIndex, -1);
}

} // namespace
