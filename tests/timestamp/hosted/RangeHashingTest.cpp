// Byte-range hashing over the host's file object, checked against openssl dgst of the same bytes.
#include "ByteRangeHasher.h"
#include "DocumentQueries.h"
#include "HostedDocument.h"
#include "LocalAuthority.h"
#include "PDFHashFactory.h"
#include "PDFTimeStampInfo.h"
#include "StampedPdfMaker.h"
#include "TempDir.h"
#include "TestNames.h"

#include <gtest/gtest.h>

#include <fstream>
#include <ostream>

namespace {

// The openssl name and the algorithm constant of a case must mean the same hash, because one picks
// the reference digest and the other the digest under test.
struct HashCase {
    const char* openssl;
    int algorithm;
    std::size_t junk; // bytes before "%PDF-"
};
void PrintTo(const HashCase& c, std::ostream* os) {
    *os << c.openssl << " with " << c.junk << " bytes before the header";
}

// A stamped document, optionally with junk before its header, and the bytes its ranges cover.
struct StampedFile {
    // The folder has to be declared before the path, whose initializer uses it.
    lvtest::TempDir dir;
    std::string path = dir.File("stamped.pdf");
    std::string bytes;
    LVByteRangeArray ranges;

    explicit StampedFile(std::size_t junk) {
        lvtest::StampedPdfMaker maker(lvtest::SharedLocalAuthority().responder);
        lvtest::MadeStamp made = maker.AddStamp({});
        // The junk moves the whole PDF back, but the ranges come from the maker and still count
        // from the header.
        bytes = std::string(junk, 'J') + maker.Pdf();
        std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        ranges.SetFromPairs(made.byteRange.data(), made.byteRange.size());
    }
    // Collects the bytes of the ranges from the copy in memory, adding the junk to each offset.
    // With 37 bytes of junk, a range at offset 100 starts at byte 137 of the file.
    std::string Covered(std::size_t junk, const LVByteRangeArray& r) const {
        std::string out;
        for (const HashByteRange& x : r)
            out +=
                bytes.substr(junk + static_cast<std::size_t>(x.GetOffset()), static_cast<std::size_t>(x.GetLength()));
        return out;
    }
};

class RangeHashing : public ::testing::TestWithParam<HashCase> {};

TEST_P(RangeHashing, EqualsOpensslOverTheSameRanges) {
    const HashCase& c = GetParam();
    StampedFile file(c.junk);
    lvtest::HostedDocument hosted(file.path);
    ASSERT_TRUE(hosted.Opened());
    const std::int64_t header = lvts::GetPDFHeaderOffset(hosted.Doc());
    // The header offset found in the file must equal the junk, since it is what the hashing adds
    // to the ranges.
    ASSERT_EQ(header, static_cast<std::int64_t>(c.junk));
    DigestRecord digest{};
    // A chunk smaller than the ranges: each range takes several reads.
    ASSERT_TRUE(lvts::HashDocumentRanges(hosted.Doc(), header, file.ranges, c.algorithm, digest, 1000));
    EXPECT_EQ(lvtest::Hex(digest.digest, digest.length),
              lvtest::OpensslDigestHex(c.openssl, file.Covered(c.junk, file.ranges)));
}

INSTANTIATE_TEST_SUITE_P(
    Algorithms, RangeHashing,
    ::testing::Values(HashCase{"sha1", KELDOR_HASH_SHA1, 0}, HashCase{"md5", KELDOR_HASH_MD5, 0},
                      HashCase{"sha256", KELDOR_HASH_SHA256, 0}, HashCase{"sha384", KELDOR_HASH_SHA384, 0},
                      HashCase{"sha512", KELDOR_HASH_SHA512, 0}, HashCase{"sha1", KELDOR_HASH_SHA1, 37},
                      HashCase{"sha256", KELDOR_HASH_SHA256, 1031}),
    [](const ::testing::TestParamInfo<HashCase>& info) {
        // sha1 and sha256 occur twice in the list, so the junk size is needed to keep the test
        // names unique, which googletest demands.
        return lvtest::TestNamePart(info.param.openssl) + "_Junk" + std::to_string(info.param.junk);
    });

TEST(RangeHashingBounds, ARangeBeyondTheEndOfTheFileFailsWithoutADigest) {
    StampedFile file(0);
    lvtest::HostedDocument hosted(file.path);
    ASSERT_TRUE(hosted.Opened());
    LVByteRangeArray ranges = file.ranges;
    // One byte more than the last range had is enough to run past the end of the file.
    ranges.back().SetLength(ranges.back().GetLength() + 1);
    DigestRecord digest{};
    // The 99 shows that a failed call resets the length to 0 and does not leave the old value.
    digest.length = 99;
    EXPECT_FALSE(lvts::HashDocumentRanges(hosted.Doc(), 0, ranges, KELDOR_HASH_SHA256, digest));
    EXPECT_EQ(digest.length, 0u);
    // An offset far past the end is refused before any read (and before any allocation for it).
    LVByteRangeArray far{HashByteRange(1LL << 40, 16)};
    EXPECT_FALSE(lvts::HashDocumentRanges(hosted.Doc(), 0, far, KELDOR_HASH_SHA1, digest));
}

// The legacy digest: the ranges (the third running to the end of the file), then the record.
class LegacyDigest : public ::testing::Test {
protected:
    void SetUp() override {
        hosted_ = std::make_unique<lvtest::HostedDocument>(file_.path);
        ASSERT_TRUE(hosted_->Opened());
        info_.SetFormatVersion(1, 2);
    }
    void SetRanges(std::initializer_list<std::pair<std::int64_t, std::int64_t>> pairs) {
        LVByteRangeArray r;
        for (auto& p : pairs)
            r.push_back(HashByteRange(p.first, p.second));
        info_.SetByteRanges(r);
    }
    // Serializes the header record on its own, so a test can append these bytes to the expected
    // input of the digest.
    std::string Record() const {
        BinarySerializer s(false);
        info_.WriteHeaderRecord(s);
        std::string out(s.GetSize(), '\0');
        s.GetBuffer(reinterpret_cast<std::uint8_t*>(out.data()), s.GetSize());
        return out;
    }
    StampedFile file_{0};
    std::unique_ptr<lvtest::HostedDocument> hosted_;
    PDFTimeStampInfo info_;
};

TEST_F(LegacyDigest, TheThirdRangeRunsToTheEndOfTheFileAndTheRecordFollows) {
    const std::int64_t size = static_cast<std::int64_t>(file_.bytes.size());
    // The third range's length of 5 has no effect: the expected input takes 100 bytes, then 50,
    // then everything from offset 300 to the end, and last the record.
    SetRanges({{0, 100}, {200, 50}, {300, 5}});
    PDFHashFactory factory(hosted_->Doc(), &info_, 64);
    LVHashValue out;
    ASSERT_TRUE(factory.ComputeDigest(out));
    const std::string expected = file_.bytes.substr(0, 100) + file_.bytes.substr(200, 50) +
                                 file_.bytes.substr(300, static_cast<std::size_t>(size - 300)) + Record();
    // The digest is SHA-1, hence the 20 bytes.
    EXPECT_EQ(lvtest::Hex(out.GetBytes(), 20), lvtest::OpensslDigestHex("sha1", expected));
}

TEST_F(LegacyDigest, AFileEndingInsideARangeAndSixRangesGiveNoDigest) {
    const std::int64_t size = static_cast<std::int64_t>(file_.bytes.size());
    LVHashValue out;
    // The second range starts 10 bytes before the end and asks for 50, so 40 are missing. The
    // third range would fit, so the failure is due to the second.
    SetRanges({{0, 100}, {size - 10, 50}, {size - 5, 5}});
    EXPECT_FALSE(PDFHashFactory(hosted_->Doc(), &info_, 8192).ComputeDigest(out));
    // All six ranges lie well inside the file, so it is their number that is refused. The same
    // goes for the two ranges below.
    SetRanges({{0, 1}, {2, 1}, {4, 1}, {6, 1}, {8, 1}, {10, 1}});
    EXPECT_FALSE(PDFHashFactory(hosted_->Doc(), &info_, 8192).ComputeDigest(out));
    SetRanges({{0, 1}, {2, 1}});
    EXPECT_FALSE(PDFHashFactory(hosted_->Doc(), &info_, 8192).ComputeDigest(out));
    // After three failed calls the output still equals an empty hash value, so none of them left a
    // partial digest behind.
    EXPECT_TRUE(out.Equals(LVHashValue()));
}

} // namespace
